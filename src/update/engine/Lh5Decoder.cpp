/*
 * Decodes LH5 data: a little-endian 32-bit unpacked size, then blocks that each hold a 16-bit
 * symbol count, three canonical Huffman tables and the symbols they code. DecodeLh5 sets the
 * compressed byte budget, reads the size, primes the bit buffer with Start, then asks DecodeChunk
 * for up to kWindow bytes at a time and writes them from the window. TLh5Decoder keeps no state of
 * its own: every method works on one heap-allocated TLh5State. Through pendingCopy and copyIndex
 * in that state, a match can run across chunk boundaries. Every check on malformed data ends in
 * Inconsistent, which throws.
 */
#include "update/engine/Lh5Unit.h"

#include "base/LittleEndian.h"
#include "update/engine/UpdateErrors.h"

#include <array>
#include <cstring>
#include <memory>

namespace revu {

namespace {

// Size of the input buffer, of the output window and of each output chunk; positions in both
// buffers wrap modulo this.
constexpr int kWindow = 8192;
constexpr int kNC = 510;  // literal bytes and match lengths 3..256
constexpr int kNP = 14;   // position alphabet
constexpr int kNT = 19;   // code-length alphabet
constexpr int kCBits = 9; // width of the character-length count
constexpr int kPBits = 4; // width of the position-length count
constexpr int kTBits = 5; // width of the code-length-length count
// The bit reader looks ahead by up to three bytes, so a whole stream may be
// followed by that many zero bytes; more means the data ran out long before
// the size it announced (a few bytes can announce gigabytes of zeros).
constexpr int kMaxZeroBytes = 16;

[[noreturn]] void Inconsistent()
{
    throw EUpdateFileError(SInvalidChanges);
}

// The decoder's whole state, fixed buffers only.
struct TLh5State {
    std::array<uint8_t, kWindow> input{};
    uint16_t inputIndex = 0;
    // Compressed bytes still to consume; once it is zero, FillBits supplies zero bytes instead of
    // reading.
    int32_t compressedCount = 0;
    // The next 16 bits, most significant first; subBitBuffer holds the current byte, whose low
    // bitCount bits are not yet in bitBuffer.
    uint16_t bitBuffer = 0;
    uint8_t subBitBuffer = 0;
    int bitCount = 0;
    uint16_t blockSize = 0;
    // Bytes of a match still to copy; it carries a match into the next chunk.
    int pendingCopy = 0;
    uint16_t copyIndex = 0;
    int zeroBytes = 0; // zero bytes supplied after the compressed data ran out
    std::array<uint8_t, kNC> charLen{};
    // Indexed by the top 12 bits (charTable) or top 8 bits (posTable). Values at or above the
    // symbol count are tree nodes in left and right.
    std::array<uint16_t, 4096> charTable{};
    std::array<uint8_t, kNT> posLen{};
    std::array<uint16_t, 256> posTable{};
    std::array<uint16_t, 2 * kNC - 1> left{};
    std::array<uint16_t, 2 * kNC - 1> right{};
    std::array<uint8_t, kWindow> window{};
};

class TLh5Decoder {
public:
    TLh5Decoder(TStream& source, TLh5State& s) : source_(source), s_(s) {}

    uint8_t ReadByte()
    {
        if (s_.inputIndex == 0)
            source_.Read(s_.input.data(), kWindow); // near the end fewer arrive: the count guards them
        const uint8_t b = s_.input[s_.inputIndex];
        s_.inputIndex = static_cast<uint16_t>((s_.inputIndex + 1) % kWindow);
        return b;
    }

