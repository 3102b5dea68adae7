// The stop signals (platform/stop_signals.h): SIGINT, SIGTERM and SIGHUP
// reach the program's handler, counted, also while it runs, and also after
// the database client has taken SIGINT and SIGTERM over with its first
// attach (embedded engine, and through the private test server in the
// Remote suite). Every case runs in a child process of its own (fork): the
// signals, the watcher and the client's handlers and shutdown stay there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/connection.h"
#include "data/cursor.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "report/error.h"
#include "stop_calls.h"
#include "test_support.h"

namespace sismed::platform {
namespace {

using namespace std::chrono_literals;

// --- A case in a child process -------------------------------------------

// What a child tells its test: each failed check, written at once (a child
// that a signal ends keeps what it wrote before).
class ChildReport {
public:
    explicit ChildReport(int fd) : fd_(fd) {}

    void check(bool ok, const std::string& what)
    {
        if (!ok)
            fail(what);
    }
    void fail(const std::string& what)
    {
        failed_ = true;
        const std::string line = what + "\n";
        for (std::size_t done = 0; done < line.size();) {
            const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
            if (n <= 0 && errno != EINTR)
                return;
            if (n > 0)
                done += static_cast<std::size_t>(n);
        }
    }
    bool failed() const { return failed_; }

private:
    int fd_;
    bool failed_ = false;
};

struct ChildEnd {
    std::string failures; // one line per failed check; empty when none failed
    int exitCode = -1;    // when it exited
    int signal = 0;       // when a signal ended it
};

// Runs `body` in a child process (fork) that ends with _exit: 0 when every
// check passed. A child still running after `limit` is killed.
ChildEnd runInChild(const std::function<void(ChildReport&)>& body,
                    std::chrono::seconds limit = 120s)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::close(ends[0]);
        ChildReport report(ends[1]);
        try {
            body(report);
        } catch (const std::exception& e) {
            report.fail(std::string("exception: ") + e.what());
        } catch (...) {
            report.fail("unknown exception");
        }
        ::_exit(report.failed() ? 1 : 0);
    }
    ::close(ends[1]);
    ChildEnd end;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            ::kill(pid, SIGKILL);
            end.failures += "the child ran out of time\n";
            break;
        }
        pollfd wait{ends[0], POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        char buffer[512];
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n > 0)
            end.failures.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        end.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    return end;
}

// A child that passed every check and exited by itself.
void expectPassed(const ChildEnd& end)
{
    EXPECT_EQ(end.failures, "");
    EXPECT_EQ(end.signal, 0) << "ended by " << strsignal(end.signal);
    EXPECT_EQ(end.exitCode, 0);
}

// --- What the handler saw ------------------------------------------------

using recorded::Call;
using recorded::describe;

std::thread::id currentThread()
{
    return std::this_thread::get_id();
}

using Calls = recorded::RecordedCalls<std::thread::id, currentThread, 10>;

struct SignalCase {
    StopSignal signal;
    int number;
    const char* name;
};

const SignalCase signalCases[] = {
    {StopSignal::Interrupt, SIGINT, "SIGINT"},
    {StopSignal::Terminate, SIGTERM, "SIGTERM"},
    {StopSignal::HangUp, SIGHUP, "SIGHUP"},
};

struct sigaction currentAction(int number)
{
    struct sigaction action {};
    ::sigaction(number, nullptr, &action);
    return action;
}

// The handler address of a disposition, whichever form it takes.
void* handlerOf(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(action.sa_sigaction)
                                          : reinterpret_cast<void*>(action.sa_handler);
}

constexpr int visibleFlags = SA_SIGINFO | SA_RESTART | SA_NODEFER | SA_RESETHAND | SA_ONSTACK;

bool sameAction(const struct sigaction& a, const struct sigaction& b)
{
    return handlerOf(a) == handlerOf(b) && (a.sa_flags & visibleFlags) == (b.sa_flags & visibleFlags);
}

// Sends `number` to this whole process (not to one thread), as kill does.
void sendToProcess(int number)
{
    ::kill(::getpid(), number);
}

// A handler of "another library": counts what it gets.
std::atomic<int> libraryCalls[65];
void libraryHandler(int number)
{
    libraryCalls[number].fetch_add(1);
}
void libraryInfoHandler(int number, siginfo_t*, void*)
{
    libraryCalls[number].fetch_add(1);
}

