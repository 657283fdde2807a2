// The cover-flow widget without a display: it paints in software, and its
// pages, pointer handling and textures work all the same.

#include "players/coverflow/CoverFrame.h"
#include "support/ImageCompare.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace revu;

namespace {

class CoverFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto manual = std::make_unique<TManualAnimationClock>();
        clock = manual.get();
        frame.SetClock(std::move(manual));
        frame.SetMirror(false);
        frame.resize(862, 565);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    }

    void Settle()
    {
        for (int i = 0; i < 100 && clock->Running(); ++i)
            clock->Tick(0.1);
        ASSERT_TRUE(frame.IsAnimationComplete());
    }

    // The surface pixel of a point on the middle plane.
    QPoint Pixel(double x, double y) const
    {
        const TCoverScene& scene = frame.Scene();
        const double k = kFocalPixels * scene.Scale();
        return QPoint(static_cast<int>(scene.SurfaceWidth() / 2.0 + x * k),
                      static_cast<int>(scene.SurfaceHeight() / 2.0 - y * k));
    }

    TFrameCoverFlow frame;
    TManualAnimationClock* clock = nullptr;
};

// Without OpenGL (the offscreen platform gives none) the view paints its
// pictures in software: the current page shows, the background is black.
TEST_F(CoverFrameTest, WithoutOpenGLTheViewPaintsThePicturesInSoftware)
{
    EXPECT_FALSE(frame.HasOpenGL());
    EXPECT_EQ(frame.ViewerFlow()->objectName(), "ViewerFlow");
    EXPECT_NE(frame.AddPicture(test::SolidImage(400, 300, Qt::red)), nullptr);
    EXPECT_EQ(frame.AddPicture(QImage()), nullptr);
    EXPECT_EQ(frame.PageCount(), 1);
    Settle();
    const QImage shot = frame.GrabFrame();
    ASSERT_FALSE(shot.isNull());
    const TPlane& page = *frame.Scene().Pages[0].Plane;
    const double k = kFocalPixels * frame.Scene().Scale() / (1.0 - page.Z);
    const QPoint centre(static_cast<int>((frame.Scene().SurfaceWidth() / 2.0 + page.X * k) * shot.devicePixelRatio()),
                        static_cast<int>((frame.Scene().SurfaceHeight() / 2.0 - page.Y * k) * shot.devicePixelRatio()));
    EXPECT_EQ(shot.pixelColor(centre), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(Qt::black));
}

TEST_F(CoverFrameTest, TheSurfaceSizeDrivesTheZoomTarget)
{
    EXPECT_EQ(frame.Scene().SurfaceWidth(), 862);
    EXPECT_EQ(frame.Scene().SurfaceHeight(), 565);
    frame.AddPicture(test::SolidImage(400, 300, Qt::red));
    const float before = frame.Scene().TargetScale();
    frame.resize(431, 565);
    QCoreApplication::processEvents();
    EXPECT_NEAR(frame.Scene().TargetScale(), 431 / (1.2 * 377), 1e-4);
    EXPECT_LT(frame.Scene().TargetScale(), before);
}

