/*
 * Holds the system-neutral half of TscSystemInfo: blank trimming, a tick counter, the Windows
 * version table, the kernel family of each platform, the constructor and the processor-speed
 * estimate. The constructor installs a real sleep as Wait and has the system-specific
 * TscOperatingSystem::Refresh read the operating system once, then derives ResourceInfoAvailable
 * from the kernel family it found. MeasureProcessorSpeed gets its waits and priority changes as
 * functions, so each system-specific TscSystemInfo::Refresh supplies its own priority calls and
 * tests can make Wait instant.
 */
#include "exitsurvey/scSystemInfo.h"

#include "exitsurvey/scSystemInfoParts.h"

#include <chrono>
#include <thread>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace revu {

std::string Trim(const std::string& text)
{
    // Only blanks are removed, not tabs or line breaks; an empty or all-blank text returns empty,
    // and "  B " gives "B".
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

uint64_t ProcessorTicks()
{
#if defined(__x86_64__) || defined(__i386__)
    // The x86 time-stamp counter; elsewhere the steady clock's count, in that clock's own period
    // rather than processor cycles.
    return __rdtsc();
#else
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

TPlatformDetection DetectWindowsPlatform(uint32_t platformId, uint32_t major, uint32_t minor, const std::string& csd,
                                         const TPlatformDetection& previous)
{
    // A service-pack text of "B", after trimming, picks the second edition of the same version
    // (OSR2 or SE).
    const bool b = Trim(csd) == "B";
    auto later = [&] {
        return TPlatformDetection{pfWinLater, "Windows Version " + std::to_string(major) + "." + std::to_string(minor)};
    };
    switch (platformId) {
    case 0:
        return {pfWin32, "Win32"};
    case 1:
        // Platform id 1 with any major version other than 4 matches no row and keeps previous.
        if (major != 4)
            return previous;
        // For example 4.0 gives Windows 95, 4.10 gives Windows 98 and 4.90 gives Windows ME.
        if (minor < 10)
            return b ? TPlatformDetection{pfWin95OSR2, "Windows 95 OSR2"} : TPlatformDetection{pfWin95, "Windows 95"};
        if (minor == 10)
            return b ? TPlatformDetection{pfWin98SE, "Windows 98 SE"} : TPlatformDetection{pfWin98, "Windows 98"};
        return {pfWinME, "Windows ME"};
    case 2:
        switch (major) {
        case 3:
            return {pfWinNT35, "Windows NT 3.5"};
        case 4:
            return {pfWinNT4, "Windows NT 4.0"};
        case 5:
            if (minor == 0)
                return {pfWin2000, "Windows 2000"};
            if (minor == 1)
                return {pfWinXP, "Windows XP"};
            if (minor == 2)
                return {pfWinServer2003, "Windows Server 2003"};
            // Version 5.3 or higher keeps previous instead of reaching the generic row.
            return previous;
        case 6:
            if (minor == 0)
                return {pfWinVista, "Windows Vista"};
            if (minor == 1)
                return {pfWin7, "Windows 7"};
            // For example 6.2 gives "Windows Version 6.2", and the default below turns 10.0 into
            // "Windows Version 10.0".
            return later();
        default:
            return later();
        }
    default:
        return previous;
    }
}

TOSKernel KernelOf(TPlatform platform)
{
    switch (platform) {
    case pfWin95:
    case pfWin95OSR2:
    case pfWin98:
    case pfWin98SE:
    case pfWinME:
        return ok95Kern;
    default:
        return okNTKern;
    }
}

TscSystemInfo::TscSystemInfo()
    : memory_(std::make_unique<TscSysMemory>()), resources_(std::make_unique<TscSysResources>()),
      os_(std::make_unique<TscOperatingSystem>())
{
    Wait = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    // Must run before ResourceInfoAvailable is set, since that reads OSKernel; memory and
    // resources keep their defaults until Refresh is called.
    os_->Refresh();
    ResourceInfoAvailable = os_->OSKernel == ok95Kern;
}

double MeasureProcessorSpeed(const std::function<void(int)>& wait, const std::function<bool()>& raisePriority,
                             const std::function<void()>& restorePriority)
{
    // Ticks counted over a quarter second, at the highest priority the system
    // grants us, and the priority always put back.
    const bool raised = raisePriority();
    // The 10 ms wait comes before the start reading, so only the 250 ms interval is counted.
    wait(10);
    const uint64_t start = ProcessorTicks();
    wait(250);
    const uint64_t end = ProcessorTicks();
    if (raised)
        restorePriority();
    // Ticks per 250 ms divided by 250000 are ticks per microsecond, i.e. MHz: 750,000,000 ticks
    // give 3000. The difference is cut to 32 bits first.
    return static_cast<double>(static_cast<uint32_t>(end - start)) / 250000.0;
}

void TscSystemInfo::SetAutoRefresh(bool on)
{
    autoRefresh_ = on;
    // Switching off only clears the flag; switching on also runs the system-specific Refresh.
    if (on)
        Refresh();
}

} // namespace revu
