#include "update/engine/DiffUnit.h"

#include "base/LittleEndian.h"
#include "update/engine/aCRC32.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

// The format reads the old file once, front to back, in chunks of at most
// 2 MB, and a new chunk copies only from the old chunk beside it. The maker
// therefore walks both files together, holding one window of each:
//  - Every fourth place of the old window is indexed by hash chains of its
//    next 16 bytes (LZ77-style hash chains, over the window only), so a match
//    is found wherever in the window its content is, however often that
//    content repeats elsewhere in the file.
//  - The new chunk is parsed greedily. At each place the continuation of the
//    last copy is tried first (after an overwrite, and after an insertion),
//    then the chain; the longest match wins, among equals the one nearest
//    that diagonal, and every match is grown backwards over the bytes not
//    yet covered.
//  - A chunk ends where a copy runs into the window's end, where an
//    insertion or a deletion moved the content, or before a trailing run of
//    literals, so the next window starts where the content goes on and its
//    copies have equal source and target.
//  - After 64 KB without any match the old file ahead of the window is
//    scanned, with a rolling hash, for samples of the new bytes: a deletion
//    longer than the window. The old cursor then moves there by blocks that
//    read old bytes past.
// Memory is the two windows and the index, whatever the files' sizes.

namespace revu {

namespace {

constexpr int64_t kChunk = kDiffChunk;
constexpr int64_t kSeed = 16;  // bytes hashed per indexed place
constexpr int64_t kStride = 4; // every kStride-th old place is indexed
constexpr int kHashBits = 20;
constexpr int kMaxChain = 64;       // candidates tried per place
constexpr int64_t kMinCopy = 16;    // a copy record costs 10 bytes
constexpr int64_t kSmallEdit = 256; // how far off the diagonal a short copy may lie
constexpr int64_t kNearCopy = 64;
constexpr int64_t kSolidCopy = 256;
constexpr int64_t kJumpCopy = 512;
constexpr int64_t kNear = 64 << 10;
constexpr int64_t kLongEnough = 256;      // a continuation this long ends the search
constexpr int64_t kLookahead = 64 << 10;  // old bytes held past the window
constexpr int64_t kProbeAfter = 64 << 10; // literal bytes before looking further ahead
constexpr int64_t kSkipAfter = 64 << 10;  // literal bytes per step of skipped places
constexpr int64_t kProbeSpan = 64 << 20;  // how far ahead of the window
constexpr int64_t kSample = 32;           // bytes per sample of the new file
constexpr int64_t kSampleStep = 1 << 10;
constexpr size_t kSeamTable = 100; // tables this big get LH5 blocks of their own

// A forward view of a stream: bytes from a base position on, read as they are
// needed and forgotten once passed. The buffer never grows past its capacity.
class TStreamWindow {
public:
    TStreamWindow(TStream& stream, int64_t capacity)
        : stream_(stream), origin_(stream.Position()), size_(std::max<int64_t>(stream.Size() - origin_, 0)),
          buffer_(static_cast<size_t>(std::clamp<int64_t>(size_, 1, capacity)))
    {
    }

    int64_t Size() const { return size_; }
    const uint8_t* At(int64_t position) const { return buffer_.data() + (position - base_); }

    // Holds the bytes up to end, or to the stream's end; end minus the base
    // must not exceed the capacity.
    void Fill(int64_t end)
    {
        end = std::min(end, size_);
        const int64_t want = end - base_ - filled_;
        if (want <= 0)
            return;
        stream_.Seek(origin_ + base_ + filled_, TSeekOrigin::soBeginning);
        const int64_t got = stream_.ReadUpTo(buffer_.data() + filled_, want);
        filled_ += got;
        if (got < want)
            size_ = base_ + filled_; // shorter than it said
    }

    // Forgets everything before position.
    void Drop(int64_t position)
    {
        if (position <= base_)
            return;
        const int64_t keep = std::max<int64_t>(base_ + filled_ - position, 0);
        if (keep > 0)
            std::memmove(buffer_.data(), buffer_.data() + (position - base_), static_cast<size_t>(keep));
        base_ = position;
        filled_ = keep;
    }

