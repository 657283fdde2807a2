/*
 * These tests drive a TPicShow view through its transitions on a manual clock and check the order
 * of its start, complete and stop events. They also compare its frames with RenderTransitionFrame
 * and ComposeTarget, and check what a resize shows. Further tests check how ComposeTarget and
 * PicturePlace lay a picture over its background, and how LoadPictureFile picks a decoder, honours
 * the allocation limit, turns camera photos upright and shrinks pictures into a box. In the
 * fixture, clock ticks step the view, and its callbacks record events and capture the images each
 * start used.
 */
#include "players/transitions/PicShow.h"
#include "players/transitions/TargetComposer.h"
#include "players/transitions/TransitionRenderer.h"
#include "support/ImageCompare.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QImageReader>
#include <QTest>
#include <gtest/gtest.h>

using namespace revu;
using revu::test::ImagesEqual;

namespace {

// A view of 60 x 40 on a manual clock, with its events recorded.
class PicShowTest : public ::testing::Test {
protected:
    // The view owns the clock after SetClock, and the fixture keeps only a raw pointer to drive
    // it. Without threading, each Tick renders at once, so CurrentFrame can be read straight after
    // a tick.
    void SetUp() override
    {
        view.resize(60, 40);
        auto owned = std::make_unique<TManualClock>();
        clock = owned.get();
        view.SetClock(std::move(owned));
        view.SetThreaded(false);
        view.SetColor(Qt::black);
        view.SetSeed(99);
        // Each start saves its target and starting screen. Later checks rebuild expected frames
        // from them or compare the screen a start began from. onStartExtra lets a test act from
        // inside the callback.
        view.OnStart = [this](TPicShow&, const QImage& target, const QImage& screen) {
            events.push_back("start");
            lastTarget = target;
            lastScreen = screen;
            if (onStartExtra)
                onStartExtra();
        };
        view.OnStop = [this](TPicShow&) { events.push_back("stop"); };
        view.OnComplete = [this](TPicShow&) { events.push_back("complete"); };
    }

    // This runs at most kSteps ticks and stops early once Tick returns false, so a finished or
    // stopped transition cannot loop forever.
    void RunToEnd()
    {
        for (int i = 0; i < TPicShow::kSteps && clock->Tick(); ++i) {
        }
    }

    TPicShow view;
    TManualClock* clock = nullptr;
    std::vector<std::string> events;
    QImage lastTarget, lastScreen;
    std::function<void()> onStartExtra;
};

} // namespace

// Without a picture, a start does nothing and fires no event. A second start while one runs fires
// no second "start".
TEST_F(PicShowTest, StartDoesNothingWithoutAPictureOrWhileRunning)
{
    view.StartTransition();
    EXPECT_FALSE(view.IsTransitionRunning());
    EXPECT_TRUE(events.empty());

    view.SetPicture(test::SolidImage(20, 10, Qt::red));
    view.StartTransition();
    EXPECT_TRUE(view.IsTransitionRunning());
    // The view sets the clock to tick every 40 ms.
    EXPECT_EQ(clock->Interval(), 40);
    view.StartTransition();
    EXPECT_EQ(events, std::vector<std::string>{"start"});
}

// A transition lasts exactly kSteps ticks: it still runs after kSteps - 1 ticks, and the last tick
// ends it. Completion fires before stop.
TEST_F(PicShowTest, NaturalEndShowsTheTargetThenCompletesAndStops)
{
    view.SetStyle(5);
    view.SetPicture(test::SolidImage(60, 40, Qt::red));
    view.StartTransition();
    for (int i = 1; i < TPicShow::kSteps; ++i) {
        ASSERT_TRUE(clock->Tick());
        EXPECT_TRUE(view.IsTransitionRunning()) << i;
    }
    // After step 12 of 25 the frame is the renderer's 48 % frame.
    EXPECT_TRUE(clock->Tick());
    EXPECT_FALSE(view.IsTransitionRunning());
    EXPECT_FALSE(clock->Running());
    EXPECT_EQ(events, (std::vector<std::string>{"start", "complete", "stop"}));
    EXPECT_TRUE(ImagesEqual(view.CurrentFrame(), test::SolidImage(60, 40, Qt::red)));
}

