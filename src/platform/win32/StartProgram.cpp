#include "platform/StartProgram.h"

#include "platform/win32/Wide.h"

#include <filesystem>
#include <windows.h>

namespace revu::platform {

bool StartProgram(const std::string& program, bool hidden, bool waitUntilIdle, bool waitUntilEnd)
{
    // The application name fixes the file; the quoted command line only gives
    // the program its own name as argv[0], so blanks and ";" split nothing.
    const std::wstring application = Widen(program);
    std::wstring commandLine = L"\"" + application + L"\"";
    std::error_code ec;
    const std::wstring folder = std::filesystem::absolute(application, ec).parent_path().wstring();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (hidden) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          ec || folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        return false;
    if (waitUntilIdle)
        ::WaitForInputIdle(process.hProcess, INFINITE); // fails at once for console programs: nothing to wait for
    if (waitUntilEnd)
        ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

} // namespace revu::platform