TEST_F(CoverFrameTest, AClickOnASidePageMakesItCurrentAndOneBesideThePagesDoesNothing)
{
    for (QColor c : {Qt::red, Qt::green, Qt::blue})
        frame.AddPicture(test::SolidImage(400, 300, c));
    Settle();
    // Beside the current page's right edge lies the next page's visible strip.
    QTest::mouseClick(frame.ViewerFlow(), Qt::LeftButton, {}, Pixel(0.53, 0));
    EXPECT_EQ(frame.PageIndex(), 1);
    Settle();
    QTest::mouseClick(frame.ViewerFlow(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(frame.PageIndex(), 1);
    // Only the left button clicks.
    QTest::mouseClick(frame.ViewerFlow(), Qt::RightButton, {}, Pixel(-0.53, 0));
    EXPECT_EQ(frame.PageIndex(), 1);
}

TEST_F(CoverFrameTest, TheWindowsClickHandlerTakesThePlaceOfTheViewsOwn)
{
    for (QColor c : {Qt::red, Qt::green})
        frame.AddPicture(test::SolidImage(400, 300, c));
    Settle();
    int clicks = 0;
    frame.OnViewerFlowClick = [&] { ++clicks; };
    QTest::mouseClick(frame.ViewerFlow(), Qt::LeftButton, {}, Pixel(0.53, 0));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(frame.PageIndex(), 0);
    EXPECT_EQ(frame.PageAtCursor(), 1); // the pointer was noted before the handler ran
}

TEST_F(CoverFrameTest, MovingThePointerOverACoveredPageMakesTheCoveringPagesTranslucent)
{
    for (int i = 0; i < 5; ++i)
        frame.AddPicture(test::SolidImage(400, 300, Qt::gray));
    frame.SetPageIndex(2);
    Settle();
    QTest::mouseMove(frame.ViewerFlow(), Pixel(0.53, 0));
    EXPECT_EQ(frame.Scene().HoverIndex(), 3);
    EXPECT_TRUE(frame.Scene().Pages[2].Translucent);
    QTest::mouseMove(frame.ViewerFlow(), QPoint(3, 3));
    EXPECT_EQ(frame.Scene().HoverIndex(), -1);
    EXPECT_FALSE(frame.Scene().Pages[2].Translucent);
    // Leaving the view ends the see-through too.
    QTest::mouseMove(frame.ViewerFlow(), Pixel(0.53, 0));
    ASSERT_TRUE(frame.Scene().Pages[2].Translucent);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(frame.ViewerFlow(), &leave);
    EXPECT_EQ(frame.Scene().HoverIndex(), -1);
    EXPECT_FALSE(frame.Scene().Pages[2].Translucent);
    frame.SetTransparency(false);
    QTest::mouseMove(frame.ViewerFlow(), Pixel(0.53, 0));
    EXPECT_EQ(frame.Scene().HoverIndex(), -1);
}

// Small textures are grey and full ones coloured, so the frame shows which
// one a page draws.
TEST_F(CoverFrameTest, FullTexturesFollowTheFlowAndMemoryStaysBoundedOverFiveHundredPages)
{
    frame.Scene().MaxTextureSize = 64;
    frame.SmallTextureSize = 16;
    std::vector<int> asked;
    frame.OnTextureWanted = [&](int page) { asked.push_back(page); };
    auto colour = [](int page) { return QColor::fromHsv(page * 7 % 360, 255, 255); };
    auto answer = [&] {
        const std::vector<int> pages = std::exchange(asked, {});
        for (const int page : pages)
            frame.SetPageTexture(page, TFrameCoverFlow::TextureImage(test::SolidImage(60, 40, colour(page)), 64));
    };
    constexpr int kPages = 500;
    for (int i = 0; i < kPages; ++i)
        frame.AddPreparedPicture(QSize(60, 40), TFrameCoverFlow::TextureImage(test::SolidImage(60, 40, Qt::gray), 16));
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 2, 3, 4})); // each as it came, within the radius of page 0
    answer();
    EXPECT_EQ(frame.PageTextureSide(4), 64);
    EXPECT_EQ(frame.PageTextureSide(5), 16);

    // After a jump the page jumped to at once, the rest nearest first once the
    // flow rests; the front page draws its full texture.
    frame.SetPageIndex(250);
    EXPECT_EQ(asked, (std::vector<int>{250}));
    Settle();
    ASSERT_GE(asked.size(), 3u);
    EXPECT_EQ(std::vector<int>(asked.begin(), asked.begin() + 3), (std::vector<int>{250, 249, 251}));
    EXPECT_EQ(asked.size(), 9u);
    answer();
    Settle();
    const QImage shot = frame.GrabFrame();
    const QPoint centre = Pixel(frame.Scene().Pages[250].Plane->X, 0) * shot.devicePixelRatio();
    const QColor seen = shot.pixelColor(centre), wanted = colour(250);
    EXPECT_LE(std::abs(seen.red() - wanted.red()) + std::abs(seen.green() - wanted.green()) +
                  std::abs(seen.blue() - wanted.blue()),
              12)
        << seen.name().toStdString();
    for (const int page : {246, 250, 254})
        EXPECT_EQ(frame.PageTextureSide(page), 64) << page;
    for (const int page : {0, 4, 243, 257, 499})
        EXPECT_EQ(frame.PageTextureSide(page), 16) << page;

    // Through every page one at a time, each step coming to rest: never more
    // than the pages near the front at full size.
    const int64_t bound = int64_t{kPages} * 16 * 16 * 4 + int64_t{2 * (4 + 2) + 1} * 64 * 64 * 4;
    frame.First();
    answer();
    for (int i = 1; i < kPages; ++i) {
        frame.Next();
        Settle();
        answer();
        ASSERT_LE(frame.TextureBytes(), bound) << "at page " << i;
        ASSERT_EQ(frame.PageTextureSide(i), 64);
    }
    EXPECT_EQ(frame.PageTextureSide(0), 16);
    EXPECT_EQ(frame.PageTextureSide(kPages - 5), 64);
}

