/*
 * Exercises TSlideshowPackage against shows built on disk. TShowFixture writes picture files into
 * a temporary directory and turns a TShowPlan into a container with BuildSlideshowContainer. It
 * appends that container to a fake player with WriteSlideshowExecutable and opens the result with
 * its own extraction folder. Tests then check entry arithmetic, setting decoding, the event
 * sequence TRecorder captures, error texts for damaged containers, and which temp files extraction
 * leaves behind. Several tests edit the built container or the written bytes first, to get missing
 * settings, failing digests or a cut-off header.
 */
#include "base/Errors.h"
#include "base/LittleEndian.h"
#include "players/common/ExeStr.h"
#include "players/common/SlideshowPackage.h"
#include "players/common/SlideshowPackageWriter.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace fs = std::filesystem;
using namespace revu;
using revu::test::TTempDir;

namespace {

// Records each event as a text so one vector comparison checks the whole call order. Flags print
// as 0 or 1 digits: centred true with stretched and fitted false gives "position 100". The
// background file's bytes are copied inside the callback because the temp folder is found empty
// after open.
struct TRecorder : TSlideshowPackageEvents {
    std::vector<std::string> calls;
    std::string backgroundBytes;
    void PositionOptions(bool c, bool s, bool f) override
    {
        calls.push_back("position " + std::to_string(c) + std::to_string(s) + std::to_string(f));
    }
    void BackgroundPictureReady(const std::string& file) override
    {
        calls.push_back("background");
        backgroundBytes = test::ReadFile(file);
    }
    void SlideTotalKnown(int32_t total) override { calls.push_back("total " + std::to_string(total)); }
    void CoverFlowOptions(bool m, bool t, bool h) override
    {
        calls.push_back("coverflow " + std::to_string(m) + std::to_string(t) + std::to_string(h));
    }
};

// A scratch show: fake player, pictures, package, and a private extraction folder.
class TShowFixture {
public:
    // Creates the tmp subfolder first, since TempFiles iterates it with directory_iterator, which
    // throws on a missing folder.
    TShowFixture() { fs::create_directory(dir / "tmp"); }

    std::string Picture(const std::string& name, size_t size = 2000)
    {
        const std::string path = dir / name;
        // The seed is name length times 31 plus size. Pictures whose names differ in length, or
        // whose sizes differ, get different bytes, while "a.jpg" and "b.jpg" of equal size get the
        // same bytes.
        test::WriteFile(path, test::Pattern(size, static_cast<uint32_t>(name.size() * 31 + size)));
        return path;
    }

    TSlidePlan Slide(const std::string& name, const std::string& caption = {})
    {
        TSlidePlan s;
        s.PicturePath = Picture(name);
        s.Caption = caption;
        return s;
    }

    std::string Build(const TShowPlan& plan)
    {
        const std::string player = test::MakeFakePlayer(dir / "player");
        WriteSlideshowExecutable(player, dir / "show", BuildSlideshowContainer(plan));
        return dir / "show";
    }

    // events may be null for tests that do not look at events.
    std::unique_ptr<TSlideshowPackage> Open(TPlayerKind kind, const std::string& exe, TSlideshowPackageEvents* events = nullptr)
    {
        return std::make_unique<TSlideshowPackage>(kind, exe, events, TempFolder());
    }

    // The trailing slash matters: expected temp paths are built by appending straight to this
    // text, as in TempFolder() + "RevuSlideshow_" + name.
    std::string TempFolder() const { return dir / "tmp/"; }

    std::vector<std::string> TempFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir / "tmp"))
            names.push_back(e.path().filename().string());
        return names;
    }

    TTempDir dir;
};

} // namespace

