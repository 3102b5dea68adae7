/*
 * Provides two loopback endpoints for testing how a client copes with a server that stops
 * answering. One accepts connections and holds them open without sending anything. The other
 * relays between its clients and a real server, passes on a limited number of server reads per
 * connection and then discards the rest. The relay's work runs on a thread started by its
 * constructor; the destructor wakes that thread through a pipe and joins it before closing the
 * descriptors it uses.
 */
#include "listeners.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sismed::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A listening socket on a free port of 127.0.0.1; its port in `port`.
int listenOnLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, so the system picks a free one at bind, and getsockname reads it back into
    // `address`.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The text is taken before close(), which may overwrite errno.
        const std::string reason = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("listener: " + reason);
    }
    port = ntohs(address.sin_port);
    return fd;
}

std::string entryFor(int port, const fs::path& folder)
{
    // Port 40123 and folder /tmp/a give "localhost/40123:/tmp/a".
    return "localhost/" + std::to_string(port) + ":" + folder.string();
}

// Writes all of `size` bytes; false when the peer has gone.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// --- SilentListener ------------------------------------------------------------

SilentListener::SilentListener()
{
    socket_ = listenOnLoopback(port_);
}

SilentListener::~SilentListener()
{
    // Accepted clients stay open until here, because closing one earlier would tell its peer that
    // the connection had ended.
    for (const int client : clients_)
        ::close(client);
    if (socket_ >= 0)
        ::close(socket_);
}

std::string SilentListener::entry(const fs::path& folder) const
{
    return entryFor(port_, folder);
}

// The system completes connections from the listen queue, so a client can connect before this is
// called. Each call accepts at most one client; a timeout or a failed poll gives false.
bool SilentListener::waitForClient(std::chrono::milliseconds timeout)
{
    pollfd wait{socket_, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return false;
    clients_.push_back(client);
    return true;
}

// --- StallRelay -------------------------------------------------------------------

StallRelay::StallRelay(int serverPort, int replies, std::chrono::milliseconds lifetime)
    : serverPort_(serverPort), replies_(replies), end_(Clock::now() + lifetime)
{
    socket_ = listenOnLoopback(port_);
    // A constructor that throws gets no destructor call, so the listening socket is closed by
    // hand.
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(socket_);
        throw std::runtime_error("relay: no pipe");
    }
    // Started last, since run() uses the socket, the pipe and the deadline at once.
    thread_ = std::thread([this] { run(); });
}

StallRelay::~StallRelay()
{
    const char byte = 0;
    // The byte makes the pipe readable and so ends the thread's poll without waiting for its
    // timeout. The join must come before the closes, or run() could poll descriptors already
    // closed.
    [[maybe_unused]] const auto written = ::write(wake_[1], &byte, 1);
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::close(socket_);
}

std::string StallRelay::entry(const fs::path& folder) const
{
    return entryFor(port_, folder);
}

void StallRelay::run()
{
    struct Link {
        int client;
        int server;
        // Counts recv calls, not protocol messages: one long reply may use up several, and several
        // short ones may share one.
        int passed = 0; // reads of the server passed on
    };
    std::vector<Link> links;
    const auto closeLink = [](Link& link) {
        ::close(link.client);
        ::close(link.server);
        // -1 marks the link as closed. It stays in the vector until the end of the round, so that
        // the indexes still match `waits`.
        link.client = link.server = -1;
    };
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now());
        if (left.count() <= 0)
            break;
        // Entry 0 is the wake pipe and entry 1 the listener; link i has its client at 2 + 2i and
        // its server at 3 + 2i.
        std::vector<pollfd> waits{{wake_[0], POLLIN, 0}, {socket_, POLLIN, 0}};
        for (const Link& link : links) {
            waits.push_back({link.client, POLLIN, 0});
            waits.push_back({link.server, POLLIN, 0});
        }
        // Waits 200 ms at most, or less near the deadline: with 50 ms left it waits 50. An
        // interrupted poll is no reason to stop.
        if (::poll(waits.data(), waits.size(), static_cast<int>(std::min<long long>(left.count(), 200))) < 0 &&
            errno != EINTR)
            break;
        if (waits[0].revents)
            break;
        if (waits[1].revents & POLLIN) {
            const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                address.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
                if (server >= 0 &&
                    ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                    // A link is kept and counted only once the server side is connected; otherwise
                    // the client is closed straight away.
                    links.push_back({client, server});
                    connections_.fetch_add(1);
                } else {
                    ::close(client);
                    if (server >= 0)
                        ::close(server);
                }
            }
        }
        // A link accepted in this round has no entry in `waits` yet. With one older link `waits`
        // has 4 entries: link 0 needs index 3 and is served, a new link 1 would need index 5 and
        // waits for the next round.
        for (std::size_t i = 0; i < links.size() && 2 + 2 * i + 1 < waits.size(); ++i) {
            Link& link = links[i];
            char buffer[65536];
            // Any event counts, including hang-up and error, because recv then reports the end or
            // the failure and the link is closed.
            if (waits[2 + 2 * i].revents) {
                const ssize_t n = ::recv(link.client, buffer, sizeof buffer, 0);
                if (n <= 0 || !writeAll(link.server, buffer, static_cast<std::size_t>(n))) {
                    closeLink(link);
                    continue;
                }
            }
            if (waits[2 + 2 * i + 1].revents) {
                const ssize_t n = ::recv(link.server, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    closeLink(link);
                    continue;
                }
                // Past the limit the bytes are still read but dropped, so the server is not held
                // up and the client sees an open connection gone quiet. With `replies_` at 2, the
                // third read is the first one lost.
                if (link.passed < replies_) {
                    ++link.passed;
                    if (!writeAll(link.client, buffer, static_cast<std::size_t>(n)))
                        closeLink(link);
                }
            }
        }
        std::erase_if(links, [](const Link& link) { return link.client < 0; });
    }
    for (Link& link : links)
        closeLink(link);
}

} // namespace sismed::test
