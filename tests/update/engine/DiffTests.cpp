#include "base/Errors.h"
#include "base/LittleEndian.h"
#include "support/TestSupport.h"
#include "update/engine/DiffUnit.h"
#include "update/engine/UpdateTreeSupport.h"
#include "update/engine/aCRC32.h"

#include <gtest/gtest.h>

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