// A bare player has no payload, so the offset is -1 and no reader opens. Every getter gives its
// no-package value, e.g. title transition 2, slide duration 2, slide transition 1 and record index
// -1. Advancing and cover loading do nothing.
TEST(SlideshowPackage, WithoutPayloadEverythingHasItsNoPackageValue)
{
    TShowFixture f;
    const std::string player = test::MakeFakePlayer(f.dir / "player");
    for (const TPlayerKind kind : {TPlayerKind::Classic, TPlayerKind::CoverFlow}) {
        auto p = f.Open(kind, player);
        EXPECT_EQ(p->GetPayloadOffset(), -1);
        EXPECT_EQ(p->OpenPackage(), nullptr);
        // A second call also returns null rather than throwing.
        EXPECT_EQ(p->OpenPackage(), nullptr);
        EXPECT_FALSE(p->BackgroundImage());
        EXPECT_EQ(p->BackgroundImageType(), 0);
        EXPECT_EQ(p->PackageDuration(), 0);
        EXPECT_EQ(p->TitleTransition(), 2);
        EXPECT_EQ(p->TitleTransitionDelay(), 2);
        EXPECT_FALSE(p->HasTitleImage());
        EXPECT_EQ(p->CurrentRecordIndex(), -1);
        EXPECT_EQ(p->SlideDuration(), 2);
        EXPECT_EQ(p->SlideTransition(), 1);
        EXPECT_TRUE(p->SlideIsRandom());
        EXPECT_FALSE(p->IsTitleCurrent());
        EXPECT_EQ(p->PictureEntryCount(), 0);
        EXPECT_EQ(p->SlideTotal(), 0);
        std::string name, temp;
        int result = 0;
        EXPECT_FALSE(p->AdvanceEntryCursor(name, temp, result));
        int covers = 0;
        p->LoadAllCovers([&](int32_t, const std::string&) { ++covers; });
        EXPECT_EQ(covers, 0);
    }
    // No payload is not remembered: once the show is written, it is found.
    auto p = f.Open(TPlayerKind::Classic, player);
    EXPECT_EQ(p->OpenPackage(), nullptr);
    TShowPlan plan;
    plan.Slides = {f.Slide("a.jpg")};
    const std::string show = f.Build(plan);
    // Replaced whole (the Windows runtime's copy will not overwrite).
    fs::remove(player);
    fs::copy_file(show, player);
    // The same object that found nothing before now finds the payload in the replaced file.
    EXPECT_NE(p->OpenPackage(), nullptr);
}

// firstSlide is the expected FirstSlideEntry. PictureEntryCount is EntryCount minus 19, so 19
// entries come first. A background adds one entry, and a title adds a marker entry before the
// title picture, which is where FirstSlideEntry lands. BackgroundAndTitle gives 19 + 1 + 1 = 21.
struct ArrangementCase {
    const char* name;
    bool background;
    bool title;
    int slides;
    int firstSlide;
};

// Lets gtest print the case name in failure messages instead of raw bytes.
void PrintTo(const ArrangementCase& c, std::ostream* os)
{
    *os << c.name;
}

class SlideshowArrangement : public ::testing::TestWithParam<ArrangementCase> {};

TEST_P(SlideshowArrangement, EntryArithmeticAndRecordsAgreeInBothPlayers)
{
    const ArrangementCase& c = GetParam();
    TShowFixture f;
    TShowPlan plan;
    if (c.background)
        plan.BackgroundPicture = f.Picture("bg.bmp");
    if (c.title)
        plan.TitlePicture = f.Picture("title.jpg");
    for (int i = 0; i < c.slides; ++i)
        plan.Slides.push_back(f.Slide("s" + std::to_string(i) + ".jpg", "caption " + std::to_string(i)));
    const std::string show = f.Build(plan);

    for (const TPlayerKind kind : {TPlayerKind::Classic, TPlayerKind::CoverFlow}) {
        auto p = f.Open(kind, show);
        ASSERT_NE(p->OpenPackage(), nullptr);
        const int32_t n = p->Reader()->EntryCount();
        EXPECT_EQ(p->PictureEntryCount(), n - 19);
        EXPECT_EQ(p->HasTitleImage(), c.title);
        // For the cover-flow kind the covers are loaded, with no callback, before the entry
        // arithmetic is checked; the classic kind is checked straight after open.
        if (kind == TPlayerKind::CoverFlow)
            p->LoadAllCovers(nullptr);
        EXPECT_EQ(p->FirstSlideEntry(), c.firstSlide);
        EXPECT_EQ(p->LastEntry(), n - 1);
        // The title counts as a slide here but has no record: 3 slides plus a title give a total
        // of 4 with 3 records.
        EXPECT_EQ(p->SlideTotal(), c.slides + (c.title ? 1 : 0));
        EXPECT_EQ(static_cast<int>(p->SlideList().size()), c.slides);
        if (c.title) {
            EXPECT_EQ(p->Reader()->Entry(c.firstSlide - 1).Name, "Data\\TitleImageFileName");
            // The title picture has no record, so both record-index variants give -1 and the
            // caption is empty.
            p->SetEntryCursor(c.firstSlide);
            EXPECT_EQ(p->CurrentRecordIndexClassic(), -1);
            EXPECT_EQ(p->CurrentRecordIndexCoverFlow(), -1);
            EXPECT_EQ(p->SlideCaption(), "");
            EXPECT_EQ(p->SlideNumber(), 1);
            EXPECT_EQ(p->IsTitleCurrent(), true);
        }
        for (int r = 0; r < c.slides; ++r) {
            // Record r sits r entries after the first picture that is not the title; in
            // BackgroundAndTitle, record 0 is entry 22.
            p->SetEntryCursor(c.firstSlide + (c.title ? 1 : 0) + r);
            EXPECT_EQ(p->CurrentRecordIndexClassic(), r);
            EXPECT_EQ(p->CurrentRecordIndexCoverFlow(), r);
            EXPECT_EQ(p->SlideCaption(), "caption " + std::to_string(r));
            EXPECT_FALSE(p->IsTitleCurrent());
        }
    }
}

