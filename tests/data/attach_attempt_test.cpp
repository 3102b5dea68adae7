// The attach on a thread of its own (data/attach_attempt.h) alone, with a
// stand-in for the attach: who gets its result, what becomes of a result
// that comes after the caller gave up, and the count of attaches under way.
// Run under ThreadSanitizer as well (label "threads").
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "data/attach_attempt.h"

namespace sismed::data::testing {
namespace {

using namespace std::chrono_literals;

// Stands for an attachment: counts the live ones, so that one leaked or
// released twice shows.
class Handle {
public:
    explicit Handle(std::atomic<int>& live) : live_(live) { ++live_; }
    ~Handle() { --live_; }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

private:
    std::atomic<int>& live_;
};

struct Outcome {
    std::unique_ptr<Handle> handle; // the attachment, when it came
    std::string error;              // what failed otherwise
};

const std::string kRefused = "Your user name and password are not defined.";

class AttachAttemptTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        open();
        // Nothing of the test may be left to a thread still running.
        EXPECT_TRUE(ended()) << "the attaching thread did not end";
        EXPECT_EQ(live, 0) << "an attachment was left behind";
    }

    // Runs an attach that gives an attachment, or `error` when not empty,
    // once the gate is open (closeGate()), and waits `limit` for it.
    std::optional<Outcome> run(std::optional<std::chrono::milliseconds> limit,
                               const std::string& error = {},
                               std::chrono::microseconds delay = 0us)
    {
        return AttachAttempt<Outcome>::run(
            [this, error, delay, gate = gate_]() noexcept {
                attachedOn = std::this_thread::get_id();
                gate.wait();
                std::this_thread::sleep_for(delay);
                Outcome outcome;
                if (error.empty())
                    outcome.handle = std::make_unique<Handle>(live);
                else
                    outcome.error = error;
                return outcome;
            },
            [this](Outcome&& late) noexcept {
                disposedOn = std::this_thread::get_id();
                disposedOf = late.handle ? "attachment" : late.error;
                late.handle.reset();
                ++disposals;
            },
            limit, underWay);
    }

    // Attaches from now on wait until open() lets them go on.
    void closeGate()
    {
        opener_ = std::promise<void>();
        gate_ = opener_.get_future().share();
        gateOpen_ = false;
    }
    void open()
    {
        if (!gateOpen_)
            opener_.set_value();
        gateOpen_ = true;
    }

    // Waits, for a while at most, until no attach is under way.
    bool ended()
    {
        for (auto waited = 0ms; waited < 10s; waited += 1ms) {
            if (underWay == 0)
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    std::atomic<int> underWay{0};
    std::atomic<int> live{0};
    std::atomic<int> disposals{0};
    // Written on the attaching thread before it counts itself off, read
    // here after: the count orders them.
    std::thread::id attachedOn;
    std::thread::id disposedOn;
    std::string disposedOf;

private:
    std::promise<void> opener_;
    std::shared_future<void> gate_ = [] {
        std::promise<void> open;
        open.set_value();
        return open.get_future().share();
    }();
    bool gateOpen_ = true;
};

// A result that comes while the caller waits is the caller's, the error as
// well as the attachment; it is no longer under way when the caller hears
// of it, and nothing is disposed of.
struct InTimeCase {
    const char* name;
    std::optional<std::chrono::milliseconds> limit;
    std::string error; // empty: the attach gives an attachment
};

class AttachAttemptInTime : public AttachAttemptTest,
                            public ::testing::WithParamInterface<InTimeCase> {};

TEST_P(AttachAttemptInTime, TheCallerGetsTheResult)
{
    const InTimeCase& c = GetParam();
    std::optional<Outcome> outcome = run(c.limit, c.error);
    EXPECT_EQ(underWay, 0);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(static_cast<bool>(outcome->handle), c.error.empty());
    EXPECT_EQ(outcome->error, c.error);
    EXPECT_EQ(live, c.error.empty() ? 1 : 0);
    EXPECT_NE(attachedOn, std::this_thread::get_id()) << "the attach ran on the caller's thread";
    outcome.reset();
    EXPECT_EQ(live, 0);
    ASSERT_TRUE(ended());
    EXPECT_EQ(disposals, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Data, AttachAttemptInTime,
    ::testing::Values(InTimeCase{"AttachmentWithoutLimit", std::nullopt, ""},
                      InTimeCase{"ErrorWithoutLimit", std::nullopt, kRefused},
                      InTimeCase{"AttachmentWithinLimit", 10s, ""},
                      InTimeCase{"ErrorWithinLimit", 10s, kRefused}),
    [](const ::testing::TestParamInfo<InTimeCase>& info) { return std::string(info.param.name); });

// A result that comes after the caller gave up is never the caller's: the
// disposer gets it once, on the attaching thread, and the attach counts as
// under way until then.
struct LateCase {
    const char* name;
    std::string error;
    std::string disposedOf;
};

class AttachAttemptLate : public AttachAttemptTest,
                          public ::testing::WithParamInterface<LateCase> {};

TEST_P(AttachAttemptLate, IsDisposedOfOnTheAttachingThread)
{
    const LateCase& c = GetParam();
    closeGate();
    EXPECT_FALSE(run(20ms, c.error));
    EXPECT_EQ(underWay, 1) << "a given-up attach still runs";
    EXPECT_EQ(disposals, 0);

    open();
    ASSERT_TRUE(ended());
    EXPECT_EQ(disposals, 1);
    EXPECT_EQ(disposedOf, c.disposedOf);
    EXPECT_EQ(disposedOn, attachedOn);
    EXPECT_NE(disposedOn, std::this_thread::get_id());
    EXPECT_EQ(live, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Data, AttachAttemptLate,
    ::testing::Values(LateCase{"Attachment", "", "attachment"},
                      LateCase{"Error", kRefused, kRefused}),
    [](const ::testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

// Results that come right about the limit: each goes to exactly one side,
// the caller or the disposer, and none is left behind.
TEST_F(AttachAttemptTest, ResultAtTheLimitGoesToOneSide)
{
    int given = 0;
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE("attempt " + std::to_string(i + 1));
        const int before = disposals;
        std::optional<Outcome> outcome = run(std::chrono::milliseconds(i % 2), "",
                                             std::chrono::microseconds(i % 7 * 150));
        ASSERT_TRUE(ended());
        const bool disposed = disposals - before == 1;
        EXPECT_LE(disposals - before, 1);
        EXPECT_NE(outcome.has_value(), disposed);
        given += outcome ? 1 : 0;
        outcome.reset();
        EXPECT_EQ(live, 0);
    }
    RecordProperty("given_to_the_caller", given);
}

} // namespace
} // namespace sismed::data::testing
