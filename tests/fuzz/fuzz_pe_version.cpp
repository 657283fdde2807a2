// The version-resource reader on hostile executables: it must answer, never
// crash or read outside the bytes it is given.

#include "exitsurvey/PEVersion.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so that any read past it is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    const revu::TFixedVersion v = revu::ReadFixedProductVersion(bytes.data(), bytes.size());
    (void)revu::FormatVersionNumber(v.ProductVersionMS, v.ProductVersionLS);
    return 0;
}
