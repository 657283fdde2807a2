#pragma once
// The process-wide registry of compression formats of DOZE entries and tables.
// It starts empty: the players store everything as is.

#include "base/Stream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace revu {

// Wraps the stored bytes of an entry into a stream of its data. The
// uncompressed size is -1 when unknown (the entry table).
using TDecompressorFactory = std::function<std::unique_ptr<TStream>(std::unique_ptr<TStream> stored, int64_t uncompressedSize)>;

// The process-wide registry of compression formats; it starts empty.
void RegisterCompressionFormat(uint8_t id, TDecompressorFactory factory);
void UnregisterCompressionFormat(uint8_t id);
TDecompressorFactory FindCompressionFormat(uint8_t id);
// The identifier as messages show it: at least three upper-case hex digits.
std::string CompressionIdText(uint8_t id);

} // namespace revu
