#include "platform/ExePath.h"

#include "platform/win32/Wide.h"

#include <windows.h>

namespace revu::platform {

std::string RunningExecutablePath()
{
    // A full buffer means the name was cut: grow it up to the longest path
    // Windows has (32767 characters).
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return Narrow(buffer);
        }
        if (buffer.size() > 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace revu::platform
