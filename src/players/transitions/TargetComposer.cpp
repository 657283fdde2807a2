#include "players/transitions/TargetComposer.h"

#include <QPainter>

namespace revu {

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
        if (options.Stretch) {
            p.drawImage(view, picture);
        } else if (options.Center) {
            p.drawImage((view.width() - picture.width()) / 2, (view.height() - picture.height()) / 2, picture);
        } else {
            p.drawImage(0, 0, picture);
        }
    }
    return frame;
}

} // namespace revu
