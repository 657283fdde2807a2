/*
 * Tests a stream over a payload stored between an executable image and an 8-byte trailer at the
 * end of the file. The trailer is the payload length as a little-endian int32 followed by a 4-byte
 * magic. Each test writes a file into a temporary directory and opens it read-only or writable.
 * The tests check where the payload starts, how seeks and reads are bounded by it, the exceptions
 * raised for a bad trailer, and that writes keep the trailer last with an updated length.
 */
#include "base/Errors.h"
#include "base/LittleEndian.h"
#include "players/common/ExeStr.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace revu;
using revu::test::TTempDir;

namespace {

// Builds the trailer bytes, using only the first 4 chars of magic; passing a different magic
// yields a trailer the stream must reject.
std::string Trailer(int32_t length, const char* magic = "ZTeK")
{
    uint8_t bytes[4];
    StoreLE<int32_t>(bytes, length);
    return std::string(reinterpret_cast<char*>(bytes), 4) + std::string(magic, 4);
}

} // namespace

TEST(ExeStream, FindsThePayloadBetweenImageAndTrailer)
{
    TTempDir dir;
    const std::string path = dir / "show";
    // The file is 1015 bytes, so the payload starts at 1015 - 8 - 7 = 1000.
    test::WriteFile(path, std::string(1000, 'I') + "PAYLOAD" + Trailer(7));
    TExeStream s(path, true);
    EXPECT_EQ(s.DataOffset(), 1000);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.Size(), 7);
    // Zero-filled so STREQ finds a terminator right after the 7 payload bytes.
    char buffer[16] = {};
    EXPECT_EQ(s.Read(buffer, 16), 7); // never reads into the trailer
    EXPECT_STREQ(buffer, "PAYLOAD");
}

TEST(ExeStream, SeeksStayWithinThePayload)
{
    TTempDir dir;
    const std::string path = dir / "show";
    test::WriteFile(path, std::string(50, 'I') + std::string(20, 'P') + Trailer(20));
    TExeStream s(path, true);
    struct Case {
        int64_t offset;
        TSeekOrigin origin;
        int64_t expected;
    };
    // Cases run in order and each result is clamped to [0, 20]: -100 from 17 gives 0, INT64_MAX
    // from 0 gives 20, and INT64_MIN from the end gives 0, so extreme offsets must not overflow.
    const Case cases[] = {
        {0, TSeekOrigin::soEnd, 20},         {-5, TSeekOrigin::soBeginning, 0},
        {120, TSeekOrigin::soBeginning, 20}, {-3, TSeekOrigin::soEnd, 17},
        {-100, TSeekOrigin::soCurrent, 0},   {INT64_MAX, TSeekOrigin::soCurrent, 20},
        {INT64_MIN, TSeekOrigin::soEnd, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected) << c.offset;
    s.Seek(17, TSeekOrigin::soBeginning);
    char buffer[10];
    // From 17 only 3 of the 20 payload bytes remain.
    EXPECT_EQ(s.Read(buffer, 10), 3);
}

TEST(ExeStream, EmptyPayloads)
{
    TTempDir dir;
    // An image followed by an empty trailer, and a file that is only a trailer.
    const std::pair<std::string, int32_t> cases[] = {{std::string(300, 'I') + Trailer(0), 300}, {Trailer(0), 0}};
    // The second file is exactly one trailer, so its payload offset is 0.
    for (const auto& [bytes, start] : cases) {
        const std::string path = dir / "show";
        test::WriteFile(path, bytes);
        TExeStream s(path, true);
        EXPECT_EQ(s.DataOffset(), start);
        EXPECT_EQ(s.Size(), 0);
        char c;
        EXPECT_EQ(s.Read(&c, 1), 0);
    }
}

TEST(ExeStream, ReadOnlyWithoutUsableTrailerRaises)
{
    TTempDir dir;
    const std::string path = dir / "plain";
    struct Case {
        std::string bytes;
        std::string message;
    };
    // A missing, lowercase or truncated magic gives the no-data message; a negative length, or 11
    // with only 10 bytes before the trailer, gives the damaged message.
    const Case cases[] = {
        {std::string(100, 'I'), path + " does not contains any data written by ZTeK ExeStream."},
        {std::string(100, 'I') + Trailer(4, "ztek"), path + " does not contains any data written by ZTeK ExeStream."},
        {"ZTeK", path + " does not contains any data written by ZTeK ExeStream."},
        {std::string(10, 'I') + Trailer(-1), path + " has a damaged ZTeK ExeStream trailer."},
        {std::string(10, 'I') + Trailer(11), path + " has a damaged ZTeK ExeStream trailer."},
    };
    for (const auto& c : cases) {
        test::WriteFile(path, c.bytes);
        try {
            TExeStream s(path, true);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // A missing file fails on open with EFOpenError instead of a trailer message.
    EXPECT_THROW(TExeStream(dir / "missing", true), EFOpenError);
}

TEST(ExeStream, WritingAppendsPayloadAndKeepsTheTrailerLast)
{
    TTempDir dir;
    const std::string path = dir / "player";
    test::WriteFile(path, std::string(500, 'I'));
    {
        // A writable open of a file with no trailer treats all 500 bytes as image, so the payload
        // starts at the end.
        TExeStream s(path, false);
        EXPECT_EQ(s.DataOffset(), 500);
        const std::string data(100, 'D');
        EXPECT_EQ(s.Write(data.data(), 100), 100);
    }
    const std::string bytes = test::ReadFile(path);
    // 500 image + 100 payload + 8 trailer; the trailer is present once the stream has gone out of
    // scope.
    ASSERT_EQ(bytes.size(), 608u);
    EXPECT_EQ(bytes.substr(600), Trailer(100));
    TExeStream reread(path, true);
    EXPECT_EQ(reread.DataOffset(), 500);
    EXPECT_EQ(reread.Size(), 100);
}

TEST(ExeStream, OverwritingInsideThePayloadLeavesItsLength)
{
    TTempDir dir;
    const std::string path = dir / "show";
    test::WriteFile(path, std::string(10, 'I') + "abcdef" + Trailer(6));
    {
        TExeStream s(path, false);
        s.Seek(2, TSeekOrigin::soBeginning);
        s.WriteBuffer("XY", 2);
        s.Seek(5, TSeekOrigin::soBeginning);
        s.WriteBuffer("123", 3); // runs past the old end: the trailer moves
    }
    // "abcdef" becomes "abXYef", then "123" at 5 gives "abXYe123", so the length grows to 8.
    EXPECT_EQ(test::ReadFile(path), std::string(10, 'I') + "abXYe123" + Trailer(8));
}

TEST(ExeStream, ReadOnlyStreamRefusesWrites)
{
    TTempDir dir;
    const std::string path = dir / "show";
    test::WriteFile(path, "abc" + Trailer(3));
    TExeStream s(path, true);
    try {
        s.Write("x", 1);
        FAIL() << "no exception";
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Can not write data to readonly stream.");
    }
    // The refused write leaves the file unchanged.
    EXPECT_EQ(test::ReadFile(path), "abc" + Trailer(3));
}
