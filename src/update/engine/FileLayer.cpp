#include "update/engine/FileLayer.h"

#include "update/engine/aCRC32.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace revu {

bool TFileLayer::FileExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool TFileLayer::DirectoryExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool TFileLayer::RenameFile(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool TFileLayer::DeleteFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

bool TFileLayer::CreateDir(const std::string& path)
{
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool TFileLayer::RemoveDir(const std::string& path)
{
    return ::rmdir(path.c_str()) == 0;
}

bool TFileLayer::SetFileDate(const std::string& path, uint32_t dosDateTime)
{
    const int64_t when = UnpackDosDateTime(dosDateTime);
    struct utimbuf times {};
    times.actime = static_cast<time_t>(when);
    times.modtime = static_cast<time_t>(when);
    return ::utime(path.c_str(), &times) == 0;
}

void TFileLayer::ClearReadOnly(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        ::chmod(path.c_str(), info.st_mode | S_IWUSR);
}

std::string TFileLayer::MakeUniqueName(const std::string& directory, const std::string& prefix)
{
    const std::string stem = directory + prefix.substr(0, 3);
    // Like the platform's unique-name function: a number of our choice, the
    // file made exclusively to claim it, tried again on a clash.
    unsigned number = static_cast<unsigned>(::getpid()) * 2654435761u;
    for (int attempt = 0; attempt < 65536; ++attempt) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%04X", (number + static_cast<unsigned>(attempt)) & 0xFFFFu);
        const std::string name = stem + digits + ".tmp";
        const int made = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (made >= 0) {
            ::close(made);
            ::unlink(name.c_str());
            return name;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

TFileLayer& DefaultFileLayer()
{
    static TFileLayer layer;
    return layer;
}

} // namespace revu
