#pragma once
// CRC-32 (ISO-HDLC / IEEE 802.3, as zlib computes it) and the helpers Update
// checks packages and files with.

#include "base/Stream.h"

#include <cstdint>
#include <string>

namespace revu {

// The running register after the bytes: no preset, no final inversion.
uint32_t CRC32Update(const void* data, size_t size, uint32_t running);
// The CRC-32 of the bytes (preset and inverted); 0 for no bytes.
uint32_t CRC32Of(const void* data, size_t size);
// The CRC-32 from the stream's position to its end; the position is put back,
// also when a read fails.
uint32_t StreamCRC32(TStream& stream);

struct TFileFingerprint {
    uint32_t CRC32 = 0;
    uint32_t SizeHigh = 0;
    uint32_t SizeLow = 0;
    bool operator==(const TFileFingerprint&) const = default;
    int64_t Size() const { return static_cast<int64_t>((static_cast<uint64_t>(SizeHigh) << 32) | SizeLow); }
};

// Size, CRC-32 and (when asked) the packed DOS date and time of a file.
// Raises the file-open error when it can't be read.
void GetFileFingerprint(const std::string& fileName, TFileFingerprint& fingerprint, uint32_t* dosDateTime = nullptr);

// A file's modification time as DOS packs it: date in the high word, time in the low.
uint32_t PackDosDateTime(int64_t unixTime);
// The other way round, read as local time.
int64_t UnpackDosDateTime(uint32_t dosDateTime);

} // namespace revu