TEST_F(CoverFrameTest, TexturesThatComeLateOrNotAtAllLeaveThePageItsSmallOne)
{
    frame.Scene().MaxTextureSize = 64;
    frame.SmallTextureSize = 16;
    std::vector<int> asked;
    frame.OnTextureWanted = [&](int page) { asked.push_back(page); };
    for (int i = 0; i < 30; ++i)
        frame.AddPicture(test::SolidImage(60, 40, Qt::gray)); // a full-size picture, near or not
    EXPECT_TRUE(asked.empty());                               // the first five came at full size
    EXPECT_EQ(frame.PageTextureSide(0), 64);
    EXPECT_EQ(frame.PageTextureSide(5), 16);

    frame.SetPageIndex(20);
    EXPECT_TRUE(frame.TextureWanted(20));
    frame.SetPageIndex(0); // gone again before the textures came
    EXPECT_FALSE(frame.TextureWanted(20));
    frame.SetPageTexture(20, test::SolidImage(64, 64, Qt::red));
    EXPECT_EQ(frame.PageTextureSide(20), 16);
    EXPECT_EQ(frame.PageTextureSide(0), 16); // dropped on the way, and asked for again once at rest
    Settle();
    EXPECT_TRUE(frame.TextureWanted(0));

    // A page whose texture cannot be had is not asked for again.
    asked.clear();
    frame.SetPageIndex(20);
    frame.SetPageTexture(20, QImage());
    frame.SetPageIndex(0);
    Settle();
    asked.clear();
    frame.SetPageIndex(20);
    Settle();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 20), 0);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 21), 1);
    EXPECT_EQ(frame.PageTextureSide(20), 16);
    // And a texture of another size is made to fit.
    frame.SetPageTexture(21, test::SolidImage(100, 30, Qt::red));
    EXPECT_EQ(frame.PageTextureSide(21), 64);
    EXPECT_EQ(frame.PageTextureSide(99), 0);
}

