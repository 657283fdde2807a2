#pragma once
// The difference format of patch records: blocks that rebuild the new file
// from the old one, chunk by chunk, each checked by CRC-32.

#include "base/Stream.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace revu {

inline constexpr int32_t kDiffChunk = 2097152;
inline constexpr const char* SCrcError = "CRC Error";

// Rebuilds the new file from the old one. Progress gets the difference bytes
// consumed since its last call. Bad data of any kind raises Exception
// "CRC Error"; no length or position from the data can make it read or write
// outside its buffers.
void ApplyDifference(TStream& difference, TStream& oldFile, TStream& newFile,
                     const std::function<void(int64_t bytes)>& progress = nullptr);

struct TDifferenceStats {
    int64_t Copied = 0;  // new bytes rebuilt from the old file
    int64_t Literal = 0; // new bytes the difference carries itself
    // Offsets in the difference where a copy table begins or ends: LH5 packs
    // the tables better in blocks of their own than among the literal bytes.
    std::vector<int64_t> Seams;
};

// Writes the difference that turns oldFile into newFile, each read once from
// its position on; memory stays a few tens of MB whatever their sizes.
TDifferenceStats MakeDifference(TStream& oldFile, TStream& newFile, TStream& difference);

} // namespace revu
