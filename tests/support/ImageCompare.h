#pragma once
// Pictures for tests: one of a single colour, and comparison (equal, or the
// first pixel that differs).

#include <QImage>
#include <gtest/gtest.h>

namespace revu::test {

// w x h pixels of one colour, as RGB32.
QImage SolidImage(int w, int h, QColor colour);

// Equal size and pixels, compared as RGB32; tolerance per channel.
::testing::AssertionResult ImagesEqual(const QImage& actual, const QImage& expected, int tolerance = 0);

// The picture as a JPEG file's bytes whose EXIF orientation tag holds
// orientation (6: turn a quarter clockwise to show it), as cameras write them.
QByteArray JpegWithOrientation(const QImage& stored, int orientation);

// Number of pixels that differ by more than tolerance in any channel.
long DifferingPixels(const QImage& a, const QImage& b, int tolerance = 0);

} // namespace revu::test
