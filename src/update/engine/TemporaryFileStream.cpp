#include "update/engine/TemporaryFileStream.h"

#include "base/Errors.h"
#include "platform/ExePath.h"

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
    const std::filesystem::path folder =
        directory.empty() ? std::filesystem::path(".") : std::filesystem::path(directory);
    std::string pattern = (folder / (prefix + "XXXXXX.tmp")).string();
    // mkstemps makes the file, ours alone, under a name nobody else holds.
    const int made = ::mkstemps(pattern.data(), 4);
    if (made < 0)
        return;
    ::fchmod(made, 0600);
    ::close(made);
    tempFileName_ = std::filesystem::absolute(pattern).lexically_normal().string();
    try {
        file_ = std::make_unique<TFileStream>(tempFileName_, TFileMode::fmCreate);
    } catch (const EStreamError&) {
        ::unlink(tempFileName_.c_str());
        tempFileName_.clear();
    }
}

std::unique_ptr<TTemporaryFileStream> TTemporaryFileStream::Named(const std::string& fileName)
{
    std::unique_ptr<TTemporaryFileStream> stream(new TTemporaryFileStream());
    try {
        stream->file_ = std::make_unique<TFileStream>(fileName, TFileMode::fmCreateNew);
        stream->tempFileName_ = fileName;
    } catch (const EStreamError&) {
        stream->file_.reset();
    }
    return stream;
}

TTemporaryFileStream::~TTemporaryFileStream()
{
    file_.reset();
    if (!tempFileName_.empty())
        ::unlink(tempFileName_.c_str());
}

int64_t TTemporaryFileStream::Read(void* buffer, int64_t count)
{
    return file_ ? file_->Read(buffer, count) : 0;
}

int64_t TTemporaryFileStream::Write(const void* buffer, int64_t count)
{
    return file_ ? file_->Write(buffer, count) : 0;
}

int64_t TTemporaryFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    return file_ ? file_->Seek(offset, origin) : 0;
}

void TTemporaryFileStream::SetSize(int64_t newSize)
{
    if (file_)
        file_->SetSize(newSize);
}

} // namespace revu
