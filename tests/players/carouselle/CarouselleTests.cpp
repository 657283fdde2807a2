// Carouselle's window driven through its handlers on packed shows, without a
// display: the view keeps its pages and picks covers without drawing them.

#include "app-support/RevuApplication.h"
#include "players/carouselle/Carouselle1.h"
#include "players/carouselle/CoverLoader.h"
#include "players/carouselle/SlideshowInfoCFDlg.h"
#include "players/carouselle/SlideshowSettingsCFDlg.h"
#include "players/common/SlideshowPackageWriter.h"
#include "players/coverflow/CoverFrame.h"
#include "players/playerui/PlayerDialogs.h"
#include "players/playerui/PlayerIcons.h"
#include "support/TestSupport.h"
#include "support/TextFit.h"
#include "ui_Carouselle1.h"
#include "ui_SlideshowInfoCFDlg.h"
#include "ui_SlideshowSettingsCFDlg.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace revu;
using revu::carouselle::TSlideshow1;
using revu::test::TTempDir;

namespace {

// Six fill colours; slide k takes kColours[k % 6], so slides 0 and 6 share red, and a test that
// needs to tell pictures apart must use fewer than seven.
const QColor kColours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};

// The bottom bar: the four navigation icons enabled or not, number and total.
struct TBar {
    // The bar's icons in left-to-right order; the defaulted == compares every field, so a test
    // sees a change in any icon or text.
    bool First, Prior, Next, Last;
    // The label texts exactly as shown, so an empty view reads "0" and "0" rather than being
    // blank.
    std::string Number, Total;
    bool operator==(const TBar&) const = default;
};

// gtest finds this overload by argument-dependent lookup and prints a TBar with it when an
// EXPECT_EQ fails, e.g. "icons 0011, 1 / 3" for the first of three pages.
void PrintTo(const TBar& bar, std::ostream* os)
{
    *os << "icons " << bar.First << bar.Prior << bar.Next << bar.Last << ", " << bar.Number << " / " << bar.Total;
}

// Each test gets a fresh temporary directory with the pictures, a fake player, the built show and
// a "tmp" folder the window extracts into; a test calls Build and then Open, in that order, since
// Open reads the file Build writes.
class CarouselleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Handed to the window as its extraction folder; several tests require it to be empty
        // afterwards, so it must exist and start empty.
        fs::create_directory(dir / "tmp");
        // The executable Build appends the package to; Open(player) also opens it bare, as a
        // player without payload.
        player = test::MakeFakePlayer(dir / "player");
    }

    // A picture file in the format its name says.
    std::string Picture(const std::string& name, QColor colour, QSize size = QSize(64, 48))
    {
        // RGB32 has no alpha channel, so every saved picture is opaque and one solid colour.
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const std::string path = dir / name;
        // Only a lowercase ".jpg" gives JPEG; every other name, "logo.png" included, is written as
        // BMP bytes whatever its extension says.
        const bool jpeg = name.ends_with(".jpg");
        // EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a
        // value; on failure the path is still returned and later steps fail on their own.
        EXPECT_TRUE(image.save(QString::fromStdString(path), jpeg ? "JPEG" : "BMP"));
        return path;
    }

    // An empty entryName is stored as is; only Build's unshown writer decides what name such an
    // entry gets.
    TSlidePlan Slide(int k, const std::string& entryName = {})
    {
        TSlidePlan s;
        // The picture's format follows entryName, so "a.jpg" gets JPEG content while "b.gif" and
        // "c.BMP" get BMP content; tests rely on this mismatch to get entries that yield no cover.
        const bool jpeg = entryName.ends_with(".jpg");
        s.PicturePath = Picture("slide" + std::to_string(k) + (jpeg ? ".jpg" : ".bmp"), kColours[k % 6]);
        s.EntryFileName = entryName;
        // Caption and shown name both carry k, so a test can tell which slide's record the labels
        // show, e.g. "caption 2" or "shown0.jpg".
        s.Caption = "caption " + std::to_string(k);
        s.DisplayFileName = "shown" + std::to_string(k) + ".jpg";
        return s;
    }

    // Every Build writes to the same dir/"show", so a loop that builds again replaces the earlier
    // show.
    void Build(const TShowPlan& plan) { WriteSlideshowExecutable(player, dir / "show", BuildSlideshowContainer(plan)); }

    // Opens the window on the show (or on exe) and loads its covers.
    void Open(const std::string& exe = {})
    {
        // An empty exe means the show Build wrote; the trailing slash on "tmp/" is kept as the
        // window expects a folder path.
        window = std::make_unique<TSlideshow1>(exe.empty() ? dir / "show" : exe, dir / "tmp/");
        // A fixed size keeps the scene's surface, and with it the pixel positions ClickAt
        // computes, the same on every run.
        window->resize(870, 640);
        window->show();
        // ASSERT inside a void helper returns only from Open; the calling test carries on and
        // fails at its next check.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // FormShow loads the covers, so it runs only after the window is exposed.
        window->FormShow();
        TFrameCoverFlow& view = window->CoverFlow();
        // The view takes ownership of the manual clock; the raw pointer kept here lets Settle tick
        // it, so animations advance only when the test says so.
        auto manual = std::make_unique<TManualAnimationClock>();
        clock = manual.get();
        view.SetClock(std::move(manual));
        // Finishes any animation that loading started, so the tests begin from a resting flow.
        Settle();
    }

    void Settle()
    {
        // At most 100 ticks of 0.1, so a flow that never stops leaves Settle after a bounded time
        // instead of hanging the test; clock must be set, so Settle only works after Open.
        for (int i = 0; i < 100 && clock->Running(); ++i)
            clock->Tick(0.1);
    }

    // A click on the drawing surface at a point of the middle plane.
    void ClickAt(double x, double y)
    {
        Settle(); // the pages where they are meant to be
        const TCoverScene& scene = window->CoverFlow().Scene();
        // Pixels per plane unit: the focal length in pixels times the scene's current scale.
        const double k = kFocalPixels * scene.Scale();
        // Plane x grows to the right of the surface's centre and y upwards, hence the minus on y:
        // y = 0.6 lands 0.6 × k pixels above the centre; the casts truncate toward zero.
        QTest::mouseClick(window->CoverFlow().ViewerFlow(), Qt::LeftButton, {},
                          QPoint(static_cast<int>(scene.SurfaceWidth() / 2.0 + x * k),
                                 static_cast<int>(scene.SurfaceHeight() / 2.0 - y * k)));
        // Lets the animation a click starts finish before the caller reads the page index or the
        // bar.
        Settle();
    }
    // The current page's centre, and a point on the strip of the page left of it.
    void ClickCurrent()
    {
        // Uses the current page's own plane position, so the click hits it wherever the layout
        // puts it.
        const TPlane& plane = *window->CoverFlow().Scene().Pages[window->CoverFlow().PageIndex()].Plane;
        ClickAt(plane.X, plane.Y);
    }
    // A fixed point left of centre; it lands on the neighbour only while the current page rests in
    // the middle, which is why the clicks are preceded by a Settle.
    void ClickLeftNeighbour() { ClickAt(-0.53, 0); }

    TBar Bar()
    {
        auto& f = window->Form();
        return {f.imStatusFirst->isEnabled(),        f.imStatusPrior->isEnabled(),
                f.imStatusNext->isEnabled(),         f.imStatusLast->isEnabled(),
                f.lblSlideNum->text().toStdString(), f.lblSlideNumTotal->text().toStdString()};
    }
    std::string Caption() { return window->Form().lblImageCaption->text().toStdString(); }
    std::string Name() { return window->Form().lblImageName->text().toStdString(); }

    // Members are destroyed in reverse order, so the window goes first, then player, then dir.
    TTempDir dir;
    std::string player;
    std::unique_ptr<TSlideshow1> window;
    // Owned by the view and replaced by each Open; null until the first Open.
    TManualAnimationClock* clock = nullptr;
};

