#pragma once
// Windows laid out by coordinates, as their designs give them, made wide
// enough for their texts in whatever font the desktop uses.

class QWidget;

namespace revu {

// Widens every label, check box, radio button and push button of window whose
// text does not fit, moves what stands to its right on the same row along
// with it, and widens the containers, and the window, that no longer hold
// their children. Where everything fits, nothing moves: the designed sizes
// stay. Word-wrapped labels wrap instead, and controls inside layouts are
// left to those.
void MakeRoomForTexts(QWidget& window);

} // namespace revu
