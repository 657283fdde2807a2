#include "update/engine/Lh5Unit.h"

#include "base/Errors.h"
#include "base/LittleEndian.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <queue>
#include <vector>

namespace revu {

namespace {

constexpr int kWindow = 8192;
constexpr int kMaxMatch = 256;
constexpr int kMinMatch = 3;
constexpr int kNC = 510;
constexpr int kNP = 14;
constexpr int kNT = 19;
constexpr int kBlockSymbols = 65535; // the most a block's 16-bit count holds
constexpr size_t kMinSeamBlock = 32;
constexpr int kMaxCodeLength = 16;

class TBitWriter {
public:
    explicit TBitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // The low n bits of value, most significant first.
    void Put(int n, uint32_t value)
    {
        for (int i = n - 1; i >= 0; --i) {
            current_ = static_cast<uint8_t>((current_ << 1) | ((value >> i) & 1));
            if (++used_ == 8) {
                out_.push_back(current_);
                current_ = 0;
                used_ = 0;
            }
        }
    }
    int64_t Bits() const { return static_cast<int64_t>(out_.size()) * 8 + used_; }
    // The stream ends on zero bits.
    void Flush()
    {
        if (used_ > 0)
            out_.push_back(static_cast<uint8_t>(current_ << (8 - used_)));
        current_ = 0;
        used_ = 0;
    }

private:
    std::vector<uint8_t>& out_;
    uint8_t current_ = 0;
    int used_ = 0;
};

// Huffman code lengths of at most 16 bits; unused symbols get 0. Frequencies
// are halved until the deepest code fits.
std::vector<uint8_t> CodeLengths(std::vector<uint32_t> freq)
{
    const int n = static_cast<int>(freq.size());
    std::vector<uint8_t> lengths(static_cast<size_t>(n), 0);
    for (;;) {
        struct TNode {
            uint64_t weight;
            int index;
        };
        auto heavier = [](const TNode& a, const TNode& b) {
            return a.weight > b.weight || (a.weight == b.weight && a.index > b.index);
        };
        std::priority_queue<TNode, std::vector<TNode>, decltype(heavier)> heap(heavier);
        std::vector<int> parent(static_cast<size_t>(2 * n), -1);
        for (int i = 0; i < n; ++i)
            if (freq[static_cast<size_t>(i)] > 0)
                heap.push({freq[static_cast<size_t>(i)], i});
        int next = n;
        while (heap.size() > 1) {
            const TNode a = heap.top();
            heap.pop();
            const TNode b = heap.top();
            heap.pop();
            parent[static_cast<size_t>(a.index)] = next;
            parent[static_cast<size_t>(b.index)] = next;
            heap.push({a.weight + b.weight, next++});
        }
        int deepest = 0;
        for (int i = 0; i < n; ++i) {
            if (freq[static_cast<size_t>(i)] == 0) {
                lengths[static_cast<size_t>(i)] = 0;
                continue;
            }
            int depth = 0;
            for (int p = parent[static_cast<size_t>(i)]; p != -1; p = parent[static_cast<size_t>(p)])
                ++depth;
            lengths[static_cast<size_t>(i)] = static_cast<uint8_t>(std::min(depth, 255));
            deepest = std::max(deepest, depth);
        }
        if (deepest <= kMaxCodeLength)
            return lengths;
        for (auto& f : freq)
            if (f > 0)
                f = (f + 1) / 2;
    }
}

// Canonical codes in the order the decoder builds its tables: by length,
// then by symbol.
std::vector<uint16_t> CanonicalCodes(const std::vector<uint8_t>& lengths)
{
    uint32_t count[kMaxCodeLength + 1] = {};
    for (const uint8_t l : lengths)
        ++count[l];
    count[0] = 0;
    uint32_t next[kMaxCodeLength + 2] = {};
    for (int i = 1; i <= kMaxCodeLength; ++i)
        next[i + 1] = (next[i] + count[i]) << 1;
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] > 0)
            codes[s] = static_cast<uint16_t>(next[lengths[s]]++);
    return codes;
}

int UsedSymbols(const std::vector<uint32_t>& freq, int& only)
{
    int used = 0;
    for (size_t i = 0; i < freq.size(); ++i)
        if (freq[i] > 0) {
            ++used;
            only = static_cast<int>(i);
        }
    return used;
}

constexpr int kShortMatch = 8; // matches up to this long may go out as literals after all