    // count bytes at position, outside the window; fewer at the end.
    int64_t ReadAt(int64_t position, uint8_t* out, int64_t count)
    {
        stream_.Seek(origin_ + position, TSeekOrigin::soBeginning);
        return stream_.ReadUpTo(out, std::min(count, size_ - position));
    }

private:
    TStream& stream_;
    int64_t origin_;
    int64_t size_;
    std::vector<uint8_t> buffer_;
    int64_t base_ = 0;
    int64_t filled_ = 0;
};

uint64_t Load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// How many bytes from a and b agree, up to limit.
int64_t MatchLength(const uint8_t* a, const uint8_t* b, int64_t limit)
{
    int64_t n = 0;
    while (n + 8 <= limit) {
        const uint64_t diff = Load64(a + n) ^ Load64(b + n);
        if (diff != 0)
            return n + (std::countr_zero(diff) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

// True when the bytes repeat with a period of at most 8: runs of zeros,
// padding, fill patterns.
bool Periodic(const uint8_t* bytes, int64_t length)
{
    for (int64_t period = 1; period <= 8 && period < length; ++period) {
        if (std::memcmp(bytes, bytes + period, static_cast<size_t>(length - period)) == 0)
            return true;
    }
    return false;
}

// Hash chains over every kStride-th place of the old window. Each chain runs
// from the window's start onwards: the first candidates are those least far
// ahead, which keeps the old cursor from racing past content still needed.
class TWindowIndex {
public:
    // Sized to the window, so small files cost small tables.
    void Build(const uint8_t* data, int64_t length)
    {
        const auto places = static_cast<uint64_t>(std::max<int64_t>(length / kStride, 1));
        bits_ = std::clamp(static_cast<int>(std::bit_width(places)), 8, kHashBits);
        head_.assign(size_t{1} << bits_, -1);
        next_.resize(static_cast<size_t>(places + 1));
        for (int64_t at = (length - kSeed) / kStride * kStride; at >= 0 && length >= kSeed; at -= kStride) {
            const uint32_t h = Hash(data + at);
            next_[static_cast<size_t>(at / kStride)] = head_[h];
            head_[h] = static_cast<int32_t>(at);
        }
    }

    int32_t First(const uint8_t* p) const { return head_[Hash(p)]; }
    int32_t Next(int32_t at) const { return next_[static_cast<size_t>(at / kStride)]; }

private:
    uint32_t Hash(const uint8_t* p) const
    {
        const uint64_t h = Load64(p) * 0x9E3779B97F4A7C15ULL ^ std::rotl(Load64(p + 8) * 0xC2B2AE3D27D4EB4FULL, 29);
        return static_cast<uint32_t>((h * 0xFF51AFD7ED558CCDULL) >> (64 - bits_));
    }

    int bits_ = kHashBits;
    std::vector<int32_t> head_;
    std::vector<int32_t> next_;
};

// Polynomial hash of kSample bytes that rolls one byte at a time.
constexpr uint64_t kRollBase = 0x100000001B3ULL;

uint64_t RollOut()
{
    uint64_t power = 1;
    for (int64_t i = 0; i < kSample; ++i)
        power *= kRollBase;
    return power;
}

uint64_t SampleHash(const uint8_t* p)
{
    uint64_t h = 0;
    for (int64_t i = 0; i < kSample; ++i)
        h = h * kRollBase + p[i];
    return h;
}

void WriteLiteral(TStream& out, const uint8_t* data, int32_t n, int32_t oldLength = 0)
{
    WriteLE<int32_t>(out, oldLength);
    WriteLE<uint8_t>(out, 0);
    WriteLE<int32_t>(out, n);
    if (n == 0)
        return;
    WriteLE<uint32_t>(out, CRC32Of(data, static_cast<size_t>(n)));
    out.WriteBuffer(data, n);
}

struct TCopy {
    int64_t target; // in the new chunk
    int64_t source; // in the old window
    int64_t length;
};

class TDifferenceMaker {
public:
    TDifferenceMaker(TStream& oldFile, TStream& newFile, TStream& out)
        : old_(oldFile, kChunk + kLookahead), new_(newFile, kChunk), out_(out), start_(out.Position())
    {
    }

    TDifferenceStats Run()
    {
        while (newCursor_ < new_.Size()) {
            if (ParseChunk())
                WriteChunk();
        }
        WriteLiteral(out_, nullptr, 0);
        return stats_;
    }

private:
    // Chooses the copies of the chunk at the cursors. False when it moved the
    // old cursor instead, and the chunk has to be parsed again.
    bool ParseChunk()
    {
        window_ = std::min(kChunk, old_.Size() - oldCursor_);
        old_.Fill(oldCursor_ + window_ + kLookahead);
        window_ = std::min(window_, old_.Size() - oldCursor_);
        new_.Fill(newCursor_ + kChunk);
        const int64_t available = new_.Size() - newCursor_;
        int64_t end = std::min(kChunk, available);
        const uint8_t* o = old_.At(oldCursor_);
        const uint8_t* n = new_.At(newCursor_);
        bool indexed = false;
        copies_.clear();
        oldLength_ = 0;
        int64_t lastSource = 0, lastTarget = 0; // where the last copy ended
        int64_t runStart = 0;                   // first byte no copy covers yet
        int64_t p = 0;
        bool cut = false;
        while (p + kSeed <= end) {
            const int64_t expected = lastSource + (p - lastTarget);
            int64_t bestSource = -1, bestLength = 0, bestBack = 0;
            const auto consider = [&](int64_t c) {
                if (c < 0 || c + kSeed > window_ || Load64(n + p) != Load64(o + c))
                    return false;
                const int64_t forward = MatchLength(n + p, o + c, std::min(end - p, window_ - c));
                int64_t back = 0;
                while (back < p - runStart && back < c && n[p - back - 1] == o[c - back - 1])
                    ++back;
                const int64_t length = forward + back;
                if (length > bestLength ||
                    (length == bestLength && std::abs(c - expected) < std::abs(bestSource - expected))) {
                    bestSource = c;
                    bestLength = length;
                    bestBack = back;
                }
                return forward == std::min(end - p, window_ - c); // can't be beaten from here
            };
            bool done = consider(expected) || (lastSource != expected && consider(lastSource));
            if (!done && bestLength < kLongEnough) {
                if (!indexed) {
                    index_.Build(o, window_);
                    indexed = true;
                }
                int tries = kMaxChain;
                for (int32_t c = index_.First(n + p); c >= 0 && tries-- > 0; c = index_.Next(c)) {
                    if (consider(c) && bestSource == c)
                        break;
                }
            }
            if (bestSource >= 0 && bestLength >= Needed(bestSource - expected, o + bestSource - bestBack, bestLength)) {
                const TCopy copy{p - bestBack, bestSource - bestBack, bestLength};
                // An insertion or a deletion moved the content: start a chunk
                // where old and new line up again. Its copy records then have
                // equal source and target, which LH5 stores as a short match.
                if (copy.source - copy.target != lastSource - lastTarget && copy.source >= oldLength_ &&
                    copy.length >= kSolidCopy && std::abs(copy.source - expected) <= kNear &&
                    !Periodic(o + copy.source, copy.length) && WorthAChunk(copy.target, end)) {
                    end = copy.target;
                    oldLength_ = copy.source;
                    cut = true;
                    break;
                }
                copies_.push_back(copy);
                oldLength_ = std::max(oldLength_, copy.source + copy.length);
                p = lastTarget = runStart = copy.target + copy.length;
                lastSource = copy.source + copy.length;
                probeArmed_ = true;
                // The copy ran into the window's end and the content goes on
                // past it: the next window starts there.
                if (lastSource == window_ && p < end && oldCursor_ + window_ < old_.Size() && n[p] == o[window_]) {
                    end = p;
                    cut = true;
                }
                continue;
            }
            // Deep in a run of literals, look at fewer places (as LZ4 does):
            // random data is passed quickly, and a long match is still found
            // a few bytes in and grown back to its start. Steps of one more
            // than a multiple of the index's stride meet every indexed place.
            p += 1 + kStride * ((p - runStart) / kSkipAfter);
            if (p - runStart < kProbeAfter)
                continue;
            if (!copies_.empty()) {
                end = runStart; // the run starts the next chunk, with a window of its own
                cut = true;
                break;
            }
            // Scanning is paid for by the new bytes: at most four times as
            // many are hashed, however often runs of literals come.
            const int64_t budget = kProbeSpan + 4 * newCursor_ - scanned_;
            if ((probeArmed_ || newCursor_ >= rearmAt_) && budget >= kChunk) {
                probeArmed_ = false;
                rearmAt_ = newCursor_ + kProbeSpan;
                if (Probe(n, runStart, p, std::min(budget, kProbeSpan)))
                    return false;
            }
        }
        if (!cut && !copies_.empty() && end < available) {
            if (runStart < end) {
                // Literals after the last copy of a full chunk may be content
                // the next window holds: leave them to it.
                end = runStart;
            } else if (copies_.size() > 1 && copies_.back().length < kNear) {
                // The last copy was cut short by the chunk's end: it goes
                // whole to the next chunk, one copy record instead of two.
                copies_.pop_back();
                end = copies_.back().target + copies_.back().length;
                oldLength_ = 0;
                for (const TCopy& c : copies_)
                    oldLength_ = std::max(oldLength_, c.source + c.length);
            }
        }
        chunkLength_ = end;
        return true;
    }

    // How long a match must be to be taken, by how far it lies ahead of the
    // diagonal. Every copy moves the old cursor on to its end when the chunk
    // ends, so a short match far ahead (text tables and padding repeat
    // everywhere) would throw away the old bytes the next chunks need.
    static int64_t Needed(int64_t ahead, const uint8_t* bytes, int64_t length)
    {
        if (ahead < -kNear)
            return kNearCopy; // far behind: harmless, but seldom the right place
        if (ahead <= kSmallEdit)
            return kMinCopy;
        if (Periodic(bytes, std::min<int64_t>(length, 4096)))
            return INT64_MAX;
        return ahead <= kNear ? kNearCopy : kJumpCopy;
    }

    // A chunk header costs about as much as a few copy records: a new chunk
    // pays when the records made so far suggest more than that many to come.
    bool WorthAChunk(int64_t at, int64_t end) const
    {
        const double density = static_cast<double>(records_ + static_cast<int64_t>(copies_.size()) + 1) /
                               static_cast<double>(newCursor_ + at + 1);
        return density * static_cast<double>(end - at) >= 6.0;
    }

    // Looks for samples of the new bytes [from, to) in the old file ahead of
    // the window; on a find, moves the old cursor to where the chunk's start
    // lines up with it.
    bool Probe(const uint8_t* n, int64_t from, int64_t to, int64_t span)
    {
        struct TSample {
            uint64_t hash;
            int64_t at;
        };
        std::vector<TSample> samples;
        std::array<uint64_t, 1024> filter{}; // one bit per top-16-bit hash value
        for (int64_t at = from; at + kSample <= to; at += kSampleStep) {
            const uint8_t* s = n + at;
            if (std::all_of(s, s + kSample, [&](uint8_t b) { return b == s[0]; }))
                continue; // runs of one byte are everywhere
            const uint64_t h = SampleHash(s);
            samples.push_back({h, at});
            filter[h >> 54] |= uint64_t{1} << ((h >> 48) & 63);
        }
        if (samples.empty())
            return false;
        const uint64_t out = RollOut();
        const int64_t start = std::max(oldCursor_, oldCursor_ + window_ - kSample + 1);
        const int64_t stop = std::min(old_.Size(), oldCursor_ + window_ + span);
        std::vector<uint8_t> piece(static_cast<size_t>(1 << 20));
        for (int64_t at = start; at + kSample <= stop;) {
            const int64_t got = old_.ReadAt(at, piece.data(), std::min<int64_t>(1 << 20, stop - at));
            scanned_ += got;
            if (got < kSample)
                break;
            uint64_t h = SampleHash(piece.data());
            for (int64_t i = 0;; ++i) {
                if ((filter[h >> 54] >> ((h >> 48) & 63)) & 1) {
                    for (const TSample& s : samples) {
                        if (s.hash == h && std::memcmp(n + s.at, piece.data() + i, kSample) == 0) {
                            Skip(at + i - s.at);
                            return true;
                        }
                    }
                }
                if (i + kSample >= got)
                    break;
                h = h * kRollBase + piece[static_cast<size_t>(i + kSample)] - out * piece[static_cast<size_t>(i)];
            }
            at += got - kSample + 1;
        }
        return false;
    }

    // Reads the old file past up to target with blocks that rebuild nothing.
    void Skip(int64_t target)
    {
        while (oldCursor_ < target) {
            const int64_t m = std::min(kChunk, target - oldCursor_);
            old_.Fill(oldCursor_ + m);
            WriteLE<int32_t>(out_, static_cast<int32_t>(m));
            WriteLE<uint8_t>(out_, 1);
            WriteLE<uint32_t>(out_, 0);
            WriteLE<uint32_t>(out_, CRC32Of(old_.At(oldCursor_), static_cast<size_t>(m)));
            WriteLE<int32_t>(out_, 0);
            WriteLE<int32_t>(out_, 0);
            oldCursor_ += m;
            old_.Drop(oldCursor_);
        }
    }

    void WriteChunk()
    {
        const uint8_t* chunk = new_.At(newCursor_);
        const int64_t length = chunkLength_;
        const int64_t m = oldLength_;
        if (copies_.empty() && length > 0) {
            WriteLiteral(out_, chunk, static_cast<int32_t>(length), static_cast<int32_t>(m));
            stats_.Literal += length;
        } else {
            insert_.clear();
            table_.clear();
            const auto record = [&](int64_t count, int64_t source, int64_t target) {
                uint8_t r[10];
                StoreLE<uint16_t>(r, static_cast<uint16_t>(count));
                StoreLE<int32_t>(r + 2, static_cast<int32_t>(source + 1));
                StoreLE<int32_t>(r + 6, static_cast<int32_t>(target + 1));
                table_.insert(table_.end(), r, r + 10);
            };
            int64_t out = 0;
            for (const TCopy& c : copies_) {
                insert_.insert(insert_.end(), chunk + out, chunk + c.target);
                out = c.target;
                for (int64_t done = 0; done < c.length;) {
                    const int64_t piece = std::min<int64_t>(c.length - done, 0xFFFF);
                    record(piece, c.source + done, out);
                    out += piece;
                    done += piece;
                }
                stats_.Copied += c.length;
            }
            if (out < length) {
                // A final empty copy pulls in the insert bytes after the last one.
                insert_.insert(insert_.end(), chunk + out, chunk + length);
                record(0, 0, length);
            }
            records_ += static_cast<int64_t>(copies_.size());
            stats_.Literal += static_cast<int64_t>(insert_.size());
            WriteLE<int32_t>(out_, static_cast<int32_t>(m));
            WriteLE<uint8_t>(out_, 1);
            WriteLE<uint32_t>(out_, CRC32Of(chunk, static_cast<size_t>(length)));
            WriteLE<uint32_t>(out_, CRC32Of(old_.At(oldCursor_), static_cast<size_t>(m)));
            WriteLE<int32_t>(out_, static_cast<int32_t>(insert_.size()));
            WriteLE<int32_t>(out_, static_cast<int32_t>(table_.size()));
            out_.WriteBuffer(insert_.data(), static_cast<int64_t>(insert_.size()));
            if (table_.size() >= kSeamTable)
                stats_.Seams.push_back(out_.Position() - start_);
            out_.WriteBuffer(table_.data(), static_cast<int64_t>(table_.size()));
            if (table_.size() >= kSeamTable)
                stats_.Seams.push_back(out_.Position() - start_);
        }
        newCursor_ += length;
        oldCursor_ += m;
        new_.Drop(newCursor_);
        old_.Drop(oldCursor_);
    }

    TStreamWindow old_, new_;
    TStream& out_;
    int64_t start_; // where the difference begins in out_
    TWindowIndex index_;
    int64_t oldCursor_ = 0, newCursor_ = 0;
    int64_t window_ = 0;      // old bytes the chunk may copy from
    int64_t chunkLength_ = 0; // new bytes the chunk rebuilds
    int64_t oldLength_ = 0;   // old bytes it reads
    int64_t records_ = 0;     // copies in the chunks written
    std::vector<TCopy> copies_;
    std::vector<uint8_t> insert_, table_;
    // A probe that found nothing is not repeated until a copy was found or
    // the new cursor moved past what it scanned.
    bool probeArmed_ = true;
    int64_t rearmAt_ = 0;
    int64_t scanned_ = 0;
    TDifferenceStats stats_;
};

} // namespace

TDifferenceStats MakeDifference(TStream& oldFile, TStream& newFile, TStream& difference)
{
    return TDifferenceMaker(oldFile, newFile, difference).Run();
}

} // namespace revu
