#include "app/message_boxes.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "report/error.h"
#include "report/text.h"

namespace sismed::app {

QString programTitle()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

MessageBoxes::MessageBoxes() : title_(programTitle()) {}

MessageBoxes::MessageBoxes(QString title) : title_(std::move(title)) {}

void MessageBoxes::plain(const QString& text)
{
    show(Kind::Plain, title_, text, {});
}

void MessageBoxes::exportDone(const QString& text, const Written& written)
{
    show(Kind::Plain, title_, text, written);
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

bool openFolderOnDesktop(const QString& folder)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

QtMessageBoxes::QtMessageBoxes(FolderOpener openFolder) : openFolder_(std::move(openFolder)) {}

QtMessageBoxes::QtMessageBoxes(QString title, FolderOpener openFolder)
    : MessageBoxes(std::move(title)), openFolder_(std::move(openFolder))
{
}

namespace {

// Rich text whose lines never wrap inside (a file name with its blanks and
// separators stays whole); beyond the widest box the screen allows the box
// wraps them anywhere.
QString unwrappedLines(const QString& lines)
{
    QString html;
    for (const QString& line : lines.split(QLatin1Char('\n')))
        html += QStringLiteral("<div style=\"white-space:pre\">%1</div>").arg(line.toHtmlEscaped());
    return html;
}

} // namespace

void QtMessageBoxes::show(Kind kind, const QString& caption, const QString& text,
                          const Written& written)
{
    QMessageBox::Icon icon = QMessageBox::Critical;
    if (kind == Kind::Plain)
        icon = QMessageBox::NoIcon;
    else if (kind == Kind::Warning)
        icon = QMessageBox::Warning;
    QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText); // a database's text never reads as markup
    if (!written.summary.isEmpty()) {
        box.setInformativeText(unwrappedLines(written.summary));
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::RichText);
    }
    QPushButton* open = nullptr;
    if (!written.folder.isEmpty()) {
        open = box.addButton(QStringLiteral("Abrir carpeta"), QMessageBox::ActionRole);
        open->setObjectName(QStringLiteral("abrirCarpeta"));
    }
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    if (open && box.clickedButton() == open && !openFolder_(written.folder)) {
        const std::string folder = printable(written.folder.toStdString());
        show(Kind::PlatformError, title(),
             QStringLiteral("No se pudo abrir la carpeta %1.").arg(QString::fromStdString(folder)),
             {});
    }
}

} // namespace sismed::app

namespace sismed::app {

void DataModuleDialogs::errorDialog(const std::string& text)
{
    boxes_.errorDialog(QString::fromStdString(text));
}

} // namespace sismed::app