// Twelve ticks of 25 make 12 / 25 = 48 %, so the frame must match the renderer's 48 % frame of
// style 22 from the captured screen to the captured target.
TEST_F(PicShowTest, FramesOnTheWayAreTheRenderersFrames)
{
    view.SetStyle(22);
    view.SetPicture(test::SolidImage(60, 40, Qt::blue));
    view.StartTransition();
    for (int i = 0; i < 12; ++i)
        clock->Tick();
    const QImage expected = RenderTransitionFrame(22, 48, lastScreen, lastTarget, 0);
    EXPECT_TRUE(ImagesEqual(view.CurrentFrame(), expected));
}

// The target is fixed when the transition starts. A picture set inside OnStart shows red to the
// end of this run and green only after the next start.
TEST_F(PicShowTest, ChangingThePictureInOnStartWaitsForTheNextTransition)
{
    view.SetPicture(test::SolidImage(60, 40, Qt::red));
    onStartExtra = [this] { view.SetPicture(test::SolidImage(60, 40, Qt::green)); };
    view.StartTransition();
    RunToEnd();
    EXPECT_TRUE(ImagesEqual(view.CurrentFrame(), test::SolidImage(60, 40, Qt::red)));
    view.StartTransition();
    RunToEnd();
    EXPECT_TRUE(ImagesEqual(view.CurrentFrame(), test::SolidImage(60, 40, Qt::green)));
}

// Stopping partway freezes the frame reached after 10 ticks and fires "stop" without "complete".
TEST_F(PicShowTest, StopKeepsTheFrameReachedAndFiresOnlyStop)
{
    view.SetStyle(5);
    view.SetPicture(test::SolidImage(60, 40, Qt::red));
    view.StartTransition();
    for (int i = 0; i < 10; ++i)
        clock->Tick();
    const QImage reached = view.CurrentFrame();
    view.StopTransition();
    EXPECT_FALSE(view.IsTransitionRunning());
    EXPECT_FALSE(clock->Running());
    EXPECT_EQ(events, (std::vector<std::string>{"start", "stop"}));
    EXPECT_TRUE(ImagesEqual(view.CurrentFrame(), reached));
    view.StopTransition(); // nothing runs: nothing fires
    EXPECT_EQ(events.size(), 2u);
    // The next transition starts from the mixed frame.
    view.SetPicture(test::SolidImage(60, 40, Qt::green));
    view.StartTransition();
    // The next transition's starting screen is that frozen frame, not the old target.
    EXPECT_TRUE(ImagesEqual(lastScreen, reached));
}

