// The difference applier on hostile data: it must finish or refuse with
// "CRC Error", and never read or write outside its buffers. The first two
// bytes give the old file's length; the old file follows, then the difference.

#include "base/Errors.h"
#include "update/engine/DiffUnit.h"

#include <cstdint>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t oldLength = std::min<size_t>(size - 2, static_cast<size_t>(data[0] | (data[1] << 8)));
    revu::TMemoryStream oldFile(std::vector<uint8_t>(data + 2, data + 2 + oldLength));
    revu::TMemoryStream difference(std::vector<uint8_t>(data + 2 + oldLength, data + size));
    revu::TMemoryStream newFile;
    try {
        revu::ApplyDifference(difference, oldFile, newFile);
    } catch (const revu::Exception&) {
    }
    return 0;
}