// TitleOnly has no slides, so the record loop runs zero times and only the title checks apply.
INSTANTIATE_TEST_SUITE_P(Shows, SlideshowArrangement,
                         ::testing::Values(ArrangementCase{"Plain", false, false, 3, 19},
                                           ArrangementCase{"Background", true, false, 2, 20},
                                           ArrangementCase{"Title", false, true, 2, 20},
                                           ArrangementCase{"BackgroundAndTitle", true, true, 3, 21},
                                           ArrangementCase{"TitleOnly", true, true, 0, 21}),
                         [](const auto& param) { return param.param.name; });

TEST(SlideshowPackage, ClassicOpenReadsSettingsAndTellsTheWindow)
{
    TShowFixture f;
    TShowPlan plan;
    plan.BackgroundPicture = f.Picture("wall.bmp", 5000);
    plan.BackgroundMode = bgStretched;
    plan.TitlePicture = f.Picture("title.jpg");
    plan.TitleDelay = 4;
    plan.TitleTransition = 300 - 256; // stored as 44
    plan.Centered = true;
    plan.Captions = true;
    plan.Slides = {f.Slide("a.jpg"), f.Slide("b.jpg")};
    plan.Slides[1].Random = false;
    plan.Slides[1].Transition = 17;
    plan.Slides[1].StayTime = 9;
    const std::string show = f.Build(plan);

    TRecorder events;
    auto p = f.Open(TPlayerKind::Classic, show, &events);
    ASSERT_NE(p->OpenPackage(), nullptr);
    // Classic open reports, in this order, the position flags, the background file and the total.
    // Here the flags are centred only, and the total is two slides plus the title, giving 3.
    EXPECT_EQ(events.calls, (std::vector<std::string>{"position 100", "background", "total 3"}));
    EXPECT_EQ(events.backgroundBytes, test::ReadFile(f.dir / "wall.bmp"));
    EXPECT_TRUE(p->HasBackground());
    EXPECT_EQ(p->BackgroundType(), bgStretched);
    EXPECT_EQ(p->BackgroundExtension(), ".bmp");
    EXPECT_TRUE(p->ShowCaptions());
    EXPECT_FALSE(p->ShowFilenames());
    EXPECT_EQ(p->TitleDelay(), 4);
    EXPECT_TRUE(p->TitleIsTransitionState());
    EXPECT_EQ(p->TitleTransitionStyle(), 44);
    // 15 is the title delay 4, plus 2 for the first slide, whose stay the plan leaves unset, plus
    // the 9 set for the second.
    EXPECT_EQ(p->PackageDuration(), 4 + 2 + 9);
    EXPECT_TRUE(f.TempFiles().empty()); // the background file is gone again

    // FirstSlideEntry is the title picture here, so +2 reaches b.jpg.
    p->SetEntryCursor(p->FirstSlideEntry() + 2);
    EXPECT_EQ(p->SlideDuration(), 9);
    EXPECT_EQ(p->SlideTransition(), 17);
    EXPECT_FALSE(p->SlideIsRandom());
    // A second open returns the same reader and repeats nothing.
    TSFDSFileReader* reader = p->Reader();
    EXPECT_EQ(p->OpenPackage(), reader);
    EXPECT_EQ(events.calls.size(), 3u);
}

