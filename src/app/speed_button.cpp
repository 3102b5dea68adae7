/*
 * Paints a tool button by hand: the style draws only the frame, then picture and caption go on top
 * as one vertically centred block.
 */
#include "app/speed_button.h"

#include <QFontInfo>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace sismed::app {

SpeedButton::SpeedButton(const QString& caption, const QPixmap& picture, QWidget* parent)
    : QToolButton(parent)
{
    setText(caption);
    setIcon(QIcon(picture));
    setIconSize(picture.size());
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setAutoRaise(true);
    // A click leaves the keyboard focus where it was, so it causes no focus change in the window.
    setFocusPolicy(Qt::NoFocus);
    setFont(captionFont());
}

QFont SpeedButton::captionFont()
{
    QFont font(QStringLiteral("Arial Narrow"), 8);
    // QFontInfo tells the face actually matched; QFont would just repeat the requested name.
    if (!QFontInfo(font).family().contains(QLatin1String("Narrow"), Qt::CaseInsensitive))
        font.setStretch(82); // about as narrow as Arial Narrow is to Arial
    return font;
}

void SpeedButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Emptied so that the style draws no second caption or picture beneath those painted below.
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option); // the frame only

    const bool down = option.state & QStyle::State_Sunken;
    const int shift = down ? 1 : 0;
    const QSize picture = iconSize();
    const int captionHeight = fontMetrics().height();
    // Height 60, picture 32 and caption 12 give 8, or 9 while pressed; when both do not fit, the
    // block starts at the top and overflows downwards.
    const int top = std::max(0, (height() - picture.height() - captionHeight) / 2) + shift;
    const QPixmap pixmap =
        icon().pixmap(picture, devicePixelRatio(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
    painter.drawPixmap((width() - picture.width()) / 2 + shift, top, pixmap);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                   QPalette::ButtonText));
    painter.drawText(QRect(shift, top + picture.height(), width(), captionHeight),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text());
}

} // namespace sismed::app
