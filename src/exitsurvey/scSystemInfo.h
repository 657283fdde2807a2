#pragma once
// TscSystemInfo: what the survey tells about the system it runs on. The
// Windows version table is kept as a pure function; elsewhere the values come
// from the operating system's own sources.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace revu {

enum TPlatform {
    pfUnknown, pfWin32, pfWin95, pfWin95OSR2, pfWin98, pfWin98SE, pfWinME, pfWinNT35, pfWinNT4,
    pfWin2000, pfWinXP, pfWinServer2003, pfWinVista, pfWin7, pfWinLater
};
enum TOSKernel { ok95Kern, okNTKern };

struct TPlatformDetection {
    TPlatform Platform = pfUnknown;
    std::string Description;
};

// The first matching row of the Windows version table; rows that leave the
// values unchanged return previous.
TPlatformDetection DetectWindowsPlatform(uint32_t platformId, uint32_t major, uint32_t minor, const std::string& csdVersion,
                                         const TPlatformDetection& previous);
TOSKernel KernelOf(TPlatform platform);

class TscOperatingSystem {
public:
    TPlatform Platform = pfUnknown;
    uint32_t MajorVersion = 0, MinorVersion = 0, BuildNumber = 0, PlatFormID = 0;
    std::string CSDVersion;
    TOSKernel OSKernel = okNTKern;
    std::string Description;

    void Refresh();
    // Where the system's name and version are read (os-release); tests swap it.
    std::string OsReleaseFile = "/etc/os-release";
};

class TscSysMemory {
public:
    uint32_t MemoryFree = 100, MemoryUsed = 0;
    uint64_t TotalPhys = 0, AvailPhys = 0, TotalPageFile = 0, AvailPageFile = 0, TotalVirtual = 0, AvailVirtual = 0;
};

class TscSysResources {
public:
    uint32_t SystemResources = 100, GDIResources = 100, UserResources = 100;
};

class TscSystemInfo {
public:
    TscSystemInfo();

    std::string ComputerName;
    std::string UserName;
    double CPUSpeed = 0;
    TscSysMemory& SysMemory() { return *memory_; }
    TscSysResources& SystemResources() { return *resources_; }
    TscOperatingSystem& OperatingSystem() { return *os_; }
    bool AutoRefresh() const { return autoRefresh_; }
    // Switching it on refreshes at once.
    void SetAutoRefresh(bool on);
    bool ResourceInfoAvailable = false;

    void Refresh();

    // The waits of the processor-speed estimate; tests make them instant.
    std::function<void(int milliseconds)> Wait;

private:
    std::unique_ptr<TscSysMemory> memory_;
    std::unique_ptr<TscSysResources> resources_;
    std::unique_ptr<TscOperatingSystem> os_;
    bool autoRefresh_ = false;
};

} // namespace revu