// Each case gets its own fixture, so shows and temp folders are not shared. A stored text replaces
// whatever the writer would derive from the plan flags.
TEST(SlideshowPackage, ThePositionTextSaysStretchedFittedOrAsStored)
{
    // "Fitted" is read as "not stretched" by every check for "True", so a
    // player that knows only stretching still centres the picture.
    const struct {
        std::optional<std::string> stored; // none: what the writer stores for the plan
        bool planStretched, planFitted;
        bool stretched, fitted;
    } cases[] = {
        {std::nullopt, false, true, false, true},
        {std::nullopt, true, true, true, false}, // stretching wins
        {std::nullopt, false, false, false, false},
        {"Fitted", false, false, false, true},
        {"fitted", false, false, false, false}, // exact, like every setting text
        {"True", false, false, true, false},
    };
    for (const auto& c : cases) {
        TShowFixture f;
        TShowPlan plan;
        plan.Centered = true;
        plan.Stretched = c.planStretched;
        plan.Fitted = c.planFitted;
        if (c.stored)
            plan.SettingTexts = {{setting::PositionStretched, *c.stored}};
        plan.Slides = {f.Slide("a.jpg")};
        TRecorder events;
        auto p = f.Open(TPlayerKind::Classic, f.Build(plan), &events);
        ASSERT_NE(p->OpenPackage(), nullptr);
        const std::string what = c.stored.value_or("plan");
        EXPECT_EQ(p->PositionStretched(), c.stretched) << what;
        EXPECT_EQ(p->PositionFitted(), c.fitted) << what;
        EXPECT_TRUE(p->PositionCentered()) << what;
        // The event carries the same flags the getters return; centred is 1 in every case.
        EXPECT_EQ(events.calls.at(0), "position 1" + std::to_string(c.stretched) + std::to_string(c.fitted)) << what;
    }
}

TEST(SlideshowPackage, TitleTransitionIsOneUnlessTheTitleHasItsOwn)
{
    TShowFixture f;
    TShowPlan plan;
    plan.TitlePicture = f.Picture("title.jpg");
    plan.Slides = {f.Slide("a.jpg")};
    plan.OmittedSettings = {setting::TitleTransition}; // never read when the title has none
    auto p = f.Open(TPlayerKind::Classic, f.Build(plan));
    ASSERT_NE(p->OpenPackage(), nullptr);
    // Without a transition of its own the title gets style 1, and the state flag is false.
    EXPECT_EQ(p->TitleTransitionStyle(), 1);
    EXPECT_FALSE(p->TitleIsTransitionState());
}

TEST(SlideshowPackage, CoverFlowOpenHandsOverTheChosenOptionSet)
{
    struct Case {
        TCoverFlowSettings settings;
        std::string call;
    };
    // Each case pairs seven settings flags with the three digits the cover-flow event should
    // carry. This kind makes no position, background or total call, so the event list holds only
    // that one entry.
    const Case cases[] = {
        {{true, true, false, true, false, true, false}, "coverflow 101"},
        {{false, true, false, true, false, true, true}, "coverflow 011"},
    };
    for (const auto& c : cases) {
        TShowFixture f;
        TShowPlan plan;
        plan.CoverFlow = c.settings;
        plan.FileNames = true;
        plan.Slides = {f.Slide("a.jpg")};
        TRecorder events;
        auto p = f.Open(TPlayerKind::CoverFlow, f.Build(plan), &events);
        ASSERT_NE(p->OpenPackage(), nullptr);
        EXPECT_EQ(events.calls, std::vector<std::string>{c.call});
        EXPECT_TRUE(p->ShowFilenames());
    }
}

