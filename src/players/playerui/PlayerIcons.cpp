/*
 * Paints the bar's icons with QPainter on transparent 16 x 16 logical canvases, so the same
 * coordinates serve any pixel density. First, prior, next and last share Navigation, which fills
 * them in one colour or strokes their outline for the disabled looks. Play, stop and the grey left
 * arrow are drawn on their own, as are the info and settings icons.
 */
#include "players/playerui/PlayerIcons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace revu {

namespace {

// Drawing happens in a 16 x 16 logical square.
QPixmap Canvas(qreal dpr)
{
    // At dpr 2 the pixmap is 32 x 32 device pixels; setting the ratio lets the painter keep
    // working in 16 x 16 units.
    QPixmap pixmap(QSize(16, 16) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // Starting transparent means only the drawn shape covers the bar.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The triangle spans x0 to x1 and 3 to 13 vertically. Its tip is at mid-height 8, on the x1 side
// when it points right and on the x0 side otherwise.
QPainterPath Triangle(bool pointsRight, qreal x0, qreal x1)
{
    QPainterPath path;
    if (pointsRight) {
        path.moveTo(x0, 3);
        path.lineTo(x1, 8);
        path.lineTo(x0, 13);
    } else {
        path.moveTo(x1, 3);
        path.lineTo(x0, 8);
        path.lineTo(x1, 13);
    }
    path.closeSubpath();
    return path;
}

// Filled, or drawn in outline: the form a disabled icon takes.
QPixmap Navigation(int index, QColor colour, qreal dpr, bool outline = false)
{
    QPixmap pixmap = Canvas(dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (outline) {
        p.setPen(QPen(colour, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
    }
    switch (index) {
    case iconFirst:
        p.drawRect(QRectF(3, 3, 2, 10));
        p.drawPath(Triangle(false, 5, 13));
        break;
    case iconPrior:
        p.drawPath(Triangle(false, 4, 12));
        break;
    case iconNext:
        p.drawPath(Triangle(true, 4, 12));
        break;
    case iconLast:
        p.drawPath(Triangle(true, 3, 11));
        p.drawRect(QRectF(11, 3, 2, 10));
        break;
    // Any other index leaves the canvas blank.
    default:
        break;
    }
    return pixmap;
}

} // namespace

QPixmap SlideshowIcon(int index, qreal dpr)
{
    const QColor green(40, 150, 60), dark(50, 50, 60);
    if (index == iconPlay) {
        QPixmap pixmap = Canvas(dpr);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawPath(Triangle(true, 4, 13));
        return pixmap;
    }
    if (index == iconStop) {
        QPixmap pixmap = Canvas(dpr);
        QPainter p(&pixmap);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 40, 40));
        p.drawRect(QRectF(4, 4, 8, 8));
        return pixmap;
    }
    // One colour for every step through the show, in both players; colour
    // is kept for play and stop.
    return Navigation(index, dark, dpr);
}

QPixmap SlideshowDisabledIcon(int index, qreal dpr)
{
    // Hollow, and dark enough to read on the silver bar (3:1 and more): light
    // grey on silver was all but invisible.
    const QColor grey(100, 100, 105);
    // Index 4 is iconPlay in the enum, but here it draws a left arrow: a shaft from x 13 to x 4 at
    // mid-height and two strokes back from its tip.
    if (index == 4) {
        QPixmap pixmap = Canvas(dpr);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(grey, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(13, 8), QPointF(4, 8));
        p.drawLine(QPointF(4, 8), QPointF(8, 4));
        p.drawLine(QPointF(4, 8), QPointF(8, 12));
        return pixmap;
    }
    return Navigation(index, grey, dpr, true);
}

QPixmap InfoIcon(qreal dpr)
{
    QPixmap pixmap = Canvas(dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 100, 200));
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(7, 3.5, 2, 2));
    p.drawRoundedRect(QRectF(7, 6.5, 2, 6), 0.8, 0.8);
    return pixmap;
}

QPixmap SettingsIcon(qreal dpr)
{
    QPixmap pixmap = Canvas(dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour(70, 70, 80);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // A gear: eight teeth round a ring.
    p.translate(8, 8);
    // Each pass draws one tooth from y -7.5 to -4.5 above the centre, then turns 45 degrees; eight
    // passes go once round.
    for (int k = 0; k < 8; ++k) {
        p.drawRect(QRectF(-1.2, -7.5, 2.4, 3));
        p.rotate(45);
    }
    p.drawEllipse(QPointF(0, 0), 5.2, 5.2);
    p.setBrush(Qt::transparent);
    // Clear mode erases the centre back to transparency instead of painting over it, so the bar
    // shows through the hole.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(QPointF(0, 0), 2.2, 2.2);
    return pixmap;
}

} // namespace revu
