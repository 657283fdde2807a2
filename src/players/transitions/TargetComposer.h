#pragma once
// The frame a transition brings in: the picture placed on the view over its
// background, in device pixels.

#include <QColor>
#include <QImage>
#include <QSize>

namespace revu {

enum TBackgroundMode : int { bmNone = 0, bmTiled = 1, bmStretched = 2, bmCentered = 3 };

struct TComposeOptions {
    bool Center = true;
    bool Stretch = false; // to the whole view, aspect not kept
    TBackgroundMode BgMode = bmNone;
    QColor Color = Qt::black; // the view's colour, around the picture
};

// picture and background are drawn pixel for pixel (never scaled) unless
// Stretch or bmStretched ask for it.
QImage ComposeTarget(const QImage& picture, const QImage& background, QSize viewPixels, const TComposeOptions& options);

} // namespace revu