TEST(SlideshowPackage, SettingTextsDecodeStrictly)
{
    TShowFixture f;
    TShowPlan plan;
    plan.Slides = {f.Slide("a.jpg")};
    // Texts compare exactly. "true" and "True " both read as false, and only "True" is true. An
    // unpadded "Centered" falls to bgTiled. "12x" is stored without complaint and raises
    // EConvertError only when PackageDuration parses it.
    plan.SettingTexts = {{setting::PositionCentered, "true"},
                         {setting::PositionStretched, "True "},
                         {setting::OutputCaptions, "True"},
                         {setting::BackgroundImageType, "Centered"},
                         {setting::Duration, "12x"}};
    TRecorder events;
    auto p = f.Open(TPlayerKind::Classic, f.Build(plan), &events);
    ASSERT_NE(p->OpenPackage(), nullptr);
    EXPECT_FALSE(p->PositionCentered());
    EXPECT_FALSE(p->PositionStretched());
    EXPECT_TRUE(p->OutputCaptions());
    EXPECT_EQ(p->BackgroundImageType(), bgTiled);
    try {
        p->PackageDuration();
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12x' is not a valid integer value");
    }
}

TEST(SlideshowPackage, MissingSettingsRaiseOnlyWhenRead)
{
    TShowFixture f;
    TShowPlan plan;
    plan.Slides = {f.Slide("a.jpg")};
    plan.OmittedSettings = {setting::Duration, setting::IsCFFixed};
    const std::string show = f.Build(plan);
    auto classic = f.Open(TPlayerKind::Classic, show);
    ASSERT_NE(classic->OpenPackage(), nullptr); // neither is read at open
    try {
        classic->PackageDuration();
        FAIL() << "no exception";
    } catch (const ESFDSException& e) {
        EXPECT_STREQ(e.what(), "Requested stream can't be opened because it does not exist.");
    }
    // Carouselle reads IsCFFixed at open: the error leaves OpenPackage, the
    // reader stays, and later calls return it without the remaining steps.
    auto cover = f.Open(TPlayerKind::CoverFlow, show);
    EXPECT_THROW(cover->OpenPackage(), ESFDSException);
    EXPECT_NE(cover->OpenPackage(), nullptr);
    // The slide list stays empty because open stopped at the error before reading it.
    EXPECT_TRUE(cover->SlideList().empty());
}

namespace {

// A show of one picture, and where its package starts.
std::string OneSlideShow(TShowFixture& f, int32_t& offset)
{
    TShowPlan plan;
    plan.Slides = {f.Slide("a.jpg")};
    const std::string show = f.Build(plan);
    // A throwaway classic package is used only to find where the payload starts; it is never
    // opened.
    offset = TSlideshowPackage(TPlayerKind::Classic, show).GetPayloadOffset();
    return show;
}

} // namespace

TEST(SlideshowPackage, CorruptContainerRaisesAndIsTriedAgain)
{
    TShowFixture f;
    int32_t offset = 0;
    const std::string show = OneSlideShow(f, offset);
    // Break the container's signature right at the payload start.
    std::string bytes = test::ReadFile(show);
    // offset + 1 is the container's second byte, inside its signature.
    bytes[static_cast<size_t>(offset) + 1] = 'X';
    test::WriteFile(show, bytes);
    auto p = f.Open(TPlayerKind::Classic, show);
    try {
        p->OpenPackage();
        FAIL() << "no exception";
    } catch (const ESFDSException& e) {
        EXPECT_EQ(e.what(), "This file is not a DOZE file:\r\n\"" + show + "\"");
    }
    // A failed open keeps no reader, so the next call reads the file again and raises again.
    EXPECT_EQ(p->Reader(), nullptr);
    EXPECT_THROW(p->OpenPackage(), ESFDSException);
}

TEST(SlideshowPackage, AContainerCutShortNamesTheShow)
{
    TShowFixture f;
    int32_t offset = 0;
    const std::string show = OneSlideShow(f, offset);
    // The container's header broken off: the player's trailer still points at it.
    std::string bytes = test::ReadFile(show);
    const std::string trailer = bytes.substr(bytes.size() - kExeTrailerSize);
    // Keeps only the container's first 40 bytes and re-appends the original trailer. It then
    // stores 40 in the trailer's leading int32, so the player's trailer still locates a container
    // that ends early.
    bytes = bytes.substr(0, static_cast<size_t>(offset) + 40) + trailer;
    StoreLE<int32_t>(reinterpret_cast<uint8_t*>(bytes.data()) + bytes.size() - kExeTrailerSize, 40);
    test::WriteFile(show, bytes);
    auto p = f.Open(TPlayerKind::Classic, show);
    try {
        p->OpenPackage();
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        // The read error is rethrown with the show's path wrapped around "Stream read error".
        EXPECT_EQ(std::string(e.what()), "The slideshow\r\n   " + show + "\r\ncannot be read: Stream read error");
    }
}

