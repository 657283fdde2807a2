#pragma once
// The desktop's top-level windows, as Update needs them to see whether the
// program that called it is still open.

#include <cstdint>
#include <string>
#include <vector>

namespace revu::platform {

struct TTopWindow {
    uint64_t Handle = 0;
    std::string ClassName; // at most 100 characters
};

// On Windows the handle is the HWND and the class its window class. On X11
// the handle is the window id and the class is the class part of WM_CLASS.
// Empty where no window system can be asked.
std::vector<TTopWindow> EnumTopLevelWindows();

} // namespace revu::platform