// A single page is both first and last, so NavState 0 disables all four icons and a click on that
// page moves nothing.
TEST_F(CarouselleTest, OnePictureKeepsAllFourIconsDisabledAlsoAfterAClick)
{
    TShowPlan plan;
    plan.Slides = {Slide(0)};
    Build(plan);
    Open();
    EXPECT_EQ(window->CoverFlow().PageCount(), 1);
    EXPECT_EQ(window->NavState(), 0);
    EXPECT_EQ(Bar(), (TBar{false, false, false, false, "1", "1"}));
    ClickCurrent();
    EXPECT_EQ(window->NavState(), 0);
    EXPECT_EQ(Bar(), (TBar{false, false, false, false, "1", "1"}));
}

TEST_F(CarouselleTest, ThreePicturesNavigateByIconAndByClick)
{
    TShowPlan plan;
    plan.Slides = {Slide(0), Slide(1), Slide(2)};
    plan.Captions = true;
    // A horizontal flow puts the previous page to the left, which ClickLeftNeighbour needs.
    plan.CoverFlow.InterHoriz = true;
    Build(plan);
    Open();
    // The values this test expects: 1 on the first of several pages, 3 between, 2 on the last, 0
    // when there is nowhere to go.
    EXPECT_EQ(window->NavState(), 1);
    EXPECT_EQ(Bar(), (TBar{false, false, true, true, "1", "3"}));
    EXPECT_EQ(Caption(), "caption 0");

    window->imStatusNextClick();
    EXPECT_EQ(window->NavState(), 3);
    EXPECT_EQ(Bar(), (TBar{true, true, true, true, "2", "3"}));
    EXPECT_EQ(window->CoverFlow().PageIndex(), 1);
    // The cursor follows the package entry of the current slide: 19 for the first slide of this
    // show, 20 for the second.
    EXPECT_EQ(window->Package().EntryCursor(), 20);
    window->imStatusNextClick();
    EXPECT_EQ(window->NavState(), 2);
    EXPECT_EQ(Bar(), (TBar{true, true, false, false, "3", "3"}));
    EXPECT_EQ(Caption(), "caption 2");
    // The disabled icons ignore clicks; a direct call can't pass the last page either.
    QTest::mouseClick(window->Form().imStatusNext, Qt::LeftButton);
    window->imStatusNextClick();
    EXPECT_EQ(window->CoverFlow().PageIndex(), 2);

    window->imStatusPriorClick();
    EXPECT_EQ(Bar(), (TBar{true, true, true, true, "2", "3"}));
    // Last from the middle page lands on the last, NavState 2.
    window->imStatusLastClick();
    EXPECT_EQ(window->NavState(), 2);
    window->imStatusFirstClick();
    EXPECT_EQ(window->NavState(), 1);
    EXPECT_EQ(window->Package().EntryCursor(), 19);

    // A click on a cover makes it current, and the bar follows.
    window->imStatusLastClick();
    // The flow must rest with the last page in the middle before the fixed-point click can hit its
    // left neighbour.
    Settle();
    ClickLeftNeighbour();
    EXPECT_EQ(window->CoverFlow().PageIndex(), 1);
    EXPECT_EQ(window->NavState(), 3);
    ClickLeftNeighbour();
    EXPECT_EQ(window->CoverFlow().PageIndex(), 0);
    EXPECT_EQ(window->NavState(), 1);
    EXPECT_EQ(Bar(), (TBar{false, false, true, true, "1", "3"}));
    EXPECT_EQ(Caption(), "caption 0");
}

