#pragma once
// One attach on a thread of its own, so that the caller can stop waiting
// for it. The client bounds only the network connection and the server's
// first answer; a server that gives that answer and then stalls would hold
// an attach made on the caller's thread for good. Nothing here knows the
// database client: the attach and what undoes it are the caller's.
//
// The attaching thread and the caller share one state:
// - The attaching thread runs the attach, whose result is an attachment
//   or what failed. While the caller still waits, the result passes to
//   the caller, which alone owns it from then on.
// - The caller waits for the result for at most a limit (or for as long as
//   it takes without one). When the limit passes first, it gives up: it
//   gets nothing, and the result stays with the attaching thread, which
//   hands it to the disposer once it comes (an attachment is detached and
//   released, never used). The disposer runs exactly once for a result
//   that came too late, on the attaching thread, and never for one the
//   caller got. Which of the two it is, is decided under the shared lock:
//   a result that comes right at the limit goes to one side only.
// - A counter of attaches under way goes up before the attaching thread
//   starts and down once the result is handed over (before the caller
//   hears of it: the caller may end the program next, and must find
//   nothing under way) or, given up, once it has been disposed of and
//   destroyed. A given-up attach is thus counted until it ends on its own,
//   and the client must not be shut down meanwhile.
// - The attaching thread is detached; the shared state lives until both
//   sides are done with it. When no thread can be had, the attach runs on
//   the caller's thread, unbounded.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace sismed::data {

template <class Result>
class AttachAttempt {
public:
    // Runs `attach` (Result(), noexcept) on a thread of its own and waits
    // for its result for at most `limit` (nothing: no limit). Returns the
    // result, or nothing when the limit passed first; a late result then
    // goes to `dispose` (void(Result&&), noexcept) on the attaching thread.
    // `underWay` counts the attach as said above. `attach` and `dispose`
    // are moved into the shared state and end with it, possibly on the
    // attaching thread after the count went down: they may hold the
    // attach's inputs, never anything of the client that needs it alive.
    template <class Attach, class Dispose>
    static std::optional<Result> run(Attach attach, Dispose dispose,
                                     std::optional<std::chrono::milliseconds> limit,
                                     std::atomic<int>& underWay)
    {
        static_assert(std::is_nothrow_invocable_r_v<Result, Attach&>,
                      "the attach runs on a detached thread: it must not throw");
        static_assert(std::is_nothrow_invocable_v<Dispose&, Result&&>,
                      "the disposer runs on a detached thread: it must not throw");
        const auto state =
            std::make_shared<State<Attach, Dispose>>(std::move(attach), std::move(dispose), underWay);
        ++underWay;
        try {
            std::thread([state] { state->attachAndHandOver(); }).detach();
        } catch (const std::system_error&) {
            state->attachAndHandOver();
        }
        return state->await(limit);
    }

private:
    template <class Attach, class Dispose>
    class State {
    public:
        State(Attach attach, Dispose dispose, std::atomic<int>& underWay)
            : attach_(std::move(attach)), dispose_(std::move(dispose)), underWay_(underWay)
        {
        }

        // On the attaching thread.
        void attachAndHandOver() noexcept
        {
            std::optional<Result> made;
            made.emplace(attach_());
            {
                const std::lock_guard guard(lock_);
                if (!givenUp_) {
                    result_.swap(made);
                    --underWay_;
                    done_ = true;
                    ended_.notify_all();
                    return;
                }
            }
            dispose_(std::move(*made));
            made.reset();
            --underWay_;
        }

        // On the caller's thread.
        std::optional<Result> await(std::optional<std::chrono::milliseconds> limit)
        {
            std::unique_lock guard(lock_);
            const auto finished = [this] { return done_; };
            if (!limit)
                ended_.wait(guard, finished);
            else if (!ended_.wait_for(guard, *limit, finished)) {
                givenUp_ = true;
                return std::nullopt;
            }
            std::optional<Result> result;
            result.swap(result_);
            return result;
        }

    private:
        Attach attach_;
        Dispose dispose_;
        std::atomic<int>& underWay_;
        std::mutex lock_;
        std::condition_variable ended_;
        bool done_ = false;    // the result is in result_
        bool givenUp_ = false; // the caller no longer waits
        std::optional<Result> result_;
    };
};

} // namespace sismed::data
