#include "platform/TopWindows.h"

#include "platform/win32/Wide.h"

#include <cstdint>
#include <windows.h>

namespace revu::platform {

namespace {

struct TRawWindow {
    HWND Handle;
    std::wstring ClassName;
};

// Only collects: converting may throw, and no exception may cross the
// system's callback.
BOOL CALLBACK CollectWindow(HWND window, LPARAM list) noexcept
{
    wchar_t name[101]; // 100 characters and the NUL
    const int length = ::GetClassNameW(window, name, 101);
    try {
        reinterpret_cast<std::vector<TRawWindow>*>(list)->push_back(
            {window, {name, length > 0 ? static_cast<size_t>(length) : 0}});
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

} // namespace

std::vector<TTopWindow> EnumTopLevelWindows()
{
    std::vector<TRawWindow> raw;
    ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&raw));
    std::vector<TTopWindow> windows;
    windows.reserve(raw.size());
    for (TRawWindow& window : raw) {
        // A name cut inside a surrogate pair loses the half.
        if (!window.ClassName.empty() && IS_HIGH_SURROGATE(window.ClassName.back()))
            window.ClassName.pop_back();
        std::string name;
        try {
            name = Narrow(window.ClassName);
        } catch (const std::exception&) {
            // A class name that is not UTF-16 cannot be the caller's.
        }
        windows.push_back({static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window.Handle)), name});
    }
    return windows;
}

} // namespace revu::platform
