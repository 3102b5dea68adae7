#pragma once
// Work that would hold the window too long (attaching to a server that
// does not answer, streaming a million rows) runs on a thread of its own
// while the window's event loop keeps turning: the window paints, its
// timers fire, and the handler that started the work can be told to stop
// waiting for it.
#include <functional>
#include <memory>
#include <thread>

namespace sismed::app {

class BackgroundWork {
public:
    // Starts `work` on a new thread. Whatever `work` holds is released on
    // that thread when it ends. `work` hands its own errors back (the
    // session's works catch them and report them after the wait): what
    // escapes it ends it and is dropped.
    explicit BackgroundWork(std::function<void()> work);
    // Waits for a work that was neither abandoned nor waited for to its end.
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Turns the event loop (of the calling, user-interface thread) until
    // the work ends, and returns true; or until abandon() is called from a
    // handler that runs meanwhile, and returns false.
    bool wait();
    // Stops a wait() in progress; the work goes on alone, and nothing of it
    // is reported any more. Its thread ends on its own.
    void abandon();

    // Works whose thread has not ended yet, abandoned ones included: the
    // program must not shut the database client down under them.
    static int running();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace sismed::app