// "A library" takes SIGINT over with a plain handler and SIGTERM with an
// SA_SIGINFO one, as the database client does.
void libraryTakesTheSignals()
{
    std::signal(SIGINT, libraryHandler);
    struct sigaction info {};
    info.sa_sigaction = libraryInfoHandler;
    info.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&info.sa_mask);
    ::sigaction(SIGTERM, &info, nullptr);
}

// --- Without a database ---------------------------------------------------

class StopSignalCaseTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(StopSignalCaseTest, NameOfTheSignal)
{
    EXPECT_EQ(stopSignalName(GetParam().signal), GetParam().name);
}

TEST_P(StopSignalCaseTest, HandlerGetsTheSignalWithItsCountOnAThreadOfItsOwn)
{
    const SignalCase c = GetParam();
    expectPassed(runInChild([&](ChildReport& report) {
        Calls calls;
        StopSignals watcher(calls.handler());
        const struct sigaction installed = currentAction(c.number);
        report.check(!sameAction(installed, {}), "the watcher installed nothing");

        sendToProcess(c.number);
        report.check(calls.waitFor(1), "no call after the first signal");
        sendToProcess(c.number);
        report.check(calls.waitFor(2), "no call after the second signal");
        const std::vector<Call> expected{{c.signal, 1}, {c.signal, 2}};
        report.check(calls.calls() == expected, "calls: " + describe(calls.calls()));
        for (std::thread::id thread : calls.threads())
            report.check(thread != std::this_thread::get_id(),
                         "the handler ran on the thread that raised the signal");
    }));
}

// The three dispositions the watcher may find: each comes back when it goes.
enum class Before { Default, Ignored, Function, FunctionWithInfo };

struct RestoreCase {
    SignalCase signal;
    Before before;
    const char* name;
};

class StopSignalsRestoreTest : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(StopSignalsRestoreTest, DestructionPutsThePreviousDispositionBack)
{
    const RestoreCase c = GetParam();
    const int number = c.signal.number;
    const ChildEnd end = runInChild([&](ChildReport& report) {
        struct sigaction before {};
        sigemptyset(&before.sa_mask);
        switch (c.before) {
        case Before::Default:
            before.sa_handler = SIG_DFL;
            break;
        case Before::Ignored:
            before.sa_handler = SIG_IGN;
            break;
        case Before::Function:
            before.sa_handler = libraryHandler;
            break;
        case Before::FunctionWithInfo:
            before.sa_sigaction = libraryInfoHandler;
            before.sa_flags = SA_SIGINFO | SA_NODEFER;
            break;
        }
        ::sigaction(number, &before, nullptr);
        const struct sigaction previous = currentAction(number);

        Calls calls;
        {
            StopSignals watcher(calls.handler());
            report.check(!sameAction(currentAction(number), previous),
                         "the watcher left the previous disposition in place");
            sendToProcess(number);
            report.check(calls.waitFor(1), "no call while the watcher lived");
            report.check(libraryCalls[number].load() == 0,
                         "the previous handler ran while the watcher lived");
        }
        report.check(sameAction(currentAction(number), previous),
                     "the previous disposition did not come back");
        report.check(calls.calls().size() == 1, "calls: " + describe(calls.calls()));

        // The signal now does what it did before: a default one ends the
        // child here.
        sendToProcess(number);
        std::this_thread::sleep_for(100ms);
        report.check(calls.calls().size() == 1, "a call after the watcher went");
        const bool function = c.before == Before::Function || c.before == Before::FunctionWithInfo;
        report.check(libraryCalls[number].load() == (function ? 1 : 0),
                     "the previous handler got " + std::to_string(libraryCalls[number].load()));
        report.check(c.before != Before::Default, "the default action did not end the child");
    });
    EXPECT_EQ(end.failures, "");
    if (c.before == Before::Default) {
        EXPECT_EQ(end.signal, number) << "exit " << end.exitCode;
    } else {
        EXPECT_EQ(end.signal, 0);
        EXPECT_EQ(end.exitCode, 0);
    }
}

