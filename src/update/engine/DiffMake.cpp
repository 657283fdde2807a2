#include "update/engine/DiffUnit.h"

#include "base/LittleEndian.h"
#include "update/engine/aCRC32.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace revu {

namespace {

constexpr int64_t kBlock = 32;       // matching granularity
constexpr size_t kCandidates = 4;    // old places remembered per fingerprint
constexpr uint64_t kPrime = 1099511628211ULL;

struct TMatch {
    int64_t target;
    int64_t source;
    int64_t length;
};

std::vector<uint8_t> ReadAll(TStream& s)
{
    const int64_t size = s.Size() - s.Position();
    std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(size, 0)));
    s.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
    return data;
}

uint64_t HashAt(const std::vector<uint8_t>& d, int64_t at)
{
    uint64_t h = 0;
    for (int64_t i = 0; i < kBlock; ++i)
        h = h * kPrime + d[static_cast<size_t>(at + i)];
    return h;
}

// Matches of the new file in the old one, in the new file's order: old blocks
// are indexed, the new file is scanned with a rolling hash, and every hit is
// grown both ways. Among equal candidates the one just after the previous
// match wins, so content that only moved by an insertion stays in order.
std::vector<TMatch> FindMatches(const std::vector<uint8_t>& oldData, const std::vector<uint8_t>& newData)
{
    std::vector<TMatch> matches;
    const auto oldSize = static_cast<int64_t>(oldData.size()), newSize = static_cast<int64_t>(newData.size());
    if (oldSize < kBlock || newSize < kBlock)
        return matches;
    std::unordered_map<uint64_t, std::vector<int64_t>> index;
    index.reserve(static_cast<size_t>(oldSize / kBlock));
    for (int64_t at = 0; at + kBlock <= oldSize; at += kBlock) {
        auto& places = index[HashAt(oldData, at)];
        if (places.size() < kCandidates)
            places.push_back(at);
    }
    uint64_t top = 1;
    for (int64_t i = 1; i < kBlock; ++i)
        top *= kPrime;

    int64_t lastTargetEnd = 0, lastSourceEnd = 0;
    int64_t p = 0;
    uint64_t h = HashAt(newData, 0);
    const auto sameBlock = [&](int64_t source) {
        return source >= 0 && source + kBlock <= oldSize &&
               std::equal(newData.begin() + p, newData.begin() + p + kBlock, oldData.begin() + source);
    };
    while (p + kBlock <= newSize) {
        // Where the old file would continue if the bytes since the last match
        // were changed in place, or inserted. Checked first: in repetitive
        // data the index only knows a few places of each block, and a match
        // found elsewhere would lose the alignment of everything after it.
        int64_t best = -1;
        if (!matches.empty()) {
            if (const int64_t replaced = lastSourceEnd + (p - lastTargetEnd); sameBlock(replaced))
                best = replaced;
            else if (sameBlock(lastSourceEnd))
                best = lastSourceEnd;
        }
        if (const auto it = best < 0 ? index.find(h) : index.end(); it != index.end()) {
            for (const int64_t c : it->second) {
                if (!sameBlock(c))
                    continue;
                if (best < 0 || (c >= lastSourceEnd && (best < lastSourceEnd || c < best)))
                    best = c;
            }
        }
        if (best < 0) {
            if (p + kBlock < newSize)
                h = (h - newData[static_cast<size_t>(p)] * top) * kPrime + newData[static_cast<size_t>(p + kBlock)];
            ++p;
            continue;
        }
        int64_t t = p, s = best;
        while (t > lastTargetEnd && s > 0 && oldData[static_cast<size_t>(s - 1)] == newData[static_cast<size_t>(t - 1)]) {
            --t;
            --s;
        }
        int64_t length = p + kBlock - t;
        while (t + length < newSize && s + length < oldSize &&
               oldData[static_cast<size_t>(s + length)] == newData[static_cast<size_t>(t + length)])
            ++length;
        matches.push_back({t, s, length});
        lastTargetEnd = t + length;
        lastSourceEnd = s + length;
        p = lastTargetEnd;
        if (p + kBlock <= newSize)
            h = HashAt(newData, p);
    }
    return matches;
}

void WriteLiteral(TStream& out, const uint8_t* data, int32_t n)
{
    WriteLE<int32_t>(out, 0);
    WriteLE<uint8_t>(out, 0);
    WriteLE<int32_t>(out, n);
    if (n == 0)
        return;
    WriteLE<uint32_t>(out, CRC32Of(data, static_cast<size_t>(n)));
    out.WriteBuffer(data, n);
}

} // namespace

