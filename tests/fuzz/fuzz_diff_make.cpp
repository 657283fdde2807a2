// The difference maker on any pair: what it writes must rebuild the new file
// exactly, and its figures must add up. The first byte picks the shape.
// Even: the next two bytes give the old file's length, then come the old
// file and the new one. Odd: the old file is a seed from the input repeated
// to some megabytes, and the new one is that file edited by the 8-byte
// commands after the seed, so chunk boundaries, full windows and looks past
// them are reached from small inputs.

#include "update/engine/DiffUnit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

void Edit(TBytes& file, const uint8_t* command)
{
    const size_t at =
        (command[0] | command[1] << 8 | command[2] << 16 | static_cast<size_t>(command[3]) << 24) % (file.size() + 1);
    const size_t length = command[5] | command[6] << 8;
    switch (command[4] % 3) {
    case 0: { // insertion of bytes found nowhere else
        TBytes fresh(length);
        uint32_t x = static_cast<uint32_t>(at) * 2654435761u + command[7] + 1;
        for (uint8_t& b : fresh) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 24);
        }
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), fresh.begin(), fresh.end());
        break;
    }
    case 1: // deletion
        file.erase(file.begin() + static_cast<std::ptrdiff_t>(at),
                   file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), at + length)));
        break;
    default: // overwrite
        for (size_t i = at; i < std::min(file.size(), at + length % 300); ++i)
            file[i] = static_cast<uint8_t>(file[i] ^ command[7] ^ 0x80);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    TBytes oldFile, newFile;
    if ((data[0] & 1) == 0) {
        const size_t oldLength = std::min<size_t>(size - 3, static_cast<size_t>(data[1] | (data[2] << 8)));
        oldFile.assign(data + 3, data + 3 + oldLength);
        newFile.assign(data + 3 + oldLength, data + size);
    } else {
        const size_t seedLength = std::min<size_t>(size - 3, 16 + data[2]);
        if (seedLength == 0)
            return 0;
        const uint8_t* seed = data + 3;
        oldFile.resize((1 + data[1] % 6u) << 20);
        // With bit 1 every 4 KB differs a little, else the seed repeats as it is.
        const bool varied = (data[0] & 2) != 0;
        for (size_t i = 0; i < oldFile.size(); ++i)
            oldFile[i] = static_cast<uint8_t>(seed[i % seedLength] + (varied ? (i >> 12) * 0x9E : 0));
        newFile = oldFile;
        const uint8_t* commands = seed + seedLength;
        const size_t count = std::min<size_t>((size - 3 - seedLength) / 8, 32);
        for (size_t c = 0; c < count; ++c)
            Edit(newFile, commands + 8 * c);
    }
    revu::TMemoryStream o(oldFile), n(newFile), d;
    const revu::TDifferenceStats stats = revu::MakeDifference(o, n, d);
    if (stats.Copied + stats.Literal != static_cast<int64_t>(newFile.size()))
        std::abort();
    revu::TMemoryStream again(oldFile), rebuilt;
    d.SetPosition(0);
    revu::ApplyDifference(d, again, rebuilt);
    if (rebuilt.Bytes() != newFile)
        std::abort();
    return 0;
}
