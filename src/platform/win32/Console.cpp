/*
 * Attaches a GUI program's standard output and error to the console of the process that started
 * it, unless both already lead somewhere usable. It also turns the thread's request to keep the
 * display and system awake on or off.
 */
#include "platform/Console.h"

#include <cstdio>
#include <windows.h>

namespace revu::platform {

namespace {

bool Usable(DWORD which)
{
    const HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

} // namespace

void UseParentConsole()
{
    // Redirected output (a pipe, a file) is already where the caller wants it.
    if (Usable(STD_OUTPUT_HANDLE) && Usable(STD_ERROR_HANDLE))
        return;
    // Fails when the parent has no console or this process already has one, and then the streams
    // stay as they are.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!Usable(STD_OUTPUT_HANDLE))
        std::freopen("CONOUT$", "w", stdout);
    if (!Usable(STD_ERROR_HANDLE))
        std::freopen("CONOUT$", "w", stderr);
}

bool KeepDisplayAwake(bool awake)
{
    // ES_CONTINUOUS on its own clears the earlier requirement; with the other flags, the request
    // lasts until it is cleared.
    const EXECUTION_STATE state = awake ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED : ES_CONTINUOUS;
    return ::SetThreadExecutionState(state) != 0;
}

} // namespace revu::platform
