/*
 * Checks the 8-bit text helpers. DisplayText keeps valid UTF-8 and reads any other byte string as
 * Windows-1252, while Utf8ToWindows1252 maps back only characters that code page holds. The tests
 * also cover UTF-16LE conversion with surrogate pairs, signed-decimal-only integer parsing,
 * ASCII-only case folding and SplitAt. Each case pairs an input with its exact expected bytes or
 * value.
 */
#include "base/Errors.h"
#include "base/Text8.h"

#include <gtest/gtest.h>
#include <optional>

using namespace revu;

TEST(Text8, DisplayTextKeepsUtf8AndReadsTheRestAsWindows1252)
{
    // Where the input is not UTF-8, each byte becomes its own character. In the surrogate case,
    // three bytes turn into three characters, even though the first looks like the start of a
    // sequence.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},                   // already UTF-8
        {"caf\xE9", "caf\xC3\xA9"},                       // Latin-1 e acute
        {"\x80 5", "\xE2\x82\xAC 5"},                     // euro sign of Windows-1252
        {"\xC3", "\xC3\x83"},                             // cut UTF-8 sequence
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"}, // encoded surrogate is not UTF-8
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                 // overlong form is not UTF-8
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(DisplayText(in), out);
}

TEST(Text8, Utf8ToWindows1252TakesWhatTheCodePageHasAndNothingElse)
{
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"plain", "plain"},
        {"gr\xC3\xBCn", "gr\xFCn"},                               // u umlaut
        {"\xE2\x82\xAC \xC5\x92 \xE2\x84\xA2", "\x80 \x8C \x99"}, // euro, OE ligature, trade mark
        {"\xC2\xA0\xC3\xBF", "\xA0\xFF"},                         // the ends of the Latin-1 half
        {"\xC2\x81", std::nullopt},                               // a hole of the code page (a C1 control)
        {"\xE6\x97\xA5", std::nullopt},                           // a CJK character
        {"\xFC", std::nullopt},                                   // no UTF-8 to begin with
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(Utf8ToWindows1252(in), out) << in;
        if (out) {
            // For text the code page holds, DisplayText of the converted bytes must restore the
            // original UTF-8, because non-UTF-8 input is read as Windows-1252.
            EXPECT_EQ(DisplayText(*out), in) << in; // and back
        }
    }
}

TEST(Text8, Utf16RoundTripIncludingSurrogatePairs)
{
    const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // A é € 😀
    const std::string wide = Utf8ToUtf16LE(text);
    // A, é and € are one UTF-16 unit each and the emoji is a surrogate pair, which makes five
    // units or ten bytes.
    EXPECT_EQ(wide.size(), 2u * 5u);
    EXPECT_EQ(Utf16LEToUtf8(wide), text);
    // An unpaired high surrogate becomes U+FFFD.
    EXPECT_EQ(Utf16LEToUtf8(std::string("\x00\xD8\x41\x00", 4)), "\xEF\xBF\xBD"
                                                                 "A");
}

TEST(Text8, StrToIntAcceptsSignedDecimalOnly)
{
    struct Case {
        std::string text;
        std::optional<int32_t> value;
    };
    // The int32 limits parse and one past them fails. Leading spaces and a plus sign are accepted,
    // but trailing spaces, hex and a lone sign are not.
    const Case cases[] = {
        {"12", 12},
        {"-5", -5},
        {"+7", 7},
        {"  42", 42},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"-", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TryStrToInt(c.text), c.value) << "'" << c.text << "'";
    // StrToIntDef returns its default on bad text, while StrToInt throws EConvertError with the
    // text quoted in the message.
    EXPECT_EQ(StrToIntDef("x", 9), 9);
    try {
        StrToInt("12a");
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
    }
}

TEST(Text8, AsciiCaseHelpers)
{
    EXPECT_TRUE(SameTextAscii("FileBuildList", "FILEBUILDLIST"));
    EXPECT_FALSE(SameTextAscii("caf\xC3\xA9", "CAF\xC3\x89")); // only ASCII letters fold
    EXPECT_FALSE(SameTextAscii("abc", "abcd"));
    EXPECT_EQ(UpperCaseAscii("a.jpg"), "A.JPG");
}

TEST(Text8, SplitAtKeepsEmptyPieces)
{
    const struct {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", {""}}, {"a", {"a"}}, {"a/b", {"a", "b"}}, {"a//b/", {"a", "", "b", ""}}, {"/a", {"", "a"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitAt(c.text, '/'), c.pieces) << c.text;
}
