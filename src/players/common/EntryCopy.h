#pragma once
// Copying an entry's data while its MD5 digest is computed in the same pass.

#include "base/MD5.h"
#include "base/Stream.h"

#include <functional>
#include <string>

namespace revu {

enum class TCopyOutcome { Done, ReadFailed, WriteFailed, Stopped };

// Called after every block with its size and the total so far; true stops.
using TCopyBlockEvent = std::function<bool(int64_t block, int64_t soFar)>;

// Reads source in blocks of blockSize to its end, writing each block to target
// (none: read and digest only).
TCopyOutcome CopyAndDigest(TStream& source, TStream* target, TMD5& md5, int64_t blockSize,
                           const TCopyBlockEvent& afterBlock, std::string& error);

// The same result for large entries, with the digest of one chunk computed on
// a second thread while the chunk is written and the next one read: the MD5
// pass and the file I/O each take about as long as the other.
TCopyOutcome CopyAndDigestOverlapped(TStream& source, TStream& target, TMD5& md5, std::string& error);

} // namespace revu
