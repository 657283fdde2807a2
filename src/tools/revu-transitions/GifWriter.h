#pragma once
// Animated GIFs of transition frames, through giflib, on a fixed colour cube.

#include <QImage>
#include <QString>

#include <vector>

namespace revu {

// delayMs per frame; the animation loops. False with an error text on failure.
bool WriteAnimatedGif(const QString& fileName, const std::vector<QImage>& frames, int delayMs, QString* error);

} // namespace revu