struct TSymbol {
    uint16_t code;                            // 0..255 literal, 256.. match length + 253
    uint16_t distance;                        // for matches: bytes back minus one
    std::array<uint8_t, kShortMatch> bytes{}; // a short match's bytes
};

int MatchLength(const TSymbol& s)
{
    return s.code - 253;
}

int PositionSymbol(int distance)
{
    int bits = 0;
    while (distance > 0) {
        ++bits;
        distance >>= 1;
    }
    return bits;
}

void WritePtLen(TBitWriter& w, const std::vector<uint8_t>& lengths, int nbit, int special)
{
    int n = static_cast<int>(lengths.size());
    while (n > 0 && lengths[static_cast<size_t>(n - 1)] == 0)
        --n;
    w.Put(nbit, static_cast<uint32_t>(n));
    int i = 0;
    while (i < n) {
        const int k = lengths[static_cast<size_t>(i++)];
        if (k <= 6)
            w.Put(3, static_cast<uint32_t>(k));
        else
            w.Put(k - 3, (1u << (k - 3)) - 2);
        if (i == special) {
            while (i < 6 && lengths[static_cast<size_t>(i)] == 0)
                ++i;
            w.Put(2, static_cast<uint32_t>((i - 3) & 3));
        }
    }
}

// The run-length form of the character code lengths, as code-length symbols
// with their extra bits.
struct TLengthSymbol {
    int symbol;
    int extraBits;
    uint32_t extra;
};

std::vector<TLengthSymbol> CharLengthSymbols(const std::vector<uint8_t>& charLen)
{
    std::vector<TLengthSymbol> out;
    int n = kNC;
    while (n > 0 && charLen[static_cast<size_t>(n - 1)] == 0)
        --n;
    int i = 0;
    while (i < n) {
        const int k = charLen[static_cast<size_t>(i++)];
        if (k != 0) {
            out.push_back({k + 2, 0, 0});
            continue;
        }
        int count = 1;
        while (i < n && charLen[static_cast<size_t>(i)] == 0) {
            ++i;
            ++count;
        }
        if (count <= 2) {
            for (int z = 0; z < count; ++z)
                out.push_back({0, 0, 0});
        } else if (count <= 18) {
            out.push_back({1, 4, static_cast<uint32_t>(count - 3)});
        } else if (count == 19) {
            out.push_back({0, 0, 0});
            out.push_back({1, 4, 15});
        } else {
            out.push_back({2, 9, static_cast<uint32_t>(count - 20)});
        }
    }
    return out;
}

// The character code lengths as a block header carries them: run-length
// symbols, coded by a code of their own.
void WriteCharLengths(TBitWriter& w, const std::vector<uint8_t>& charLen)
{
    const std::vector<TLengthSymbol> runs = CharLengthSymbols(charLen);
    std::vector<uint32_t> tFreq(kNT, 0);
    for (const auto& r : runs)
        ++tFreq[static_cast<size_t>(r.symbol)];
    int onlyT = 0;
    std::vector<uint8_t> tLen(kNT, 0);
    std::vector<uint16_t> tCode(kNT, 0);
    if (UsedSymbols(tFreq, onlyT) == 1) {
        w.Put(5, 0);
        w.Put(5, static_cast<uint32_t>(onlyT));
    } else {
        tLen = CodeLengths(tFreq);
        tCode = CanonicalCodes(tLen);
        WritePtLen(w, tLen, 5, 3);
    }
    int n = kNC;
    while (n > 0 && charLen[static_cast<size_t>(n - 1)] == 0)
        --n;
    w.Put(9, static_cast<uint32_t>(n));
    for (const auto& r : runs) {
        w.Put(tLen[static_cast<size_t>(r.symbol)], tCode[static_cast<size_t>(r.symbol)]);
        if (r.extraBits > 0)
            w.Put(r.extraBits, r.extra);
    }
}

