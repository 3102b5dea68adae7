// A TCP relay on 127.0.0.1 that delays what it forwards and, when asked,
// caps its bandwidth: the benchmark's stand-in for a network between a
// client and its Firebird server (a branch office's VPN).
//
//   sismed_latency_relay --listen PORT --to PORT --delay MS [--rate KBIT]
//                        [--stats FILE] [--lifetime SECONDS]
//
// Listens on 127.0.0.1:PORT (0: a free port) and prints the port it listens
// on, one line on stdout, once it accepts connections. Every connection it
// accepts is paired with a new one to 127.0.0.1:TO; each chunk of bytes read
// on one side is sent to the other MS milliseconds after it was read, in
// order, so that a request and its answer take 2 * MS more than directly.
// With --rate each direction of each connection delivers at most KBIT
// kilobits (1000 bits) a second, in slices of at most 4 KiB; without it
// there is no bandwidth limit. Either way a direction holds at most 4 MiB
// read and not yet delivered: it reads no more until some has been
// delivered. With --stats, each connection appends one line to FILE when it
// ends: the bytes it carried to the server and to the client, separated by
// a blank. When
// one side closes, what was read from it is still delivered, then both
// sides are closed. At most 64 connections at a time; one more is closed
// at once. The relay ends after SECONDS (default 3600), on SIGTERM and on
// SIGINT.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t maxHeld = 4 << 20;     // bytes a direction holds undelivered
constexpr std::size_t chunkSize = 64 << 10;  // largest single read
constexpr int maxConnections = 64;
constexpr std::size_t rateSlice = 4 << 10; // largest send under --rate

std::chrono::milliseconds delay{0};
long rateKbit = 0; // 0: no cap
const char* statsFile = nullptr;
std::mutex statsLock;
int targetPort = 0;
std::atomic<int> connections{0};

// How long `bytes` take at the capped rate.
Clock::duration sendTime(std::size_t bytes)
{
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(bytes) * 8.0 / (double(rateKbit) * 1000.0)));
}

void warn(const char* what)
{
    std::fprintf(stderr, "sismed_latency_relay: %s: %s\n", what, std::strerror(errno));
}

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void noDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

struct Chunk {
    Clock::time_point due;
    std::vector<char> bytes;
    std::size_t sent = 0; // under --rate, what of it has gone already
};

// Both sockets of one relayed connection; `closing` tells each direction
// that the other one has ended it.
struct Pair {
    int client;
    int server;
    std::atomic<bool> closing{false};
    std::atomic<std::uint64_t> toServer{0};
    std::atomic<std::uint64_t> toClient{0};

    void close()
    {
        closing = true;
        // Wakes the other direction from poll, recv or send.
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
    }
};

// Forwards from `in` to `out` until either side closes, then closes both.
void forward(Pair& pair, int in, int out)
{
    std::deque<Chunk> held;
    std::size_t heldBytes = 0;
    bool ended = false;  // `in` closed or failed: deliver what is held, then stop
    std::vector<char> buffer(chunkSize);
    std::atomic<std::uint64_t>& carried = out == pair.server ? pair.toServer : pair.toClient;
    Clock::time_point lineFree{}; // under --rate: when the next slice may go
    while (!pair.closing) {
        auto now = Clock::now();
        while (!held.empty() && held.front().due <= now && lineFree <= now) {
            Chunk& chunk = held.front();
            std::size_t size = chunk.bytes.size() - chunk.sent;
            if (rateKbit > 0)
                size = std::min(size, rateSlice);
            if (!sendAll(out, chunk.bytes.data() + chunk.sent, size)) {
                pair.close();
                return;
            }
            carried += size;
            if (rateKbit > 0)
                lineFree = std::max(lineFree, now) + sendTime(size);
            chunk.sent += size;
            if (chunk.sent == chunk.bytes.size()) {
                heldBytes -= chunk.bytes.size();
                held.pop_front();
            }
            now = Clock::now();
        }
        // The next delivery: the first chunk's due time, or the line
        // freeing up, whichever is later.
        const auto nextDelivery = [&] { return std::max(held.front().due, lineFree); };
        if (ended && held.empty())
            break;

        if (ended || heldBytes >= maxHeld) {
            // Nothing to read (held is not empty here): wait for the next
            // delivery. A close by the other direction shows in its send.
            std::this_thread::sleep_until(nextDelivery());
            continue;
        }
        pollfd watch{in, POLLIN, 0};
        timespec wait{};
        timespec* timeout = nullptr;  // nothing held: until there is something to read
        if (!held.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::max(nextDelivery() - now, Clock::duration::zero()));
            wait.tv_sec = static_cast<time_t>(left.count() / 1000000000);
            wait.tv_nsec = static_cast<long>(left.count() % 1000000000);
            timeout = &wait;
        }
        const int ready = ::ppoll(&watch, 1, timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            warn("poll");
            break;
        }
        if (ready <= 0)
            continue;
        const std::size_t room = std::min(chunkSize, maxHeld - heldBytes);
        const ssize_t n = ::recv(in, buffer.data(), room, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended = true;
            continue;
        }
        const auto read = Clock::now();
        held.push_back(Chunk{read + delay, std::vector<char>(buffer.data(), buffer.data() + n)});
        heldBytes += static_cast<std::size_t>(n);
    }
    pair.close();
}

