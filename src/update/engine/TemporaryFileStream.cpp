/*
 * Implements a stream over a temporary file that it owns. The constructor makes a uniquely named
 * file in a folder, Named opens a file under a given name, and the destructor closes the file and
 * deletes it. Each I/O call forwards to the inner file stream and does nothing when no file was
 * made. Only Write raises, when the file takes fewer bytes than asked.
 */
#include "update/engine/TemporaryFileStream.h"

#include "base/Errors.h"
#include "base/FsPath.h"
#include "platform/ExePath.h"
#include "update/engine/FileLayer.h"

#include <filesystem>

namespace revu {

TTemporaryFileStream::TTemporaryFileStream(const std::string& directory, const std::string& programName)
{
    std::string prefix = programName.empty()
                             ? PathText(FsPath(platform::RunningExecutablePath()).filename())
                             : programName;
    // Only the first three characters are used: a program named "setup.exe" gives the prefix
    // "set".
    prefix = prefix.substr(0, 3);
    if (prefix.empty())
        prefix = "tmp";
    file_ = CreateUniqueFile(directory, prefix, ".tmp", tempFileName_);
}

std::unique_ptr<TTemporaryFileStream> TTemporaryFileStream::Named(const std::string& fileName)
{
    std::unique_ptr<TTemporaryFileStream> stream(new TTemporaryFileStream());
    try {
        stream->file_ = OpenNewFile(fileName);
        stream->tempFileName_ = fileName;
    } catch (const EStreamError&) {
        // Failure leaves the stream unusable instead of throwing. tempFileName_ stays empty, so
        // the destructor deletes nothing it did not create.
        stream->file_.reset();
    }
    return stream;
}

TTemporaryFileStream::~TTemporaryFileStream()
{
    // The file is closed before it is removed, because an open file may not be deletable.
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
    if (!file_)
        return 0;
    const int64_t done = file_->Write(buffer, count);
    // Whoever fills this stream learns why it could not, a full disk above all.
    if (done < count)
        RaiseWriteFailure(tempFileName_);
    return done;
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
