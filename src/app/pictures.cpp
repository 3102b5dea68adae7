/*
 * Paints the button pictures and the program icon with QPainter at run time. Each picture starts
 * as a transparent pixmap and is built back to front with antialiasing, since later shapes cover
 * earlier ones. The disc and diskette helpers paint on the caller's painter and leave their last
 * pen and brush set in it, so whatever is drawn next has to choose its own. Nothing is cached:
 * every call paints again, and QPixmap needs the application object to exist first.
 */
#include "app/pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace sismed::app {
namespace {

QPixmap blankPicture(int width, int height)
{
    QPixmap pixmap(width, height);
    // A new QPixmap has undefined contents; without this fill, stray pixels could show around the
    // shapes.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void drawDisc(QPainter& p, const QPointF& centre, qreal radius)
{
    // The focal point sits up and to the left, so the shine looks lit from there; at radius 13.5
    // it moves 4.5 each way and stays inside the circle.
    QRadialGradient shine(centre, radius, centre + QPointF(-radius / 3, -radius / 3));
    shine.setColorAt(0.0, QColor(250, 250, 255));
    shine.setColorAt(0.45, QColor(200, 215, 235));
    shine.setColorAt(0.7, QColor(230, 200, 240));
    shine.setColorAt(1.0, QColor(170, 190, 215));
    p.setPen(QPen(QColor(90, 100, 120), 1.0));
    p.setBrush(shine);
    p.drawEllipse(centre, radius, radius);
    p.setBrush(QColor(235, 235, 240));
    p.drawEllipse(centre, radius * 0.32, radius * 0.32);
    // The centre is opaque white, not a hole: the button's background doesn't show through.
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(120, 120, 130), 0.8));
    p.drawEllipse(centre, radius * 0.12, radius * 0.12);
}

void drawDiskette(QPainter& p, const QRectF& r)
{
    // Body with a cut corner.
    const qreal cut = r.width() * 0.16;
    // For a 23-wide body the corner loses 3.68 on each side; closeSubpath supplies the left edge.
    QPainterPath body;
    body.moveTo(r.left(), r.top());
    body.lineTo(r.right() - cut, r.top());
    body.lineTo(r.right(), r.top() + cut);
    body.lineTo(r.right(), r.bottom());
    body.lineTo(r.left(), r.bottom());
    body.closeSubpath();
    QLinearGradient blue(r.topLeft(), r.bottomRight());
    blue.setColorAt(0.0, QColor(70, 110, 200));
    blue.setColorAt(1.0, QColor(25, 50, 130));
    p.setPen(QPen(QColor(15, 30, 80), 1.0));
    p.setBrush(blue);
    p.drawPath(body);

    // Metal shutter at the top.
    const QRectF shutter(r.left() + r.width() * 0.22, r.top() + 0.5, r.width() * 0.5,
                         r.height() * 0.34);
    p.setPen(QPen(QColor(90, 90, 95), 0.8));
    p.setBrush(QColor(200, 200, 205));
    p.drawRect(shutter);
    p.setBrush(QColor(60, 60, 70));
    // The fixed 2-unit margins need a shutter taller than 4, so a body taller than about 11.8.
    p.drawRect(QRectF(shutter.left() + shutter.width() * 0.62, shutter.top() + 2,
                      shutter.width() * 0.2, shutter.height() - 4));

    // Paper label at the bottom.
    const QRectF label(r.left() + r.width() * 0.14, r.top() + r.height() * 0.5,
                       r.width() * 0.72, r.height() * 0.44);
    p.setPen(QPen(QColor(150, 150, 150), 0.6));
    p.setBrush(QColor(250, 250, 245));
    p.drawRect(label);
    p.setPen(QPen(QColor(190, 60, 60), 0.8));
    for (int i = 1; i <= 2; ++i) {
        // Lines at one and two thirds of the label's height.
        const qreal y = label.top() + label.height() * i / 3.0;
        p.drawLine(QPointF(label.left() + 2, y), QPointF(label.right() - 2, y));
    }
}

} // namespace

QPixmap exportPicture()
{
    QPixmap pixmap = blankPicture(kButtonPictureWidth, kButtonPictureHeight);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // With a 1-wide pen, half coordinates put the outline's straight edges on whole pixels, which
    // keeps them sharp.
    drawDisc(p, QPointF(29.5, 14.5), 13.5);            // behind, to the right
    drawDiskette(p, QRectF(7.5, 7.5, 23.0, 23.0));     // in front, to the left
    return pixmap;
}

QPixmap cancelPicture()
{
    QPixmap pixmap = blankPicture(kButtonPictureWidth, kButtonPictureHeight);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(kButtonPictureWidth / 2.0, kButtonPictureHeight / 2.0);
    const qreal arm = 11.0;
    // Both diagonals are drawn per colour, so the second one's rim never cuts across the first
    // one's red.
    const auto stroke = [&](const QColor& colour, qreal width) {
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
        p.drawLine(c + QPointF(-arm, arm), c + QPointF(arm, -arm));
    };
    // Widest first: 8 under 6 leaves a rim of 1 on each side. Arms of 11 plus round caps of 4
    // reach from 1 to 31, just inside the height of 32.
    stroke(QColor(120, 0, 0), 8.0);  // dark rim
    stroke(QColor(220, 20, 20), 6.0);
    stroke(QColor(255, 110, 110), 1.5); // highlight
    return pixmap;
}

QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap = blankPicture(size, size);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Everything below is in 64-unit coordinates, pen widths included: at size 16 a 2.0 pen
        // comes out 0.5 pixels wide.
        p.scale(size / 64.0, size / 64.0);
        // A report sheet with a folded corner.
        QPainterPath sheet;
        sheet.moveTo(10, 4);
        sheet.lineTo(42, 4);
        sheet.lineTo(54, 16);
        sheet.lineTo(54, 60);
        sheet.lineTo(10, 60);
        sheet.closeSubpath();
        p.setPen(QPen(QColor(70, 80, 100), 2.0));
        p.setBrush(Qt::white);
        p.drawPath(sheet);
        p.setBrush(QColor(205, 215, 230));
        p.drawPolygon(QPolygonF({QPointF(42, 4), QPointF(42, 16), QPointF(54, 16)}));
        p.setPen(QPen(QColor(150, 160, 180), 2.0));
        for (int y = 22; y <= 32; y += 5)
            p.drawLine(QPointF(16, y), QPointF(36, y));
        // The medical cross.
        p.setPen(QPen(QColor(0, 90, 40), 1.5));
        p.setBrush(QColor(20, 160, 70));
        QPainterPath cross;
        cross.addRect(31, 34, 10, 26);
        cross.addRect(23, 42, 26, 10);
        // Merging the bars removes the inner outlines and the unfilled square that the default
        // odd-even rule would leave where they overlap.
        p.drawPath(cross.simplified());
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace sismed::app