// Keys and the wheel move the flow as the bar's icons do, and not where those
// are disabled.
TEST_F(CarouselleTest, KeysAndTheWheelMoveTheFlowLikeTheIcons)
{
    TShowPlan plan;
    plan.Slides = {Slide(0), Slide(1), Slide(2), Slide(3)};
    plan.CoverFlow.InterHoriz = true;
    Build(plan);
    Open();
    // Both helpers capture by reference and read the window at call time.
    const auto page = [&] { return window->CoverFlow().PageIndex(); };
    const auto wheel = [&](int notches) {
        // An angle delta of notches × 120, one wheel notch in Qt's eighths of a degree; a negative
        // value moves forward, so wheel(-2) goes from page 1 to page 3.
        QWheelEvent event(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, notches * 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window.get(), &event);
    };
    const struct {
        std::function<void()> act;
        int page;
    } steps[] = {
        {[&] { QTest::keyClick(window.get(), Qt::Key_Left); }, 0}, // Prior is disabled on the first page
        {[&] { QTest::keyClick(window.get(), Qt::Key_Right); }, 1},
        {[&] { QTest::keyClick(window.get(), Qt::Key_End); }, 3},
        {[&] { QTest::keyClick(window.get(), Qt::Key_PageDown); }, 3}, // Next is disabled on the last
        {[&] { QTest::keyClick(window.get(), Qt::Key_PageUp); }, 2},
        {[&] { QTest::keyClick(window.get(), Qt::Key_Home); }, 0},
        {[&] { wheel(-1); }, 1},
        {[&] { wheel(-2); }, 3},
        {[&] { wheel(1); }, 2},
        {[&] { QTest::keyClick(window.get(), Qt::Key_Down); }, 2}, // across, the up and down arrows do nothing
    };
    // The step index in the message names which action went wrong.
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].act();
        EXPECT_EQ(page(), steps[i].page) << "step " << i;
    }
    // The last step leaves page index 2, shown as "3" of "4", with every icon enabled.
    EXPECT_EQ(Bar(), (TBar{true, true, true, true, "3", "4"}));
    // A flow that stands takes the up and down arrows.
    window->CoverFlow().SetHorizontal(false);
    QTest::keyClick(window.get(), Qt::Key_Down);
    EXPECT_EQ(page(), 3);
    QTest::keyClick(window.get(), Qt::Key_Up);
    EXPECT_EQ(page(), 2);
    QTest::keyClick(window.get(), Qt::Key_Right);
    EXPECT_EQ(page(), 2);
}

TEST_F(CarouselleTest, BarIconsRespondToTheMouse)
{
    TShowPlan plan;
    plan.Slides = {Slide(0), Slide(1), Slide(2)};
    Build(plan);
    Open();
    // Real mouse clicks on the icon widgets, unlike the handler calls elsewhere, so this proves
    // the icons are wired to the handlers.
    QTest::mouseClick(window->Form().imStatusLast, Qt::LeftButton);
    EXPECT_EQ(window->CoverFlow().PageIndex(), 2);
    QTest::mouseClick(window->Form().imStatusPrior, Qt::LeftButton);
    EXPECT_EQ(window->CoverFlow().PageIndex(), 1);
    QTest::mouseClick(window->Form().imStatusFirst, Qt::LeftButton);
    EXPECT_EQ(window->CoverFlow().PageIndex(), 0);
    QTest::mouseClick(window->Form().imStatusNext, Qt::LeftButton);
    EXPECT_EQ(window->CoverFlow().PageIndex(), 1);
}

TEST_F(CarouselleTest, AClickBesideTheCoversChangesNothing)
{
    TShowPlan plan;
    plan.Slides = {Slide(0), Slide(1), Slide(2)};
    // Mirror on, so the point below the pages lies on the reflecting floor rather than on empty
    // background.
    plan.CoverFlow.InterMirror = plan.CoverFlow.InterHoriz = true;
    plan.Captions = true;
    Build(plan);
    Open();
    window->imStatusNextClick();
    Settle();
    const TBar before = Bar();
    const struct {
        const char* What;
        double X, Y;
    } places[] = {{"background", -1.5, 0.6}, {"floor", 0, -0.52}, {"current page", 0, 0}};
    for (const auto& p : places) {
        ClickAt(p.X, p.Y);
        EXPECT_EQ(window->CoverFlow().PageIndex(), 1) << p.What;
        EXPECT_EQ(Bar(), before) << p.What;
        EXPECT_EQ(Caption(), "caption 1") << p.What;
        // No place may start an animation, not even one that ends where it began.
        EXPECT_TRUE(window->CoverFlow().IsAnimationComplete()) << p.What;
    }
}

