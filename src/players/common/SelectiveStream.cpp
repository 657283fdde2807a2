/*
 * Restricts reads, writes and seeks on another stream to a byte range, with the range's start as
 * position 0. position_ mirrors the source's position minus start_, so nothing else may move the
 * source between calls. Init and Seek place the source at the right position, and Read and Write
 * advance the source and position_ together.
 */
#include "players/common/SelectiveStream.h"

#include "players/common/doze_exceptions.h"

#include <algorithm>

namespace revu {

TSelectiveStream::TSelectiveStream(TStream* source, int64_t start, int64_t end) : source_(source)
{
    Init(start, end);
}

TSelectiveStream::TSelectiveStream(std::unique_ptr<TStream> source, int64_t start, int64_t end)
    : owned_(std::move(source)), source_(owned_.get())
{
    Init(start, end);
}

void TSelectiveStream::Init(int64_t start, int64_t end)
{
    if (source_ == nullptr)
        throw ESFDSNilSourceStream(SDozeNilSource);
    // A negative start becomes 0; e.g. start -5 and end 3 give a 3-byte window.
    start_ = std::max<int64_t>(start, 0);
    // A window whose end lies before its start is empty.
    end_ = std::max(end, start_);
    size_ = end_ - start_;
    position_ = 0;
    source_->Seek(start_, TSeekOrigin::soBeginning);
}

int64_t TSelectiveStream::Read(void* buffer, int64_t count)
{
    // Limiting count to the bytes left in the window keeps the source from going past the window's
    // end.
    count = std::min(count, size_ - position_);
    if (count <= 0)
        return 0;
    const int64_t got = source_->Read(buffer, count);
    if (got > 0)
        position_ += got;
    // A negative source result counts as nothing done and leaves position_ unchanged.
    return std::max<int64_t>(got, 0);
}

int64_t TSelectiveStream::Write(const void* buffer, int64_t count)
{
    count = std::min(count, size_ - position_);
    if (count <= 0)
        return 0;
    const int64_t put = source_->Write(buffer, count);
    if (put > 0)
        position_ += put;
    return std::max<int64_t>(put, 0);
}

int64_t TSelectiveStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t target = 0;
    switch (origin) {
    case TSeekOrigin::soBeginning:
        target = std::clamp<int64_t>(offset, 0, size_);
        break;
    case TSeekOrigin::soCurrent:
        // Offsets are clamped inside the window; e.g. with size 100 and position 30, Seek(-50,
        // soCurrent) goes to 0.
        target = position_ + std::clamp<int64_t>(offset, -position_, size_ - position_);
        break;
    case TSeekOrigin::soEnd:
        target = size_ + std::clamp<int64_t>(offset, -size_, 0);
        break;
    }
    // Taking the position from the source's reply keeps position_ right when the source stops
    // short of the requested offset.
    position_ = source_->Seek(start_ + target, TSeekOrigin::soBeginning) - start_;
    return position_;
}

void TSelectiveStream::SetSize(int64_t /*newSize*/)
{
    throw ESFDSInvalidStreamOperation(SDozeFixedSize);
}

} // namespace revu
