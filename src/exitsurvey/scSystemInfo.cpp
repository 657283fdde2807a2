#include "exitsurvey/scSystemInfo.h"

#include <chrono>
#include <fstream>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace revu {

namespace {

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Unquote(std::string value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

uint64_t Ticks()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

} // namespace

TPlatformDetection DetectWindowsPlatform(uint32_t platformId, uint32_t major, uint32_t minor, const std::string& csd,
                                         const TPlatformDetection& previous)
{
    const bool b = Trim(csd) == "B";
    auto later = [&] {
        return TPlatformDetection{pfWinLater, "Windows Version " + std::to_string(major) + "." + std::to_string(minor)};
    };
    switch (platformId) {
    case 0:
        return {pfWin32, "Win32"};
    case 1:
        if (major != 4)
            return previous;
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
            return previous;
        case 6:
            if (minor == 0)
                return {pfWinVista, "Windows Vista"};
            if (minor == 1)
                return {pfWin7, "Windows 7"};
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

void TscOperatingSystem::Refresh()
{
    // Not Windows: the system's own name and version, and the kernel release
    // where the service pack would stand.
    std::string pretty, name, version;
    std::ifstream in(OsReleaseFile);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = Unquote(line.substr(eq + 1));
        if (key == "PRETTY_NAME")
            pretty = value;
        else if (key == "NAME")
            name = value;
        else if (key == "VERSION")
            version = value;
    }
    if (!pretty.empty())
        Description = pretty;
    else if (!name.empty())
        Description = Trim(name + " " + version);
    utsname uts{};
    CSDVersion = ::uname(&uts) == 0 ? std::string(uts.release).substr(0, 128) : std::string();
    Platform = pfUnknown;
    MajorVersion = MinorVersion = BuildNumber = PlatFormID = 0;
    OSKernel = KernelOf(Platform);
}

TscSystemInfo::TscSystemInfo()
    : memory_(std::make_unique<TscSysMemory>()), resources_(std::make_unique<TscSysResources>()),
      os_(std::make_unique<TscOperatingSystem>())
{
    Wait = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    os_->Refresh();
    ResourceInfoAvailable = os_->OSKernel == ok95Kern;
}

void TscSystemInfo::SetAutoRefresh(bool on)
{
    autoRefresh_ = on;
    if (on)
        Refresh();
}

void TscSystemInfo::Refresh()
{
    *memory_ = TscSysMemory{};
    struct sysinfo info {};
    if (::sysinfo(&info) == 0 && info.totalram > 0) {
        const uint64_t unit = info.mem_unit;
        TscSysMemory& m = *memory_;
        m.TotalPhys = info.totalram * unit;
        m.AvailPhys = (static_cast<uint64_t>(info.freeram) + info.bufferram) * unit;
        m.TotalPageFile = info.totalswap * unit;
        m.AvailPageFile = info.freeswap * unit;
        m.TotalVirtual = m.TotalPhys + m.TotalPageFile;
        m.AvailVirtual = m.AvailPhys + m.AvailPageFile;
        m.MemoryUsed = static_cast<uint32_t>(100 - m.AvailPhys * 100 / m.TotalPhys);
        m.MemoryFree = 100 - m.MemoryUsed;
    }
    // The 16-bit resource figures exist only on the old kernel family.
    *resources_ = TscSysResources{};

    char host[128] = {};
    ComputerName = ::gethostname(host, sizeof host - 1) == 0 ? host : "";
    const passwd* user = ::getpwuid(::getuid());
    UserName = user != nullptr ? std::string(user->pw_name).substr(0, 127) : "";

    // Processor speed: ticks counted over a quarter second, at the highest
    // priority the system grants us, and the priority always put back.
    errno = 0;
    const int oldNice = ::getpriority(PRIO_PROCESS, 0);
    const bool raised = errno == 0 && ::setpriority(PRIO_PROCESS, 0, -20) == 0;
    Wait(10);
    const uint64_t start = Ticks();
    Wait(250);
    const uint64_t end = Ticks();
    if (raised)
        ::setpriority(PRIO_PROCESS, 0, oldNice);
    CPUSpeed = static_cast<double>(static_cast<uint32_t>(end - start)) / 250000.0;
}

} // namespace revu
