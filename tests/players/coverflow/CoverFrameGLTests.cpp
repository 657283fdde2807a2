// The cover-flow view drawn by OpenGL on a (virtual) display: the frame it
// shows is grabbed and its pixels checked where the scene says what is there.

#include "players/coverflow/CoverFrame.h"
#include "support/ImageCompare.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace revu;

namespace {

::testing::AssertionResult Near(QColor actual, QColor expected, int tolerance)
{
    if (std::abs(actual.red() - expected.red()) <= tolerance &&
        std::abs(actual.green() - expected.green()) <= tolerance &&
        std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << actual.red() << ", " << actual.green() << ", " << actual.blue()
                                         << "), expected (" << expected.red() << ", " << expected.green() << ", "
                                         << expected.blue() << ") within " << tolerance;
}

class CoverFrameGLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TFrameCoverFlow::OpenGLAvailable()) << "this test needs an OpenGL display";
        frame.resize(640, 480);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        auto manual = std::make_unique<TManualAnimationClock>();
        clock = manual.get();
        frame.SetClock(std::move(manual));
        ASSERT_TRUE(frame.HasOpenGL());
    }

    void Settle()
    {
        for (int i = 0; i < 100 && clock->Running(); ++i)
            clock->Tick(0.1);
        ASSERT_TRUE(frame.IsAnimationComplete());
    }

    // The pixel that shows a scene point, in the grabbed frame.
    QColor At(const QImage& shot, double x, double y, double z) const
    {
        const TCoverScene& scene = frame.Scene();
        // The surface's middle shows the height CentreY of the middle plane.
        const double d = 1.0 - z, k = kFocalPixels * scene.Scale();
        const double dpr = shot.devicePixelRatio();
        const int px = static_cast<int>((scene.SurfaceWidth() / 2.0 + x * k / d) * dpr);
        const int py = static_cast<int>((scene.SurfaceHeight() / 2.0 - (y / d - scene.CentreY()) * k) * dpr);
        return shot.pixelColor(px, py);
    }

    TFrameCoverFlow frame;
    TManualAnimationClock* clock = nullptr;
};

TEST_F(CoverFrameGLTest, TheCurrentPageShowsItsPicturesOwnColoursAndTheBackgroundIsBlack)
{
    frame.AddPicture(test::SolidImage(400, 300, QColor(200, 40, 10)));
    QImage second = test::SolidImage(400, 300, QColor(30, 160, 220));
    frame.AddPicture(second);
    second.fill(Qt::white); // the view keeps its own copy
    frame.AddPicture(test::SolidImage(400, 300, QColor(90, 90, 90)));
    frame.Next();
    Settle();
    const QImage shot = frame.GrabFrame();
    ASSERT_FALSE(shot.isNull());
    // Drawn in device pixels, every one of them.
    EXPECT_EQ(shot.size(), frame.ViewerFlow()->size() * frame.ViewerFlow()->devicePixelRatioF());
    const TPlane& current = *frame.Scene().Pages[1].Plane;
    EXPECT_TRUE(Near(At(shot, current.X, current.Y, current.Z), QColor(30, 160, 220), 2));
    EXPECT_TRUE(Near(shot.pixelColor(2, 2), Qt::black, 0));
}

TEST_F(CoverFrameGLTest, PicturesShowUprightAndUnmirrored)
{
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x)
            picture.setPixelColor(x, y, Qt::red); // top left quarter
    frame.SetMirror(false);
    frame.AddPicture(picture);
    Settle();
    const QImage shot = frame.GrabFrame();
    EXPECT_TRUE(Near(At(shot, -0.25, 0.18, 0), Qt::red, 2));
    EXPECT_TRUE(Near(At(shot, 0.25, 0.18, 0), Qt::blue, 2));
    EXPECT_TRUE(Near(At(shot, -0.25, -0.18, 0), Qt::blue, 2));
}

