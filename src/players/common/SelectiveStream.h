#pragma once
// TSelectiveStream: a fixed window [start, end) over another stream. No read or
// write through it ever leaves the window.

#include "base/Stream.h"

#include <memory>

namespace revu {

class TSelectiveStream : public TStream {
public:
    // Not owning: the source must outlive the window.
    TSelectiveStream(TStream* source, int64_t start, int64_t end);
    // Owning: the window frees the source.
    TSelectiveStream(std::unique_ptr<TStream> source, int64_t start, int64_t end);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;

    int64_t WindowSize() const { return size_; }

private:
    void Init(int64_t start, int64_t end);

    std::unique_ptr<TStream> owned_;
    TStream* source_ = nullptr;
    int64_t start_ = 0;
    int64_t end_ = 0;
    int64_t position_ = 0;
    int64_t size_ = 0;
};

} // namespace revu