// Photos on a 1080p screen at 200 %: the current cover is asked for at its
// large size, as many device pixels as it covers there, the pages near it at
// full size. While the flow flies past pages, as when a key is held, nothing
// is asked for and the pages go by small; once it rests, the new current
// cover is asked for first and at its large size.
TEST_F(CoverFrameTest, TheCurrentCoverIsSharpForTheScreenAndPagesFlyingPastStaySmall)
{
    frame.SetScreen(QSize(1920, 1039), 2);
    std::vector<int> asked;
    frame.OnTextureWanted = [&](int page) { asked.push_back(page); };
    const auto answer = [&] {
        for (const int page : std::exchange(asked, {}))
            frame.SetPageTexture(
                page, TFrameCoverFlow::TextureImage(test::SolidImage(8, 6, Qt::red), frame.WantedTextureSide(page)));
    };
    constexpr int kPages = 40;
    for (int i = 0; i < kPages; ++i)
        frame.AddPreparedPicture(QSize(4000, 3000),
                                 TFrameCoverFlow::TextureImage(test::SolidImage(8, 6, Qt::gray), 256));
    EXPECT_EQ(frame.LargeTextureSide(0), 2048);
    EXPECT_EQ(frame.FullTextureSide(0), 1024);
    ASSERT_EQ(asked, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(frame.WantedTextureSide(0), 2048);
    EXPECT_EQ(frame.WantedTextureSide(1), 1024);
    answer();
    EXPECT_EQ(frame.PageTextureSide(0), 2048);
    EXPECT_EQ(frame.PageTextureSide(1), 1024);
    EXPECT_EQ(frame.PageTextureSide(5), 256);

    // Held: a step every 30 ms, each before the last came to rest.
    const int64_t bound =
        int64_t{kPages} * 256 * 256 * 4 + 2 * int64_t{2048} * 2048 * 4 + 13 * int64_t{1024} * 1024 * 4;
    for (int i = 1; i <= 20; ++i) {
        frame.Next();
        clock->Tick(0.03);
        ASSERT_FALSE(frame.IsAnimationComplete());
        EXPECT_TRUE(asked.empty()) << "step " << i;
        EXPECT_FALSE(frame.TextureWanted(i)) << "step " << i;
        EXPECT_LE(frame.TextureBytes(), bound) << "step " << i;
    }
    for (const int page : {0, 4, 8, 19, 20, 21})
        EXPECT_EQ(frame.PageTextureSide(page), 256) << page;

    // At rest: the current cover first, at its large size, then outward.
    Settle();
    ASSERT_GE(asked.size(), 3u);
    EXPECT_EQ(std::vector<int>(asked.begin(), asked.begin() + 3), (std::vector<int>{20, 19, 21}));
    EXPECT_EQ(frame.WantedTextureSide(20), 2048);
    EXPECT_EQ(frame.WantedTextureSide(21), 1024);
    answer();
    EXPECT_EQ(frame.PageTextureSide(20), 2048);
    EXPECT_EQ(frame.PageTextureSide(24), 1024);
    EXPECT_LE(frame.TextureBytes(), bound);

    // A full-size answer to an earlier question shows until the large one comes.
    frame.Next();
    Settle();
    EXPECT_EQ(frame.WantedTextureSide(21), 2048);
    frame.SetPageTexture(21, TFrameCoverFlow::TextureImage(test::SolidImage(8, 6, Qt::red), 1024));
    EXPECT_EQ(frame.PageTextureSide(21), 1024);
    EXPECT_TRUE(frame.TextureWanted(21));
    answer();
    EXPECT_EQ(frame.PageTextureSide(21), 2048);
    EXPECT_EQ(frame.PageTextureSide(20), 2048); // kept one place behind, for a step back
}

TEST(CoverFrameClockTest, TheClockTicksThroughTheEventLoopAndStopsAtRest)
{
    TFrameCoverFlow frame;
    frame.resize(400, 300);
    frame.show();
    int completes = 0;
    frame.SetOnAnimationComplete([&](void*) { ++completes; });
    frame.AddPicture(test::SolidImage(400, 300, Qt::red));
    frame.AddPicture(test::SolidImage(400, 300, Qt::green));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.Scene().Clock().Running(); }, 5000));
    completes = 0;
    frame.Next();
    EXPECT_TRUE(frame.Scene().Clock().Running());
    // About 0.58 s of clock time; generous on a busy machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.IsAnimationComplete(); }, 10000));
    EXPECT_FLOAT_EQ(frame.Scene().Pages[1].Plane->X, 0.0f);
    EXPECT_EQ(completes, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame.Scene().Clock().Running(); }, 1000));
}

TEST(TextureImageTest, PicturesAreStretchedOverTheWholeSquareAsOpaqueRGBA)
{
    QImage picture(300, 200, QImage::Format_ARGB32);
    picture.fill(QColor(10, 20, 30));
    for (int y = 0; y < 200; ++y)
        picture.setPixelColor(0, y, QColor(200, 0, 0)); // left column
    const QImage texture = TFrameCoverFlow::TextureImage(picture, TextureSide(300, 200));
    EXPECT_EQ(texture.size(), QSize(512, 512));
    EXPECT_EQ(texture.format(), QImage::Format_RGBX8888);
    EXPECT_EQ(texture.pixelColor(0, 511).red(), 200);
    EXPECT_EQ(texture.pixelColor(511, 0), QColor(10, 20, 30));

    QImage square(1024, 1024, QImage::Format_RGB32);
    square.fill(QColor(1, 2, 3));
    square.setPixelColor(5, 7, QColor(250, 251, 252));
    const QImage same = TFrameCoverFlow::TextureImage(square, 1024);
    EXPECT_EQ(same.size(), QSize(1024, 1024));
    EXPECT_EQ(same.pixelColor(5, 7), QColor(250, 251, 252)); // unchanged, not resampled
    EXPECT_EQ(same.pixelColor(6, 7), QColor(1, 2, 3));
}

} // namespace