    // Drops n bits (0..16) from the top and refills from the bottom. With bitCount 3 and n 5, the
    // three remaining bits land at positions 2..4. A new byte then gives its top two bits to
    // positions 0..1, leaving bitCount 6.
    void FillBits(int n)
    {
        s_.bitBuffer = static_cast<uint16_t>(s_.bitBuffer << n);
        while (n > s_.bitCount) {
            n -= s_.bitCount;
            s_.bitBuffer = static_cast<uint16_t>(s_.bitBuffer | (s_.subBitBuffer << n));
            if (s_.compressedCount != 0) {
                --s_.compressedCount;
                s_.subBitBuffer = ReadByte();
            } else {
                s_.subBitBuffer = 0;
                if (++s_.zeroBytes > kMaxZeroBytes)
                    Inconsistent();
            }
            s_.bitCount = 8;
        }
        s_.bitCount -= n;
        s_.bitBuffer = static_cast<uint16_t>(s_.bitBuffer | (s_.subBitBuffer >> s_.bitCount));
    }

    uint16_t GetBits(int n)
    {
        // n is 0 for position symbol 1, which has no extra bits.
        const uint16_t value = n == 0 ? 0 : static_cast<uint16_t>(s_.bitBuffer >> (16 - n));
        FillBits(n);
        return value;
    }

    void Start()
    {
        s_.bitBuffer = 0;
        s_.subBitBuffer = 0;
        s_.bitCount = 0;
        // Reads the first two compressed bytes.
        FillBits(16);
        s_.blockSize = 0;
        s_.pendingCopy = 0;
    }

    // The canonical Huffman construction; lengths that do not fill the code
    // space exactly are refused.
    void MakeTable(int symbols, const uint8_t* lengths, int tableBits, uint16_t* table)
    {
        // start[i] becomes the first 16-bit-scaled code of length i. For lengths {1,2,2}, start[2]
        // is 32768 and start[3] wraps to 0, so start[17] is 0 and the set passes.
        uint32_t count[17] = {};
        uint32_t start[18] = {};
        uint32_t weight[17] = {};
        for (int i = 0; i < symbols; ++i) {
            if (lengths[i] > 16)
                Inconsistent();
            ++count[lengths[i]];
        }
        for (int i = 1; i <= 16; ++i)
            start[i + 1] = (start[i] + (count[i] << (16 - i))) & 0xFFFF;
        if (start[17] != 0)
            Inconsistent();
        const int jutBits = 16 - tableBits;
        for (int i = 1; i <= tableBits; ++i) {
            // A code of length len <= tableBits fills weight[len] consecutive entries. With
            // tableBits 8, a length-2 code starting at 32768 fills entries 128..191.
            start[i] >>= jutBits;
            weight[i] = 1u << (tableBits - i);
        }
        for (int i = tableBits + 1; i <= 16; ++i)
            weight[i] = 1u << (16 - i);
        // Entries past the last short code are cleared, so long codes see *p == 0 and allocate
        // tree nodes there.
        uint32_t i = start[tableBits + 1] >> jutBits;
        for (; i < (1u << tableBits); ++i)
            table[i] = 0; // entries no code reaches
        // Node indices start at the symbol count, so any value below it is a leaf; WalkTree's
        // limit relies on this.
        uint32_t avail = static_cast<uint32_t>(symbols);
        const uint32_t mask = 1u << (15 - tableBits);
        for (int ch = 0; ch < symbols; ++ch) {
            const int len = lengths[ch];
            if (len == 0)
                continue;
            const uint32_t next = start[len] + weight[len];
            if (len <= tableBits) {
                if (next > (1u << tableBits))
                    Inconsistent();
                for (uint32_t k = start[len]; k < next; ++k)
                    table[k] = static_cast<uint16_t>(ch);
            } else {
                uint32_t k = start[len];
                uint16_t* p = &table[(k >> jutBits) & ((1u << tableBits) - 1)];
                for (int steps = len - tableBits; steps != 0; --steps) {
                    if (*p == 0) {
                        if (avail >= s_.left.size())
                            Inconsistent();
                        s_.left[avail] = s_.right[avail] = 0;
                        *p = static_cast<uint16_t>(avail++);
                    }
                    // mask selects the bit of k just below the table prefix; each step moves one
                    // bit deeper.
                    p = (k & mask) ? &s_.right[*p] : &s_.left[*p];
                    k <<= 1;
                }
                *p = static_cast<uint16_t>(ch);
            }
            start[len] = next;
        }
    }

