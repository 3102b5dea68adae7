// reportes-sismed: writes the SISMED sales and purchase price files.
#include <atomic>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QTranslator>

#include "app/background_work.h"
#include "app/message_boxes.h"
#include "app/pictures.h"
#include "app/qt_texts.h"
#include "app/rngcalvorin.h"
#include "data/connection.h"
#include "platform/process.h"
#include "platform/stop_signals.h"

int main(int argc, char* argv[])
{
    // Before anything opens a file: a standard descriptor the window was
    // started without is no number for the database engine's shared files,
    // which Qt's messages on stderr would otherwise write over.
    sismed::platform::claimStandardStreams();
    sismed::platform::secureProcess(); // the password typed stays out of core dumps
    // Before any thread starts, so that every thread inherits it: a stop
    // signal reaches the program only through the watcher's own thread,
    // never one of the database engine's (see platform/stop_signals.h).
    sismed::platform::blockStopSignals();
    int code = 0;
    {
        QApplication app(argc, argv);
        QApplication::setWindowIcon(sismed::app::programIcon());
        QTranslator qtTexts;
        if (sismed::app::loadQtTexts(qtTexts))
            QApplication::installTranslator(&qtTexts);

        // SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C in the terminal that
        // started the program, kill) close the window as its close box
        // does: a run in progress is cancelled first. Taken from before the
        // window exists: a stop that comes while creation shows a box (the
        // installation directory's message) ends that box and the program.
        // The watcher's thread only raises a flag; the window's thread looks
        // at it ten times a second, so that nothing of the program's passes
        // between the two threads through Qt.
        //
        // A run that could no longer be cancelled (its last file was going
        // in place) ends with the box that lists its files, and the window
        // closes when that box is closed; a further signal closes box and
        // window at once.
        std::atomic<int> stopRequested{0};
        const sismed::platform::StopSignals stopSignals(
            [&stopRequested](sismed::platform::StopSignal, int) { ++stopRequested; });
        QPointer<sismed::app::Tfcalvorin> window;
        QTimer stopWatch;
        int stopsTaken = 0;
        QObject::connect(&stopWatch, &QTimer::timeout, &app, [&] {
            const int stops = stopRequested;
            if (stops == stopsTaken)
                return;
            const bool first = stopsTaken == 0;
            stopsTaken = stops;
            if (!window)
                QApplication::exit(0);
            else if (first)
                window->close();
            else if (window->busy() == sismed::session::Busy::Idle)
                QApplication::exit(0);
        });
        stopWatch.start(100);

        sismed::app::QtMessageBoxes boxes;
        sismed::app::DataModuleDialogs dialogs(boxes);
        sismed::data::Tfdm fdm(dialogs); // before the window, which draws on it
        sismed::app::Tfcalvorin fcalvorin(fdm, boxes);
        QObject::connect(&fcalvorin, &sismed::app::Tfcalvorin::closed, &app,
                         &QApplication::quit);
        window = &fcalvorin;

        if (!stopRequested) {
            fcalvorin.show();
            code = app.exec();
        }
    }
    // Every connection is closed by now: the database client goes down in
    // order, unless a connect that was given up still runs; then the
    // process leaves without the client's exit handlers.
    if (sismed::app::BackgroundWork::running() > 0 || !sismed::data::shutdownClient())
        sismed::platform::leaveNow(code);
    return code;
}