std::vector<RestoreCase> restoreCases()
{
    std::vector<RestoreCase> cases;
    for (const SignalCase& s : signalCases) {
        cases.push_back({s, Before::Default, "Default"});
        cases.push_back({s, Before::Ignored, "Ignored"});
        cases.push_back({s, Before::Function, "Function"});
        cases.push_back({s, Before::FunctionWithInfo, "FunctionWithInfo"});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalCaseTest, ::testing::ValuesIn(signalCases),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalsRestoreTest, ::testing::ValuesIn(restoreCases()),
                         [](const auto& info) {
                             return std::string(info.param.signal.name) + "_" + info.param.name;
                         });

TEST(StopSignalsTest, SignalsWhileTheHandlerRunsAreCountedNotLost)
{
    expectPassed(runInChild([](ChildReport& report) {
        Calls calls(/*gated=*/true);
        StopSignals watcher(calls.handler());
        sendToProcess(SIGINT);
        report.check(calls.waitFor(1), "no first call");
        // The handler is still in its first call: these wait for it.
        sendToProcess(SIGTERM);
        sendToProcess(SIGHUP);
        for (int i = 0; i < 50; ++i)
            sendToProcess(SIGINT);
        std::this_thread::sleep_for(50ms);
        report.check(calls.calls().size() == 1, "a second call before the first returned");
        calls.open();
        report.check(calls.waitFor(53), "calls: " + describe(calls.calls()));
        std::vector<Call> expected{{StopSignal::Interrupt, 1},
                                   {StopSignal::Terminate, 2},
                                   {StopSignal::HangUp, 3}};
        for (int i = 0; i < 50; ++i)
            expected.push_back({StopSignal::Interrupt, 4 + i});
        report.check(calls.calls() == expected, "calls: " + describe(calls.calls()));
    }));
}

TEST(StopSignalsTest, DestructionHandsOverWhatCameBefore)
{
    expectPassed(runInChild([](ChildReport& report) {
        Calls calls(/*gated=*/true);
        {
            StopSignals watcher(calls.handler());
            sendToProcess(SIGHUP);
            report.check(calls.waitFor(1), "no first call");
            sendToProcess(SIGTERM);
            std::thread opener([&] {
                std::this_thread::sleep_for(100ms);
                calls.open();
            });
            opener.detach();
        } // waits for the first call, then hands over the second
        const std::vector<Call> expected{{StopSignal::HangUp, 1}, {StopSignal::Terminate, 2}};
        report.check(calls.calls() == expected, "calls: " + describe(calls.calls()));
    }));
}

TEST(StopSignalsTest, OneWatcherAtATime)
{
    expectPassed(runInChild([](ChildReport& report) {
        try {
            StopSignals empty{StopSignals::Handler{}};
            report.fail("an empty handler was taken");
        } catch (const std::invalid_argument&) {
        }
        Calls first;
        {
            StopSignals watcher(first.handler());
            try {
                StopSignals second([](StopSignal, int) {});
                report.fail("a second watcher was made");
            } catch (const std::logic_error&) {
            }
            sendToProcess(SIGINT);
            report.check(first.waitFor(1), "the first watcher lost the signals");
        }
        // The next one starts counting anew.
        Calls next;
        StopSignals watcher(next.handler());
        sendToProcess(SIGTERM);
        report.check(next.waitFor(1), "no call on the next watcher");
        report.check(next.calls() == std::vector<Call>{{StopSignal::Terminate, 1}},
                     "calls: " + describe(next.calls()));
        report.check(first.calls().size() == 1, "the first watcher's handler was called again");
    }));
}

// A library that takes the signals over while every thread lets them in:
// a signal reaches one of the two handlers (the library's, whose chain
// this one does not follow, or the watcher through its signalfd) until
// reassert() puts the watcher back; from then on only the watcher.
TEST(StopSignalsTest, ReassertTakesTheSignalsBackFromALibrary)
{
    expectPassed(runInChild([](ChildReport& report) {
        // No watcher: nothing changes.
        std::signal(SIGINT, libraryHandler);
        StopSignals::reassert();
        report.check(currentAction(SIGINT).sa_handler == libraryHandler,
                     "reassert changed a disposition without a watcher");

        Calls calls;
        StopSignals watcher(calls.handler());
        const struct sigaction ours = currentAction(SIGINT);
        libraryTakesTheSignals();
        sendToProcess(SIGINT);
        sendToProcess(SIGTERM);
        const auto library = [] { return libraryCalls[SIGINT].load() + libraryCalls[SIGTERM].load(); };
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (library() + static_cast<int>(calls.calls().size()) < 2 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        const int before = static_cast<int>(calls.calls().size());
        report.check(library() + before == 2,
                     "signals lost or taken twice: library " + std::to_string(library()) +
                         ", calls: " + describe(calls.calls()));

        StopSignals::reassert();
        report.check(sameAction(currentAction(SIGINT), ours) &&
                         sameAction(currentAction(SIGTERM), ours) &&
                         sameAction(currentAction(SIGHUP), ours),
                     "reassert did not put the watcher back");
        const int libraryBefore = library();
        sendToProcess(SIGTERM);
        sendToProcess(SIGINT);
        report.check(calls.waitFor(static_cast<std::size_t>(before) + 2),
                     "calls: " + describe(calls.calls()));
        const std::vector<Call> all = calls.calls();
        report.check(all.size() == static_cast<std::size_t>(before) + 2 &&
                         all[all.size() - 2] == Call{StopSignal::Terminate, before + 1} &&
                         all.back() == Call{StopSignal::Interrupt, before + 2},
                     "calls: " + describe(all));
        report.check(library() == libraryBefore, "the library's handlers ran after reassert");

        // From other threads at the same time as signals come: no call lost.
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                while (!stop.load())
                    StopSignals::reassert();
            });
        for (int i = 0; i < 20; ++i)
            sendToProcess(SIGHUP);
        stop.store(true);
        for (auto& thread : threads)
            thread.join();
        report.check(calls.waitFor(static_cast<std::size_t>(before) + 22),
                     "calls: " + describe(calls.calls()));
    }));
}

