#pragma once
// Servers that misbehave on purpose, on 127.0.0.1 only: a listener that
// never answers, and a relay in front of a real server that stops passing
// the server's answers on after the first few.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace sismed::test {

// A TCP listener on a free port of 127.0.0.1 that takes every connection
// and never sends a byte: a server that does not answer.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return port_; }
    // "localhost/PORT:" + folder: a server entry that leads to this listener.
    std::string entry(const std::filesystem::path& folder) const;
    // Waits until a client has connected, and keeps its connection open
    // without answering; false when none came within `timeout`.
    bool waitForClient(std::chrono::milliseconds timeout);

private:
    int socket_ = -1;
    int port_ = 0;
    std::vector<int> clients_;
};

// A relay on a free port of 127.0.0.1 in front of the server listening on
// 127.0.0.1:`serverPort`. Of each connection it passes on everything the
// client sends, but of what the server sends back only the first `replies`
// reads; after them the client hears nothing more (the rest is read and
// dropped), while the connection stays open: a server that answers and
// then stalls. Every connection is closed when the relay goes, and at the
// latest `lifetime` after it started.
class StallRelay {
public:
    StallRelay(int serverPort, int replies,
               std::chrono::milliseconds lifetime = std::chrono::seconds(120));
    ~StallRelay();
    StallRelay(const StallRelay&) = delete;
    StallRelay& operator=(const StallRelay&) = delete;

    int port() const { return port_; }
    // "localhost/PORT:" + folder.
    std::string entry(const std::filesystem::path& folder) const;
    // Connections taken so far.
    int connections() const { return connections_.load(); }

private:
    void run();

    int serverPort_;
    int replies_;
    std::chrono::steady_clock::time_point end_;
    int socket_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

} // namespace sismed::test
