// TscSystemInfo's values from Windows itself.

#include "exitsurvey/scSystemInfo.h"
#include "exitsurvey/scSystemInfoParts.h"
#include "platform/win32/Wide.h"

#include <windows.h>

namespace revu {

namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

// RtlGetVersion tells the truth: GetVersionEx reports the version that the
// program's manifest claims to support, not the one that runs.
bool SystemVersion(OSVERSIONINFOW& info)
{
    // dwOSVersionInfoSize must hold the structure's size before RtlGetVersion will fill it.
    info = OSVERSIONINFOW{};
    info.dwOSVersionInfoSize = sizeof info;
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr)
        return false;
    // The documented way to reach an ntdll export; its type is fixed above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
    const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(::GetProcAddress(ntdll, "RtlGetVersion"));
#pragma GCC diagnostic pop
    // RtlGetVersion returns an NTSTATUS, where 0 is success; false also when the module or the
    // export is not found.
    return rtlGetVersion != nullptr && rtlGetVersion(&info) == 0;
}

// The getter receives the buffer and its capacity in characters and returns true on success; the
// name is narrowed, cut to 127 bytes, and empty on failure.
template <typename Getter>
std::string NameFrom(Getter getter)
{
    wchar_t buffer[256] = {};
    DWORD size = static_cast<DWORD>(std::size(buffer));
    return getter(buffer, &size) ? Narrow(std::wstring_view(buffer)).substr(0, 127) : std::string();
}

} // namespace

void TscOperatingSystem::Refresh()
{
    OSVERSIONINFOW info;
    // On failure the version fields are reset but Description keeps its previous text.
    if (!SystemVersion(info)) {
        Platform = pfUnknown;
        MajorVersion = MinorVersion = BuildNumber = PlatFormID = 0;
        CSDVersion.clear();
        OSKernel = KernelOf(Platform);
        return;
    }
    PlatFormID = info.dwPlatformId;
    MajorVersion = info.dwMajorVersion;
    MinorVersion = info.dwMinorVersion;
    // Only the low 16 bits of dwBuildNumber are kept.
    BuildNumber = info.dwBuildNumber & 0xFFFF;
    CSDVersion = Narrow(std::wstring_view(info.szCSDVersion)).substr(0, 128);
    const TPlatformDetection detected =
        DetectWindowsPlatform(PlatFormID, MajorVersion, MinorVersion, CSDVersion, {Platform, Description});
    Platform = detected.Platform;
    Description = detected.Description;
    if (Platform == pfWinLater)
        Description += " (build " + std::to_string(BuildNumber) + ")";
    OSKernel = KernelOf(Platform);
}

void TscSystemInfo::Refresh()
{
    *memory_ = TscSysMemory{};
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    // A failed call or zero physical memory leaves the defaults: nothing used, 100 percent free.
    if (::GlobalMemoryStatusEx(&status) && status.ullTotalPhys > 0) {
        TscSysMemory& m = *memory_;
        m.TotalPhys = status.ullTotalPhys;
        m.AvailPhys = status.ullAvailPhys;
        m.TotalPageFile = status.ullTotalPageFile;
        m.AvailPageFile = status.ullAvailPageFile;
        m.TotalVirtual = status.ullTotalVirtual;
        m.AvailVirtual = status.ullAvailVirtual;
        // dwMemoryLoad is already a percentage from 0 to 100.
        m.MemoryUsed = status.dwMemoryLoad;
        m.MemoryFree = 100 - m.MemoryUsed;
    }
    // The 16-bit resource figures exist only on the old kernel family.
    *resources_ = TscSysResources{};

    ComputerName = NameFrom([](wchar_t* b, DWORD* n) { return ::GetComputerNameW(b, n) != 0; });
    UserName = NameFrom([](wchar_t* b, DWORD* n) { return ::GetUserNameW(b, n) != 0; });

    const HANDLE thread = ::GetCurrentThread();
    int oldPriority = THREAD_PRIORITY_NORMAL;
    CPUSpeed = MeasureProcessorSpeed(
        Wait,
        [&] {
            // The thread runs time-critical during the measurement; if reading or raising fails,
            // the old priority is not written back.
            oldPriority = ::GetThreadPriority(thread);
            return oldPriority != THREAD_PRIORITY_ERROR_RETURN &&
                   ::SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL) != 0;
        },
        [&] { ::SetThreadPriority(thread, oldPriority); });
}

} // namespace revu
