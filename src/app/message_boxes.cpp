#include "app/message_boxes.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "report/error.h"

namespace sismed::app {

QString programTitle()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

MessageBoxes::MessageBoxes() : title_(programTitle()) {}

MessageBoxes::MessageBoxes(QString title) : title_(std::move(title)) {}

void MessageBoxes::plain(const QString& text, const QString& details)
{
    show(Kind::Plain, title_, text, details);
}

void MessageBoxes::errorDialog(const QString& text)
{
    show(Kind::Error, QStringLiteral("Error"), text, {});
}

void MessageBoxes::platformError(const QString& text)
{
    show(Kind::PlatformError, title_,
         QString::fromStdString(platformErrorText(text.toStdString())), {});
}

void MessageBoxes::warning(const QString& text)
{
    show(Kind::Warning, title_, text, {});
}

void QtMessageBoxes::show(Kind kind, const QString& caption, const QString& text,
                          const QString& details)
{
    QMessageBox::Icon icon = QMessageBox::Critical;
    if (kind == Kind::Plain)
        icon = QMessageBox::NoIcon;
    else if (kind == Kind::Warning)
        icon = QMessageBox::Warning;
    QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    if (!details.isEmpty())
        box.setDetailedText(details); // behind a "Show Details..." button
    box.exec();
}

} // namespace sismed::app

namespace sismed::app {

void DataModuleDialogs::errorDialog(const std::string& text)
{
    boxes_.errorDialog(QString::fromStdString(text));
}

} // namespace sismed::app