// Whatever the view is doing, a new size shows the settled picture over its
// background at that size at once: no old frame in a corner.
TEST_F(PicShowTest, AResizeShowsTheSettledPictureAtTheNewSizeAtOnce)
{
    // Each case builds a fresh shown view with its own clock. The view is shown so the resize
    // reaches it as a real resize event.
    enum TWhen { AtRest, MidTransition, StoppedMidWay };
    for (const TWhen when : {AtRest, MidTransition, StoppedMidWay}) {
        TPicShow shown;
        auto owned = std::make_unique<TManualClock>();
        TManualClock& manual = *owned;
        shown.SetClock(std::move(owned));
        shown.SetThreaded(false);
        shown.resize(60, 40);
        shown.show();
        shown.SetBgPicture(test::SolidImage(7, 5, Qt::darkGray));
        shown.SetBgMode(bmTiled);
        shown.SetFit(true);
        const QImage picture = test::SolidImage(120, 40, Qt::red);
        shown.SetPicture(picture);
        shown.StartTransition();
        // AtRest ticks all kSteps, so the transition has ended. The other two cases stop after 8
        // ticks, with the transition still running or stopped by hand.
        const int ticks = when == AtRest ? TPicShow::kSteps : 8;
        for (int i = 0; i < ticks; ++i)
            manual.Tick();
        if (when == StoppedMidWay)
            shown.StopTransition();
        shown.resize(90, 70);
        // This delivers the pending resize before the frame is read.
        QCoreApplication::processEvents();
        EXPECT_FALSE(shown.IsTransitionRunning()) << when;
        TComposeOptions options;
        options.BgMode = bmTiled;
        options.Fit = true;
        // In every case the frame must equal the 120 x 40 picture fitted over the tiled 7 x 5
        // background at the new 90 x 70 size, with no running transition left.
        EXPECT_TRUE(ImagesEqual(shown.CurrentFrame(),
                                ComposeTarget(picture, test::SolidImage(7, 5, Qt::darkGray), QSize(90, 70), options)))
            << when;
    }
}

// Styles 0 to 172 are accepted. 173 and -1 leave the previous style 17 in place.
TEST_F(PicShowTest, StylesOutsideTheTableAreIgnored)
{
    view.SetStyle(17);
    view.SetStyle(173);
    EXPECT_EQ(view.Style(), 17);
    view.SetStyle(-1);
    EXPECT_EQ(view.Style(), 17);
    view.SetStyle(0);
    EXPECT_EQ(view.Style(), 0);
    view.SetStyle(172);
    EXPECT_EQ(view.Style(), 172);
}

// The first run makes red the settled screen. Style 0 then shows red on every tick but the last,
// and green appears only on the final tick.
TEST_F(PicShowTest, CustomStyleKeepsTheOldFrameUntilTheEnd)
{
    view.SetStyle(0);
    view.SetPicture(test::SolidImage(60, 40, Qt::red));
    view.StartTransition();
    RunToEnd();
    view.SetPicture(test::SolidImage(60, 40, Qt::green));
    view.StartTransition();
    for (int i = 1; i < TPicShow::kSteps; ++i) {
        clock->Tick();
        EXPECT_TRUE(ImagesEqual(view.CurrentFrame(), test::SolidImage(60, 40, Qt::red))) << i;
    }
    clock->Tick();
    EXPECT_TRUE(ImagesEqual(view.CurrentFrame(), test::SolidImage(60, 40, Qt::green)));
}

// Frames render off the window's thread here. WaitForPendingFrame after each tick makes
// CurrentFrame show the delivered frame.
TEST_F(PicShowTest, ThreadedFramesArriveOnTheWindowsThread)
{
    view.SetThreaded(true);
    view.SetStyle(169);
    view.SetPicture(test::SolidImage(60, 40, Qt::red));
    view.StartTransition();
    for (int i = 0; i < 12; ++i) {
        clock->Tick();
        view.WaitForPendingFrame();
    }
    // A mid-way frame must differ from red in some pixels but not all 60 × 40 = 2400.
    const long mixed = test::DifferingPixels(view.CurrentFrame(), test::SolidImage(60, 40, Qt::red));
    EXPECT_GT(mixed, 0);
    EXPECT_LT(mixed, 60 * 40);
    RunToEnd();
    view.WaitForPendingFrame();
    EXPECT_EQ(events, (std::vector<std::string>{"start", "complete", "stop"}));
    EXPECT_TRUE(ImagesEqual(view.CurrentFrame(), test::SolidImage(60, 40, Qt::red)));
}

