/*
 * Builds a transition's target frame. It is an RGB32 image of the view's pixel size, filled with
 * the view colour, with the background drawn as BgMode says. The picture then goes at the place
 * PicturePlace works out from Stretch, Fit and Center.
 */
#include "players/transitions/TargetComposer.h"

#include <QPainter>

namespace revu {

QRect PicturePlace(QSize picture, QSize view, const TComposeOptions& options)
{
    if (options.Stretch)
        return QRect(QPoint(0, 0), view);
    QSize size = picture;
    // Fit only shrinks: a 4000 x 3000 picture in a 1920 x 1080 view becomes 1440 x 1080, while one
    // that already fits keeps its size.
    if (options.Fit && (size.width() > view.width() || size.height() > view.height()))
        size = size.scaled(view, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (!options.Center && !options.Fit)
        return QRect(QPoint(0, 0), size);
    // Centring puts a 1440 wide picture in a 1920 view at x 240. A picture larger than the view
    // gets negative offsets and is cut on both sides.
    return QRect(QPoint((view.width() - size.width()) / 2, (view.height() - size.height()) / 2), size);
}

QImage ComposeTarget(const QImage& picture, const QImage& background, QSize viewPixels, const TComposeOptions& options)
{
    QImage frame(viewPixels.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    frame.fill(options.Color);
    QPainter p(&frame);
    // Stretched pictures are scaled smoothly, not into blocks of pixels.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect view = frame.rect();
    if (!background.isNull()) {
        switch (options.BgMode) {
        case bmTiled:
            // Tiles start at the top-left corner; the last row and column are cut off by the
            // frame's edge.
            for (int y = 0; y < view.height(); y += background.height())
                for (int x = 0; x < view.width(); x += background.width())
                    p.drawImage(x, y, background);
            break;
        case bmStretched:
            p.drawImage(view, background);
            break;
        case bmCentered:
            p.drawImage((view.width() - background.width()) / 2, (view.height() - background.height()) / 2, background);
            break;
        case bmNone:
            break;
        }
    }
    if (!picture.isNull()) {
        const QRect place = PicturePlace(picture.size(), view.size(), options);
        if (place.size() == picture.size())
            p.drawImage(place.topLeft(), picture);
        else if (place.width() < picture.width() && place.height() < picture.height())
            // Averaged, not sampled: a photo shrunk by the painter shimmers.
            p.drawImage(place.topLeft(), picture.scaled(place.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        else
            p.drawImage(place, picture);
    }
    return frame;
}

} // namespace revu
