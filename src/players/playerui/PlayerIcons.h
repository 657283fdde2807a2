#pragma once
// The players' own 16 x 16 icons, painted at the screen's pixel density so
// they stay crisp on HiDPI screens.

#include <QPixmap>

namespace revu {

// The two image lists of the bottom bar.
enum TSlideshowIcon { iconFirst = 0, iconPrior = 1, iconNext = 2, iconLast = 3, iconPlay = 4, iconStop = 5 };

QPixmap SlideshowIcon(int index, qreal devicePixelRatio);
// Grey looks of first, prior, next, last; index 4 is a grey arrow pointing left.
QPixmap SlideshowDisabledIcon(int index, qreal devicePixelRatio);
QPixmap InfoIcon(qreal devicePixelRatio);
QPixmap SettingsIcon(qreal devicePixelRatio);

} // namespace revu