TEST_F(CarouselleTest, TheTitleIsTheFirstCoverWithoutTexts)
{
    TShowPlan plan;
    plan.TitlePicture = Picture("title.bmp", Qt::white);
    plan.BackgroundPicture = Picture("background.bmp", Qt::gray);
    plan.Slides = {Slide(0), Slide(1), Slide(2)};
    plan.Captions = plan.FileNames = true;
    Build(plan);
    Open();
    // Four pages: the title plus the three slides.
    EXPECT_EQ(window->CoverFlow().PageCount(), 4);
    EXPECT_EQ(Bar(), (TBar{false, false, true, true, "1", "4"}));
    EXPECT_EQ(Caption(), "");
    EXPECT_EQ(Name(), "");
    window->imStatusNextClick();
    EXPECT_EQ(Caption(), "caption 0");
    EXPECT_EQ(Name(), "shown0.jpg");
    EXPECT_EQ(Bar().Number, "2");

    std::string images, title, version;
    // Stands in for running the dialog modally: the lambda plays the user, reads the labels and
    // returns 1 as the dialog's result.
    window->RunDialog = [&](QDialog& d) {
        auto& dialog = dynamic_cast<TSlideshowInfoCFDlg&>(d);
        dialog.FormShow();
        images = dialog.Form().lblImagesNumOut->text().toStdString();
        title = dialog.Form().lblImagesTitle->text().toStdString();
        version = dialog.Form().lblVersionNumOut->text().toStdString();
        EXPECT_NE(dialog.Form().HTMLblRevuWebsite->text().indexOf(RevuWebsite()), -1);
        return 1;
    };
    window->imInfoClick();
    // The image count leaves the title out: three slides give "3", and the title shows only as "+
    // Title".
    EXPECT_EQ(images, "3");
    EXPECT_EQ(title, "+ Title");
    EXPECT_EQ(version, "1");
}

TEST_F(CarouselleTest, EntriesThatYieldNoCoverLeaveNoGapInTheBar)
{
    TShowPlan plan;
    // "a.jpg" has JPEG content, "b.gif" BMP content under a name that yields no cover, "c.BMP" BMP
    // content under an upper-case extension that still yields one.
    plan.Slides = {Slide(0, "a.jpg"), Slide(1, "b.gif"), Slide(2, "c.BMP")};
    plan.Captions = true;
    plan.CoverFlow.InterHoriz = true;
    Build(plan);
    Open();
    EXPECT_EQ(window->Package().SlideTotal(), 3);
    EXPECT_EQ(window->CoverFlow().PageCount(), 2);
    // Page-to-entry map: page 0 comes from entry 19 and page 1 from entry 21, entry 20 having
    // yielded no cover.
    EXPECT_EQ(window->PageEntries(), (std::vector<int32_t>{19, 21}));
    EXPECT_EQ(Bar(), (TBar{false, false, true, true, "1", "2"}));
    window->imStatusNextClick();
    EXPECT_EQ(Bar(), (TBar{true, true, false, false, "2", "2"}));
    EXPECT_EQ(window->Package().EntryCursor(), 21);
    // The caption is looked up through the page's entry, so page 1 shows the third slide's
    // caption.
    EXPECT_EQ(Caption(), "caption 2"); // the record of the entry the cover came from
    window->imStatusNextClick();
    EXPECT_EQ(window->CoverFlow().PageIndex(), 1);
    ClickLeftNeighbour();
    EXPECT_EQ(window->Package().EntryCursor(), 19);
    EXPECT_EQ(Caption(), "caption 0");
}

// Entry names as a Windows program stores them, in its 8-bit code page.
TEST_F(CarouselleTest, PicturesNamedWithEightBitCharactersAreShown)
{
    TShowPlan plan;
    // Raw 8-bit bytes in the entry name and the shown name; the label is expected to show the
    // shown name converted to the Unicode text in the check below.
    plan.Slides = {Slide(0, "gr\xFCn \x80\xFF.bmp")};
    plan.Slides[0].DisplayFileName = "gr\xFCn.bmp";
    plan.FileNames = true;
    Build(plan);
    Open();
    EXPECT_EQ(window->CoverFlow().PageCount(), 1);
    EXPECT_EQ(Bar(), (TBar{false, false, false, false, "1", "1"}));
    EXPECT_EQ(Name(), "gr\u00FCn.bmp");
}

// A 7000 x 5000 BMP: more than Qt decodes by default, well within what the
// program allows.
TEST_F(CarouselleTest, LargeBitmapsBecomeCovers)
{
    // The limit is process-wide, so the old value is saved here and put back at the end.
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(TRevuApplication::kPictureMemoryLimitMB); // as the program does
    TShowPlan plan;
    plan.Slides = {Slide(0)};
    // Decoded as 32-bit pixels this picture needs 7000 × 5000 × 4 = 140,000,000 bytes.
    plan.Slides[0].PicturePath = Picture("large.bmp", Qt::darkCyan, QSize(7000, 5000));
    Build(plan);
    Open();
    EXPECT_EQ(window->CoverFlow().PageCount(), 1);
    // Reached even when Open's ASSERT fails, since that returns only from Open.
    QImageReader::setAllocationLimit(limit);
}

TEST_F(CarouselleTest, APictureThatCanNotBeDecodedYieldsNoCover)
{
    TShowPlan plan;
    plan.Slides = {Slide(0), Slide(1)};
    // Overwritten after Slide wrote it and before Build reads it; the leading "BM" makes it look
    // like a bitmap until decoding fails.
    test::WriteFile(plan.Slides[1].PicturePath, std::string("BM not really a bitmap"));
    Build(plan);
    Open();
    EXPECT_EQ(window->CoverFlow().PageCount(), 1);
    EXPECT_EQ(Bar(), (TBar{false, false, false, false, "1", "1"}));
}