    void ReadPtLen(int nn, int nbit, int special)
    {
        const int n = GetBits(nbit);
        // A count of zero means a single symbol: every table entry is c and all lengths are 0, so
        // decoding it consumes no bits.
        if (n == 0) {
            const int c = GetBits(nbit);
            if (c >= nn)
                Inconsistent();
            s_.posLen.fill(0);
            s_.posTable.fill(static_cast<uint16_t>(c));
            return;
        }
        if (n > nn)
            Inconsistent();
        int i = 0;
        while (i < n) {
            // A length is 3 bits; 7 continues in unary. For bits 111 1 0 the length is 8, and
            // FillBits(5) consumes all five bits.
            int c = s_.bitBuffer >> 13;
            if (c == 7) {
                uint16_t mask = 1u << 12;
                while (mask & s_.bitBuffer) {
                    mask >>= 1;
                    ++c;
                }
            }
            FillBits(c < 7 ? 3 : c - 3);
            s_.posLen[static_cast<size_t>(i++)] = static_cast<uint8_t>(c);
            // For the code-length table (special 3), a 2-bit count of zero lengths follows the
            // third length; -1 never matches.
            if (i == special) {
                int zeros = GetBits(2);
                if (i + zeros > nn)
                    Inconsistent();
                while (zeros-- > 0)
                    s_.posLen[static_cast<size_t>(i++)] = 0;
            }
        }
        while (i < nn)
            s_.posLen[static_cast<size_t>(i++)] = 0;
        MakeTable(nn, s_.posLen.data(), 8, s_.posTable.data());
    }

    // Codes longer than a look-up table continue as a tree; mask is the first
    // bit of the bit buffer below the table's bits.
    int WalkTree(int j, int limit, uint16_t mask)
    {
        for (int steps = 0; j >= limit; ++steps) {
            // These limits stop the walk on malformed tree data.
            if (steps >= 16 || static_cast<size_t>(j) >= s_.left.size())
                Inconsistent();
            j = (s_.bitBuffer & mask) ? s_.right[static_cast<size_t>(j)] : s_.left[static_cast<size_t>(j)];
            mask >>= 1;
        }
        return j;
    }

    void ReadCLen()
    {
        const int n = GetBits(kCBits);
        if (n == 0) {
            const int c = GetBits(kCBits);
            if (c >= kNC)
                Inconsistent();
            s_.charLen.fill(0);
            s_.charTable.fill(static_cast<uint16_t>(c));
            return;
        }
        if (n > kNC)
            Inconsistent();
        int i = 0;
        while (i < n) {
            // posTable and posLen still hold the code-length code here, so the position code must
            // be read after this.
            const int c = WalkTree(s_.posTable[s_.bitBuffer >> 8], kNT, 1u << 7);
            FillBits(s_.posLen[static_cast<size_t>(c)]);
            // Symbols 0..2 are zero runs. 0 gives one zero, 1 gives 3..18 zeros from 4 bits, and 2
            // gives 20..531 zeros from 9 bits. For example, symbol 1 with bits 0101 gives 8 zeros.
            // Larger symbols give length c-2.
            if (c <= 2) {
                int zeros = c == 0 ? 1 : (c == 1 ? GetBits(4) + 3 : GetBits(kCBits) + 20);
                if (i + zeros > kNC)
                    Inconsistent();
                while (zeros-- > 0)
                    s_.charLen[static_cast<size_t>(i++)] = 0;
            } else {
                s_.charLen[static_cast<size_t>(i++)] = static_cast<uint8_t>(c - 2);
            }
        }
        while (i < kNC)
            s_.charLen[static_cast<size_t>(i++)] = 0;
        MakeTable(kNC, s_.charLen.data(), 12, s_.charTable.data());
    }

