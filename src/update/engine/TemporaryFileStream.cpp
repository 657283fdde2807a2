#include "update/engine/TemporaryFileStream.h"

#include "base/Errors.h"
#include "platform/ExePath.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace revu {

TTemporaryFileStream::TTemporaryFileStream(const std::string& directory, const std::string& programName)
{
    std::string prefix = programName.empty()
                             ? std::filesystem::path(platform::RunningExecutablePath()).filename().string()
                             : programName;
    prefix = prefix.substr(0, 3);
    if (prefix.empty())
        prefix = "tmp";
    const std::filesystem::path folder = directory.empty() ? std::filesystem::path(".") : std::filesystem::path(directory);
    std::string pattern = (folder / (prefix + "XXXXXX.tmp")).string();
    // mkstemps makes the file, ours alone, under a name nobody else holds.
    handle_ = ::mkstemps(pattern.data(), 4);
    if (handle_ >= 0) {
        ::fchmod(handle_, 0600);
        tempFileName_ = std::filesystem::absolute(pattern).lexically_normal().string();
    }
}

TTemporaryFileStream::~TTemporaryFileStream()
{
    if (handle_ >= 0)
        ::close(handle_);
    if (!tempFileName_.empty())
        ::unlink(tempFileName_.c_str());
}

int64_t TTemporaryFileStream::Read(void* buffer, int64_t count)
{
    if (handle_ < 0 || count <= 0)
        return 0;
    int64_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(handle_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

int64_t TTemporaryFileStream::Write(const void* buffer, int64_t count)
{
    if (handle_ < 0 || count <= 0)
        return 0;
    int64_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(handle_, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += put;
    }
    return done;
}

int64_t TTemporaryFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    if (handle_ < 0)
        return 0;
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : (origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END);
    const off_t at = ::lseek(handle_, static_cast<off_t>(offset), whence);
    if (at < 0)
        throw EStreamError("Seek error in the temporary file \"" + tempFileName_ + "\".");
    return at;
}

void TTemporaryFileStream::SetSize(int64_t newSize)
{
    if (handle_ >= 0 && (newSize < 0 || ::ftruncate(handle_, static_cast<off_t>(newSize)) != 0))
        throw EStreamError("Cannot change the size of the temporary file \"" + tempFileName_ + "\".");
}

} // namespace revu
