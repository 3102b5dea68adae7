#include "app/message_boxes.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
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

// A warning with a list below its text (QtMessageBoxes): the list in a
// read-only text area, the box sized to show each line of it whole within
// the screen.
class WarningBox final : public QMessageBox {
public:
    WarningBox(const QString& caption, const QString& text, QString list, QWidget* parent)
        : QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::Ok, parent),
          list_(std::move(list)), details_(new QTextEdit(this))
    {
        details_->setObjectName(QStringLiteral("hallazgos"));
        details_->setReadOnly(true);
        // Ctrl+C, Enter and Esc stay with the box; the mouse still scrolls
        // and selects.
        details_->setFocusPolicy(Qt::NoFocus);
        details_->setLineWrapMode(QTextEdit::WidgetWidth);
        details_->setWordWrapMode(QTextOption::WordWrap); // between words, never inside one
        fill();
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        place();
        QMessageBox::showEvent(event);
        fitToScreen();
    }

    bool event(QEvent* event) override
    {
        // QMessageBox sizes itself again on a layout request and would take
        // the list's width for a word too long to wrap: the box sizes
        // itself here instead.
        if (event->type() == QEvent::LayoutRequest && isVisible()) {
            const bool done = QDialog::event(event);
            fitToScreen();
            return done;
        }
        return QMessageBox::event(event);
    }

    void changeEvent(QEvent* event) override
    {
        const bool resized = event->type() == QEvent::StyleChange ||
                             event->type() == QEvent::FontChange ||
                             event->type() == QEvent::ApplicationFontChange;
        if (resized)
            relax();
        QMessageBox::changeEvent(event); // a new style lays the box out anew
        if (resized) {
            fill();
            place();
            if (isVisible())
                fitToScreen();
        }
    }

    // Ctrl+C: the box as Windows copies a message box, its list included.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!event->matches(QKeySequence::Copy)) {
            QMessageBox::keyPressEvent(event);
            return;
        }
        const QString separator = QStringLiteral("---------------------------\n");
        QString copy = separator + windowTitle() + u'\n' + separator + text() + u'\n' + separator +
                       list_ + u'\n' + separator;
        for (const QAbstractButton* button : buttons())
            copy += button->text() + QStringLiteral("   ");
        QApplication::clipboard()->setText(copy + u'\n' + separator);
    }

