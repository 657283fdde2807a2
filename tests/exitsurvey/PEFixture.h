/*
 * Builds a small little-endian PE image in memory. It holds a DOS header that points at the PE
 * signature, COFF and optional headers, one section mapped at RVA 0x1000 from file offset 0x200,
 * and a three-level resource tree whose leaf points at an optional version block. TPEFixture
 * chooses the header format, the version numbers and the top resource type, and Put16 and Put32
 * write every field in place.
 */
#pragma once
// Small Windows executables for the version reader's tests and fuzz seeds:
// headers, one resource section, and (optionally) a version resource.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace revu::test {

// Callers write {} for all defaults or give the fields by position, so reordering them changes
// every caller.
struct TPEFixture {
    bool Pe32Plus = false;
    bool WithVersion = true;
    uint32_t ProductMS = 0x00020007; // 2.7
    uint32_t ProductLS = 0x00030009; // 3.9
    // Any value other than 16 leaves the tree without a version type, while the version block may
    // still be written.
    uint16_t ResourceType = 16;      // RT_VERSION
};

// Writes v low byte first; at + 1 must lie inside b, since operator[] checks nothing.
inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

inline std::vector<uint8_t> MakePE(const TPEFixture& f)
{
    constexpr size_t peAt = 64, rawAt = 0x200;
    constexpr uint32_t rva = 0x1000;
    // The PE32+ optional header is 16 bytes longer, and the section table that follows it moves
    // with it.
    const uint16_t optionalSize = f.Pe32Plus ? 240 : 224;
    // The buffer is 1 KB, zero-filled: headers in the first 0x200 bytes and the section's raw data
    // in the second 0x200.
    std::vector<uint8_t> b(rawAt + 0x200, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, peAt);
    std::memcpy(&b[peAt], "PE\0\0", 4);
    const size_t coff = peAt + 4;
    Put16(b, coff, f.Pe32Plus ? 0x8664 : 0x14C);
    Put16(b, coff + 2, 1);
    Put16(b, coff + 16, optionalSize);
    const size_t optional = coff + 20;
    Put16(b, optional, f.Pe32Plus ? 0x20B : 0x10B);
    // The directory count and the directory array both sit 16 bytes further into the PE32+ header.
    const size_t count = optional + (f.Pe32Plus ? 108 : 92);
    const size_t dirs = optional + (f.Pe32Plus ? 112 : 96);
    Put32(b, count, 16);
    // Directory entries are 8 bytes, so offset 16 is entry 2, the resource directory.
    Put32(b, dirs + 16, rva);
    Put32(b, dirs + 20, 0x100);
    const size_t section = optional + optionalSize;
    std::memcpy(&b[section], ".rsrc\0\0\0", 8);
    Put32(b, section + 8, 0x100);   // virtual size
    Put32(b, section + 12, rva);    // virtual address
    Put32(b, section + 16, 0x200);  // raw size
    Put32(b, section + 20, rawAt);  // raw offset
    // Resource tree: type -> name 1 -> language 0x409 -> data entry.
    Put16(b, rawAt + 14, 1);
    // Each directory is a 16-byte header with its one id entry right after it. The high bit on the
    // entry's offset marks a subdirectory, here at 0x18 and then 0x30 from the section start.
    Put32(b, rawAt + 16, f.ResourceType);
    Put32(b, rawAt + 20, 0x80000000u | 0x18);
    Put16(b, rawAt + 0x18 + 14, 1);
    Put32(b, rawAt + 0x18 + 16, 1);
    Put32(b, rawAt + 0x18 + 20, 0x80000000u | 0x30);
    Put16(b, rawAt + 0x30 + 14, 1);
    Put32(b, rawAt + 0x30 + 16, 0x409);
    // Without the high bit, 0x48 is the leaf data entry. Its RVA, rva + 0x58, maps back to raw
    // offset rawAt + 0x58 because the section starts at rva.
    Put32(b, rawAt + 0x30 + 20, 0x48);
    Put32(b, rawAt + 0x48, rva + 0x58);
    Put32(b, rawAt + 0x4C, 92);
    if (f.WithVersion) {
        const size_t info = rawAt + 0x58;
        // 92 is 40 bytes of header and key plus the 52-byte fixed block. The 16 UTF-16 units of
        // the key, with its terminator, end at byte 38, and 40 is the next 4-byte boundary.
        Put16(b, info, 92);
        Put16(b, info + 2, 52);
        const char* key = "VS_VERSION_INFO";
        // The <= also copies the terminating NUL.
        for (size_t i = 0; i <= std::strlen(key); ++i)
            Put16(b, info + 6 + 2 * i, static_cast<uint16_t>(key[i]));
        const size_t fixed = info + 40;
        Put32(b, fixed, 0xFEEF04BD);
        Put32(b, fixed + 4, 0x00010000);
        Put32(b, fixed + 8, f.ProductMS); // file version
        Put32(b, fixed + 12, f.ProductLS);
        Put32(b, fixed + 16, f.ProductMS);
        Put32(b, fixed + 20, f.ProductLS);
    }
    return b;
}

} // namespace revu::test
