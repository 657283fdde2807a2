/*
 * Computes CRC-32 through zlib over buffers and streams, packs and unpacks DOS date-time words,
 * and combines both into a file fingerprint. CRC32Update steps a raw register, so callers chain it
 * across blocks and apply the preset and final inversion themselves, as CRC32Of and StreamCRC32
 * do. GetFileFingerprint reads the size, then the packed modification time when asked, then the
 * CRC of the whole file.
 */
#include "update/engine/aCRC32.h"

#include <ctime>
#include <vector>
#include <zlib.h>

namespace revu {

uint32_t CRC32Update(const void* data, size_t size, uint32_t running)
{
    // zlib presets and inverts around its register: undo both to step the raw one.
    uLong crc = ~running & 0xFFFFFFFFu;
    const auto* bytes = static_cast<const Bytef*>(data);
    while (size > 0) {
        // crc32 takes a uInt length, so larger buffers go in pieces of at most 2^30 bytes, with
        // the register carrying over from one piece to the next.
        const uInt chunk = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        crc = crc32(crc, bytes, chunk);
        bytes += chunk;
        size -= chunk;
    }
    return ~static_cast<uint32_t>(crc);
}

uint32_t CRC32Of(const void* data, size_t size)
{
    // With no bytes the register stays 0xFFFFFFFF, and inverting it gives 0.
    return ~CRC32Update(data, size, 0xFFFFFFFFu);
}

uint32_t StreamCRC32(TStream& stream)
{
    constexpr int64_t block = 65520;
    const int64_t start = stream.Position();
    std::vector<uint8_t> buffer(block);
    uint32_t running = 0xFFFFFFFFu;
    try {
        for (int64_t got; (got = stream.Read(buffer.data(), block)) > 0;)
            running = CRC32Update(buffer.data(), static_cast<size_t>(got), running);
    } catch (...) {
        // The start position is put back before the rethrow as well as on success.
        stream.Seek(start, TSeekOrigin::soBeginning);
        throw;
    }
    stream.Seek(start, TSeekOrigin::soBeginning);
    return ~running;
}

uint32_t PackDosDateTime(int64_t unixTime)
{
    const std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    const int year = local.tm_year + 1900;
    if (year < 1980)
        return (1u << 21) | (1u << 16); // 1980-01-01, the earliest DOS date
    // For 2000-02-29 13:45:31 local time: date (20<<9)|(2<<5)|29 = 10333 and time
    // (13<<11)|(45<<5)|15 = 28079; halving the seconds drops an odd second.
    const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    const uint32_t time = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return (date << 16) | time;
}

int64_t UnpackDosDateTime(uint32_t dosDateTime)
{
    const uint32_t date = dosDateTime >> 16;
    const uint32_t time = dosDateTime & 0xFFFFu;
    std::tm local{};
    // Years count from 1980 here and from 1900 in tm, hence +80.
    local.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
    local.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    local.tm_mday = static_cast<int>(date & 0x1F);
    local.tm_hour = static_cast<int>((time >> 11) & 0x1F);
    local.tm_min = static_cast<int>((time >> 5) & 0x3F);
    local.tm_sec = static_cast<int>(time & 0x1F) * 2;
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local));
}

void GetFileFingerprint(const std::string& fileName, TFileFingerprint& fingerprint, uint32_t* dosDateTime)
{
    TFileStream file(fileName, TFileMode::fmOpenRead);
    const auto size = static_cast<uint64_t>(file.Size());
    fingerprint.SizeLow = static_cast<uint32_t>(size);
    fingerprint.SizeHigh = static_cast<uint32_t>(size >> 32);
    if (dosDateTime != nullptr) {
        // A negative modification time is stored as 0 instead of being packed.
        const int64_t modified = FileModifiedTime(fileName);
        *dosDateTime = modified >= 0 ? PackDosDateTime(modified) : 0;
    }
    // StreamCRC32 starts at the current position, so rewinding makes it cover the whole file.
    file.Seek(0, TSeekOrigin::soBeginning);
    fingerprint.CRC32 = StreamCRC32(file);
}

} // namespace revu
