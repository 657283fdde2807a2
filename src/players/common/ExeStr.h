#pragma once
// TExeStream: the payload appended to an executable, seen as a stream of its
// own. Layout: image | payload (L bytes) | Int32 L | "ZTeK".

#include "base/Stream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace revu {

inline constexpr uint32_t kExeStreamMagic = 0x4B65545A; // "ZTeK" read little-endian
inline constexpr int64_t kExeTrailerSize = 8;

inline constexpr const char* SExeStreamNoData = " does not contains any data written by ZTeK ExeStream.";
inline constexpr const char* SExeStreamBadTrailer = " has a damaged ZTeK ExeStream trailer.";
inline constexpr const char* SExeStreamTooLarge = "The payload can not grow beyond 2 GiB.";
inline constexpr const char* SExeStreamReadOnly = "Can not write data to readonly stream.";

class TExeStream : public TStream {
public:
    // Raises EStreamError when a read-only file carries no usable trailer, and
    // the file-open error when the file can't be opened.
    TExeStream(const std::string& fileName, bool readOnly);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    int32_t DataOffset() const { return static_cast<int32_t>(dataStart_); }

private:
    int64_t FileSize();

    std::unique_ptr<TStream> file_;
    int64_t dataStart_ = 0;
    int64_t fileSize_ = -1;
    uint32_t magic_ = kExeStreamMagic;
    bool readOnly_ = true;
};

} // namespace revu
