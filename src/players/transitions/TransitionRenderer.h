#pragma once
// The frame renderer of the transition view: a pure function of the style, the
// progress, the frame shown when the transition started and the target frame.

#include <QImage>

#include <cstdint>

class QPainterPath;

namespace revu {

// percent: 0 gives `from`, 100 gives `to`. Random effects draw their pattern
// from seed, so the same arguments always give the same frame. The result has
// the size of `to` and format RGB32; `from` is placed at the top left when its
// size differs. Style 0 keeps `from` until 100 %.
QImage RenderTransitionFrame(int style, int percent, const QImage& from, const QImage& to, uint32_t seed);

// Copies the pixels of source that lie inside path into out, at the same
// places: exactly the pixels QPainter fills when it fills the path with the
// picture as its brush (no antialiasing), without its per-pixel texture
// fetch. Both images are RGB32 and of one size.
void CopyInsidePath(QImage& out, const QImage& source, const QPainterPath& path);
// The same for the pixels outside path.
void CopyOutsidePath(QImage& out, const QImage& source, const QPainterPath& path);

} // namespace revu