// With a background, a title and two slides, advancing yields the title and the two slides, then
// wraps to the title. Slide numbers run 1, 2, 3, 1, 2, and the background picture never appears.
// Each advance extracts one picture to "RevuSlideshow_" plus its name in the temp folder.
TEST(SlideshowPackage, AdvanceCyclesOverPicturesAndLeavesOneFileToLoad)
{
    TShowFixture f;
    TShowPlan plan;
    plan.BackgroundPicture = f.Picture("bg.bmp");
    plan.TitlePicture = f.Picture("title.jpg");
    plan.Slides = {f.Slide("a.jpg"), f.Slide("b.bmp")};
    auto p = f.Open(TPlayerKind::Classic, f.Build(plan));
    std::vector<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        std::string name, temp;
        int result = -1;
        ASSERT_TRUE(p->AdvanceEntryCursor(name, temp, result));
        EXPECT_EQ(result, exOk);
        EXPECT_EQ(temp, f.TempFolder() + "RevuSlideshow_" + name);
        EXPECT_EQ(p->CurrentPictureName(), name);
        EXPECT_EQ(f.TempFiles(), std::vector<std::string>{"RevuSlideshow_" + name});
        fs::remove(temp); // what the window does once the picture is loaded
        seen.push_back(name + "@" + std::to_string(p->SlideNumber()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"title.jpg@1", "a.jpg@2", "b.bmp@3", "title.jpg@1", "a.jpg@2"}));
    // First sets the cursor back before the first slide.
    p->SetEntryCursor(-1);
    std::string name, temp;
    int result = -1;
    ASSERT_TRUE(p->AdvanceEntryCursor(name, temp, result));
    EXPECT_EQ(name, "title.jpg");
}

TEST(SlideshowPackage, AdvanceSkipsTitleMarkerNamesAndNeverSpins)
{
    TShowFixture f;
    TShowPlan plan;
    plan.Slides = {f.Slide("a.jpg"), f.Slide("b.jpg")};
    plan.Slides[1].EntryFileName = "TitleImageFileName.jpg";
    auto container = BuildSlideshowContainer(plan);
    // Only the exact name is skipped.
    container.Entries()[20].Name = "Data\\Pictures\\0002\\TitleImageFileName";
    const std::string player = test::MakeFakePlayer(f.dir / "player");
    WriteSlideshowExecutable(player, f.dir / "show", container);
    auto p = f.Open(TPlayerKind::Classic, f.dir / "show");
    std::string name, temp;
    int result = -1;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(p->AdvanceEntryCursor(name, temp, result));
        EXPECT_EQ(name, "a.jpg");
    }
    // All three advances use the same temp name, so one removal leaves the folder empty for the
    // check further down.
    fs::remove(temp);

    // A show whose every picture is so named has nothing to show.
    TDozeWriter only = BuildSlideshowContainer(TShowPlan{});
    only.Add("Data\\X\\TitleImageFileName", "x");
    WriteSlideshowExecutable(player, f.dir / "odd", only);
    auto q = f.Open(TPlayerKind::Classic, f.dir / "odd");
    EXPECT_FALSE(q->AdvanceEntryCursor(name, temp, result));
    EXPECT_TRUE(f.TempFiles().empty());
}

