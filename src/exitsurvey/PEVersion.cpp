#include "exitsurvey/PEVersion.h"

#include "base/LittleEndian.h"

#include <fstream>
#include <optional>

namespace revu {

namespace {

constexpr uint16_t kResourceTypeVersion = 16;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
// A version resource of REVU.exe sits in a file of a few megabytes; refuse
// to load absurd sizes rather than guess.
constexpr std::streamoff kLargestExecutable = 512LL << 20;

// A bounds-checked view of the file's bytes.
class TBytes {
public:
    TBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    template <typename T>
    std::optional<T> At(uint64_t offset) const
    {
        if (offset > size_ || size_ - offset < sizeof(T))
            return std::nullopt;
        return LoadLE<T>(data_ + offset);
    }
    size_t Size() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};

struct TSection {
    uint32_t VirtualAddress = 0;
    uint32_t VirtualSize = 0;
    uint32_t RawSize = 0;
    uint32_t RawOffset = 0;
};

// File offset of an address of the loaded image, inside a section's raw data.
std::optional<uint64_t> FileOffset(const std::vector<TSection>& sections, uint32_t rva, uint32_t length)
{
    for (const TSection& s : sections) {
        const uint64_t span = std::max(s.VirtualSize, s.RawSize);
        if (rva >= s.VirtualAddress && rva - s.VirtualAddress < span) {
            const uint64_t within = rva - s.VirtualAddress;
            if (within + length > s.RawSize)
                return std::nullopt;
            return static_cast<uint64_t>(s.RawOffset) + within;
        }
    }
    return std::nullopt;
}

// The first entry of a resource directory (matching id when wanted), as its
// offset field. Directories live inside the resource section at base.
std::optional<uint32_t> DirectoryEntry(const TBytes& b, uint64_t base, uint32_t directory, std::optional<uint16_t> id)
{
    const auto named = b.At<uint16_t>(base + directory + 12);
    const auto ids = b.At<uint16_t>(base + directory + 14);
    if (!named || !ids)
        return std::nullopt;
    const uint32_t count = static_cast<uint32_t>(*named) + *ids;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = base + directory + 16 + 8ULL * i;
        const auto name = b.At<uint32_t>(entry);
        const auto offset = b.At<uint32_t>(entry + 4);
        if (!name || !offset)
            return std::nullopt;
        if (!id || (!(*name & 0x80000000u) && (*name & 0xFFFF) == *id))
            return *offset;
    }
    return std::nullopt;
}

} // namespace

TFixedVersion ReadFixedProductVersion(const uint8_t* data, size_t size)
{
    const TBytes b(data, size);
    const TFixedVersion none;
    if (b.At<uint16_t>(0) != uint16_t{0x5A4D}) // "MZ"
        return none;
    const auto pe = b.At<uint32_t>(0x3C);
    if (!pe || b.At<uint32_t>(*pe) != uint32_t{0x00004550}) // "PE\0\0"
        return none;
    const uint64_t coff = static_cast<uint64_t>(*pe) + 4;
    const auto sectionCount = b.At<uint16_t>(coff + 2);
    const auto optionalSize = b.At<uint16_t>(coff + 16);
    const uint64_t optional = coff + 20;
    const auto magic = b.At<uint16_t>(optional);
    if (!sectionCount || !optionalSize || !magic)
        return none;
    // The data directories follow the fields that differ between PE32 and PE32+.
    uint64_t directories = 0;
    uint64_t countField = 0;
    if (*magic == 0x10B) {
        countField = optional + 92;
        directories = optional + 96;
    } else if (*magic == 0x20B) {
        countField = optional + 108;
        directories = optional + 112;
    } else {
        return none;
    }
    const auto directoryCount = b.At<uint32_t>(countField);
    if (!directoryCount || *directoryCount < 3 || directories + 24 > optional + *optionalSize)
        return none;
    const auto resourceRva = b.At<uint32_t>(directories + 16);
    const auto resourceSize = b.At<uint32_t>(directories + 20);
    if (!resourceRva || !resourceSize || *resourceRva == 0)
        return none;

    std::vector<TSection> sections;
    const uint64_t table = optional + *optionalSize;
    for (uint32_t i = 0; i < *sectionCount; ++i) {
        const uint64_t s = table + 40ULL * i;
        const auto vsize = b.At<uint32_t>(s + 8), vaddr = b.At<uint32_t>(s + 12), rsize = b.At<uint32_t>(s + 16),
                   roff = b.At<uint32_t>(s + 20);
        if (!vsize || !vaddr || !rsize || !roff)
            return none;
        sections.push_back({*vaddr, *vsize, *rsize, *roff});
    }
    const auto base = FileOffset(sections, *resourceRva, 16);
    if (!base)
        return none;
    // Type RT_VERSION, then the first name and the first language in it.
    const auto type = DirectoryEntry(b, *base, 0, kResourceTypeVersion);
    if (!type || !(*type & 0x80000000u))
        return none;
    const auto name = DirectoryEntry(b, *base, *type & 0x7FFFFFFFu, std::nullopt);
    if (!name || !(*name & 0x80000000u))
        return none;
    const auto language = DirectoryEntry(b, *base, *name & 0x7FFFFFFFu, std::nullopt);
    if (!language || (*language & 0x80000000u))
        return none;
    const auto dataRva = b.At<uint32_t>(*base + *language);
    const auto dataSize = b.At<uint32_t>(*base + *language + 4);
    if (!dataRva || !dataSize || *dataSize < 92)
        return none;
    const auto block = FileOffset(sections, *dataRva, *dataSize);
    // The whole block must be there: a cut file has no trustworthy version.
    if (!block || *block + *dataSize > b.Size())
        return none;
    // VS_VERSIONINFO: three words, the key "VS_VERSION_INFO" in UTF-16 with
    // its terminator, padding to 32 bits, then the fixed file info.
    const uint64_t fixed = *block + 40;
    if (b.At<uint16_t>(*block + 2).value_or(0) < 52 || b.At<uint32_t>(fixed) != kFixedFileInfoSignature)
        return none;
    const auto ms = b.At<uint32_t>(fixed + 16);
    const auto ls = b.At<uint32_t>(fixed + 20);
    if (!ms || !ls)
        return none;
    return {*ms, *ls};
}

TFixedVersion ReadFixedProductVersion(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > kLargestExecutable)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        return {};
    return ReadFixedProductVersion(bytes.data(), bytes.size());
}

std::string FormatVersionNumber(uint32_t ms, uint32_t ls)
{
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
           std::to_string(ls & 0xFFFF);
}

} // namespace revu