void MakeDifference(TStream& oldFile, TStream& newFile, TStream& difference)
{
    const std::vector<uint8_t> oldData = ReadAll(oldFile), newData = ReadAll(newFile);
    const std::vector<TMatch> matches = FindMatches(oldData, newData);
    const auto newSize = static_cast<int64_t>(newData.size());
    size_t next = 0;          // first match not yet used up
    int64_t carried = 0;      // bytes of matches[next] already used by earlier blocks
    int64_t oldCursor = 0;    // where the next block's old chunk starts
    for (int64_t ns = 0, ne = 0; ns < newSize; ns = ne) {
        ne = std::min(ns + kDiffChunk, newSize);
        // The copies of this block: matches within [ns, ne) whose source lies
        // in the old chunk that starts at the cursor. A match that would
        // stretch the old chunk past its limit ends the block where it stops
        // fitting; the rest carries on in the next block, so a deletion or an
        // insertion does not cost the matches after it.
        std::vector<TMatch> copies;
        int64_t oldEnd = oldCursor;
        while (next < matches.size() && matches[next].target + carried < ne) {
            TMatch m = matches[next];
            m.target += carried;
            m.source += carried;
            m.length -= carried;
            int64_t take = std::min(m.length, ne - m.target);
            if (m.source >= oldCursor) {
                const int64_t fits = oldCursor + kDiffChunk - m.source;
                if (fits <= 0) {
                    ne = m.target; // the old chunk is full: this match starts the next block
                    break;
                }
                if (take > fits) {
                    take = fits;
                    ne = m.target + take;
                }
                copies.push_back({m.target, m.source, take});
                oldEnd = std::max(oldEnd, m.source + take);
            }
            if (take < m.length) {
                carried += take;
                break;
            }
            ++next;
            carried = 0;
        }
        if (ne == ns) {
            // The next match lies beyond the old chunk's reach: read old bytes
            // past with an empty rebuild block until it comes within reach.
            const auto skip = static_cast<int32_t>(
                std::min<int64_t>(kDiffChunk, matches[next].source + carried - oldCursor));
            WriteLE<int32_t>(difference, skip);
            WriteLE<uint8_t>(difference, 1);
            WriteLE<uint32_t>(difference, 0);
            WriteLE<uint32_t>(difference, CRC32Of(oldData.data() + oldCursor, static_cast<size_t>(skip)));
            WriteLE<int32_t>(difference, 0);
            WriteLE<int32_t>(difference, 0);
            oldCursor += skip;
            continue;
        }
        const auto* chunk = newData.data() + ns;
        const auto chunkLength = static_cast<int32_t>(ne - ns);
        if (copies.empty()) {
            WriteLiteral(difference, chunk, chunkLength);
            continue;
        }
        const auto m = static_cast<int32_t>(oldEnd - oldCursor);
        std::vector<uint8_t> insert;
        TMemoryStream table;
        int64_t out = 0; // within the chunk
        auto record = [&](int64_t length, int64_t source, int64_t target) {
            WriteLE<uint16_t>(table, static_cast<uint16_t>(length));
            WriteLE<int32_t>(table, static_cast<int32_t>(source + 1));
            WriteLE<int32_t>(table, static_cast<int32_t>(target + 1));
        };
        for (const TMatch& c : copies) {
            const int64_t target = c.target - ns;
            insert.insert(insert.end(), chunk + out, chunk + target);
            out = target;
            for (int64_t done = 0; done < c.length;) {
                const int64_t piece = std::min<int64_t>(c.length - done, 0xFFFF);
                record(piece, c.source - oldCursor + done, out);
                out += piece;
                done += piece;
            }
        }
        if (out < chunkLength) {
            // A final empty copy pulls in the insert bytes after the last one.
            insert.insert(insert.end(), chunk + out, chunk + chunkLength);
            record(0, 0, chunkLength);
        }
        WriteLE<int32_t>(difference, m);
        WriteLE<uint8_t>(difference, 1);
        WriteLE<uint32_t>(difference, CRC32Of(chunk, static_cast<size_t>(chunkLength)));
        WriteLE<uint32_t>(difference, CRC32Of(oldData.data() + oldCursor, static_cast<size_t>(m)));
        WriteLE<int32_t>(difference, static_cast<int32_t>(insert.size()));
        WriteLE<int32_t>(difference, static_cast<int32_t>(table.Bytes().size()));
        difference.WriteBuffer(insert.data(), static_cast<int64_t>(insert.size()));
        difference.WriteBuffer(table.Bytes().data(), static_cast<int64_t>(table.Bytes().size()));
        oldCursor = oldEnd;
    }
    WriteLiteral(difference, nullptr, 0);
}

} // namespace revu
