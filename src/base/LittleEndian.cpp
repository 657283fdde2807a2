/*
 * Reads a counted run of bytes from a stream into a string without letting the count alone decide
 * how much memory is allocated.
 */
#include "base/LittleEndian.h"

#include "base/Errors.h"

#include <algorithm>

namespace revu {

std::string ReadBytes(TStream& stream, int64_t count)
{
    constexpr int64_t block = 1 << 16;
    std::string out;
    if (count <= 0)
        return out;
    out.reserve(static_cast<size_t>(std::min(count, block)));
    while (static_cast<int64_t>(out.size()) < count) {
        // At most 64 KiB is added per round. A claimed count of a billion with only ten bytes
        // present allocates 64 KiB before the short Read raises EReadError.
        const int64_t want = std::min(block, count - static_cast<int64_t>(out.size()));
        const size_t old = out.size();
        out.resize(old + static_cast<size_t>(want));
        const int64_t got = stream.Read(out.data() + old, want);
        if (got != want)
            throw EReadError(SReadError);
    }
    return out;
}

} // namespace revu