// One left-button double click must reach OnDblClick exactly once.
TEST_F(PicShowTest, DoubleClickReachesTheHandler)
{
    int clicks = 0;
    view.OnDblClick = [&](TPicShow&) { ++clicks; };
    QTest::mouseDClick(&view, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// A 2 x 2 red picture goes into an 8 x 4 frame. The options are given positionally, with BgMode
// and the fill colour last. The tile is a 2 x 2 checker of blue and green.
TEST(TargetComposer, PlacementAndBackgroundModes)
{
    const QImage picture = test::SolidImage(2, 2, Qt::red);
    QImage tile(2, 2, QImage::Format_RGB32);
    tile.setPixel(0, 0, qRgb(0, 0, 255));
    tile.setPixel(1, 0, qRgb(0, 255, 0));
    tile.setPixel(0, 1, qRgb(0, 255, 0));
    tile.setPixel(1, 1, qRgb(0, 0, 255));
    const QRgb red = qRgb(255, 0, 0), black = qRgb(0, 0, 0), blue = qRgb(0, 0, 255), green = qRgb(0, 255, 0);
    struct Case {
        const char* what;
        TComposeOptions options;
        QImage background;
        std::vector<std::tuple<int, int, QRgb>> pixels;
    };
    // Centred: the left edge is (8 - 2) / 2 = 3 and the top is (4 - 2) / 2 = 1, so red covers x
    // 3–4, y 1–2 and (2, 1) stays black. Tiled from (0, 0): (2, 0) is tile (0, 0), blue, and (7,
    // 3) is tile (1, 1), blue. Centred tile: the tile sits at (3, 1), so (6, 0) is bare black.
    // With bmNone the tile is ignored and the white fill shows.
    const Case cases[] = {
        {"centred on the colour",
         {true, false, bmNone, Qt::black},
         {},
         {{3, 1, red}, {4, 2, red}, {2, 1, black}, {0, 0, black}}},
        {"top left", {false, false, bmNone, Qt::black}, {}, {{0, 0, red}, {1, 1, red}, {2, 2, black}}},
        {"stretched", {false, true, bmNone, Qt::black}, {}, {{0, 0, red}, {7, 3, red}}},
        {"tiled background",
         {false, false, bmTiled, Qt::black},
         tile,
         {{2, 0, blue}, {3, 0, green}, {7, 3, blue}, {0, 0, red}}},
        // Stretched smoothly: pure colours at the corners, blends between.
        {"stretched background",
         {false, false, bmStretched, Qt::black},
         tile,
         {{7, 0, green}, {7, 3, blue}, {0, 3, green}}},
        {"centred background",
         {false, false, bmCentered, Qt::black},
         tile,
         {{3, 1, blue}, {4, 1, green}, {6, 0, black}}},
        {"no background mode", {false, false, bmNone, Qt::white}, tile, {{5, 3, qRgb(255, 255, 255)}}},
    };
    for (const Case& c : cases) {
        const QImage frame = ComposeTarget(picture, c.background, QSize(8, 4), c.options);
        ASSERT_EQ(frame.size(), QSize(8, 4));
        for (const auto& [x, y, rgb] : c.pixels)
            EXPECT_EQ(frame.pixel(x, y), rgb) << c.what << " at (" << x << ", " << y << ")";
    }
    // With an empty picture, only the smoothly stretched tile shows. The pixel at (4, 1) lies
    // between its colours, so blue and green must both be above 40.
    const QImage smooth = ComposeTarget({}, tile, QSize(8, 4), {false, false, bmStretched, Qt::black});
    const QRgb between = smooth.pixel(4, 1);
    EXPECT_TRUE(qBlue(between) > 40 && qGreen(between) > 40) << std::hex << between;
}

// Fitting scales by the smaller of the box-to-picture ratios and never above 1. For 600 x 400: 300
// / 600 = 0.5 gives 300 x 200 at top (300 - 200) / 2 = 50. For 200 x 400: 300 / 400 = 0.75 gives
// 150 x 300 at left 75. 100 x 50 keeps its size at (100, 125).
TEST(ComposeTarget, FitShrinksALargerPictureInShapeAndLeavesASmallerOneAlone)
{
    TComposeOptions fit;
    fit.Fit = true;
    fit.Center = false; // fitting centres whatever the centring says
    const struct {
        QSize picture;
        QRect expected; // where the picture lands in a 300 x 300 view
    } cases[] = {
        {QSize(600, 400), QRect(0, 50, 300, 200)},   // landscape: bands above and below
        {QSize(200, 400), QRect(75, 0, 150, 300)},   // portrait: bands left and right
        {QSize(100, 50), QRect(100, 125, 100, 50)},  // smaller: its own size, centred
        {QSize(300, 300), QRect(0, 0, 300, 300)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PicturePlace(c.picture, QSize(300, 300), fit), c.expected);
        const QImage frame =
            ComposeTarget(test::SolidImage(c.picture.width(), c.picture.height(), Qt::red), {}, QSize(300, 300), fit);
        // Sampling one pixel inside the edge keeps scaled border pixels out of the check.
        const QRect inner = c.expected.adjusted(1, 1, -1, -1);
        for (const QPoint p : {inner.topLeft(), inner.bottomRight(), inner.center()})
            EXPECT_EQ(frame.pixel(p), QColor(Qt::red).rgb()) << c.picture.width() << "x" << c.picture.height();
        // The pixel just outside the placed picture, in a band, must be the black fill.
        if (c.expected.top() > 0) {
            EXPECT_EQ(frame.pixel(150, c.expected.top() - 1), QColor(Qt::black).rgb());
        }
        if (c.expected.left() > 0) {
            EXPECT_EQ(frame.pixel(c.expected.left() - 1, 150), QColor(Qt::black).rgb());
        }
    }
}

// The decoder follows the extension, case aside (.JPG works), not the file's content. So a JPEG
// named .bmp fails.
TEST(PictureFile, LoadsByExtension)
{
    test::TTempDir dir;
    const QImage picture = test::SolidImage(8, 6, Qt::blue);
    const QString bmp = QString::fromStdString(dir / "a.bmp");
    const QString jpg = QString::fromStdString(dir / "b.JPG");
    ASSERT_TRUE(picture.save(bmp, "BMP"));
    ASSERT_TRUE(picture.save(jpg, "JPEG"));
    QString error;
    EXPECT_EQ(LoadPictureFile(bmp, &error).size(), QSize(8, 6)) << error.toStdString();
    EXPECT_EQ(LoadPictureFile(jpg, &error).size(), QSize(8, 6)) << error.toStdString();
    // A JPEG named .bmp is not read as a BMP.
    const QString wrong = QString::fromStdString(dir / "c.bmp");
    ASSERT_TRUE(picture.save(wrong, "JPEG"));
    EXPECT_TRUE(LoadPictureFile(wrong, &error).isNull());
    // A stretched request decodes straight to the given size, here 5 x 9.
    EXPECT_EQ(LoadPictureFile(jpg, &error, {TDecodeSize::Stretched, QSize(5, 9)}).size(), QSize(5, 9)); // stretched: decoded at that size
    // An unknown extension yields a null image and names the extension in the error.
    EXPECT_TRUE(LoadPictureFile(QString::fromStdString(dir / "d.tga"), &error).isNull());
    EXPECT_EQ(error, "Unknown picture file extension (.tga)");
}

TEST(PictureFile, APictureTooLargeToShowSaysSo)
{
    test::TTempDir dir;
    const QString bmp = QString::fromStdString(dir / "wide.bmp");
    const QString jpg = QString::fromStdString(dir / "wide.jpg");
    ASSERT_TRUE(test::SolidImage(1000, 600, Qt::blue).save(bmp, "BMP"));
    ASSERT_TRUE(test::SolidImage(1000, 600, Qt::blue).save(jpg, "JPEG"));
    // The old limit is kept and restored at the end. 1000 x 600 at 4 bytes a pixel is 2,400,000
    // bytes, over the 1 MB set here.
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1); // MB: 1000 x 600 takes 2
    QString error;
    EXPECT_TRUE(LoadPictureFile(bmp, &error).isNull());
    EXPECT_EQ(error.toStdString(),
              "The picture is too large to show: 1000 \u00D7 600 pixels would take 2 MB, more than "
              "the 1 MB a picture may.");
    // A JPEG decoded at a smaller size fits; a BMP is read whole whatever size it is shown at.
    EXPECT_EQ(LoadPictureFile(jpg, &error, {TDecodeSize::Stretched, QSize(400, 300)}).size(), QSize(400, 300)) << error.toStdString();
    EXPECT_TRUE(LoadPictureFile(bmp, &error, {TDecodeSize::Stretched, QSize(400, 300)}).isNull());
    QImageReader::setAllocationLimit(limit);
}

TEST(PictureFile, CameraPhotosAreTurnedUpright)
{
    // A JPEG 32 wide and 16 high, red on its left half, whose EXIF
    // orientation 6 says: turn a quarter clockwise to show it.
    test::TTempDir dir;
    // The left 16 columns are red and the right half is white.
    QImage picture(32, 16, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            picture.setPixel(x, y, qRgb(255, 0, 0));
    const QByteArray jpeg = test::JpegWithOrientation(picture, 6);
    const std::string path = dir / "photo.jpg";
    test::WriteFile(path, std::string(jpeg.constData(), static_cast<size_t>(jpeg.size())));
    const QImage upright = LoadPictureFile(QString::fromStdString(path));
    // After the quarter turn the size swaps to 16 x 32. Red is checked near the top and white
    // (high green) near the bottom.
    ASSERT_EQ(upright.size(), QSize(16, 32));
    // The left half is now on top.
    EXPECT_GT(qRed(upright.pixel(8, 4)), 200);
    EXPECT_LT(qGreen(upright.pixel(8, 4)), 60);
    EXPECT_GT(qGreen(upright.pixel(8, 28)), 200);
    // Fitted into a box, the upright shape is what is fitted.
    const QImage fitted = LoadPictureFile(QString::fromStdString(path), nullptr, {TDecodeSize::Fitted, QSize(8, 8)});
    ASSERT_EQ(fitted.size(), QSize(4, 8));
    EXPECT_GT(qRed(fitted.pixel(2, 1)), 200);
}

// The 600 x 400 picture fits 300 x 300 as 300 x 200, and fits 1000 x 100 by 100 / 400 = 0.25 as
// 150 x 100. Boxes as large as the picture or larger keep 600 x 400. The 200 x 300 picture in 100
// x 100 scales by 1/3 to 66.7 x 100, and the width comes out as 66.
TEST(PictureFile, FittedPicturesAreShrunkInShapeAndNeverEnlarged)
{
    test::TTempDir dir;
    const QString jpg = QString::fromStdString(dir / "wide.jpg");
    const QString png = QString::fromStdString(dir / "tall.png");
    ASSERT_TRUE(test::SolidImage(600, 400, Qt::blue).save(jpg, "JPEG"));
    ASSERT_TRUE(test::SolidImage(200, 300, Qt::red).save(png, "PNG"));
    const struct {
        QString file;
        QSize box, expected;
    } cases[] = {
        {jpg, QSize(300, 300), QSize(300, 200)}, {jpg, QSize(1000, 100), QSize(150, 100)},
        {jpg, QSize(600, 400), QSize(600, 400)}, {jpg, QSize(4000, 4000), QSize(600, 400)},
        {png, QSize(100, 100), QSize(66, 100)},  {png, QSize(400, 400), QSize(200, 300)},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_EQ(LoadPictureFile(c.file, &error, {TDecodeSize::Fitted, c.box}).size(), c.expected)
            << c.file.toStdString() << " in " << c.box.width() << "x" << c.box.height() << error.toStdString();
    }
}