TEST_F(CoverFrameGLTest, TranslucentPagesLetTheHoveredPageShowThrough)
{
    frame.SetMirror(false);
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), Qt::white, Qt::white};
    for (const QColor& c : colours)
        frame.AddPicture(test::SolidImage(400, 300, c));
    frame.SetPageIndex(2);
    Settle();
    // Page 0, page 1 and the current page all lie under this point.
    const double x = -0.45 * 1.0, y = 0.0, z = 0.0;
    EXPECT_TRUE(Near(At(frame.GrabFrame(), x, y, z), colours[2], 2));
    frame.Scene().SetHoverIndex(0);
    // Page 1 at 0.3 over page 0, the current page at 0.3 over both.
    const QColor through(static_cast<int>(0.49 * 255), static_cast<int>(0.21 * 255), static_cast<int>(0.3 * 255));
    EXPECT_TRUE(Near(At(frame.GrabFrame(), x, y, z), through, 4));
    frame.SetTransparency(false);
    EXPECT_TRUE(Near(At(frame.GrabFrame(), x, y, z), colours[2], 2));
}

TEST_F(CoverFrameGLTest, TheFloorReflectsThePageAtFortyPercent)
{
    frame.AddPicture(test::SolidImage(400, 300, QColor(250, 200, 100)));
    Settle();
    const QImage shot = frame.GrabFrame();
    const TPlane& page = *frame.Scene().Pages[0].Plane;
    ASSERT_FLOAT_EQ(page.Y, -0.125f); // standing on the floor
    // A point of the page and its mirror image below the floor line.
    EXPECT_TRUE(Near(At(shot, 0, -0.45, 0), QColor(250, 200, 100), 2));
    EXPECT_TRUE(Near(At(shot, 0, 2 * kFloorY + 0.45, 0), QColor(100, 80, 40), 3));
    // Without the mirror nothing is below the page.
    frame.SetMirror(false);
    Settle();
    EXPECT_TRUE(Near(At(frame.GrabFrame(), 0, -0.45, 0), Qt::black, 0));
}

// The smallest rectangle of the shot's pixels near one of the colours.
QRect Box(const QImage& shot, std::initializer_list<QColor> colours, int tolerance)
{
    QRect box;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            for (const QColor& wanted : colours)
                if (std::abs(c.red() - wanted.red()) <= tolerance &&
                    std::abs(c.green() - wanted.green()) <= tolerance &&
                    std::abs(c.blue() - wanted.blue()) <= tolerance) {
                    box |= QRect(x, y, 1, 1);
                    break;
                }
        }
    return box;
}

QColor Reflected(QColor c)
{
    return QColor(qRound(c.red() * 0.4), qRound(c.green() * 0.4), qRound(c.blue() * 0.4));
}

// The current cover, with its whole reflection when the floor mirrors, stands
// in the middle of the view, across and down, whatever its shape and the flow's.
TEST_F(CoverFrameGLTest, TheCurrentCoverAndItsReflectionStandCentredInTheView)
{
    struct Case {
        const char* What;
        bool Horizontal, Mirror;
        QSize Picture;
    };
    const Case cases[] = {
        {"landscape on the floor", true, true, {400, 300}}, {"portrait on the floor", true, true, {300, 400}},
        {"square on the floor", true, true, {400, 400}},    {"wide on the floor", true, true, {800, 300}},
        {"landscape, no mirror", true, false, {400, 300}},  {"landscape, standing flow", false, true, {400, 300}},
    };
    const QColor cover(240, 200, 40), others(40, 90, 230);
    for (const Case& c : cases) {
        TFrameCoverFlow view;
        view.resize(640, 480);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        auto manual = std::make_unique<TManualAnimationClock>();
        TManualAnimationClock* ticks = manual.get();
        view.SetClock(std::move(manual));
        view.SetMirror(c.Mirror);
        view.SetHorizontal(c.Horizontal);
        view.AddPicture(test::SolidImage(c.Picture.width(), c.Picture.height(), others));
        view.AddPicture(test::SolidImage(c.Picture.width(), c.Picture.height(), cover));
        view.AddPicture(test::SolidImage(c.Picture.width(), c.Picture.height(), others));
        view.Next();
        for (int i = 0; i < 100 && ticks->Running(); ++i)
            ticks->Tick(0.1);
        const QImage shot = view.GrabFrame();
        const QRect box = Box(shot, {cover, Reflected(cover)}, 3);
        const QPointF middle(shot.width() / 2.0, shot.height() / 2.0);
        const QPointF centre = QRectF(box).center();
        EXPECT_NEAR(centre.x(), middle.x(), 2.0) << c.What;
        EXPECT_NEAR(centre.y(), middle.y(), 2.0) << c.What;
        // Nothing of it cut off at the view's edges, the reflection included.
        EXPECT_GT(box.top(), 0) << c.What;
        EXPECT_LT(box.bottom(), shot.height() - 1) << c.What;
        const QRect page = Box(shot, {cover}, 3);
        if (c.Mirror && c.Horizontal)
            EXPECT_NEAR(box.height(), 2 * page.height(), 2) << c.What;
        else
            EXPECT_EQ(box, page) << c.What;
    }
}

