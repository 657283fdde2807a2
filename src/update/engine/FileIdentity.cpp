/*
 * Reads who a file is from its metadata alone, never its content, so that two reads of one path
 * can be compared with the struct's defaulted equality. On Windows a handle is opened for
 * attributes only and closed before the fields are filled. On POSIX stat follows links. Every
 * failure gives a default identity whose Known is false.
 */
#include "update/engine/FileIdentity.h"

#include <cstdio>

#ifdef _WIN32
#include "base/Errors.h"
#include "base/WidePath.h"

#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace revu {

std::string TFileIdentity::Text() const
{
    if (!Known)
        return "none";
    // Four 64-bit values in hex take at most 64 digits, plus three dots and the terminator, so 96
    // bytes never truncate.
    char text[96];
    std::snprintf(text, sizeof text, "%llx.%llx.%llx.%llx", static_cast<unsigned long long>(Size),
                  static_cast<unsigned long long>(Written), static_cast<unsigned long long>(Device),
                  static_cast<unsigned long long>(Id));
    return text;
}

#ifdef _WIN32

TFileIdentity FileIdentityOf(const std::string& path)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    try {
        // Attributes only, sharing everything: a look never stands in a writer's way.
        file = ::CreateFileW(WideFilePath(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    } catch (const Exception&) {
        // A path with no wide form (not UTF-8, too long) counts as nothing found.
        return {};
    }
    if (file == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    if (!read)
        return {};
    // high 1, low 2 give 0x100000002.
    const auto join = [](DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; };
    TFileIdentity identity;
    identity.Known = true;
    identity.Size = static_cast<int64_t>(join(info.nFileSizeHigh, info.nFileSizeLow));
    identity.Written =
        static_cast<int64_t>(join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    // Windows keeps no change time here, so Changed stays 0 on this side.
    identity.Device = info.dwVolumeSerialNumber;
    identity.Id = join(info.nFileIndexHigh, info.nFileIndexLow);
    return identity;
}

#else

TFileIdentity FileIdentityOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    TFileIdentity identity;
    identity.Known = true;
    identity.Size = static_cast<int64_t>(info.st_size);
    // Whole nanoseconds: tv_sec 2 and tv_nsec 5 give 2000000005.
    identity.Written = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    identity.Changed = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    identity.Device = static_cast<uint64_t>(info.st_dev);
    identity.Id = static_cast<uint64_t>(info.st_ino);
    return identity;
}

#endif

} // namespace revu
