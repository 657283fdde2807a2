// The LH5 decoder on hostile streams: it must produce exactly the size the
// stream announces (kept small here) or refuse with the package error.

#include "update/engine/Lh5Unit.h"

#include <cstdint>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    // Cap the announced size so a run stays quick; the framing is unchanged.
    bytes[2] = 0;
    bytes[3] = 0;
    const uint32_t announced = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8);
    revu::TMemoryStream in(bytes);
    revu::TMemoryStream out;
    try {
        revu::DecodeLh5(in, out);
        if (out.Bytes().size() != announced)
            __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
