#pragma once
// LH5 (the LHA lh5 method: LZ77 in an 8 KB window with static Huffman codes
// sent per block), framed as Update packages store it: a 4-byte unpacked
// size, then the compressed stream to the end of the source.

#include "base/Stream.h"

#include <cstdint>
#include <vector>

namespace revu {

// Reads the unpacked size at the source's position and the compressed body
// to its end; writes exactly that many bytes to target. An inconsistent code
// table, or compressed data that runs out well before the unpacked size,
// raises EUpdateFileError "Invalid changes. The Update File may be corrupt.";
// a write the target refuses raises EWriteError.
void DecodeLh5(TStream& source, TStream& target);

// Writes the unpacked size, then the LH5 stream of everything from the
// source's position to its end. Seams, ascending offsets from that position,
// are where the data changes kind: a block of codes ends there.
void EncodeLh5(TStream& source, TStream& target, const std::vector<int64_t>& seams = {});

} // namespace revu
