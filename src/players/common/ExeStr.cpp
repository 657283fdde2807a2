/*
 * Presents the bytes appended after an executable image as a stream whose offsets start at 0,
 * using the length-and-magic trailer at the file's end to find them. The constructor finds or
 * creates the trailer. Read and Seek keep the file position between the payload start and the
 * trailer. Write moves the trailer behind any data that grows the payload, and keeps the cached
 * file size in step with it.
 */
#include "players/common/ExeStr.h"

#include "base/Errors.h"
#include "base/LittleEndian.h"

#include <algorithm>

namespace revu {

TExeStream::TExeStream(const std::string& fileName, bool readOnly) : readOnly_(readOnly)
{
    file_ = std::make_unique<TFileStream>(fileName, readOnly ? TFileMode::fmOpenRead : TFileMode::fmOpenReadWrite);
    const int64_t size = FileSize();
    bool hasMagic = false;
    // A file shorter than the trailer cannot hold one, so it counts as unmarked.
    if (size >= kExeTrailerSize) {
        file_->Seek(size - 4, TSeekOrigin::soBeginning);
        hasMagic = ReadLE<uint32_t>(*file_) == magic_;
    }
    if (hasMagic) {
        file_->Seek(size - kExeTrailerSize, TSeekOrigin::soBeginning);
        const int64_t length = ReadLE<int32_t>(*file_);
        // The payload must lie inside the file, and its start must fit the
        // 32-bit offset the players work with.
        if (length < 0 || length > size - kExeTrailerSize || size - length - kExeTrailerSize > INT32_MAX)
            throw EStreamError(fileName + SExeStreamBadTrailer);
        dataStart_ = size - length - kExeTrailerSize;
    } else {
        if (readOnly)
            throw EStreamError(fileName + SExeStreamNoData);
        if (size > INT32_MAX)
            throw EStreamError(fileName + SExeStreamBadTrailer);
        // An unmarked writable file gets an empty trailer (length 0) at its end, so the payload
        // starts where the image ended; e.g. a 1000-byte image becomes 1008 bytes with dataStart_
        // at 1000.
        dataStart_ = size;
        file_->Seek(size, TSeekOrigin::soBeginning);
        WriteLE<int32_t>(*file_, 0);
        WriteLE<uint32_t>(*file_, magic_);
        fileSize_ = size + kExeTrailerSize;
    }
    // Leaves the stream at payload position 0.
    file_->Seek(dataStart_, TSeekOrigin::soBeginning);
}

int64_t TExeStream::FileSize()
{
    // Cached because each Read and Seek needs it; the constructor and Write update it whenever
    // they move the trailer.
    if (fileSize_ < 0)
        fileSize_ = file_->Size();
    return fileSize_;
}

int64_t TExeStream::Read(void* buffer, int64_t count)
{
    const int64_t position = file_->Position();
    const int64_t limit = FileSize() - kExeTrailerSize;
    // Reads stop at the trailer start, so trailer bytes never show up as payload.
    if (count > limit - position)
        count = limit - position;
    if (count <= 0)
        return 0;
    return file_->Read(buffer, count);
}

int64_t TExeStream::Write(const void* buffer, int64_t count)
{
    if (readOnly_)
        throw EStreamError(SExeStreamReadOnly);
    // Keeps the payload length within the trailer's Int32 field, and rejects the write before any
    // byte reaches the file.
    if (count > 0 && file_->Position() - dataStart_ > INT32_MAX - count)
        throw EWriteError(SExeStreamTooLarge);
    const int64_t written = file_->Write(buffer, count);
    const int64_t position = file_->Position();
    const int64_t fileSize = FileSize();
    // Data written past the old trailer start has overwritten that trailer, so a new one is
    // written after the new end; e.g. dataStart_ 1000 and 100 bytes written at 1000 leave the
    // position at 1100, a trailer there holding 100, and a file size of 1108.
    if (position > fileSize - kExeTrailerSize) {
        file_->Seek(position, TSeekOrigin::soBeginning);
        WriteLE<int32_t>(*file_, static_cast<int32_t>(position - dataStart_));
        WriteLE<uint32_t>(*file_, magic_);
        fileSize_ = position + kExeTrailerSize;
    }
    // Writing the trailer moved the file position; this puts it back at the end of the written
    // data.
    file_->Seek(position, TSeekOrigin::soBeginning);
    return written;
}

int64_t TExeStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int64_t limit = FileSize() - kExeTrailerSize;
    int64_t from = dataStart_;
    if (origin == TSeekOrigin::soCurrent)
        from = file_->Seek(0, TSeekOrigin::soCurrent);
    else if (origin == TSeekOrigin::soEnd)
        from = limit;
    int64_t target = 0;
    // On overflow the target saturates toward the side the offset points to, and the clamp then
    // confines it; e.g. with dataStart_ 1000 and limit 1100, Seek(-10, soEnd) lands at 1090 and
    // returns 90.
    if (__builtin_add_overflow(from, offset, &target))
        target = offset < 0 ? dataStart_ : limit;
    target = std::clamp(target, dataStart_, std::max(limit, dataStart_));
    file_->Seek(target, TSeekOrigin::soBeginning);
    return target - dataStart_;
}

} // namespace revu
