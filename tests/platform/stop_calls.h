#pragma once
// The calls a StopSignals watcher makes to its handler, as the platform
// tests record them: each call's signal and count, and the thread it came
// on (in the system's own terms: ThreadId and how to get the current one).
// With a gate, every call waits until the test opens it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/stop_signals.h"

namespace sismed::platform::recorded {

struct Call {
    StopSignal signal;
    int count;
    bool operator==(const Call&) const = default;
};

inline std::string describe(const std::vector<Call>& calls)
{
    std::string text;
    for (const Call& call : calls)
        text += std::string(stopSignalName(call.signal)) + "#" + std::to_string(call.count) + " ";
    return text.empty() ? "(none)" : text;
}

template <class ThreadId, ThreadId (*currentThread)(), int waitSeconds>
class RecordedCalls {
public:
    explicit RecordedCalls(bool gated = false) : gateOpen_(!gated) {}

    StopSignals::Handler handler()
    {
        return [this](StopSignal signal, int count) { add(signal, count); };
    }

    void add(StopSignal signal, int count)
    {
        std::unique_lock lock(mutex_);
        calls_.push_back({signal, count});
        threads_.push_back(currentThread());
        changed_.notify_all();
        changed_.wait(lock, [&] { return gateOpen_; });
    }

    void open()
    {
        const std::lock_guard lock(mutex_);
        gateOpen_ = true;
        changed_.notify_all();
    }

    // True once `n` calls (at least) were made.
    bool waitFor(std::size_t n,
                 std::chrono::milliseconds limit = std::chrono::seconds(waitSeconds))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
    }

    std::vector<Call> calls()
    {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

    std::vector<ThreadId> threads()
    {
        const std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    std::vector<ThreadId> threads_;
    bool gateOpen_;
};

} // namespace sismed::platform::recorded