// blockStopSignals() then ignoreStopSignals(), as the command line's run
// starts: a signal sent between the two waits for takePendingStopSignal()
// (then for a watcher), and so does one sent after both. A stop sent the
// moment the signals were blocked must not be thrown away by the ignoring.
TEST(StopSignalsTest, SignalsSentBeforeAndAfterIgnoringStayPending)
{
    expectPassed(runInChild([](ChildReport& report) {
        blockStopSignals();
        for (const SignalCase& c : signalCases) {
            sendToProcess(c.number);
            ignoreStopSignals();
            report.check(takePendingStopSignal(0ms) == c.signal,
                         std::string(c.name) + " sent before ignoring was lost");
            sendToProcess(c.number);
            report.check(takePendingStopSignal(0ms) == c.signal,
                         std::string(c.name) + " sent after ignoring was lost");
            report.check(!takePendingStopSignal(0ms), std::string(c.name) + " taken twice");
        }
        sendToProcess(SIGTERM);
        ignoreStopSignals();
        Calls calls;
        StopSignals watcher(calls.handler());
        report.check(calls.waitFor(1), "the watcher did not get the waiting SIGTERM");
        report.check(calls.calls() == std::vector<Call>{{StopSignal::Terminate, 1}},
                     "calls: " + describe(calls.calls()));
    }));
}

// The programs' way: every thread blocks the stop signals from the start.
// Then no handler but the watcher ever sees one, whoever installed a
// handler since and without any reassert(), and a thread waiting in a call
// that a signal would cut short (sem_wait gives EINTR even with
// SA_RESTART; the database engine's threads wait so) is never woken by one.
TEST(StopSignalsTest, WithEveryThreadBlockingThemOnlyTheWatcherSeesThem)
{
    expectPassed(runInChild([](ChildReport& report) {
        blockStopSignals();
        sem_t semaphore;
        ::sem_init(&semaphore, 0, 0);
        std::atomic<int> interrupted{0};
        std::thread waiter([&] {
            while (::sem_wait(&semaphore) != 0)
                if (errno == EINTR)
                    interrupted.fetch_add(1);
        });

        Calls calls;
        StopSignals watcher(calls.handler());
        libraryTakesTheSignals();
        const std::vector<int> sent{SIGTERM, SIGINT, SIGHUP, SIGTERM};
        std::vector<Call> expected;
        for (int number : sent) {
            sendToProcess(number);
            // One at a time: two of a kind waiting together would merge.
            report.check(calls.waitFor(expected.size() + 1), "calls: " + describe(calls.calls()));
            expected.push_back({number == SIGTERM  ? StopSignal::Terminate
                                 : number == SIGINT ? StopSignal::Interrupt
                                                    : StopSignal::HangUp,
                                static_cast<int>(expected.size()) + 1});
        }
        ::sem_post(&semaphore);
        waiter.join();
        ::sem_destroy(&semaphore);
        report.check(calls.calls() == expected, "calls: " + describe(calls.calls()));
        report.check(libraryCalls[SIGINT].load() == 0 && libraryCalls[SIGTERM].load() == 0,
                     "the library's handlers ran");
        report.check(interrupted.load() == 0,
                     "a waiting thread was interrupted " + std::to_string(interrupted.load()) +
                         " times");
    }));
}