    int DecodeChar()
    {
        if (s_.blockSize == 0) {
            // The block header order is count, code-length code, character lengths, then position
            // lengths.
            s_.blockSize = GetBits(16);
            ReadPtLen(kNT, kTBits, 3);
            ReadCLen();
            ReadPtLen(kNP, kPBits, -1);
        }
        --s_.blockSize;
        // The top 12 bits index charTable; bit 3 is the first bit below them.
        const int j = WalkTree(s_.charTable[s_.bitBuffer >> 4], kNC, 1u << 3);
        FillBits(s_.charLen[static_cast<size_t>(j)]);
        return j;
    }

    int DecodePosition()
    {
        const int j = WalkTree(s_.posTable[s_.bitBuffer >> 8], kNP, 1u << 7);
        FillBits(s_.posLen[static_cast<size_t>(j)]);
        // Symbol j > 0 stands for 2^(j-1) plus j-1 extra bits. For j 4 with extra bits 101, the
        // result is 8+5 = 13.
        if (j == 0)
            return 0;
        return (1 << (j - 1)) + GetBits(j - 1);
    }

    void DecodeChunk(int n)
    {
        int r = 0;
        // A match left from the previous chunk finishes first. The decrement leaves pendingCopy at
        // -1 once it is done.
        while (--s_.pendingCopy >= 0) {
            s_.window[static_cast<size_t>(r)] = s_.window[s_.copyIndex];
            s_.copyIndex = static_cast<uint16_t>((s_.copyIndex + 1) % kWindow);
            if (++r == n)
                return;
        }
        for (;;) {
            const int c = DecodeChar();
            if (c <= 255) {
                s_.window[static_cast<size_t>(r)] = static_cast<uint8_t>(c);
                if (++r == n)
                    return;
            } else {
                // Symbols 256..509 are match lengths 3..256.
                s_.pendingCopy = c - 253;
                // Each chunk overwrites the window from index 0. Full chunks are kWindow long, so
                // indexes past r still hold the previous chunk. At r 5 with distance 9, copyIndex
                // is 8187, ten bytes back.
                s_.copyIndex = static_cast<uint16_t>(((r - DecodePosition() - 1) % kWindow + kWindow) % kWindow);
                while (--s_.pendingCopy >= 0) {
                    s_.window[static_cast<size_t>(r)] = s_.window[s_.copyIndex];
                    s_.copyIndex = static_cast<uint16_t>((s_.copyIndex + 1) % kWindow);
                    if (++r == n)
                        return;
                }
            }
        }
    }

private:
    TStream& source_;
    TLh5State& s_;
};

} // namespace

void DecodeLh5(TStream& source, TStream& target)
{
    auto state = std::make_unique<TLh5State>();
    TLh5Decoder decoder(source, *state);
    const int64_t remaining = source.Size() - source.Position();
    // The budget is the rest of the source, capped so that it fits the 32-bit counter.
    state->compressedCount = static_cast<int32_t>(std::min<int64_t>(remaining, INT32_MAX));
    int32_t unpacked = ReadLE<int32_t>(source);
    decoder.Start();
    // The four size bytes are part of remaining; a source shorter than that leaves a budget of 0.
    state->compressedCount -= 4;
    if (state->compressedCount < 0)
        state->compressedCount = 0;
    // Output continues until the announced size is reached. Data that runs short is padded with
    // zero bytes until kMaxZeroBytes, then it throws.
    while (unpacked > 0) {
        const int n = unpacked <= kWindow ? unpacked : kWindow;
        decoder.DecodeChunk(n);
        target.WriteBuffer(state->window.data(), n);
        unpacked -= n;
    }
}

} // namespace revu