private:
    // The list in the text area: a line that starts with blanks indented
    // (and so are its continuations when it wraps), any other bold.
    void fill()
    {
        QTextDocument* document = details_->document();
        document->clear();
        QTextCursor cursor(document);
        const qreal indent = details_->fontMetrics().horizontalAdvance(QStringLiteral("MM"));
        bool first = true;
        for (const QString& line : list_.split(u'\n')) {
            qsizetype blanks = 0;
            while (blanks < line.size() && line[blanks] == u' ')
                ++blanks;
            QTextBlockFormat block;
            QTextCharFormat characters;
            if (blanks > 0)
                block.setLeftMargin(indent);
            else
                characters.setFontWeight(QFont::Bold);
            if (first)
                cursor.setBlockFormat(block);
            else
                cursor.insertBlock(block);
            first = false;
            cursor.insertText(line.mid(blanks), characters);
        }
    }

    // The text area below the text, in its column (the icon beside both).
    // QMessageBox lays itself out anew now and then (a new style).
    void place()
    {
        auto* grid = qobject_cast<QGridLayout*>(layout());
        const auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (!grid || !label || grid->indexOf(details_) >= 0)
            return;
        int row = 0;
        int column = 0;
        int rows = 0;
        int columns = 0;
        grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
        grid->addWidget(details_, row + 1, column, 1, 1);
    }

    // The text area without a size of its own, as QMessageBox expects its
    // parts while it sizes the box.
    void relax()
    {
        details_->setMinimumSize(0, 0);
        details_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }

    // The size of the list's text laid out `width` wide (-1: no line wrapped).
    QSizeF listSize(qreal width) const
    {
        const std::unique_ptr<QTextDocument> measured(details_->document()->clone());
        measured->setTextWidth(width);
        return measured->size();
    }

    // The box as wide as the list's longest line needs, and the list as
    // tall as its lines, both within the screen: a line longer than the
    // screen allows wraps between words, a list taller scrolls.
    void fitToScreen()
    {
        QLayout* grid = layout();
        if (!grid || grid->indexOf(details_) < 0)
            return;
        const QRect available = screen()->availableGeometry();
        // The window's frame; before the box is first mapped some
        // platforms do not know it yet, so room is kept for one.
        const QSize frame = (frameGeometry().size() - geometry().size())
                                .expandedTo(QSize(kFrameRoomWidth, kFrameRoomHeight));
        const int maxWidth = available.width() - frame.width();
        const int maxHeight = available.height() - frame.height();
        // Room a line of the list does not get: the area's frame and a
        // vertical scroll bar.
        const int around = 2 * details_->frameWidth() +
                           details_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, details_);

        // Width: the list's longest line, or what the box needs without the
        // list (its text, its title), within the screen. The list at least
        // as wide as the box measures the room beside it (icon, margins).
        const int wanted = int(std::ceil(listSize(-1).width())) + around;
        const int probe = std::max(wanted, this->width());
        details_->setFixedWidth(probe);
        grid->activate();
        const int aside = std::max(grid->totalMinimumSize().width() - probe, 0);
        const int width = std::min(std::max(wanted + aside, this->width()), maxWidth);
        const int listWidth = std::max(width - aside, 0);
        details_->setFixedWidth(listWidth);

        // Height: the list's lines at that width, within what the screen
        // leaves; a few lines at least.
        const int lines = int(std::ceil(listSize(listWidth - around).height())) +
                          2 * details_->frameWidth();
        const int fewest = std::min(lines, 5 * details_->fontMetrics().lineSpacing() +
                                               2 * details_->frameWidth());
        const auto boxHeight = [&] {
            grid->activate();
            return grid->hasHeightForWidth() ? grid->totalHeightForWidth(width)
                                             : grid->totalMinimumSize().height();
        };
        details_->setFixedHeight(lines);
        int height = boxHeight();
        if (height > maxHeight) {
            details_->setFixedHeight(std::max(lines - (height - maxHeight), fewest));
            height = boxHeight();
        }
        setFixedSize(width, height);

        // Centred over the window it belongs to, or on the screen, and
        // inside the screen.
        QRect outer(QPoint(), QSize(width, height) + frame);
        const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
        outer.moveCenter(over && over->isVisible() ? over->frameGeometry().center()
                                                   : available.center());
        outer.moveLeft(std::clamp(outer.left(), available.left(),
                                  std::max(available.left(), available.right() + 1 - outer.width())));
        outer.moveTop(std::clamp(outer.top(), available.top(),
                                 std::max(available.top(), available.bottom() + 1 - outer.height())));
        move(outer.topLeft());
        // What the sizes above asked for is done.
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    }

    static constexpr int kFrameRoomWidth = 16;
    static constexpr int kFrameRoomHeight = 40;

    QString list_;
    QTextEdit* details_;
};

} // namespace

void QtMessageBoxes::show(Kind kind, const QString& caption, const QString& text,
                          const Written& written)
{
    QMessageBox::Icon icon = QMessageBox::Critical;
    if (kind == Kind::Plain)
        icon = QMessageBox::NoIcon;
    else if (kind == Kind::Warning)
        icon = QMessageBox::Warning;
    // A warning's first paragraph is its text, the rest its list.
    const qsizetype paragraph = kind == Kind::Warning ? text.indexOf(QStringLiteral("\n\n")) : -1;
    std::unique_ptr<QMessageBox> shown;
    if (paragraph >= 0) {
        shown = std::make_unique<WarningBox>(caption, text.left(paragraph),
                                             text.mid(paragraph + 2), QApplication::activeWindow());
    } else {
        shown = std::make_unique<QMessageBox>(icon, caption, text, QMessageBox::Ok,
                                              QApplication::activeWindow());
    }
    QMessageBox& box = *shown;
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
    if (!open || box.clickedButton() != open || openFolder_(written.folder))
        return;
    // The folder could not be opened: said in a box of its own, and then
    // the box with what was written comes back, without the button that
    // failed, so that its list is not lost.
    const std::string folder = printable(written.folder.toStdString());
    show(Kind::PlatformError, title(),
         QStringLiteral("No se pudo abrir la carpeta %1.").arg(QString::fromStdString(folder)), {});
    box.removeButton(open);
    delete open;
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

} // namespace sismed::app

namespace sismed::app {

void DataModuleDialogs::errorDialog(const std::string& text)
{
    boxes_.errorDialog(QString::fromStdString(text));
}

} // namespace sismed::app
