// The cover-flow widget without a display: it shows a notice instead of
// drawing, and its pages, pointer handling and textures work all the same.

#include "players/coverflow/CoverFrame.h"
#include "support/ImageCompare.h"

#include <QTest>
#include <gtest/gtest.h>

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