// Code lengths for the frequencies, or flatter ones where they cost less all
// told. Where symbols are about equally likely (random bytes, the fields of
// copy tables) a code of fewer distinct lengths takes a few more bits for the
// symbols and far fewer for the header that describes it.
template <typename THeaderBits>
std::vector<uint8_t> CheapestLengths(const std::vector<uint32_t>& freq, THeaderBits headerBits)
{
    uint64_t total = 0, used = 0;
    for (const uint32_t f : freq) {
        total += f;
        used += f > 0 ? 1 : 0;
    }
    const auto bits = [&](const std::vector<uint8_t>& lengths) {
        int64_t sum = headerBits(lengths);
        for (size_t i = 0; i < freq.size(); ++i)
            sum += static_cast<int64_t>(freq[i]) * lengths[i];
        return sum;
    };
    std::vector<uint8_t> best = CodeLengths(freq);
    int64_t bestBits = bits(best);
    const uint64_t mean = total / std::max<uint64_t>(used, 1);
    for (const uint64_t add : {mean / 2 + 1, mean + 1, 4 * mean + 1}) {
        std::vector<uint32_t> flatter = freq;
        for (uint32_t& f : flatter) {
            if (f > 0)
                f += static_cast<uint32_t>(add);
        }
        std::vector<uint8_t> lengths = CodeLengths(flatter);
        if (const int64_t b = bits(lengths); b < bestBits) {
            best = std::move(lengths);
            bestBits = b;
        }
    }
    return best;
}

void Count(const std::vector<TSymbol>& symbols, std::vector<uint32_t>& charFreq, std::vector<uint32_t>& posFreq)
{
    charFreq.assign(kNC, 0);
    posFreq.assign(kNP, 0);
    for (const TSymbol& s : symbols) {
        ++charFreq[s.code];
        if (s.code > 255)
            ++posFreq[static_cast<size_t>(PositionSymbol(s.distance))];
    }
}

// The block with its short matches as literals: all of them, or those that
// cost more than their bytes by the codes the block as found would get.
std::vector<TSymbol> WithoutShortMatches(const std::vector<TSymbol>& symbols, bool all)
{
    std::vector<uint32_t> charFreq, posFreq;
    Count(symbols, charFreq, posFreq);
    const std::vector<uint8_t> charLen = CodeLengths(charFreq), posLen = CodeLengths(posFreq);
    // A literal the block does not use yet would need a code longer than any.
    const int unused = *std::max_element(charLen.begin(), charLen.end()) + 1;
    std::vector<TSymbol> out;
    out.reserve(symbols.size());
    for (const TSymbol& s : symbols) {
        const int length = MatchLength(s);
        if (s.code <= 255 || length > kShortMatch) {
            out.push_back(s);
            continue;
        }
        if (!all) {
            const int p = PositionSymbol(s.distance);
            int literals = 0;
            for (int i = 0; i < length; ++i) {
                const uint8_t bits = charLen[s.bytes[static_cast<size_t>(i)]];
                literals += bits > 0 ? bits : unused;
            }
            if (charLen[s.code] + posLen[static_cast<size_t>(p)] + std::max(p - 1, 0) < literals) {
                out.push_back(s);
                continue;
            }
        }
        for (int i = 0; i < length; ++i)
            out.push_back({s.bytes[static_cast<size_t>(i)], 0, {}});
    }
    return out;
}

// A block's codes, and the bits the whole block takes with them.
struct TBlockPlan {
    std::vector<uint32_t> charFreq, posFreq;
    std::vector<uint8_t> charLen = std::vector<uint8_t>(kNC, 0);
    std::vector<uint8_t> posLen = std::vector<uint8_t>(kNP, 0);
    int onlyChar = -1; // the one character symbol, when there is only one
    int onlyPos = 0;
    int64_t bits = 0;
};

// The symbol count and the code tables, as the block begins.
void WriteHeader(TBitWriter& w, size_t count, const TBlockPlan& plan)
{
    w.Put(16, static_cast<uint32_t>(count));
    if (plan.onlyChar >= 0) {
        // One symbol needs no bits: an empty code-length code, then the symbol.
        w.Put(5, 0);
        w.Put(5, 0);
        w.Put(9, 0);
        w.Put(9, static_cast<uint32_t>(plan.onlyChar));
    } else {
        WriteCharLengths(w, plan.charLen);
    }
    if (*std::max_element(plan.posLen.begin(), plan.posLen.end()) == 0) {
        w.Put(4, 0);
        w.Put(4, static_cast<uint32_t>(plan.onlyPos));
    } else {
        WritePtLen(w, plan.posLen, 4, -1);
    }
}

