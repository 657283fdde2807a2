/*
 * Supplies the shared look of Update's windows: one font, centring on the screen, and pictures
 * painted with QPainter. Each button glyph starts from a transparent 32-pixel square from
 * BlankGlyph and is drawn at fixed pixel coordinates, so changing GlyphSize would need every
 * coordinate changed as well. ProgramPicture instead draws in its own coordinate space scaled to
 * any size, and ToDisplay turns engine text into a QString through DisplayText.
 */
#include "update/app/UpdateLook.h"

#include "app-support/WindowFit.h"
#include "base/Text8.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>

namespace revu {

namespace {

constexpr int GlyphSize = 32;

QPixmap BlankGlyph()
{
    QPixmap pixmap(GlyphSize, GlyphSize);
    // A transparent fill leaves only the drawn strokes over the button face.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QFont UpdateWindowFont()
{
    // Windows keeps "MS Sans Serif" as a bitmap font that Qt cannot draw (it
    // substitutes a serif face); its outline successor looks the same.
#ifdef _WIN32
    const QString classic = QStringLiteral("Microsoft Sans Serif");
#else
    const QString classic = QStringLiteral("MS Sans Serif");
#endif
    // The size is forced to 8 points whether the classic family or the application font is used.
    QFont font = QFontDatabase::hasFamily(classic) ? QFont(classic) : QApplication::font();
    font.setPointSize(8);
    return font;
}

void SetUpdateWindowFont(QWidget& window)
{
    window.setFont(UpdateWindowFont());
}

void CenterOnScreen(QWidget& window)
{
    // A window not yet on a screen is centred on the primary one; with no screen at all it stays
    // where it is.
    const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    const QSize outer = window.frameGeometry().size();
    // frameGeometry includes title bar and border, so the whole outer window is centred: an area
    // of 1920x1040 at (0,0) and a frame of 440x310 give (740, 365).
    window.move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
    // A screen smaller than the window: all of it still on the screen.
    FitWindowToScreen(window);
}

QIcon UpdateGlyph()
{
    // A green arrow coming down into a tray: changes going into the files.
    QPixmap pixmap = BlankGlyph();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(64, 64, 64), 2));
    // The tray is open at the top: sides from y 20 down to a bottom at 28.
    p.drawPolyline(QPolygonF({QPointF(5, 20), QPointF(5, 28), QPointF(27, 28), QPointF(27, 20)}));
    QPainterPath arrow;
    // The path runs from the shaft's top-left, right, down, out to the right barb, to the tip at
    // (16,24) inside the tray, and back up, closed into one filled shape.
    arrow.moveTo(12, 3);
    arrow.lineTo(20, 3);
    arrow.lineTo(20, 13);
    arrow.lineTo(26, 13);
    arrow.lineTo(16, 24);
    arrow.lineTo(6, 13);
    arrow.lineTo(12, 13);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(0, 90, 0), 1.5));
    p.setBrush(QColor(40, 170, 40));
    p.drawPath(arrow);
    return QIcon(pixmap);
}

QIcon AboutGlyph()
{
    QPixmap pixmap = BlankGlyph();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 40, 130), 1.5));
    p.setBrush(QColor(40, 90, 200));
    p.drawEllipse(QRectF(3, 3, 26, 26));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // A dot above a rounded bar, both white on the blue disc.
    p.drawEllipse(QRectF(14, 7, 4, 4));
    p.drawRoundedRect(QRectF(14, 13, 4, 12), 1, 1);
    return QIcon(pixmap);
}

QIcon OkGlyph()
{
    QPixmap pixmap = BlankGlyph();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Round caps and joins keep the 4-pixel check mark's ends and corner soft.
    p.setPen(QPen(QColor(0, 140, 0), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(6, 17), QPointF(13, 24), QPointF(26, 8)}));
    return QIcon(pixmap);
}

QIcon CloseGlyph()
{
    // An open door.
    QPixmap pixmap = BlankGlyph();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(64, 64, 64), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(8, 4, 16, 24));
    p.setPen(QPen(QColor(90, 50, 10), 1));
    p.setBrush(QColor(170, 110, 40));
    // The leaf shares the frame's left edge; its free edge at x 18 reaches y 30, below the frame's
    // bottom at 28.
    p.drawPolygon(QPolygonF({QPointF(8, 4), QPointF(18, 8), QPointF(18, 30), QPointF(8, 28)}));
    p.setBrush(QColor(240, 210, 60));
    p.drawEllipse(QRectF(14, 16, 3, 3));
    return QIcon(pixmap);
}

QPixmap ProgramPicture(int width, int height)
{
    // A document with a turning arrow over it.
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawing uses a 52-by-46 space scaled to the size asked for, so 104x46 doubles only the
    // widths and stretches the picture.
    p.scale(width / 52.0, height / 46.0);
    p.setPen(QPen(QColor(70, 70, 70), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6, 3, 28, 38));
    p.setPen(QPen(QColor(150, 150, 150), 1));
    // Lines at y 11, 17, 23 and 29: four text lines on the page.
    for (int y = 11; y <= 33; y += 6)
        p.drawLine(QPointF(11, y), QPointF(29, y));
    p.setPen(QPen(QColor(30, 150, 30), 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt arc angles are in sixteenths of a degree: a 270-degree arc starting at 30 degrees.
    p.drawArc(QRectF(24, 14, 22, 22), 30 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 150, 30));
    p.drawPolygon(QPolygonF({QPointF(40, 8), QPointF(49, 17), QPointF(38, 20)}));
    return pixmap;
}

QString ToDisplay(const std::string& bytes)
{
    return QString::fromStdString(DisplayText(bytes));
}

} // namespace revu
