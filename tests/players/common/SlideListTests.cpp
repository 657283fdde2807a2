/*
 * Tests how slide data and the package helpers decode. One part reads length-prefixed text values
 * from a stream. Another builds slide lists from a count text followed by eleven-text records. The
 * rest checks how background mode names, cover picture extensions, entry file names and durations
 * are mapped. Helpers write text values into a memory stream with TStreamAssistClass and rewind it
 * before ReadSlideList sees it. A WriteSlideList round trip checks that a decoded list reads back
 * the same. Table-driven cases stream the case's label or input on failure.
 */
#include "players/common/REVUMisc.h"
#include "players/common/SlideshowWizAssist.h"
#include "players/common/StreamAssist.h"

#include <gtest/gtest.h>

using namespace revu;

namespace {

// Writes the texts in order as text values and rewinds to 0 so the reader starts at the first one;
// without the rewind the reader would start at the end and find nothing.
TMemoryStream TextValues(const std::vector<std::string>& texts)
{
    TMemoryStream s;
    for (const auto& t : texts)
        TStreamAssistClass().WriteTextValue(s, t);
    s.SetPosition(0);
    return s;
}

// Builds the eleven texts of one record in the order ReadSlideList consumes them. The third and
// fifth texts are empty, and the tests show no field for them. The fixed "Normal" and "T" decode
// to NormalFlag and MarkFlag. The kind defaults to "External", which decodes to skExternal.
std::vector<std::string> Record(const std::string& caption, const std::string& random, const std::string& transition,
                                const std::string& stay, const std::string& kind = "External")
{
    return {caption, caption + ".jpg", "", "C:\\Pictures\\" + caption + ".jpg", "", "Normal", "T", random, kind, transition, stay};
}

// Flattens the parts in order so a count text and several records form one sequence.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

// The 20 bytes are length 0, length 3 with "abc", length -1 (four FF bytes), length 2 followed by
// only "x", and then nothing; lengths are four-byte little-endian counts.
TEST(TextValue, LengthThenBytes)
{
    TMemoryStream s;
    s.WriteBuffer("\x00\x00\x00\x00" "\x03\x00\x00\x00" "abc" "\xFF\xFF\xFF\xFF" "\x02\x00\x00\x00" "x", 20);
    s.SetPosition(0);
    TStreamAssistClass assist;
    std::string text = "old";
    // Even an empty value replaces the old text, so "old" becomes "".
    EXPECT_TRUE(assist.ReadTextValue(s, text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(s.Position(), 4); // the next value starts right after the length
    EXPECT_TRUE(assist.ReadTextValue(s, text));
    EXPECT_EQ(text, "abc");
    EXPECT_TRUE(assist.ReadTextValue(s, text)); // negative length: empty
    EXPECT_EQ(text, "");
    // A failed read still leaves the text cleared.
    EXPECT_FALSE(assist.ReadTextValue(s, text)); // two bytes promised, one there
    EXPECT_EQ(text, "");
    EXPECT_FALSE(assist.ReadTextValue(s, text)); // no length left
}

TEST(SlideList, RecordsDecodeTheirFields)
{
    auto s = TextValues(Concat({{"3"},
                                Record("one", "T", "12", "5"),
                                Record("two", "t", "300", "abc", "---"),
                                Record("three", "F", "x", "-4", "Internal")}));
    TSlideList list;
    ASSERT_TRUE(ReadSlideList(s, list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Caption, "one");
    EXPECT_EQ(list[0].DisplayFileName, "one.jpg");
    EXPECT_EQ(list[0].BuildPath, "C:\\Pictures\\one.jpg");
    EXPECT_TRUE(list[0].NormalFlag);
    EXPECT_TRUE(list[0].MarkFlag);
    EXPECT_TRUE(list[0].RandomTransition);
    EXPECT_EQ(list[0].SourceKind, skExternal);
    EXPECT_EQ(list[0].TransitionNumber, 12);
    EXPECT_EQ(list[0].StayTime, 5);
    EXPECT_FALSE(list[1].RandomTransition); // "t" is not "T"
    EXPECT_EQ(list[1].TransitionNumber, 44); // low 8 bits of 300
    // A stay text that is not a number ("abc") decodes to 0, and an unknown kind ("---") decodes
    // to skNone, while "Internal" gives skOther below.
    EXPECT_EQ(list[1].StayTime, 0);
    EXPECT_EQ(list[1].SourceKind, skNone);
    // "x" is not a number, so the transition falls to 0; the stay time keeps its sign, giving -4.
    EXPECT_EQ(list[2].TransitionNumber, 0);
    EXPECT_EQ(list[2].StayTime, -4);
    EXPECT_EQ(list[2].SourceKind, skOther);

    // Written back, the list reads the same.
    TMemoryStream again;
    WriteSlideList(again, list);
    again.SetPosition(0);
    TSlideList copy;
    ASSERT_TRUE(ReadSlideList(again, copy));
    ASSERT_EQ(copy.size(), 3u);
    // TransitionText keeps the original "300" and is what gets written back, so the round trip
    // restores it although TransitionNumber holds only 44.
    EXPECT_EQ(copy[1].TransitionText, "300");
}

// If the count is not a number, or is zero or negative, the result is success with an empty list,
// and any records after it are ignored. A positive count the stream cannot meet fails but keeps
// the records completed so far: count 3 with one record gives false and size 1. A record cut after
// two of its texts is not added. An empty stream fails with nothing read.
TEST(SlideList, CountsAndShortLists)
{
    struct Case {
        const char* what;
        std::vector<std::string> texts;
        bool ok;
        size_t records;
    };
    const Case cases[] = {
        {"not a number", Concat({{"abc"}, Record("a", "T", "1", "2")}), true, 0},
        {"zero", {"0"}, true, 0},
        {"negative", {"-3"}, true, 0},
        {"ends early", Concat({{"3"}, Record("a", "T", "1", "2")}), false, 1},
        {"record cut inside", Concat({{"2"}, Record("a", "T", "1", "2"), {"b", "b.jpg"}}), false, 1},
        {"huge count", Concat({{"2147483647"}, Record("a", "T", "1", "2")}), false, 1},
        {"empty stream", {}, false, 0},
    };
    for (const auto& c : cases) {
        auto s = TextValues(c.texts);
        TSlideList list;
        EXPECT_EQ(ReadSlideList(s, list), c.ok) << c.what;
        EXPECT_EQ(list.size(), c.records) << c.what;
    }
}

// Names must match exactly, padding included; the unpadded name, other case, the empty text or one
// extra space all decode to 3.
TEST(PackageHelpers, BackgroundModeNamesCompareExactly)
{
    const std::pair<std::string, int> cases[] = {
        {"NoImage             ", 0}, {"Centered            ", 1}, {"Stretched           ", 2},
        {"Centered", 3},             {"centered            ", 3}, {"", 3},
        {"Tiled               ", 3}, {"Stretched            ", 3},
    };
    for (const auto& [text, mode] : cases)
        EXPECT_EQ(DecodeBackgroundMode(text), mode) << "'" << text << "'";
    // Every mode 0 to 3 survives BackgroundModeName followed by DecodeBackgroundMode.
    for (int mode = 0; mode < 4; ++mode)
        EXPECT_EQ(DecodeBackgroundMode(BackgroundModeName(mode)), mode);
}

// Only the text after the last dot counts, compared without regard to case. "a.gif.jpg" passes
// while "a.jpg.gif" does not. ".jpg" with nothing before the dot still passes, but "jpg" with no
// dot fails.
TEST(PackageHelpers, CoverPictureNames)
{
    const std::pair<const char*, bool> cases[] = {
        {"a.jpg", true},   {"A.JPG", true},     {"b.Bmp", true},      {"x.jpeg", true}, {"x.PNG", true},
        {"c.jpe", true},   {"d.dib", true},     {"x.gif", false},     {"x.tif", false}, {"x.jpg.txt", false},
        {"jpg", false},    {"a.jpg.gif", false}, {"a.gif.jpg", true}, {"", false},      {".jpg", true},
    };
    for (const auto& [name, cover] : cases)
        EXPECT_EQ(IsCoverPictureName(name), cover) << name;
}

// EntryFileNamePart keeps what follows the last backslash, slash or drive colon, and a name ending
// in a separator gives "". IsSafeFileName rejects "", "." and "..", any separator or colon, and a
// tab. It accepts a name that merely starts with dots and UTF-8 letters beyond ASCII.
TEST(PackageHelpers, FileNamePartAndSafeNames)
{
    const std::pair<const char*, const char*> parts[] = {
        {"Data\\Pictures\\a.jpg", "a.jpg"}, {"C:a.jpg", "a.jpg"}, {"x/y/z.bmp", "z.bmp"},
        {"plain.jpg", "plain.jpg"},         {"Data\\", ""},        {"..\\..\\evil", "evil"},
    };
    for (const auto& [name, part] : parts)
        EXPECT_EQ(EntryFileNamePart(name), part) << name;
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:d", "tab\there"})
        EXPECT_FALSE(IsSafeFileName(bad)) << bad;
    for (const char* good : {"a.jpg", "..a", "Bild \xC3\xBC.jpg", "TitleImageFileName"})
        EXPECT_TRUE(IsSafeFileName(good)) << good;
}

// Under a day the text is hh:mm:ss. From 86400 on, it is the day count, " days", the hh:mm:ss of
// the remainder and a trailing space: 90061 = 86400 + 3661 gives "1 days01:01:01 ". Negative input
// shows as zero.
TEST(PackageHelpers, DurationTexts)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00:00:00"},          {59, "00:00:59"},          {3661, "01:01:01"},
        {86399, "23:59:59"},      {86400, "1 days00:00:00 "}, {90061, "1 days01:01:01 "},
        {10 * 86400 + 5, "10 days00:00:05 "}, {-5, "00:00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(FormatDuration(seconds), text) << seconds;
}