TBlockPlan PlanBlock(const std::vector<TSymbol>& symbols)
{
    if (symbols.size() >= static_cast<size_t>(kBlockSymbols))
        throw EWriteError("An LH5 block holds at most 65534 symbols.");
    TBlockPlan plan;
    Count(symbols, plan.charFreq, plan.posFreq);
    const auto headerBits = [](auto write) {
        std::vector<uint8_t> scratch;
        TBitWriter counter(scratch);
        write(counter);
        return counter.Bits();
    };
    int onlyChar = 0;
    if (UsedSymbols(plan.charFreq, onlyChar) == 1)
        plan.onlyChar = onlyChar;
    else
        plan.charLen = CheapestLengths(plan.charFreq, [&](const std::vector<uint8_t>& lengths) {
            return headerBits([&](TBitWriter& w) { WriteCharLengths(w, lengths); });
        });
    if (UsedSymbols(plan.posFreq, plan.onlyPos) > 1)
        plan.posLen = CheapestLengths(plan.posFreq, [&](const std::vector<uint8_t>& lengths) {
            return headerBits([&](TBitWriter& w) { WritePtLen(w, lengths, 4, -1); });
        });
    plan.bits = headerBits([&](TBitWriter& w) { WriteHeader(w, symbols.size(), plan); });
    for (size_t c = 0; c < plan.charFreq.size(); ++c)
        plan.bits += static_cast<int64_t>(plan.charFreq[c]) * plan.charLen[c];
    for (size_t p = 0; p < plan.posFreq.size(); ++p)
        plan.bits +=
            static_cast<int64_t>(plan.posFreq[p]) * (plan.posLen[p] + std::max<int>(static_cast<int>(p) - 1, 0));
    return plan;
}

void WriteSymbols(TBitWriter& w, const std::vector<TSymbol>& symbols, const TBlockPlan& plan)
{
    WriteHeader(w, symbols.size(), plan);
    const std::vector<uint16_t> charCode = CanonicalCodes(plan.charLen), posCode = CanonicalCodes(plan.posLen);
    for (const TSymbol& s : symbols) {
        w.Put(plan.charLen[s.code], charCode[s.code]);
        if (s.code > 255) {
            const int p = PositionSymbol(s.distance);
            w.Put(plan.posLen[static_cast<size_t>(p)], posCode[static_cast<size_t>(p)]);
            if (p > 1)
                w.Put(p - 1, static_cast<uint32_t>(s.distance - (1 << (p - 1))));
        }
    }
}

// Writes the block as found, or with its short matches as literals, whichever
// is smallest. A few far 3-byte matches in random data look cheap one by one,
// but their symbols crowd the code and make every literal dearer.
void WriteBlock(TBitWriter& w, const std::vector<TSymbol>& found)
{
    const std::vector<TSymbol> candidates[] = {found, WithoutShortMatches(found, false),
                                               WithoutShortMatches(found, true)};
    size_t best = 0;
    TBlockPlan bestPlan = PlanBlock(candidates[0]);
    for (size_t i = 1; i < std::size(candidates); ++i) {
        TBlockPlan plan = PlanBlock(candidates[i]);
        if (plan.bits < bestPlan.bits) {
            best = i;
            bestPlan = std::move(plan);
        }
    }
    WriteSymbols(w, candidates[best], bestPlan);
}

// Longest match within the window, found through hash chains of three
// bytes, over a buffer that slides along the source: memory stays the same
// whatever the source's size.
class TMatcher {
public:
    TMatcher(TStream& source, int64_t size)
        : source_(source), size_(size), data_(kBuffer), head_(1 << 15, -1), prev_(kRing, -1)
    {
    }

    // Holds the bytes from the window before pos to the longest match after it.
    void Reach(int64_t pos)
    {
        const int64_t need = std::min(size_, pos + kMaxMatch + 1);
        if (need <= base_ + filled_)
            return;
        const int64_t keep = std::max(base_, pos - kWindow - 1);
        if (keep > base_) {
            std::memmove(data_.data(), data_.data() + (keep - base_), static_cast<size_t>(base_ + filled_ - keep));
            filled_ -= keep - base_;
            base_ = keep;
        }
        const int64_t want = std::min<int64_t>(kBuffer - filled_, size_ - base_ - filled_);
        source_.ReadBuffer(data_.data() + filled_, want);
        filled_ += want;
    }

    uint8_t At(int64_t pos) const { return data_[static_cast<size_t>(pos - base_)]; }

    void Insert(int64_t pos)
    {
        if (pos + kMinMatch > size_)
            return;
        const uint32_t h = Hash(pos);
        prev_[static_cast<size_t>(pos & (kRing - 1))] = head_[h];
        head_[h] = pos;
    }

