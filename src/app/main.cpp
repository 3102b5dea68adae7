// reportes-sismed: writes the SISMED sales and purchase price files.
#include <QApplication>

#include "app/message_boxes.h"
#include "app/pictures.h"
#include "app/rngcalvorin.h"
#include "platform/process.h"

int main(int argc, char* argv[])
{
    sismed::platform::secureProcess(); // the password typed stays out of core dumps
    QApplication app(argc, argv);
    QApplication::setWindowIcon(sismed::app::programIcon());

    sismed::app::QtMessageBoxes boxes;
    sismed::app::DataModuleDialogs dialogs(boxes);
    sismed::data::Tfdm fdm(dialogs); // before the window, which draws on it
    sismed::app::Tfcalvorin fcalvorin(fdm, boxes);
    QObject::connect(&fcalvorin, &sismed::app::Tfcalvorin::closed, &app, &QApplication::quit);
    fcalvorin.show();
    return app.exec();
}
