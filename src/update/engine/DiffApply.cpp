#include "update/engine/DiffUnit.h"

#include "base/Errors.h"
#include "base/LittleEndian.h"
#include "update/engine/aCRC32.h"

#include <cstring>
#include <vector>

namespace revu {

namespace {

[[noreturn]] void CrcError()
{
    throw Exception(SCrcError);
}

// Short reads are no error: missing bytes stay as the buffer held them and the
// CRC checks catch the result.
void ReadInto(TStream& s, uint8_t* buffer, int64_t count)
{
    s.ReadUpTo(buffer, count);
}

template <typename T> T ReadField(TStream& s)
{
    uint8_t bytes[sizeof(T)] = {};
    ReadInto(s, bytes, sizeof(T));
    return LoadLE<T>(bytes);
}

int32_t ReadLength(TStream& s)
{
    const int32_t n = ReadField<int32_t>(s);
    if (n < 0 || n > kDiffChunk)
        CrcError();
    return n;
}

// Grown to what the blocks ask for, never beyond the format's 2 MB: a small
// file's patch touches a few pages, not four fresh 2 MB buffers each.
uint8_t* Room(std::vector<uint8_t>& buffer, int64_t size)
{
    if (static_cast<int64_t>(buffer.size()) < size)
        buffer.resize(static_cast<size_t>(size));
    return buffer.data();
}

} // namespace

void ApplyDifference(TStream& difference, TStream& oldFile, TStream& newFile,
                     const std::function<void(int64_t)>& progress)
{
    std::vector<uint8_t> oldChunk, insert, table, newChunk;
    int64_t mark = 0;
    auto report = [&] {
        const int64_t at = difference.Position();
        if (progress)
            progress(at - mark);
        mark = at;
    };
    for (;;) {
        const int32_t m = ReadLength(difference);
        ReadInto(oldFile, Room(oldChunk, m), m);
        const uint8_t kind = ReadField<uint8_t>(difference);
        if (kind == 0) {
            const int32_t n = ReadLength(difference);
            if (n == 0)
                return;
            const uint32_t crc = ReadField<uint32_t>(difference);
            ReadInto(difference, Room(newChunk, n), n);
            report();
            if (CRC32Of(newChunk.data(), static_cast<size_t>(n)) != crc)
                CrcError();
            newFile.WriteBuffer(newChunk.data(), n);
            continue;
        }
        if (kind != 1)
            CrcError();
        const uint32_t newCrc = ReadField<uint32_t>(difference);
        const uint32_t oldCrc = ReadField<uint32_t>(difference);
        if (CRC32Of(oldChunk.data(), static_cast<size_t>(m)) != oldCrc)
            CrcError();
        // RebuildChunk: copies from the old chunk, gaps filled from the insert data.
        const int32_t a = ReadLength(difference);
        const int32_t t = ReadLength(difference);
        ReadInto(difference, Room(insert, a), a);
        ReadInto(difference, Room(table, t), t);
        int64_t in = 0;  // next insert byte (0-based)
        int64_t out = 0; // next output byte (0-based)
        for (int32_t r = 0; r + 10 <= t; r += 10) {
            report();
            const uint8_t* record = table.data() + r;
            const int64_t length = LoadLE<uint16_t>(record);
            const int64_t source = static_cast<int64_t>(LoadLE<int32_t>(record + 2)) - 1;
            const int64_t target = static_cast<int64_t>(LoadLE<int32_t>(record + 6)) - 1;
            const int64_t gap = target - out;
            // A copy of nothing reads nothing, wherever its source is said to be.
            const bool sourceOutside = length > 0 && (source < 0 || source + length > m);
            if (gap < 0 || in + gap > a || out + gap + length > kDiffChunk || sourceOutside)
                CrcError();
            Room(newChunk, out + gap + length);
            if (gap > 0)
                std::memcpy(newChunk.data() + out, insert.data() + in, static_cast<size_t>(gap));
            in += gap;
            out += gap;
            if (length > 0)
                std::memcpy(newChunk.data() + out, oldChunk.data() + source, static_cast<size_t>(length));
            out += length;
        }
        if (CRC32Of(newChunk.data(), static_cast<size_t>(out)) != newCrc)
            CrcError();
        newFile.WriteBuffer(newChunk.data(), out);
    }
}

} // namespace revu