// The same pictures as the Classic player, a PNG's see-through parts over black as there.
TEST_F(CarouselleTest, PngPicturesAreCoversToo)
{
    TShowPlan plan;
    plan.Slides = {Slide(0, "a.jpg"), Slide(1)};
    QImage clear(64, 48, QImage::Format_ARGB32);
    // Fully transparent white, so any colour in the cover comes from what transparency is composed
    // over, not from the picture.
    clear.fill(QColor(255, 255, 255, 0));
    plan.Slides[1].PicturePath = dir / "logo.png";
    ASSERT_TRUE(clear.save(QString::fromStdString(plan.Slides[1].PicturePath), "PNG"));
    Build(plan);
    Open();
    EXPECT_EQ(window->CoverFlow().PageCount(), 2);
    EXPECT_EQ(Bar(), (TBar{false, false, true, true, "1", "2"}));
    // Decodes the same file directly to check its pixels, since the view does not expose its
    // textures.
    const TCoverPicture cover = DecodeCover(
        QByteArray::fromStdString(test::ReadFile(plan.Slides[1].PicturePath)), "logo.png", 64);
    ASSERT_FALSE(cover.Texture.isNull());
    // A transparent pixel comes out black, not the white the picture stores.
    EXPECT_EQ(cover.Texture.pixel(10, 10), qRgb(0, 0, 0));
}

TEST_F(CarouselleTest, AShowWithoutALoadableCoverShowsNoTexts)
{
    TShowPlan plan;
    // One entry yields no cover and the other fails to decode, so nothing is left to show.
    plan.Slides = {Slide(0, "a.gif"), Slide(1)};
    test::WriteFile(plan.Slides[1].PicturePath, std::string("BM not really a bitmap"));
    plan.Captions = plan.FileNames = true;
    Build(plan);
    Open();
    EXPECT_EQ(window->CoverFlow().PageCount(), 0);
    EXPECT_EQ(Bar(), (TBar{false, false, false, false, "0", "0"}));
    EXPECT_EQ(Caption(), "");
    EXPECT_EQ(Name(), "");
}

TEST_F(CarouselleTest, APlayerWithoutPayloadShowsAnEmptyView)
{
    // The bare player has no package, so the view starts empty.
    Open(player);
    EXPECT_EQ(window->CoverFlow().PageCount(), 0);
    EXPECT_EQ(window->NavState(), 0);
    EXPECT_EQ(Bar(), (TBar{false, false, false, false, "0", "0"}));
    EXPECT_EQ(Caption(), "");
    EXPECT_EQ(Name(), "");
    // Handlers on an empty view must leave the index at 0.
    window->imStatusLastClick();
    window->imStatusNextClick();
    EXPECT_EQ(window->CoverFlow().PageIndex(), 0);
    // Anything other than "unset" proves the dialog was built and shown.
    std::string images = "unset";
    window->RunDialog = [&](QDialog& d) {
        auto& dialog = dynamic_cast<TSlideshowInfoCFDlg&>(d);
        dialog.FormShow();
        images = dialog.Form().lblImagesNumOut->text().toStdString();
        EXPECT_EQ(dialog.Form().lblImagesTitle->text(), "");
        return 1;
    };
    window->imInfoClick();
    EXPECT_EQ(images, "0");
}