    int Find(int64_t pos, int64_t& matchPos) const
    {
        const int64_t limit = std::min<int64_t>(kMaxMatch, size_ - pos);
        if (limit < kMinMatch)
            return 0;
        const uint8_t* here = &data_[static_cast<size_t>(pos - base_)];
        int best = 0;
        int chain = 256;
        for (int64_t cand = head_[Hash(pos)]; cand >= 0 && cand < pos && pos - cand <= kWindow && chain-- > 0;
             cand = prev_[static_cast<size_t>(cand & (kRing - 1))]) {
            const uint8_t* there = &data_[static_cast<size_t>(cand - base_)];
            int len = 0;
            while (len < limit && there[len] == here[len])
                ++len;
            if (len > best) {
                best = len;
                matchPos = cand;
                if (len == limit)
                    break;
            }
        }
        return best >= kMinMatch ? best : 0;
    }

private:
    // More than the window, so a chain link read for a place inside the
    // window is never one a later place has overwritten.
    static constexpr int64_t kRing = 16384;
    static constexpr int64_t kBuffer = 1 << 20;

    uint32_t Hash(int64_t pos) const
    {
        const auto* p = &data_[static_cast<size_t>(pos - base_)];
        return ((static_cast<uint32_t>(p[0]) << 10) ^ (static_cast<uint32_t>(p[1]) << 5) ^ p[2]) & 0x7FFF;
    }

    TStream& source_;
    int64_t size_;
    std::vector<uint8_t> data_;
    int64_t base_ = 0;   // source position of data_[0]
    int64_t filled_ = 0; // bytes held
    std::vector<int64_t> head_;
    std::vector<int64_t> prev_;
};

} // namespace

void EncodeLh5(TStream& source, TStream& target, const std::vector<int64_t>& seams)
{
    const int64_t size = source.Size() - source.Position();
    if (size > INT32_MAX)
        throw EWriteError("LH5 can hold at most 2 GiB.");
    WriteLE<int32_t>(target, static_cast<int32_t>(size));

    std::vector<uint8_t> out;
    TBitWriter w(out);
    TMatcher matcher(source, size);
    std::vector<TSymbol> block;
    int64_t expandable = 0; // symbols the block's short matches would add as literals
    int64_t inserted = 0;   // every position before this one is in the chains
    auto insertUpTo = [&](int64_t end) {
        while (inserted < end)
            matcher.Insert(inserted++);
    };
    const auto flush = [&] {
        WriteBlock(w, block);
        block.clear();
        expandable = 0;
        target.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
        out.clear();
    };
    auto seam = seams.begin();
    int64_t pos = 0;
    while (pos < size) {
        if (seam != seams.end() && pos >= *seam) {
            // Not for a few symbols: a block's code tables cost some 50 bytes.
            if (block.size() >= kMinSeamBlock)
                flush();
            while (seam != seams.end() && *seam <= pos)
                ++seam;
        }
        matcher.Reach(pos + 1);
        insertUpTo(pos);
        int64_t matchPos = 0;
        int len = matcher.Find(pos, matchPos);
        // One step of lazy matching: a clearly longer match one byte on wins.
        if (len >= kMinMatch && len < kMaxMatch && pos + 1 < size) {
            insertUpTo(pos + 1);
            int64_t nextPos = 0;
            const int nextLen = matcher.Find(pos + 1, nextPos);
            if (nextLen > len + 1) {
                block.push_back({matcher.At(pos), 0, {}});
                ++pos;
                len = nextLen;
                matchPos = nextPos;
            }
        }
        if (len >= kMinMatch) {
            TSymbol match{static_cast<uint16_t>(len + 253), static_cast<uint16_t>(pos - matchPos - 1), {}};
            if (len <= kShortMatch) {
                for (int i = 0; i < len; ++i)
                    match.bytes[static_cast<size_t>(i)] = matcher.At(pos + i);
                expandable += len - 1;
            }
            block.push_back(match);
            pos += len;
        } else {
            block.push_back({matcher.At(pos), 0, {}});
            ++pos;
        }
        // Short matches turned back into literals must still fit the block's count.
        if (static_cast<int64_t>(block.size()) + expandable > kBlockSymbols - 1 - kShortMatch)
            flush();
    }
    if (!block.empty())
        WriteBlock(w, block);
    w.Flush();
    target.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

} // namespace revu