// A child forked while a watcher lives, before it has one of its own: the
// signals do there what they did before the watcher, and never reach the
// parent's watcher.
TEST(StopSignalsTest, ForkedChildWithoutAWatcherOfItsOwn)
{
    expectPassed(runInChild([](ChildReport& report) {
        Calls calls;
        StopSignals watcher(calls.handler());
        const pid_t child = ::fork();
        if (child == 0) {
            ::kill(::getpid(), SIGTERM);
            ::_exit(0); // not reached: SIGTERM ends it
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        report.check(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM,
                     "the forked child was not ended by its SIGTERM");
        std::this_thread::sleep_for(100ms);
        report.check(calls.calls().empty(), "the parent got the child's signal");

        // A watcher of its own in a forked child works.
        const pid_t second = ::fork();
        if (second == 0) {
            Calls own;
            int code = 0;
            {
                StopSignals childWatcher(own.handler());
                ::kill(::getpid(), SIGINT);
                code = own.waitFor(1) ? 0 : 3;
            }
            ::_exit(code);
        }
        ::waitpid(second, &status, 0);
        report.check(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                     "the forked child's own watcher missed its signal");
        std::this_thread::sleep_for(100ms);
        report.check(calls.calls().empty(), "the parent got the child's signal");
    }));
}

// The handler may end the watcher itself: no call follows.
TEST(StopSignalsTest, HandlerMayDestroyTheWatcher)
{
    expectPassed(runInChild([](ChildReport& report) {
        // A second SIGINT that comes after the watcher went is ignored.
        std::signal(SIGINT, SIG_IGN);
        std::mutex mutex;
        std::condition_variable done;
        std::unique_ptr<StopSignals> watcher;
        int calls = 0;
        {
            // The handler waits until the watcher is stored.
            std::lock_guard lock(mutex);
            watcher = std::make_unique<StopSignals>([&](StopSignal, int) {
                std::lock_guard inside(mutex);
                ++calls;
                watcher.reset();
                done.notify_all();
            });
        }
        sendToProcess(SIGINT);
        sendToProcess(SIGINT);
        std::unique_lock lock(mutex);
        report.check(done.wait_for(lock, 10s, [&] { return !watcher; }), "not destroyed");
        lock.unlock();
        std::this_thread::sleep_for(100ms);
        lock.lock();
        report.check(calls == 1, "calls: " + std::to_string(calls));
        lock.unlock();
        report.check(currentAction(SIGINT).sa_handler == SIG_IGN,
                     "the previous disposition did not come back");
        // A new watcher may come.
        Calls next;
        StopSignals again(next.handler());
        sendToProcess(SIGHUP);
        report.check(next.waitFor(1), "no call on the next watcher");
    }));
}

// --- After the database client attached -------------------------------------

const char* const branches = R"sql(
INSERT INTO SUCURSALES VALUES (1, 'PRINCIPAL', NULL, NULL);
INSERT INTO SUCURSALES VALUES (2, 'NORTE', NULL, NULL);
)sql";

struct Login {
    std::string database;
    std::string user;
    std::string password;
};

void connect(data::Connection& connection, const Login& login)
{
    connection.params().setValue("Database", login.database);
    connection.params().setValue("User_Name", login.user);
    connection.params().setValue("Password", login.password);
    connection.connect();
}

// The branches on `connection`, or the error's text.
std::string countBranches(data::Connection& connection)
{
    try {
        data::Query query(connection, "SELECT COUNT(*) FROM SUCURSALES");
        auto cursor = query.open();
        if (!cursor->fetch())
            return "no row";
        return std::to_string(cursor->integer(0));
    } catch (const sismed::Error& e) {
        return std::string("error: ") + e.what();
    }
}

