// TscSystemInfo's values from a POSIX system: os-release, uname, sysinfo.

#include "exitsurvey/scSystemInfo.h"
#include "exitsurvey/scSystemInfoParts.h"

#include <cerrno>
#include <fstream>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace revu {

namespace {

// Removes one matching pair of double or single quotes, so "\"Linux\"" becomes Linux; a lone or
// mismatched quote stays as written.
std::string Unquote(std::string value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

} // namespace

void TscOperatingSystem::Refresh()
{
    // Not Windows: the system's own name and version, and the kernel release
    // where the service pack would stand.
    std::string pretty, name, version;
    std::ifstream in(OsReleaseFile);
    // A missing or unreadable file gives no lines, leaving Description as it was.
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // Lines without "=" are skipped and escapes inside quotes stay as they are; a key that
        // appears twice keeps its last value.
        const std::string key = line.substr(0, eq), value = Unquote(line.substr(eq + 1));
        if (key == "PRETTY_NAME")
            pretty = value;
        else if (key == "NAME")
            name = value;
        else if (key == "VERSION")
            version = value;
    }
    // PRETTY_NAME wins; otherwise NAME and VERSION, trimmed so an empty VERSION leaves no trailing
    // blank.
    if (!pretty.empty())
        Description = pretty;
    else if (!name.empty())
        Description = Trim(name + " " + version);
    utsname uts{};
    // The kernel release, at most 128 characters, stands where Windows keeps its service pack;
    // empty when uname fails.
    CSDVersion = ::uname(&uts) == 0 ? std::string(uts.release).substr(0, 128) : std::string();
    // No Windows platform applies here, so the platform stays unknown and KernelOf files it under
    // the NT family.
    Platform = pfUnknown;
    MajorVersion = MinorVersion = BuildNumber = PlatFormID = 0;
    OSKernel = KernelOf(Platform);
}

void TscSystemInfo::Refresh()
{
    *memory_ = TscSysMemory{};
    struct sysinfo info {};
    // When the call fails or reports no RAM, the defaults stay: nothing used, 100 percent free.
    if (::sysinfo(&info) == 0 && info.totalram > 0) {
        const uint64_t unit = info.mem_unit;
        TscSysMemory& m = *memory_;
        m.TotalPhys = info.totalram * unit;
        // Buffer memory counts as available alongside free memory.
        m.AvailPhys = (static_cast<uint64_t>(info.freeram) + info.bufferram) * unit;
        m.TotalPageFile = info.totalswap * unit;
        m.AvailPageFile = info.freeswap * unit;
        m.TotalVirtual = m.TotalPhys + m.TotalPageFile;
        m.AvailVirtual = m.AvailPhys + m.AvailPageFile;
        // For example 8 GiB total and 2 GiB available give 100 - 25 = 75 used and 25 free.
        m.MemoryUsed = static_cast<uint32_t>(100 - m.AvailPhys * 100 / m.TotalPhys);
        m.MemoryFree = 100 - m.MemoryUsed;
    }
    // The 16-bit resource figures exist only on the old kernel family.
    *resources_ = TscSysResources{};

    char host[128] = {};
    // One byte is held back from gethostname so the zeroed last byte still ends the text when the
    // name is cut.
    ComputerName = ::gethostname(host, sizeof host - 1) == 0 ? host : "";
    const passwd* user = ::getpwuid(::getuid());
    UserName = user != nullptr ? std::string(user->pw_name).substr(0, 127) : "";

    int oldNice = 0;
    CPUSpeed = MeasureProcessorSpeed(
        Wait,
        [&oldNice] {
            // getpriority may rightly return -1, so errno is cleared and checked instead; if
            // either call fails the lambda returns false and the old nice value is not written
            // back.
            errno = 0;
            oldNice = ::getpriority(PRIO_PROCESS, 0);
            return errno == 0 && ::setpriority(PRIO_PROCESS, 0, -20) == 0;
        },
        [&oldNice] { ::setpriority(PRIO_PROCESS, 0, oldNice); });
}

} // namespace revu
