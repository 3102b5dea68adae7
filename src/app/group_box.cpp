#include "app/group_box.h"

#include <algorithm>

#include <QPainter>

namespace sismed::app {

namespace {

// The first row of fields starts 7 pixels down.
constexpr int kLowestFrameTop = 6;
// Where the title starts, and the room left and right of its text.
constexpr int kTitleLeft = 7;
constexpr int kTitlePadding = 2;

} // namespace

CaptionedGroupBox::CaptionedGroupBox(const QString& title, QWidget* parent)
    : QGroupBox(title, parent)
{
}

int CaptionedGroupBox::frameTop() const
{
    return std::min(kLowestFrameTop, fontMetrics().height() / 2);
}

void CaptionedGroupBox::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // An etched frame: a dark line and a light one beside it.
    const QRect frame = rect().adjusted(0, frameTop(), -2, -2);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.translated(1, 1));

    // The title over the line, on the window's colour.
    const QFontMetrics metrics = fontMetrics();
    const QRect title(kTitleLeft, frameTop() - metrics.height() / 2,
                      metrics.horizontalAdvance(this->title()) + 2 * kTitlePadding,
                      metrics.height());
    painter.fillRect(title, palette().color(QPalette::Window));
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                   QPalette::WindowText));
    painter.drawText(title, Qt::AlignCenter | Qt::TextSingleLine, this->title());
}

} // namespace sismed::app