// Each stop signal sent to the process after a connect reaches the handler;
// the connection still works afterwards (no "connection shutdown"), and a
// new one opens.
void signalsAfterAConnect(ChildReport& report, const Login& login, bool watcherFirst)
{
    Calls calls;
    std::unique_ptr<StopSignals> watcher;
    if (watcherFirst)
        watcher = std::make_unique<StopSignals>(calls.handler());
    const struct sigaction before = currentAction(SIGINT);

    data::Connection connection;
    connect(connection, login);
    report.check(connection.connected(), "not connected");
    if (watcherFirst)
        report.check(sameAction(currentAction(SIGINT), before) &&
                         sameAction(currentAction(SIGTERM), before),
                     "the client's handler is still in place after the connect");
    else
        watcher = std::make_unique<StopSignals>(calls.handler());

    std::size_t expected = 0;
    for (const SignalCase& c : signalCases) {
        sendToProcess(c.number);
        ++expected;
        report.check(calls.waitFor(expected),
                     std::string(c.name) + " did not reach the handler");
        // Time for a shutdown of the client to start on its own thread.
        std::this_thread::sleep_for(300ms);
        report.check(countBranches(connection) == "2",
                     std::string("after ") + c.name + ": " + countBranches(connection));
    }
    report.check(calls.calls() == std::vector<Call>{{StopSignal::Interrupt, 1},
                                                    {StopSignal::Terminate, 2},
                                                    {StopSignal::HangUp, 3}},
                 "calls: " + describe(calls.calls()));

    data::Connection another;
    try {
        connect(another, login);
        report.check(countBranches(another) == "2", "another connection: " + countBranches(another));
    } catch (const sismed::Error& e) {
        report.fail(std::string("another connection: ") + e.what());
    }
    another.disconnect();
    connection.disconnect();
    watcher.reset();
}

class StopSignalsDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { sismed::test::buildDatabase(database(), branches); }

    std::filesystem::path database() const { return dir / "varquel.fdb"; }

    sismed::test::TempDir dir;
};

TEST_F(StopSignalsDatabaseTest, SignalsAfterAnEmbeddedConnect)
{
    const Login login{database().string(), "SYSDBA", "masterkey"};
    expectPassed(runInChild([&](ChildReport& report) {
        signalsAfterAConnect(report, login, /*watcherFirst=*/true);
    }));
}

TEST_F(StopSignalsDatabaseTest, WatcherMadeAfterAnEmbeddedConnect)
{
    const Login login{database().string(), "SYSDBA", "masterkey"};
    expectPassed(runInChild([&](ChildReport& report) {
        signalsAfterAConnect(report, login, /*watcherFirst=*/false);
    }));
}

// A connect that fails installs the client's handler too; Connection takes
// the signals back after it as after a successful one.
TEST_F(StopSignalsDatabaseTest, SignalAfterAFailedConnectStillReachesTheHandler)
{
    const Login missing{(dir / "no-existe.fdb").string(), "SYSDBA", "masterkey"};
    expectPassed(runInChild([&](ChildReport& report) {
        Calls calls;
        StopSignals watcher(calls.handler());
        const struct sigaction ours = currentAction(SIGINT);
        data::Connection connection;
        try {
            connect(connection, missing);
            report.fail("connected to a missing database");
        } catch (const sismed::Error&) {
        }
        // The client took the signals over on its first call, failed or
        // not; the connection has taken them back already.
        report.check(sameAction(currentAction(SIGINT), ours) &&
                         sameAction(currentAction(SIGTERM), ours),
                     "the failed connect left the client's handlers in force");
        sendToProcess(SIGINT);
        report.check(calls.waitFor(1), "SIGINT did not reach the handler");
    }));
}

// --- Through the private test server ------------------------------------------

class RemoteStopSignalsTest : public StopSignalsDatabaseTest {
protected:
    void SetUp() override
    {
        auto found = sismed::test::remoteServer();
        if (!found)
            GTEST_SKIP() << "needs the CTest fixture fbserver (SISMED_FB_HOST, SISMED_FB_PORT)";
        server = *found;
        StopSignalsDatabaseTest::SetUp();
    }

    Login login() const { return {server.database(database()), server.user, server.password}; }

    sismed::test::RemoteServer server;
};

TEST_F(RemoteStopSignalsTest, SignalsAfterAConnectThroughTheServer)
{
    const Login remote = login();
    expectPassed(runInChild([&](ChildReport& report) {
        signalsAfterAConnect(report, remote, /*watcherFirst=*/true);
    }));
}

TEST_F(RemoteStopSignalsTest, WatcherMadeAfterAConnectThroughTheServer)
{
    const Login remote = login();
    expectPassed(runInChild([&](ChildReport& report) {
        signalsAfterAConnect(report, remote, /*watcherFirst=*/false);
    }));
}

} // namespace
} // namespace sismed::platform
