/*
 * Tests the typed-value readers and writers from doze_streamingutils. Each value begins with one
 * code byte that sets the layout of the bytes after it. Hand-built byte sequences go through a
 * memory stream to check decoded integers, texts, dates and byte blocks. Other cases check the
 * EReadError message for a wrong code or a stream that ends early. Writers are checked for the
 * code they choose, their output size, and a round trip back to the same value.
 */
#include "base/Errors.h"
#include "players/common/doze_streamingutils.h"

#include <gtest/gtest.h>

using namespace revu;
using namespace revu::doze;

namespace {

// Each int keeps only its low eight bits, so literals from 0 to 0xFF pass through unchanged.
TMemoryStream Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> bytes;
    for (int v : values)
        bytes.push_back(static_cast<uint8_t>(v));
    return TMemoryStream(bytes);
}

// Returns the EReadError message, or "no error" if the read succeeds; exceptions of other types
// propagate to the test.
template <typename F>
std::string ErrorOf(F&& read)
{
    try {
        read();
    } catch (const EReadError& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

// Narrow forms are widened without sign: FF FF gives 65535, not -1. Four FF bytes give -1 as int32
// but 4294967295 as int64. Code 19 carries eight little-endian bytes, so 01 to 07 followed by 80
// give 0x8007060504030201.
TEST(TypedValues, IntegersAreZeroExtended)
{
    struct Case {
        std::initializer_list<int> bytes;
        int64_t asInt32;
        int64_t asInt64;
    };
    const Case cases[] = {
        {{2, 0xFF}, 255, 255},
        {{3, 0x34, 0x12}, 0x1234, 0x1234},
        {{3, 0xFF, 0xFF}, 65535, 65535},
        {{4, 0xFF, 0xFF, 0xFF, 0xFF}, -1, 4294967295LL},
        {{4, 0x03, 0x09, 0xB1, 0x06}, 0x06B10903, 0x06B10903},
    };
    for (const auto& c : cases) {
        auto a = Bytes(c.bytes);
        EXPECT_EQ(ReadTypedInt32(a), c.asInt32);
        auto b = Bytes(c.bytes);
        EXPECT_EQ(ReadTypedInt64(b), c.asInt64);
    }
    auto wide = Bytes({19, 1, 2, 3, 4, 5, 6, 7, 0x80});
    EXPECT_EQ(ReadTypedInt64(wide), static_cast<int64_t>(0x8007060504030201ULL));
}

TEST(TypedValues, TextsOfEveryCode)
{
    struct Case {
        std::initializer_list<int> bytes;
        std::string text;
    };
    // Code 6 carries a one-byte length, codes 12 and 20 a four-byte length, and code 18 a
    // four-byte count of two-byte units. Those units are converted to UTF-8, so E9 00 becomes C3
    // A9.
    const Case cases[] = {
        {{6, 3, 'a', 'b', 'c'}, "abc"},
        {{6, 0}, ""},
        {{12, 2, 0, 0, 0, 'h', 'i'}, "hi"},
        {{12, 0xFF, 0xFF, 0xFF, 0xFF}, ""}, // a negative length is the empty text
        {{20, 3, 0, 0, 0, 'a', 'b', 'c'}, "abc"},
        {{20, 2, 0, 0, 0, 0xC3, 0xA9}, "\xC3\xA9"},
        {{18, 2, 0, 0, 0, 'o', 0, 'k', 0}, "ok"},
        {{18, 1, 0, 0, 0, 0xE9, 0}, "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        auto s = Bytes(c.bytes);
        EXPECT_EQ(ReadTypedText(s), c.text);
    }
}

TEST(TypedValues, DatesAndByteBlocks)
{
    TMemoryStream s;
    WriteTypedDate(s, 45000.25);
    WriteTypedBytes(s, std::string("\0\1\2", 3));
    s.SetPosition(0);
    // Dates and byte blocks, zero bytes included, read back exactly as written.
    EXPECT_EQ(ReadTypedDate(s), 45000.25);
    EXPECT_EQ(ReadTypedBytes(s), std::string("\0\1\2", 3));
}

TEST(TypedValues, WrongCodesAndShortValues)
{
    struct Case {
        const char* what;
        std::function<void()> read;
        std::string message;
    };
    // A code the reader does not accept raises "Invalid property value", including an eight-byte
    // length inside a byte block. Running out of bytes raises "Stream read error", even when the
    // promised length is near 2^31.
    const Case cases[] = {
        {"int32 from code 19", [] { auto s = Bytes({19, 0, 0, 0, 0, 0, 0, 0, 0}); ReadTypedInt32(s); }, "Invalid property value"},
        {"int64 from text", [] { auto s = Bytes({6, 0}); ReadTypedInt64(s); }, "Invalid property value"},
        {"text from int", [] { auto s = Bytes({2, 0}); ReadTypedText(s); }, "Invalid property value"},
        {"date from int", [] { auto s = Bytes({4, 0, 0, 0, 0}); ReadTypedDate(s); }, "Invalid property value"},
        {"block from text", [] { auto s = Bytes({6, 0}); ReadTypedBytes(s); }, "Invalid property value"},
        {"block length of code 19", [] { auto s = Bytes({10, 19, 0, 0, 0, 0, 0, 0, 0, 0}); ReadTypedBytes(s); }, "Invalid property value"},
        {"unknown code", [] { auto s = Bytes({0x55, 0}); ReadTypedText(s); }, "Invalid property value"},
        {"nothing at all", [] { auto s = Bytes({}); ReadTypedInt32(s); }, "Stream read error"},
        {"cut int16", [] { auto s = Bytes({3, 1}); ReadTypedInt32(s); }, "Stream read error"},
        {"text longer than the stream", [] { auto s = Bytes({12, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}); ReadTypedText(s); }, "Stream read error"},
        {"wide text longer than the stream", [] { auto s = Bytes({18, 0xFF, 0xFF, 0xFF, 0x7F}); ReadTypedText(s); }, "Stream read error"},
        {"block longer than the stream", [] { auto s = Bytes({10, 4, 0xFF, 0xFF, 0xFF, 0xFF}); ReadTypedBytes(s); }, "Stream read error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.read), c.message) << c.what;
}

TEST(TypedValues, WritersPickTheCodeAndRoundTrip)
{
    struct Case {
        int64_t value;
        uint8_t code;
        size_t size;
    };
    // With code 0 the writer picks the narrowest form: 0 to 255 take 2 bytes, 256 takes 3, 70000
    // takes 5, and 2^40 takes 9. -1 also needs 9 because the narrow forms read back without sign.
    // vaInt32 and vaInt64 force 5 and 9 bytes.
    const Case cases[] = {{0, 0, 2}, {255, 0, 2}, {256, 0, 3}, {70000, 0, 5}, {1LL << 40, 0, 9}, {-1, 0, 9}, {5, vaInt32, 5}, {5, vaInt64, 9}};
    for (const auto& c : cases) {
        TMemoryStream s;
        WriteTypedInt64(s, c.value, c.code);
        EXPECT_EQ(s.Bytes().size(), c.size) << c.value;
        s.SetPosition(0);
        EXPECT_EQ(ReadTypedInt64(s), c.value);
    }
    // Each text code, including the wide one, must bring back the same UTF-8 name with its
    // non-ASCII letter.
    for (const uint8_t code : {uint8_t{0}, uint8_t{vaString}, uint8_t{vaLString}, uint8_t{vaUTF8String}, uint8_t{vaWString}}) {
        TMemoryStream s;
        WriteTypedText(s, "Data\\Bild \xC3\xBC.jpg", code);
        s.SetPosition(0);
        EXPECT_EQ(ReadTypedText(s), "Data\\Bild \xC3\xBC.jpg") << int(code);
    }
    TMemoryStream s;
    // 300 characters do not fit vaString, and the writer raises EWriteError.
    EXPECT_THROW(WriteTypedText(s, std::string(300, 'x'), vaString), EWriteError);
}
