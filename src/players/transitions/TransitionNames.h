#pragma once
// The transition styles of the view: 0 "Custom" and the 172 named effects,
// numbered as packages store them.

namespace revu {

inline constexpr int kTransitionStyleCount = 172; // styles 1..172; 0 is Custom

// The style's name; nullptr outside 0..172.
const char* TransitionName(int style);

} // namespace revu
