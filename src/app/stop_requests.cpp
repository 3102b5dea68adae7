/*
 * Polls a signal count from a timer and turns each rise into closing the window or leaving the
 * event loop.
 */
#include "app/stop_requests.h"

#include <QApplication>

#include "app/rngcalvorin.h"

namespace sismed::app {

StopRequests::StopRequests()
    : signals_([this](platform::StopSignal, int) { ++requests_; })
{
    QObject::connect(&timer_, &QTimer::timeout, this, &StopRequests::look);
    timer_.start(100);
}

void StopRequests::watch(Tfcalvorin& window)
{
    window_ = &window;
}

void StopRequests::look()
{
    const int requests = requests_;
    if (requests == taken_)
        return;
    // Requests between two looks act as one: a count going from 0 to 2 still only closes the
    // window.
    const bool first = taken_ == 0;
    taken_ = requests;
    if (!window_)
        QApplication::exit(0);
    else if (first)
        window_->close();
    else if (window_->busy() == session::Busy::Idle)
        QApplication::exit(0);
}

} // namespace sismed::app
