#pragma once
// The window's answer to a request to stop: SIGTERM, SIGINT and SIGHUP (a
// logout, Ctrl+C in the terminal that started the program, kill; on
// Windows the console events that stand for them, see
// platform/stop_signals.h).
//
// The first request closes the window as its close box does: a run in
// progress (a connect, an export) is cancelled first. A run that could no
// longer be cancelled (its last file was going in place) ends with the box
// that lists its files, and the window closes when that box is closed. A
// later request, while no connect or export runs (a box may be open), ends
// the program at once, box and window with it; while one runs it does
// nothing more. A request that comes before the window exists (while its
// creation shows a box: the installation directory's message) ends that
// box and the program, and the window is never shown.
//
// The watcher's thread only counts the requests; the window's thread looks
// at the count ten times a second, so that nothing of the program's passes
// between the two threads through Qt.
#include <atomic>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "platform/stop_signals.h"

namespace sismed::app {

class Tfcalvorin;

class StopRequests : public QObject {
public:
    // Takes the three stop signals from now on (platform::StopSignals: one
    // watcher per process). Make it after the QApplication and before the
    // window.
    StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // The window that the requests close from now on.
    void watch(Tfcalvorin& window);
    // A request has come (the window is then not to be shown).
    bool requested() const { return requests_ > 0; }

private:
    // Ten times a second, on the window's thread: what the requests that
    // came since the last look do.
    void look();

    std::atomic<int> requests_{0};
    platform::StopSignals signals_;
    QPointer<Tfcalvorin> window_;
    QTimer timer_;
    int taken_ = 0;
};

} // namespace sismed::app