TEST_F(CarouselleTest, ClosingTheWindowWhileCoversArriveEndsTheLoading)
{
    TShowPlan plan;
    for (int k = 0; k < 6; ++k)
        plan.Slides.push_back(Slide(k));
    Build(plan);
    // Built directly rather than through Open, so the timer is already queued when FormShow starts
    // loading.
    window = std::make_unique<TSlideshow1>(dir / "show", dir / "tmp/");
    int loaded = 0;
    // Counts CoversLoaded emissions; a close during loading must prevent every one.
    QObject::connect(window.get(), &TSlideshow1::CoversLoaded, [&] { ++loaded; });
    // Runs at the first chance the loading gives the window.
    QTimer::singleShot(0, window.get(), [&] { window->close(); });
    window->FormShow();
    // Fewer than six pages shows the loading stopped early.
    EXPECT_LT(window->CoverFlow().PageCount(), 6);
    EXPECT_EQ(loaded, 0);
    // Pictures extracted before the close must still be removed.
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(CarouselleTest, NoTemporaryPictureIsLeftBehind)
{
    TShowPlan plan;
    // "c.png" gets BMP content, so the folder must be left empty whether or not an entry yields a
    // cover.
    plan.Slides = {Slide(0), Slide(1), Slide(2, "c.png")};
    Build(plan);
    Open();
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(CarouselleTest, TheShowsOptionsGoToTheView)
{
    struct Case {
        TCoverFlowSettings Settings;
        bool Mirror, Transparency, Horizontal;
    };
    TCoverFlowSettings interactive;
    interactive.InterMirror = interactive.InterHoriz = true;
    // Fixed is off, so only the Inter options may reach the view; this Fixed option must be
    // ignored.
    interactive.FixedTrans = true; // not the set in use
    TCoverFlowSettings fixed;
    // Fixed is on, so the Inter options set on the next line must be ignored and only the Fixed
    // ones count.
    fixed.Fixed = fixed.FixedTrans = true;
    fixed.InterMirror = fixed.InterHoriz = true;
    for (const Case& c : {Case{interactive, true, false, true}, Case{fixed, false, true, false}}) {
        TShowPlan plan;
        plan.Slides = {Slide(0)};
        plan.CoverFlow = c.Settings;
        Build(plan);
        // Replaces the previous window, which unique_ptr destroys, and points clock at the new
        // view's clock.
        Open();
        const TCoverScene& scene = window->CoverFlow().Scene();
        EXPECT_EQ(scene.Mirror(), c.Mirror);
        EXPECT_EQ(scene.Transparency(), c.Transparency);
        EXPECT_EQ(scene.Horizontal(), c.Horizontal);
    }
}

// The Settings dialog's rows as a test reads them: enabled, ticked.
struct TRow {
    bool Enabled, Ticked;
    bool operator==(const TRow&) const = default;
};

TEST_F(CarouselleTest, SettingsOfAFixedShowAreShownButCanNotBeChanged)
{
    TShowPlan plan;
    plan.Slides = {Slide(0), Slide(1)};
    plan.FileNames = true;
    plan.CoverFlow.Fixed = plan.CoverFlow.FixedMirror = plan.CoverFlow.FixedHoriz = true;
    plan.CoverFlow.InterTrans = true;
    Build(plan);
    Open();
    std::vector<TRow> rows;
    window->RunDialog = [&](QDialog& d) {
        auto& dialog = dynamic_cast<TSlideshowSettingsCFDlg&>(d);
        dialog.FormShow();
        auto& f = dialog.Form();
        // The order of the expected rows: file names, captions, mirror, see-through, horizontal.
        for (QCheckBox* box : {f.cbxShowFilenames, f.cbxShowCaptions, f.cbxShowMirror, f.cbxShowTrans, f.cbxShowHoriz})
            rows.push_back({box->isEnabled(), box->isChecked()});
        // Even set by other means, a fixed option reaches nothing.
        f.cbxShowMirror->setChecked(false);
        dialog.btnOKClick();
        return 1;
    };
    window->imSettingsClick();
    // Only the file names row stays enabled in a fixed show; the others are disabled, ticked as
    // the Fixed options say, with InterTrans ignored.
    EXPECT_EQ(rows, (std::vector<TRow>{{true, true}, {false, false}, {false, true}, {false, false}, {false, true}}));
    EXPECT_TRUE(window->CoverFlow().Scene().Mirror());
}

TEST_F(CarouselleTest, SettingsOfAnInteractiveShowReachTheViewAndCancelChangesNothing)
{
    TShowPlan plan;
    plan.Slides = {Slide(0), Slide(1)};
    plan.Captions = plan.FileNames = true;
    // Horizontal is off, so its box must appear disabled and unticked.
    plan.CoverFlow.InterMirror = plan.CoverFlow.InterTrans = true; // Horizontal left off by the author
    Build(plan);
    Open();
    ASSERT_EQ(Name(), "shown0.jpg");
    // Cancel after changing every box: nothing changes.
    window->RunDialog = [&](QDialog& d) {
        auto& dialog = dynamic_cast<TSlideshowSettingsCFDlg&>(d);
        dialog.FormShow();
        auto& f = dialog.Form();
        EXPECT_FALSE(f.cbxShowHoriz->isEnabled());
        EXPECT_FALSE(f.cbxShowHoriz->isChecked());
        for (QCheckBox* box : {f.cbxShowFilenames, f.cbxShowCaptions, f.cbxShowMirror, f.cbxShowTrans})
            box->setChecked(!box->isChecked());
        f.btnCancel->click();
        // Passes the dialog's own result, Rejected after Cancel, back as RunDialog's return value.
        return dialog.result();
    };
    window->imSettingsClick();
    EXPECT_EQ(Name(), "shown0.jpg");
    EXPECT_EQ(Caption(), "caption 0");
    EXPECT_TRUE(window->CoverFlow().Scene().Mirror());
    EXPECT_TRUE(window->CoverFlow().Scene().Transparency());
    EXPECT_FALSE(window->CoverFlow().Scene().Horizontal());
    // Options equal to those already in use must start no animation.
    EXPECT_TRUE(window->CoverFlow().IsAnimationComplete()); // the same options again move nothing

    // OK: file names and the see-through off.
    window->RunDialog = [&](QDialog& d) {
        auto& dialog = dynamic_cast<TSlideshowSettingsCFDlg&>(d);
        dialog.FormShow();
        dialog.Form().cbxShowFilenames->setChecked(false);
        dialog.Form().cbxShowTrans->setChecked(false);
        dialog.Form().btnOK->click();
        return dialog.result();
    };
    window->imSettingsClick();
    EXPECT_EQ(Name(), "");
    EXPECT_EQ(Caption(), "caption 0");
    EXPECT_FALSE(window->CoverFlow().Scene().Transparency());
    EXPECT_TRUE(window->CoverFlow().Scene().Mirror());
    // The window's own option follows the view's.
    EXPECT_FALSE(window->TransparencyOption());
}

// Disabled navigation icons must read as disabled, and still be read: drawn
// hollow, dark enough on the bar's silver.
TEST(BarIconsTest, DisabledIconsAreHollowAndLegibleOnTheBar)
{
    const QColor silver(192, 192, 192);
    // Relative luminance as in the WCAG contrast formula, with each sRGB channel linearised first;
    // silver 192 gives about 0.527.
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) {
            v /= 255;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    for (int index = 0; index < 4; ++index) {
        const QImage enabled = SlideshowIcon(index, 1.0).toImage(),
                     disabled = SlideshowDisabledIcon(index, 1.0).toImage();
        double darkest = 1.0;
        for (int y = 0; y < disabled.height(); ++y)
            for (int x = 0; x < disabled.width(); ++x) {
                const QColor c = disabled.pixelColor(x, y);
                const double a = c.alphaF();
                // The pixel composed over silver by its alpha; a fully transparent pixel yields
                // silver itself and so never counts as dark.
                const QColor over =
                    QColor::fromRgbF(c.redF() * a + silver.redF() * (1 - a), c.greenF() * a + silver.greenF() * (1 - a),
                                     c.blueF() * a + silver.blueF() * (1 - a));
                darkest = std::min(darkest, luminance(over));
            }
        // A contrast ratio of at least 3 against silver; with silver at about 0.527 this needs the
        // darkest pixel at or below (0.577 / 3) − 0.05 ≈ 0.142.
        EXPECT_GE((luminance(silver) + 0.05) / (darkest + 0.05), 3.0) << index;
        // Inside the triangle: filled when enabled, empty when not.
        const QPoint inside(index < 2 ? 10 : 6, 8);
        // Above 200 alpha when enabled and below 60 when disabled: filled versus hollow.
        EXPECT_GT(qAlpha(enabled.pixel(inside)), 200) << index;
        EXPECT_LT(qAlpha(disabled.pixel(inside)), 60) << index;
    }
}

TEST(CoverDialogsTest, InformationShowsItsValues)
{
    struct Case {
        bool Title;
        int32_t Count;
        const char* Images;
        const char* TitleText;
    };
    // No title and no images shows "0" with an empty title label; a title shows "+ Title".
    for (const Case& c : {Case{false, 0, "0", ""}, Case{true, 12, "12", "+ Title"}}) {
        TSlideshowInfoCFDlg dialog;
        EXPECT_EQ(dialog.windowTitle(), "Information");
        dialog.TitleIncluded = c.Title;
        dialog.ImageCount = c.Count;
        dialog.VersionNumber = 1;
        dialog.FormShow();
        EXPECT_EQ(dialog.Form().lblImagesNumOut->text(), c.Images);
        EXPECT_EQ(dialog.Form().lblImagesTitle->text(), c.TitleText);
        EXPECT_EQ(dialog.Form().lblVersion->text(), "Slideshow 'Cover Flow' version is");
        EXPECT_EQ(dialog.Form().lblVersionNumOut->text(), "1");
    }
}

// Every text of the player's windows fits the room it has, in the default font.
TEST_F(CarouselleTest, EveryWindowFitsItsTexts)
{
    TShowPlan plan;
    plan.TitlePicture = Picture("title.bmp", Qt::white);
    plan.Captions = plan.FileNames = true;
    plan.Slides = {Slide(0), Slide(1)};
    Build(plan);
    Open();
    // The list joined by newlines is empty only when every text fits; otherwise the failure prints
    // the texts that do not.
    EXPECT_EQ(test::PlayerTextsThatDoNotFit<TSlideshowInfoCFDlg>(*window).join("\n").toStdString(), "");
}

TEST(CoverDialogsTest, EscapeClosesInformationWithOkAndSettingsWithCancel)
{
    TSlideshowInfoCFDlg info;
    info.show();
    QTest::keyClick(&info, Qt::Key_Escape);
    EXPECT_EQ(info.result(), QDialog::Accepted);

    TSlideshowSettingsCFDlg settings;
    // MirrorAllowed keeps the box enabled, so unticking it is a real change that Escape must
    // discard.
    settings.ShowMirrorValue = settings.MirrorAllowed = true;
    settings.show();
    settings.Form().cbxShowMirror->setChecked(false);
    QTest::keyClick(&settings, Qt::Key_Escape);
    EXPECT_EQ(settings.result(), QDialog::Rejected);
    // The value is left unchanged after Escape even though its box was unticked.
    EXPECT_TRUE(settings.ShowMirrorValue);
}

TEST(CoverLoaderTest, JpegScaleKeepsATexelPerPixelAlongTheLongerSide)
{
    struct Case {
        QSize Stored;
        int Side, Scale;
    };
    // The cases agree with the largest of 1, 2, 4 and 8 that keeps the longer side at least Side:
    // 6000 / 4 = 1500 but 6000 / 8 = 750, so 4; 2047 / 2 is below 1024, so 1; 20000 stays at 8.
    const Case cases[] = {{{6000, 4000}, 1024, 4}, {{4000, 6000}, 1024, 4}, {{2048, 1536}, 1024, 2},
                          {{2047, 100}, 1024, 1},  {{9000, 6000}, 1024, 8}, {{20000, 20000}, 1024, 8},
                          {{300, 200}, 512, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(JpegScaleFor(c.Stored, c.Side), c.Scale) << c.Stored.width() << " x " << c.Stored.height();
}

// Encodes in memory; the transformation is written into the file as its orientation tag rather
// than applied to the pixels.
QByteArray Jpeg(const QImage& image,
                QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Quality 95 keeps the colours near pure, which the thresholds of 240 and 16 below depend on.
    writer.setQuality(95);
    writer.setTransformation(transformation);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

TEST(CoverLoaderTest, LargeJpegsAreDecodedIntoTheirTextureWithTheirShape)
{
    QImage image(4096, 2048, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 2048; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0)); // top left quarter
    const TCoverPicture cover = DecodeCover(Jpeg(image), "big.JPG", 1024);
    // PictureSize keeps the stored 2:1 shape while the texture is a 1024 square.
    EXPECT_EQ(cover.PictureSize, QSize(4096, 2048));
    EXPECT_EQ(cover.Texture.size(), QSize(1024, 1024));
    EXPECT_EQ(cover.Texture.format(), QImage::Format_RGBX8888);
    // The picture is stretched over the square, so its red top-left quarter covers texels 0 to 511
    // on both axes: (200, 200) is red and (800, 800) blue.
    const QColor topLeft = cover.Texture.pixelColor(200, 200), bottomRight = cover.Texture.pixelColor(800, 800);
    EXPECT_GT(topLeft.red(), 240);
    EXPECT_LT(topLeft.blue(), 16);
    EXPECT_GT(bottomRight.blue(), 240);
}

TEST(CoverLoaderTest, ExifOrientationTurnsThePictureUpright)
{
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0)); // stored top left
    // Stored turned: shown after a quarter turn clockwise.
    const TCoverPicture cover = DecodeCover(Jpeg(image, QImageIOHandler::TransformationRotate90), "turned.jpg", 1024);
    // Upright, the 400 × 200 stored picture becomes 200 × 400.
    EXPECT_EQ(cover.PictureSize, QSize(200, 400));
    // With a longer side of 400 the texture is 512, not the 1024 allowed.
    ASSERT_EQ(cover.Texture.size(), QSize(512, 512));
    // The stored top left is now the top right.
    EXPECT_GT(cover.Texture.pixelColor(400, 100).red(), 240);
    EXPECT_GT(cover.Texture.pixelColor(100, 100).blue(), 240);
}

// Photos larger than the small textures: the covers near the front come in
// sharp, the rest small, and moving to the end sharpens the pages there from
// the package while those left behind fall back.
TEST_F(CarouselleTest, CoversNearTheFrontAreSharpAndFollowTheViewer)
{
    TShowPlan plan;
    for (int k = 0; k < 14; ++k) {
        TSlidePlan slide = Slide(k);
        // 600 × 400 JPEGs, larger than the small textures, saved as JPEG so the pages can be
        // decoded at different sizes.
        slide.PicturePath = Picture("photo" + std::to_string(k) + ".jpg", kColours[k % 6], QSize(600, 400));
        slide.EntryFileName = "photo" + std::to_string(k) + ".jpg";
        plan.Slides.push_back(slide);
    }
    Build(plan);
    Open();
    TFrameCoverFlow& view = window->CoverFlow();
    ASSERT_EQ(view.PageCount(), 14);
    ASSERT_EQ(view.FullTextureSide(0), 1024);
    for (int page = 0; page < 14; ++page)
        EXPECT_EQ(view.PageTextureSide(page), page <= view.FullTextureRadius ? 1024 : 256) << page;

    window->imStatusLastClick();
    Settle(); // the pages near the end are asked for once the flow rests
    const auto sharpAtTheEnd = [&] {
        for (int page = 13 - view.FullTextureRadius; page <= 13; ++page)
            if (view.PageTextureSide(page) != 1024)
                return false;
        return true;
    };
    // qWaitFor keeps processing events while it waits, so the sharper covers have up to ten
    // seconds to arrive.
    EXPECT_TRUE(QTest::qWaitFor(sharpAtTheEnd, 10000));
    // Page 0 is now far from the current page and must have fallen back to the small texture.
    EXPECT_EQ(view.PageTextureSide(0), 256);
    // The extracted copies are gone again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::is_empty(dir / "tmp"); }, 2000));
}

TEST(CoverLoaderTest, UnknownOrDamagedPicturesDecodeToNothing)
{
    // A GIF header, a JPEG start with nothing decodable after it, and no bytes at all.
    EXPECT_TRUE(DecodeCover(QByteArray("GIF89a"), "a.gif", 1024).Texture.isNull());
    EXPECT_TRUE(DecodeCover(QByteArrayLiteral("\xff\xd8\xff junk"), "a.jpg", 1024).Texture.isNull());
    EXPECT_TRUE(DecodeCover(QByteArray(), "a.bmp", 1024).Texture.isNull());
}

TEST(CoverLoaderTest, CoversComeBackInSubmissionOrder)
{
    // Full reports true after two submissions, so this loader holds two covers at a time.
    TCoverLoader loader(2);
    QImage small(8, 8, QImage::Format_RGB32);
    QImage large(3000, 3000, QImage::Format_RGB32);
    small.fill(Qt::green);
    large.fill(Qt::red);
    const auto bytes = [](const QByteArray& file) { return std::vector<uint8_t>(file.begin(), file.end()); };
    // A 3000 × 3000 picture is slower to decode than the 8 × 8 one submitted after it.
    loader.Submit(7, bytes(Jpeg(large)), "large.jpg", 1024); // slower than the next
    loader.Submit(8, bytes(Jpeg(small)), "small.jpg", 1024);
    EXPECT_TRUE(loader.Full());
    std::vector<int32_t> entries;
    while (!loader.Empty())
        if (auto cover = loader.TakeNext(std::chrono::milliseconds(50)))
            entries.push_back(cover->Entry);
    // The entry numbers come back in the order they were submitted, even if the small picture
    // finishes decoding first.
    EXPECT_EQ(entries, (std::vector<int32_t>{7, 8}));
}

} // namespace