// Where a cover stands on the floor, its foot meets its reflection without a
// line between: going down, every row of the foot shows the picture, then the
// reflection, or a blend of the two, never lighter or darker than both.
TEST_F(CoverFrameGLTest, NoLineRunsAlongTheFootOfACoverOnTheFloor)
{
    for (const QColor colour : {QColor(250, 245, 235), QColor(120, 160, 60)})
        for (const int height : {480, 481, 497, 510, 533}) {
            frame.resize(640, height);
            QApplication::processEvents();
            frame.AddPicture(test::SolidImage(400, 300, colour));
            frame.Last();
            for (int i = 0; i < 100 && clock->Running(); ++i)
                clock->Tick(0.1);
            const QImage shot = frame.GrabFrame();
            const TPlane& page = *frame.Scene().Pages[frame.PageIndex()].Plane;
            const double dpr = shot.devicePixelRatio();
            const double k = kFocalPixels * frame.Scene().Scale() * dpr;
            const int foot = static_cast<int>(shot.height() / 2.0 - (kFloorY - frame.Scene().CentreY()) * k);
            for (const double across : {-0.3, 0.0, 0.3}) {
                const int x = static_cast<int>(shot.width() / 2.0 + across * page.Width * k);
                int above = 255;
                for (int y = foot - 4; y <= foot + 4; ++y) {
                    const int g = shot.pixelColor(x, y).green();
                    EXPECT_GE(g, Reflected(colour).green() - 2) << "height " << height << ", row " << y - foot;
                    EXPECT_LE(g, colour.green() + 2) << "height " << height << ", row " << y - foot;
                    EXPECT_LE(g, above + 2) << "height " << height << ", row " << y - foot;
                    above = g;
                }
            }
        }
}

// In a view as large as the screen leaves it, the current cover's texture
// has at least as many texels across as the cover covers device pixels on
// screen, and less than a block more (or the full size, where that is more).
TEST(CoverFrameGLScreenTest, TheCurrentCoversTextureIsAsLargeAsItIsOnScreen)
{
    ASSERT_TRUE(TFrameCoverFlow::OpenGLAvailable()) << "this test needs an OpenGL display";
    TFrameCoverFlow view;
    view.setGeometry(view.screen()->availableGeometry());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto manual = std::make_unique<TManualAnimationClock>();
    TManualAnimationClock* ticks = manual.get();
    view.SetClock(std::move(manual));
    view.SetMirror(false);
    const QColor colour(200, 120, 40);
    const QImage picture = test::SolidImage(2400, 1800, colour);
    view.OnTextureWanted = [&](int page) {
        view.SetPageTexture(page, TFrameCoverFlow::TextureImage(picture, view.WantedTextureSide(page)));
    };
    view.AddPicture(test::SolidImage(600, 450, Qt::gray)); // a small one first
    view.AddPicture(picture);
    view.Next();
    for (int i = 0; i < 100 && ticks->Running(); ++i)
        ticks->Tick(0.1);
    const QImage shot = view.GrabFrame();
    const int across = Box(shot, {colour}, 3).width();
    const int side = view.PageTextureSide(1);
    EXPECT_EQ(side, view.LargeTextureSide(1));
    EXPECT_GE(side, across);
    EXPECT_LT(side, std::max(across + kTextureBlock, view.FullTextureSide(1) + 1)) << "across " << across;
    EXPECT_LE(side, view.DeviceMaxTextureSize());
}

