#include "base/Errors.h"
#include "base/LittleEndian.h"
#include "support/TestSupport.h"
#include "update/engine/DiffUnit.h"
#include "update/engine/UpdateTreeSupport.h"
#include "update/engine/aCRC32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace revu;

namespace {

std::string Apply(const std::string& diff, const std::string& oldText, int64_t* progressed = nullptr)
{
    TMemoryStream d(std::vector<uint8_t>(diff.begin(), diff.end()));
    TMemoryStream o(std::vector<uint8_t>(oldText.begin(), oldText.end()));
    TMemoryStream n;
    ApplyDifference(d, o, n, [&](int64_t bytes) {
        if (progressed != nullptr)
            *progressed += bytes;
    });
    return {n.Bytes().begin(), n.Bytes().end()};
}

std::string Field32(int32_t v)
{
    uint8_t b[4];
    StoreLE<int32_t>(b, v);
    return std::string(reinterpret_cast<char*>(b), 4);
}

std::string Field16(uint16_t v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::string Crc(const std::string& s)
{
    return Field32(static_cast<int32_t>(CRC32Of(s.data(), s.size())));
}

const std::string kTerminator = Field32(0) + std::string(1, '\0') + Field32(0);

// A rebuild block by hand.
std::string Rebuild(const std::string& oldChunk, const std::string& newChunk, const std::string& insert,
                    const std::string& table)
{
    return Field32(static_cast<int32_t>(oldChunk.size())) + std::string(1, '\1') + Crc(newChunk) + Crc(oldChunk) +
           Field32(static_cast<int32_t>(insert.size())) + Field32(static_cast<int32_t>(table.size())) + insert + table;
}

std::string Copy(uint16_t length, int32_t source, int32_t target)
{
    return Field16(length) + Field32(source) + Field32(target);
}

std::string Error(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "no error";
}

std::string Inserted(std::string text, size_t at, const std::string& what)
{
    return text.insert(at, what);
}

std::string Erased(std::string text, size_t at, size_t count)
{
    return text.erase(at, count);
}

// The round trip through memory streams, with what the maker says it did.
std::string Made(const std::string& oldText, const std::string& newText, TDifferenceStats& stats)
{
    TMemoryStream o(std::vector<uint8_t>(oldText.begin(), oldText.end()));
    TMemoryStream n(std::vector<uint8_t>(newText.begin(), newText.end()));
    TMemoryStream d;
    stats = MakeDifference(o, n, d);
    return {d.Bytes().begin(), d.Bytes().end()};
}

} // namespace

TEST(Difference, RoundTripsOverTypicalChanges)
{
    const std::string base = test::Pattern(300000, 1);
    std::string moved = base.substr(150000) + base.substr(0, 150000);
    std::string scattered = base;
    for (size_t at = 1000; at < scattered.size(); at += 9973)
        scattered[at] = static_cast<char>(scattered[at] ^ 0x55);
    const std::string big = test::Pattern(5 << 20, 2); // more than two chunks
    // Text of a few words: every block of it occurs in many places, so the
    // matcher must keep to the place the old file continues at.
    std::string words;
    for (uint32_t x = 5; words.size() < (3u << 20);) {
        static const char* vocabulary[] = {"slide ", "show ", "update ", "the ", "of\n", "window "};
        x = x * 1103515245u + 12345u;
        words += vocabulary[(x >> 16) % 6];
    }
    std::string wordsChanged = words;
    for (size_t at = 5000; at + 200 < wordsChanged.size(); at += 100000) {
        for (size_t i = at; i < at + 200; ++i)
            wordsChanged[i] = static_cast<char>(wordsChanged[i] ^ 0x5A);
    }
    std::string bigChanged = big.substr(0, 3000000) + "an insertion in the middle" + big.substr(3000000);
    bigChanged.erase(100000, 5000);
    const struct {
        const char* what;
        std::string oldText, newText;
        size_t largestDiff;
    } cases[] = {
        {"insertion", base, base.substr(0, 100000) + test::Pattern(500, 3) + base.substr(100000), 3000},
        {"deletion", base, base.substr(0, 100000) + base.substr(120000), 2000},
        {"move", base, moved, 2000},
        {"append", base, base + "appended at the end", 2000},
        {"scattered bytes", base, scattered, 10000},
        {"empty old", "", base, base.size() + 100},
        {"empty new", base, "", 20},
        {"both empty", "", "", 20},
        {"unrelated", base, test::Pattern(1000, 9), 1100},
        {"over two megabytes with an insertion and a deletion", big, bigChanged, 6000},
        {"the old file's first 3 MB dropped", big, big.substr(3 << 20), 2000},
        {"repetitive text changed in place", words, wordsChanged, 32 * 200 + 4000},
    };
    for (const auto& c : cases) {
        const std::string diff = test::Difference(c.oldText, c.newText);
        EXPECT_LE(diff.size(), c.largestDiff) << c.what;
        int64_t progressed = 0;
        EXPECT_EQ(Apply(diff, c.oldText, &progressed), c.newText) << c.what;
        EXPECT_LE(progressed, static_cast<int64_t>(diff.size())) << c.what;
    }
}

TEST(Difference, HandMadeEdgeCases)
{
    EXPECT_EQ(Apply(kTerminator, "old"), "");
    // An empty copy table rebuilds an empty chunk: its CRC is that of no bytes.
    EXPECT_EQ(Apply(Rebuild("", "", "", "") + kTerminator, ""), "");
    // A copy whose target is the output position takes no insert bytes first;
    // a final empty copy pulls in the rest.
    const std::string oldChunk = "ABCDEFGH";
    const std::string table = Copy(3, 1, 1) + Copy(2, 6, 6) + Copy(0, 1, 10);
    EXPECT_EQ(Apply(Rebuild(oldChunk, "ABCxyFGzz", "xyzz", table) + kTerminator, oldChunk), "ABCxyFGzz");
    // A final copy of nothing copies nothing wherever its source is said to
    // be: other makers write 0 there, or anything at all.
    for (const int32_t source : {0, 1, 9, 0x7FFFFFFF, -7}) {
        const std::string pulls = Copy(3, 1, 1) + Copy(2, 6, 6) + Copy(0, source, 10);
        EXPECT_EQ(Apply(Rebuild(oldChunk, "ABCxyFGzz", "xyzz", pulls) + kTerminator, oldChunk), "ABCxyFGzz") << source;
    }
    // Bytes past the last whole record are ignored.
    EXPECT_EQ(Apply(Rebuild(oldChunk, "ABC", "", Copy(3, 1, 1) + "junk") + kTerminator, oldChunk), "ABC");
    // A literal block reads its old chunk and ignores it.
    const std::string literal = Field32(4) + std::string(1, '\0') + Field32(3) + Crc("new") + "new";
    EXPECT_EQ(Apply(literal + kTerminator, "oldtext"), "new");
}

TEST(Difference, BadDataIsACrcErrorAndStaysInsideTheBuffers)
{
    const std::string oldChunk = "ABCDEFGH";
    auto rebuild = [&](const std::string& table, const std::string& insert = "") {
        return Rebuild(oldChunk, "ABC", insert, table) + kTerminator;
    };
    const struct {
        const char* what;
        std::string diff;
    } cases[] = {
        {"unknown block kind", Field32(0) + std::string(1, '\2') + Field32(0)},
        {"negative old chunk", Field32(-1) + std::string(1, '\0') + Field32(0)},
        {"old chunk over 2 MB", Field32(kDiffChunk + 1) + std::string(1, '\0') + Field32(0)},
        {"literal over 2 MB", Field32(0) + std::string(1, '\0') + Field32(kDiffChunk + 1)},
        {"literal with a wrong CRC", Field32(0) + std::string(1, '\0') + Field32(3) + Crc("abc") + "abd"},
        {"copy past the old chunk", rebuild(Copy(9, 1, 1))},
        {"copy from position 0", rebuild(Copy(3, 0, 1))},
        {"copy far past the chunk", rebuild(Copy(3, 0x7FFFFFF0, 1))},
        {"target before the output", rebuild(Copy(3, 1, 1) + Copy(1, 1, 2))},
        {"gap longer than the insert data", rebuild(Copy(3, 1, 5), "x")},
        {"target past 2 MB", rebuild(Copy(1, 1, kDiffChunk + 1), "")},
        {"rebuilt chunk with a wrong CRC", rebuild(Copy(2, 1, 1))},
        {"old chunk with a wrong CRC",
         Field32(8) + std::string(1, '\1') + Crc("ABC") + Crc("ABCDEFGX") + Field32(0) + Field32(0)},
        {"negative insert length",
         Field32(8) + std::string(1, '\1') + Crc("") + Crc(oldChunk) + Field32(-5) + Field32(0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Error([&] { Apply(c.diff, oldChunk); }), "CRC Error") << c.what;
    // A difference cut short ends as the bytes run out: the CRCs or the
    // terminator decide, never a read past the data.
    const std::string diff = test::Difference(test::Pattern(50000, 4), test::Pattern(50000, 4) + "tail");
    for (size_t keep = 0; keep < diff.size(); keep += 97)
        Error([&] { Apply(diff.substr(0, keep), test::Pattern(50000, 4)); });
}

// Pairs of the kinds that cost a maker the alignment of its old window:
// content that repeats, insertions and deletions at chunk boundaries, files
// that grew or shrank by more than a chunk. The size bounds are what the
// changed bytes themselves take, plus block headers and copy records.
TEST(Difference, KeepsTheOldWindowAlignedThroughRepeatsAndShifts)
{
    constexpr size_t chunk = kDiffChunk;
    const std::string region = test::Pattern(100000, 21);
    std::string repeated;
    for (int i = 0; i < 40; ++i)
        repeated += region; // 4 MB: any block of it is in 40 places
    std::string oneCopyChanged = repeated;
    for (size_t i = 0; i < 1000; ++i)
        oneCopyChanged[17 * 100000 + 5000 + i] = static_cast<char>(oneCopyChanged[17 * 100000 + 5000 + i] ^ 0x5A);
    const std::string tenKB = test::Pattern(10240, 22);
    const std::string base = test::Pattern(6 << 20, 23);
    const std::string fresh = test::Pattern(3 << 20, 24);
    // From the last place to the first, so the places stay where they were.
    std::string aroundBoundaries = base;
    aroundBoundaries.insert(3 * chunk - 5, test::Pattern(40000, 25));
    aroundBoundaries.erase(2 * chunk + 10, 25000);
    aroundBoundaries.insert(2 * chunk - 30000, "x");
    aroundBoundaries.erase(chunk, 40000);
    aroundBoundaries.insert(chunk - 100, test::Pattern(5000, 26));
    const struct {
        const char* what;
        const std::string& oldText;
        std::string newText;
        size_t largest;
    } cases[] = {
        {"a region repeated 40 times, one copy changed", repeated, oneCopyChanged, 1000 + 1500},
        {"10 KB inserted into repeated data", repeated, Inserted(repeated, 1500000, tenKB), 10240 + 1500},
        {"10 KB of the region inserted into it again", repeated,
         Inserted(repeated, 1500000, region.substr(30000, 10240)), 1500},
        {"10 KB deleted from repeated data", repeated, Erased(repeated, 1500000, 10240), 1500},
        {"an insertion across a chunk boundary", base, Inserted(base, chunk - 100, tenKB.substr(0, 300)), 300 + 1500},
        {"an insertion at a chunk boundary", base, Inserted(base, chunk, tenKB), 10240 + 1500},
        {"a deletion across a chunk boundary", base, Erased(base, 2 * chunk - 20000, 40000), 1500},
        {"a deletion just after a chunk boundary", base, Erased(base, chunk + 10, 30000), 1500},
        {"insertions and deletions around every boundary", base, aroundBoundaries, 45001 + 2000},
        {"grew by more than a chunk", base, Inserted(base, 1 << 20, fresh), fresh.size() + 2000},
        {"shrank by more than a chunk", base, Erased(base, 1 << 20, 3 << 20), 1500},
    };
    for (const auto& c : cases) {
        TDifferenceStats stats;
        const std::string diff = Made(c.oldText, c.newText, stats);
        EXPECT_LE(diff.size(), c.largest) << c.what;
        EXPECT_EQ(stats.Copied + stats.Literal, static_cast<int64_t>(c.newText.size())) << c.what;
        EXPECT_TRUE(Apply(diff, c.oldText) == c.newText) << c.what;
    }
}

TEST(Difference, EmptyAndTinyFiles)
{
    const std::string sixteen = "0123456789abcdef";
    const struct {
        std::string oldText, newText;
    } cases[] = {
        {"", ""},
        {"", "a"},
        {"a", ""},
        {"a", "b"},
        {"a", "a"},
        {sixteen, sixteen},
        {sixteen, sixteen + "!"},
        {sixteen + "!", "!" + sixteen},
        {sixteen.substr(0, 15), sixteen.substr(0, 15)},
        {test::Pattern(100, 3), test::Pattern(3, 3)},
        {test::Pattern(3, 3), test::Pattern(100000, 3)},
    };
    for (const auto& c : cases) {
        TDifferenceStats stats;
        const std::string diff = Made(c.oldText, c.newText, stats);
        EXPECT_EQ(Apply(diff, c.oldText), c.newText) << c.oldText.size() << " -> " << c.newText.size();
        EXPECT_EQ(stats.Copied + stats.Literal, static_cast<int64_t>(c.newText.size()));
        // A literal block and the terminator at most, or one copy.
        EXPECT_LE(diff.size(), c.newText.size() + 60) << c.oldText.size() << " -> " << c.newText.size();
    }
}

namespace {

// A file of a gigabyte that is never in memory: pieces of a 24 MB period
// (so its content repeats, as libraries do in a product) or of junk, read on
// demand.
class TSplicedStream : public TStream {
public:
    struct TPiece {
        bool junk;
        int64_t from; // position in the period or the junk
        int64_t length;
    };
    TSplicedStream(const std::string& period, const std::string& junk, std::vector<TPiece> pieces)
        : period_(period), junk_(junk), pieces_(std::move(pieces))
    {
        for (const TPiece& p : pieces_)
            size_ += p.length;
    }
    int64_t Read(void* buffer, int64_t count) override
    {
        auto* out = static_cast<char*>(buffer);
        int64_t done = 0, start = 0;
        for (const TPiece& p : pieces_) {
            while (done < count && position_ >= start && position_ < start + p.length) {
                const std::string& from = p.junk ? junk_ : period_;
                const auto at = static_cast<size_t>((p.from + position_ - start) % static_cast<int64_t>(from.size()));
                const int64_t n = std::min<int64_t>(
                    {count - done, start + p.length - position_, static_cast<int64_t>(from.size() - at)});
                std::memcpy(out + done, from.data() + at, static_cast<size_t>(n));
                done += n;
                position_ += n;
            }
            start += p.length;
        }
        return done;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        position_ = (origin == TSeekOrigin::soBeginning ? 0
                     : origin == TSeekOrigin::soCurrent ? position_
                                                        : size_) +
                    offset;
        return position_;
    }

private:
    const std::string& period_;
    const std::string& junk_;
    std::vector<TPiece> pieces_;
    int64_t size_ = 0;
    int64_t position_ = 0;
};

// Compares what is written with another stream, read along.
class TComparingStream : public TStream {
public:
    explicit TComparingStream(TStream& expected) : expected_(expected) {}
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override
    {
        std::vector<char> want(static_cast<size_t>(count));
        if (expected_.ReadUpTo(want.data(), count) != count || std::memcmp(want.data(), buffer, want.size()) != 0)
            ++Mismatches;
        Written += count;
        return count;
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return Written; }
    int64_t Written = 0;
    int Mismatches = 0;

private:
    TStream& expected_;
};

long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    }
    return -1;
}

} // namespace

TEST(Difference, MemoryStaysBoundedForAGigabytePair)
{
    // The peak resident size starts again from here.
    if (!(std::ofstream("/proc/self/clear_refs") << "5"))
        GTEST_SKIP() << "this system cannot reset the peak resident size (/proc/self/clear_refs)";
    const long before = StatusKiB("VmRSS:");
    const std::string period = test::Pattern(24 << 20, 31), junk = test::Pattern(1 << 20, 32);
    constexpr int64_t GB = int64_t{1} << 30, MB = 1 << 20;
    TSplicedStream oldFile(period, junk, {{false, 0, GB}});
    // 40 KB gone at 300 MB, 300 KB of junk at 700 MB.
    TSplicedStream newFile(period, junk,
                           {{false, 0, 300 * MB},
                            {false, 300 * MB + 40960, 400 * MB - 40960},
                            {true, 0, 300 << 10},
                            {false, 700 * MB, GB - 700 * MB}});
    TMemoryStream difference;
    const TDifferenceStats stats = MakeDifference(oldFile, newFile, difference);
    oldFile.SetPosition(0);
    newFile.SetPosition(0);
    difference.SetPosition(0);
    TComparingStream rebuilt(newFile);
    ApplyDifference(difference, oldFile, rebuilt);
    const long grown = StatusKiB("VmHWM:") - before;

    EXPECT_EQ(rebuilt.Written, newFile.Size());
    EXPECT_EQ(rebuilt.Mismatches, 0);
    EXPECT_EQ(stats.Literal, 300 << 10);
    // The junk, a copy record per 64 KB copied and a block header per 2 MB.
    EXPECT_LT(difference.Size(), (300 << 10) + (GB >> 16) * 10 + (GB >> 21) * 25 + 10000);
    // The 24 MB period, the windows, the applier's buffers: not the gigabyte.
    EXPECT_LT(grown, 128 * 1024) << "KiB";
}
