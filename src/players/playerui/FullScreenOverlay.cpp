/*
 * Covers the parent view with a pause sign while paused_ is set, and after Flash with a dark band
 * at its foot. The band lists the number with the play state, then the caption and the file name
 * when they are not empty. Flash restarts a single-shot timer whose timeout hides the band again.
 * The setters only store their values and repaint, and the filter on the parent keeps the overlay
 * the parent's size.
 */
#include "players/playerui/FullScreenOverlay.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

namespace revu {

namespace {

const QColor kBandColour(0, 0, 0, 170);
const int kPadding = 12;

} // namespace

TFullScreenOverlay::TFullScreenOverlay(QWidget& parent) : QWidget(&parent)
{
    setObjectName("fullScreenOverlay");
    // Clicks and the double click that leaves full screen go to the view.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt paints no background first, so only what paintEvent draws covers the view.
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(parent.rect());
    parent.installEventFilter(this);
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(kShownMs);
    connect(&hideTimer_, &QTimer::timeout, this, [this] {
        bandShown_ = false;
        update();
    });
    QFont big = font();
    // The font is 1.6 times the inherited point size, so 9 pt becomes 14.4 pt.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    setFont(big);
}

void TFullScreenOverlay::SetTexts(const QString& caption, const QString& fileName, const QString& number)
{
    caption_ = caption;
    fileName_ = fileName;
    number_ = number;
    update();
}

void TFullScreenOverlay::SetPaused(bool paused)
{
    paused_ = paused;
    update();
}

void TFullScreenOverlay::Flash()
{
    bandShown_ = true;
    hideTimer_.start();
    // Raising puts the overlay above any sibling stacked over it since, so the band is not hidden.
    raise();
    update();
}

QStringList TFullScreenOverlay::Lines() const
{
    QString first = number_;
    first += paused_ ? QStringLiteral("   Paused") : QStringLiteral("   Playing");
    QStringList lines{first};
    if (!caption_.isEmpty())
        lines << caption_;
    if (!fileName_.isEmpty())
        lines << fileName_;
    return lines;
}

QRect TFullScreenOverlay::BandRect() const
{
    const int lineHeight = QFontMetrics(font()).height();
    // The band is one line height per line plus padding above and below. Three lines of 20 px give
    // 84 px, and the band's top sits at the overlay's height less 84.
    const int height = static_cast<int>(Lines().size()) * lineHeight + 2 * kPadding;
    return QRect(0, this->height() - height, width(), height);
}

QRect TFullScreenOverlay::PausedMarkRect() const
{
    // The side is a twelfth of the height, held to 32..96: a height of 1080 gives 90 and 240 gives
    // 32. The mark sits half a side in from the top and right edges.
    const int side = qBound(32, height() / 12, 96);
    return QRect(width() - side - side / 2, side / 2, side, side);
}

void TFullScreenOverlay::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (paused_) {
        // Two bars on a dark disc: the pause sign everybody knows.
        const QRectF mark = PausedMarkRect();
        // The ring keeps the mark seen on a black view too.
        p.setPen(QPen(QColor(255, 255, 255, 200), 2));
        p.setBrush(kBandColour);
        p.drawEllipse(mark.adjusted(1, 1, -1, -1));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        const qreal w = mark.width() * 0.14, h = mark.height() * 0.46;
        const qreal top = mark.center().y() - h / 2;
        p.drawRect(QRectF(mark.center().x() - w * 1.5, top, w, h));
        p.drawRect(QRectF(mark.center().x() + w * 0.5, top, w, h));
    }
    if (!bandShown_)
        return;
    const QRect band = BandRect();
    p.fillRect(band, kBandColour);
    p.setPen(Qt::white);
    const QFontMetrics metrics(font());
    int y = band.top() + kPadding;
    for (const QString& line : Lines()) {
        const QString shown = metrics.elidedText(line, Qt::ElideRight, band.width() - 2 * kPadding);
        p.drawText(QRect(band.left() + kPadding, y, band.width() - 2 * kPadding, metrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, shown);
        y += metrics.height();
    }
}

bool TFullScreenOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace revu
