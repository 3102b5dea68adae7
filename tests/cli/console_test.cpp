// sismed-export's stderr while an export runs (Console), on a stream that
// the test can hold as a stderr that nobody reads holds its writer: what is
// queued by the stop machinery never waits for it, a hurried console waits
// no longer than its deadline, and messages from several threads come out
// whole and in order.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>
#include <vector>

#include "cli/console.h"

namespace sismed::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A stream buffer that takes nothing while it is held: as a full pipe.
class HeldBuffer : public std::streambuf {
public:
    void hold()
    {
        const std::lock_guard lock(lock_);
        held_ = true;
    }
    void release()
    {
        const std::lock_guard lock(lock_);
        held_ = false;
        changed_.notify_all();
    }
    std::string text()
    {
        const std::lock_guard lock(lock_);
        return text_;
    }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [this] { return !held_; });
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        xsputn(&ch, 1);
        return c;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    std::string text_;
};

TEST(Console, NotesNeverWaitForAStderrThatTakesNothing)
{
    HeldBuffer buffer;
    std::ostream err(&buffer);
    {
        cli::Console console(err, false);
        buffer.hold();
        const auto start = Clock::now();
        for (int i = 0; i < 100; ++i)
            console.note("sismed-export: ", "nota " + std::to_string(i));
        EXPECT_FALSE(console.drain(Clock::now() + 50ms));
        EXPECT_LT(Clock::now() - start, 2s);
        // A hurried console: a message waits until the deadline, no longer.
        console.hurry(Clock::now() + 100ms);
        console.message("compañía 01: ", "mensaje");
        EXPECT_FALSE(console.drainInTime());
        EXPECT_LT(Clock::now() - start, 3s);
        // The reader comes back: everything, in order.
        buffer.release();
        EXPECT_TRUE(console.drain(std::nullopt));
    }
    std::string wanted;
    for (int i = 0; i < 100; ++i)
        wanted += "sismed-export: nota " + std::to_string(i) + "\n";
    wanted += "compañía 01: mensaje\n";
    EXPECT_EQ(buffer.text(), wanted);
}

// A message waiting for a held stderr is let go by a later hurry().
TEST(Console, HurryReleasesAWaitingMessage)
{
    HeldBuffer buffer;
    std::ostream err(&buffer);
    cli::Console console(err, false);
    buffer.hold();
    std::atomic<bool> returned{false};
    std::thread waiting([&] {
        console.message("compañía 01: ", "espera");
        returned = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned);
    console.hurry(Clock::now());
    waiting.join();
    EXPECT_TRUE(returned);
    buffer.release();
}

// Several threads at once: every message whole, on its own line, each
// thread's in its order, a progress line ended before a message.
TEST(Console, MessagesOfSeveralThreadsComeOutWholeAndInOrder)
{
    std::ostringstream err;
    {
        cli::Console console(err, true);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&console, t] {
                for (int i = 0; i < 200; ++i) {
                    if (t == 0)
                        console.progress("progreso " + std::to_string(i));
                    else if (t == 1)
                        console.note("hilo 1: ", std::to_string(i));
                    else
                        console.message("hilo " + std::to_string(t) + ": ", std::to_string(i));
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        console.endProgress();
    }
    std::istringstream lines(err.str());
    int next[4] = {0, 0, 0, 0};
    for (std::string line; std::getline(lines, line);) {
        // A progress line, rewritten in place, may precede a message's line.
        const std::size_t cr = line.rfind('\r');
        if (cr != std::string::npos)
            line = line.substr(cr + 1);
        if (line.starts_with("progreso ") || line.empty())
            continue;
        ASSERT_TRUE(line.starts_with("hilo ")) << line;
        const int t = line[5] - '0';
        ASSERT_GE(t, 1);
        ASSERT_LE(t, 3);
        EXPECT_EQ(line, "hilo " + std::to_string(t) + ": " + std::to_string(next[t])) << line;
        ++next[t];
    }
    EXPECT_EQ(next[1], 200);
    EXPECT_EQ(next[2], 200);
    EXPECT_EQ(next[3], 200);
}

} // namespace
} // namespace sismed::test