// One accepted connection: opens its partner to the target and relays both
// directions, one on a thread of its own.
void relay(int client)
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = loopback(targetPort);
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0) {
        warn("connecting to the target");
        if (server >= 0)
            ::close(server);
        ::close(client);
        --connections;
        return;
    }
    noDelay(client);
    noDelay(server);
    Pair pair{client, server};
    try {
        std::thread back(forward, std::ref(pair), server, client);
        forward(pair, client, server);
        back.join();
    } catch (const std::system_error&) {
        std::fputs("sismed_latency_relay: cannot start a thread\n", stderr);
    }
    if (statsFile) {
        const std::lock_guard guard(statsLock);
        if (std::FILE* stats = std::fopen(statsFile, "a")) {
            std::fprintf(stats, "%llu %llu\n",
                         static_cast<unsigned long long>(pair.toServer.load()),
                         static_cast<unsigned long long>(pair.toClient.load()));
            std::fclose(stats);
        } else {
            warn("writing the statistics");
        }
    }
    ::close(client);
    ::close(server);
    --connections;
}

void acceptLoop(int listener)
{
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            warn("accept");
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            std::_Exit(1);
        }
        if (connections >= maxConnections) {
            std::fputs("sismed_latency_relay: too many connections, one refused\n", stderr);
            ::close(client);
            continue;
        }
        ++connections;
        try {
            std::thread(relay, client).detach();
        } catch (const std::system_error&) {
            std::fputs("sismed_latency_relay: cannot start a thread, connection refused\n", stderr);
            ::close(client);
            --connections;
        }
    }
}

bool number(std::string_view text, long min, long max, long& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= min && value <= max;
}

int usage()
{
    std::fputs("usage: sismed_latency_relay --listen PORT --to PORT --delay MS [--rate KBIT]\n"
               "                            [--stats FILE] [--lifetime SECONDS]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    long listenPort = -1, to = -1, delayMs = -1, lifetime = 3600;
    for (int i = 1; i < argc; i += 2) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string_view value = argv[i + 1];
        bool ok = false;
        if (option == "--listen")
            ok = number(value, 0, 65535, listenPort);
        else if (option == "--to")
            ok = number(value, 1, 65535, to);
        else if (option == "--delay")
            ok = number(value, 0, 600000, delayMs);
        else if (option == "--rate")
            ok = number(value, 1, 100000000, rateKbit);
        else if (option == "--stats") {
            statsFile = argv[i + 1];
            ok = !value.empty();
        } else if (option == "--lifetime")
            ok = number(value, 1, 31L * 24 * 3600, lifetime);
        if (!ok)
            return usage();
    }
    if (listenPort < 0 || to < 0 || delayMs < 0)
        return usage();
    delay = std::chrono::milliseconds(delayMs);
    targetPort = static_cast<int>(to);

    // SIGTERM and SIGINT are taken by sigtimedwait below; every thread
    // inherits the mask. A closed peer is a failed send, not a signal.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        warn("socket");
        return 1;
    }
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(static_cast<int>(listenPort));
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(listener, 128) < 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
        warn("listening");
        return 1;
    }
    try {
        std::thread(acceptLoop, listener).detach();
    } catch (const std::system_error&) {
        std::fputs("sismed_latency_relay: cannot start a thread\n", stderr);
        return 1;
    }
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    const auto end = Clock::now() + std::chrono::seconds(lifetime);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - Clock::now());
        if (left.count() <= 0)
            break;
        const timespec wait{static_cast<time_t>(left.count() / 1000000000),
                            static_cast<long>(left.count() % 1000000000)};
        const int signal = ::sigtimedwait(&stop, nullptr, &wait);
        if (signal > 0 || (signal < 0 && errno == EAGAIN))
            break;
    }
    // The kernel closes every socket; nothing else is left to release.
    std::_Exit(0);
}
