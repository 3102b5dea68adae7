// reportes-sismed: writes the SISMED sales and purchase price files.
#include <QApplication>
#include <QTranslator>

#include "app/background_work.h"
#include "app/message_boxes.h"
#include "app/pictures.h"
#include "app/qt_texts.h"
#include "app/rngcalvorin.h"
#include "app/stop_requests.h"
#include "data/connection.h"
#include "platform/process.h"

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

        // Stop signals are taken from before the window exists (see
        // app/stop_requests.h).
        sismed::app::StopRequests stopRequests;

        sismed::app::QtMessageBoxes boxes;
        sismed::app::DataModuleDialogs dialogs(boxes);
        sismed::data::Tfdm fdm(dialogs); // before the window, which draws on it
        sismed::app::Tfcalvorin fcalvorin(fdm, boxes);
        QObject::connect(&fcalvorin, &sismed::app::Tfcalvorin::closed, &app,
                         &QApplication::quit);
        stopRequests.watch(fcalvorin);

        if (!stopRequests.requested()) {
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
