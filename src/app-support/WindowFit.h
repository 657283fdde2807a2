#pragma once
// Keeping a top-level window within the screen it opens on: a window laid out
// for a 96-dpi desktop can be taller than a small or highly scaled screen.

class QWidget;

namespace revu {

// Shrinks the window where it (with its frame) is larger than the available
// area of its screen, lowering its minimum size when that is what stands in
// the way, and moves it so that all of it, title bar included, lies within
// that area. A window that already fits keeps its size and place. The frame
// is the window system's once the window is on screen, an estimate before.
void FitWindowToScreen(QWidget& window);

} // namespace revu
