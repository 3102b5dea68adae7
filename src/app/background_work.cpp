#include "app/background_work.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QEventLoop>
#include <QMetaObject>

namespace sismed::app {

namespace {

std::atomic<int> threadsRunning{0};

} // namespace

struct BackgroundWork::State {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool abandoned = false;
    // The loop of the wait() in progress; the thread ends it when the work
    // is done. Set and cleared under `lock`, so that the thread never
    // reaches a loop that has gone.
    QEventLoop* loop = nullptr;
    std::function<void()> work;
};

BackgroundWork::BackgroundWork(std::function<void()> work) : state_(std::make_shared<State>())
{
    state_->work = std::move(work);
    ++threadsRunning;
    thread_ = std::thread([state = state_] {
        try {
            state->work();
        } catch (...) {
            // Dropped: the work hands its own errors back (see the header).
        }
        // Released here, on the work's own thread, also when abandoned.
        state->work = nullptr;
        {
            const std::lock_guard lock(state->lock);
            state->done = true;
            if (state->loop)
                // By name: the queued call is then made and freed inside Qt
                // alone, with no slot object of this program handed between
                // the threads.
                QMetaObject::invokeMethod(state->loop, "quit", Qt::QueuedConnection);
            state->ended.notify_all();
        }
        --threadsRunning;
    });
}

int BackgroundWork::running()
{
    return threadsRunning.load();
}

BackgroundWork::~BackgroundWork()
{
    if (!thread_.joinable())
        return;
    bool abandoned = false;
    {
        const std::lock_guard lock(state_->lock);
        abandoned = state_->abandoned && !state_->done;
    }
    if (abandoned)
        thread_.detach();
    else
        thread_.join();
}

bool BackgroundWork::wait()
{
    QEventLoop loop;
    {
        const std::lock_guard lock(state_->lock);
        if (state_->done)
            return true;
        if (state_->abandoned)
            return false;
        state_->loop = &loop;
    }
    loop.exec();
    std::unique_lock lock(state_->lock);
    state_->loop = nullptr;
    // A loop that ended for another reason (the application quitting):
    // the work is waited for all the same, without the loop.
    state_->ended.wait(lock, [this] { return state_->done || state_->abandoned; });
    return state_->done && !state_->abandoned;
}

void BackgroundWork::abandon()
{
    const std::lock_guard lock(state_->lock);
    if (state_->done)
        return;
    state_->abandoned = true;
    if (state_->loop)
        state_->loop->quit();
}

} // namespace sismed::app
