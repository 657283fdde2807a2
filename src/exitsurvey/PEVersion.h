#pragma once
// The fixed product version in a Windows executable's version resource, read
// by our own small PE parser so that it works on every platform.

#include <cstdint>
#include <string>
#include <vector>

namespace revu {

struct TFixedVersion {
    uint32_t ProductVersionMS = 0;
    uint32_t ProductVersionLS = 0;
};

// From the bytes of an executable. Anything missing or malformed gives 0.0.0.0;
// no read ever leaves the buffer.
TFixedVersion ReadFixedProductVersion(const uint8_t* data, size_t size);
// From a file; a missing or unreadable file gives 0.0.0.0.
TFixedVersion ReadFixedProductVersion(const std::string& fileName);

// "%d.%d.%d.%d" of the four 16-bit halves.
std::string FormatVersionNumber(uint32_t ms, uint32_t ls);

} // namespace revu
