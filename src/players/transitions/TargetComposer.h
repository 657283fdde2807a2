#pragma once
// The frame a transition brings in: the picture placed on the view over its
// background, in device pixels.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>

namespace revu {

enum TBackgroundMode : int { bmNone = 0, bmTiled = 1, bmStretched = 2, bmCentered = 3 };

struct TComposeOptions {
    bool Center = true;
    bool Stretch = false; // to the whole view, aspect not kept
    TBackgroundMode BgMode = bmNone;
    QColor Color = Qt::black; // the view's colour, around the picture
    bool Fit = false;         // a picture larger than the view shrunk into it, shape kept, centred
};

// picture and background are drawn pixel for pixel (never scaled) unless
// Stretch, Fit or bmStretched ask for it.
// Where a picture of that size sits in the view.
QRect PicturePlace(QSize picture, QSize view, const TComposeOptions& options);

QImage ComposeTarget(const QImage& picture, const QImage& background, QSize viewPixels, const TComposeOptions& options);

} // namespace revu
