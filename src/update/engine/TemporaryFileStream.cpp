#include "update/engine/TemporaryFileStream.h"
#include "base/FsPath.h"

#include "base/Errors.h"
#include "platform/ExePath.h"
#include "update/engine/FileLayer.h"

#include <filesystem>
#include <random>

namespace revu {

TTemporaryFileStream::TTemporaryFileStream(const std::string& directory, const std::string& programName)
{
    std::string prefix = programName.empty()
                             ? PathText(FsPath(platform::RunningExecutablePath()).filename())
                             : programName;
    prefix = prefix.substr(0, 3);
    if (prefix.empty())
        prefix = "tmp";
    const std::filesystem::path folder =
        directory.empty() ? std::filesystem::path(".") : FsPath(directory);
    // A new file, ours alone, under a random name nobody else holds: one
    // that exists already is never opened, another name is tried.
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i)
            name += kLetters[letter(random)];
        const std::string path = PathText(std::filesystem::absolute(folder / FsPath(name + ".tmp")).lexically_normal());
        try {
            file_ = std::make_unique<TFileStream>(path, TFileMode::fmCreateNew);
            tempFileName_ = path;
        } catch (const EStreamError&) {
            if (!DefaultFileLayer().PathExists(path))
                return; // not a clash: the folder refuses new files
        }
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
        RemoveFileAt(tempFileName_);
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