TEST(SlideshowPackage, CoversSkipOtherFormatsAndLeaveNoFiles)
{
    TShowFixture f;
    TShowPlan plan;
    plan.TitlePicture = f.Picture("title.jpg");
    plan.Slides = {f.Slide("a.jpg"), f.Slide("b.gif"), f.Slide("c.BMP")};
    auto p = f.Open(TPlayerKind::CoverFlow, f.Build(plan));
    std::vector<int32_t> entries;
    p->LoadAllCovers([&](int32_t entry, const std::string& temp) {
        entries.push_back(entry);
        EXPECT_TRUE(test::FileExists(temp));
    });
    // b.gif at entry 22 is skipped, while c.BMP at 23 is kept because the extension check ignores
    // case. SlideTotal still counts the gif. Each cover's temp file exists during its callback,
    // and none is left afterwards.
    EXPECT_EQ(entries, (std::vector<int32_t>{20, 21, 23}));
    EXPECT_EQ(p->SlideTotal(), 4);
    EXPECT_TRUE(f.TempFiles().empty());

    // The same covers straight into memory, byte for byte, named by their entries.
    std::vector<std::string> names;
    entries.clear();
    // The byte loader hands out the same entries as the file loader, each named by its entry file
    // name, which here equals the source picture's name in the fixture folder.
    p->LoadAllCoverBytes([&](int32_t entry, const std::string& name, std::vector<uint8_t>& bytes) {
        entries.push_back(entry);
        names.push_back(name);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), test::ReadFile(f.dir / name)) << name;
    });
    EXPECT_EQ(entries, (std::vector<int32_t>{20, 21, 23}));
    EXPECT_EQ(names, (std::vector<std::string>{"title.jpg", "a.jpg", "c.BMP"}));
    EXPECT_TRUE(f.TempFiles().empty());
    std::vector<uint8_t> bytes{1, 2, 3};
    // Entry 99 does not exist; the call fails and clears the vector even though it held bytes.
    EXPECT_NE(p->ExtractToMemory(99, bytes), exOk);
    EXPECT_TRUE(bytes.empty());
}

TEST(SlideshowPackage, DamagedPicturesAndTitleMarker)
{
    TShowFixture f;
    TShowPlan plan;
    plan.TitlePicture = f.Picture("title.jpg");
    plan.Slides = {f.Slide("a.jpg"), f.Slide("b.jpg")};
    auto container = BuildSlideshowContainer(plan);
    container.Entries()[19].DigestOverride = TMD5Digest{}; // the title marker no longer verifies
    container.Entries()[22].DigestOverride = TMD5Digest{}; // nor does b.jpg
    WriteSlideshowExecutable(test::MakeFakePlayer(f.dir / "player"), f.dir / "show", container);

    // Once the marker fails its digest, the title is not recognised. FirstSlideEntry drops to 19,
    // and title.jpg at 20 loads as an ordinary cover. b.jpg at 22 is left out by both loaders.
    auto cover = f.Open(TPlayerKind::CoverFlow, f.dir / "show");
    std::vector<int32_t> entries;
    cover->LoadAllCovers([&](int32_t entry, const std::string&) { entries.push_back(entry); });
    EXPECT_FALSE(cover->HasTitleImage());
    EXPECT_EQ(cover->FirstSlideEntry(), 19); // treated as a show without title
    EXPECT_EQ(entries, (std::vector<int32_t>{20, 21}));
    EXPECT_TRUE(f.TempFiles().empty());
    entries.clear();
    cover->LoadAllCoverBytes(
        [&](int32_t entry, const std::string&, std::vector<uint8_t>&) { entries.push_back(entry); });
    EXPECT_EQ(entries, (std::vector<int32_t>{20, 21}));
    std::vector<uint8_t> bytes;
    EXPECT_NE(cover->ExtractToMemory(22, bytes), exOk); // bytes that do not match their digest are not handed out
    EXPECT_TRUE(bytes.empty());
}

TEST(SlideshowPackage, BackgroundExtensionCannotLeaveTheTempFolder)
{
    TShowFixture f;
    TShowPlan plan;
    plan.BackgroundPicture = f.Picture("bg.bmp");
    plan.Slides = {f.Slide("a.jpg")};
    plan.SettingTexts = {{setting::BackgroundImageExt, "/../../escaped.bmp"}};
    TRecorder events;
    auto p = f.Open(TPlayerKind::Classic, f.Build(plan), &events);
    ASSERT_NE(p->OpenPackage(), nullptr);
    // Only the extension's file-name part, "escaped.bmp", is appended to the fixed prefix, so the
    // file stays in the temp folder and nothing is written to the fixture folder itself.
    EXPECT_EQ(p->BackgroundTempFile(), f.TempFolder() + "RevuSlideshow_BG_Imageescaped.bmp");
    EXPECT_FALSE(test::FileExists(f.dir / "escaped.bmp"));
    EXPECT_EQ(events.calls[1], "background");
}