TEST_F(CoverFrameGLTest, NeitherTheReflectionNorTheFloorDrawsOverAPage)
{
    // Seen past the current page's lower left, the floor holds the left
    // page's reflection: neither it nor the floor's shade may cover the page.
    frame.AddPicture(test::SolidImage(400, 300, QColor(255, 0, 255)));
    frame.AddPicture(test::SolidImage(400, 300, QColor(0, 255, 0)));
    frame.Next();
    Settle();
    const QImage shot = frame.GrabFrame();
    EXPECT_TRUE(Near(At(shot, -0.42, -0.45, 0), QColor(0, 255, 0), 2));
    // Just below its lower edge the floor shows its reflection, darkened.
    EXPECT_TRUE(Near(At(shot, -0.42, -0.52, 0), QColor(0, 102, 0), 3));
}

} // namespace

// Without OpenGL the view paints the same scene in software: compared with the
// OpenGL one on a small case, mirror and see-through on, and it picks the same page.
TEST(CoverFrameSoftwareTest, DrawsTheSceneTheOpenGLViewDrawsAndPicksTheSamePage)
{
    ASSERT_TRUE(TFrameCoverFlow::OpenGLAvailable()) << "this test needs an OpenGL display";
    TFrameCoverFlow gl;
    TFrameCoverFlow::PreferSoftware(true);
    TFrameCoverFlow software;
    TFrameCoverFlow::PreferSoftware(false);
    ASSERT_TRUE(gl.HasOpenGL());
    ASSERT_FALSE(software.HasOpenGL());
    std::vector<QImage> shots;
    std::vector<int> picked;
    for (TFrameCoverFlow* frame : {&gl, &software}) {
        frame->resize(480, 360);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        auto manual = std::make_unique<TManualAnimationClock>();
        TManualAnimationClock* clock = manual.get();
        frame->SetClock(std::move(manual));
        for (const QColor c : {QColor(220, 60, 30), QColor(40, 170, 90), QColor(50, 80, 210), QColor(230, 200, 40)})
            frame->AddPicture(test::SolidImage(400, 300, c));
        frame->SetPageIndex(1);
        for (int i = 0; i < 100 && clock->Running(); ++i)
            clock->Tick(0.1);
        QApplication::processEvents();
        QImage shot = frame->GrabFrame().convertToFormat(QImage::Format_RGB32);
        shot.setDevicePixelRatio(1);
        shots.push_back(shot.scaled(480, 360));
        // The mouse on the strip of the page right of the current one, just
        // past the current page's right edge at its middle height.
        const TCoverScene& scene = frame->Scene();
        const double k = kFocalPixels * scene.Scale();
        frame->Scene().SetMouse(240 + 0.53 * k, 180 - (scene.Pages[1].Plane->Y - scene.CentreY()) * k);
        picked.push_back(frame->Scene().PageAtCursor());
    }
    ASSERT_EQ(shots[0].size(), shots[1].size());
    int64_t difference = 0;
    for (int y = 0; y < shots[0].height(); ++y)
        for (int x = 0; x < shots[0].width(); ++x) {
            const QRgb a = shots[0].pixel(x, y), b = shots[1].pixel(x, y);
            difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    // Edges and the filtering of the mapped pictures differ a little; the scene is the same.
    EXPECT_LT(static_cast<double>(difference) / (3.0 * shots[0].width() * shots[0].height()), 4.0);
    EXPECT_EQ(picked[0], 2);
    EXPECT_EQ(picked[1], 2);
}
