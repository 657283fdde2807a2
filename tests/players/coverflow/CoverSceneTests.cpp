// The cover-flow scene without drawing: texture sizes, page places, zoom,
// easing, hover see-through, navigation and picking, on a hand-driven clock.

#include "players/coverflow/CoverScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <vector>

using namespace revu;

namespace {

// Used by VisiblePoints to place the edge of a side page, which is turned 87° from facing the
// camera: a half width h reaches h·kSin3 across and h·kCos3 toward the camera.
constexpr double kSin3 = 0.052335956242943835; // cos 87°
constexpr double kCos3 = 0.9986295347545738;   // sin 87°

// The table requires a side strictly above the longer side: 512 gives 1024 and 256 gives 512, not
// the side itself. Example: 300 × 200 has a longer side of 300, and the next power of two above it
// is 512. 2000 and 1024 both stop at the cap.
TEST(TextureSideTest, SmallestPowerOfTwoAboveTheLongerSideCappedAt1024)
{
    struct Case {
        // W and H are the picture's pixels; Side is the expected texture side.
        int W, H, Side;
    };
    // Order does not matter: 2000 × 100 and 100 × 2000 both give 1024, so only the longer side
    // counts.
    const Case cases[] = {{1024, 1024, 1024}, {1024, 768, 1024}, {300, 200, 512}, {2000, 100, 1024},
                          {256, 256, 512},    {256, 10, 512},    {511, 3, 512},   {512, 512, 1024},
                          {1, 1, 2},          {100, 2000, 1024}, {3, 2, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(TextureSide(c.W, c.H), c.Side) << c.W << " x " << c.H;
}

// The current cover's texture covers as many device pixels as the cover can
// on the largest view the screen leaves (a 1080p or 4K screen less a window's
// bar and title), at the closer zoom without the mirror, in whole blocks.
TEST(ScreenTextureSideTest, AsManyDevicePixelsAsTheCurrentCoverCoversInWholeBlocks)
{
    // The view size is in logical pixels, and Dpr multiplies it into device pixels. Limit is the
    // largest side the driver allows, and Side is the expected result.
    struct Case {
        const char* What;
        int W, H, ViewW, ViewH;
        double Dpr;
        int Limit, Side;
    };
    // Every listed side is a whole multiple of 256: 992 pixels across becomes 1024, 1116 becomes
    // 1280 and 2276 becomes 2304. The driver's Limit caps the result (4096), a 1500-pixel picture
    // stops at 1536, and a zero view gives 0.
    const Case cases[] = {
        {"4:3 on 1080p", 4000, 3000, 1920, 1039, 1, 16384, 1024}, // 992 pixels across
        {"3:2 on 1080p", 6000, 4000, 1920, 1039, 1, 16384, 1280}, // 1116
        {"4:3 on 1080p at 125 %", 4000, 3000, 1920, 1039, 1.25, 16384, 1280},
        {"4:3 on 1080p at 200 %", 4000, 3000, 1920, 1039, 2, 16384, 2048}, // 1984
        {"4:3 on 4K", 4000, 3000, 3840, 2119, 1, 16384, 2048},             // 2023
        {"3:2 on 4K", 6000, 4000, 3840, 2119, 1, 16384, 2304},             // 2276
        {"3:4 on 4K", 3000, 4000, 3840, 2119, 1, 16384, 1536},             // its height fits
        {"panorama on 4K", 8000, 2000, 3840, 2119, 1, 16384, 3328},        // its width fits
        {"3:2 on 4K at 200 %", 6000, 4000, 3840, 2119, 2, 16384, 4608},
        {"capped by the driver", 6000, 4000, 3840, 2119, 2, 4096, 4096},
        {"no more than the picture has", 1500, 1000, 3840, 2119, 1, 16384, 1536},
        {"4:3 on a small screen", 4000, 3000, 800, 559, 1, 16384, 768},
        {"no view yet", 4000, 3000, 0, 0, 1, 16384, 0},
    };
    // Each case is reported by name, so a failing shape or screen is easy to find.
    for (const Case& c : cases)
        EXPECT_EQ(ScreenTextureSide(c.W, c.H, c.ViewW, c.ViewH, c.Dpr, c.Limit), c.Side) << c.What;
}

// Turn and pitch are stored so that they read back wrapped. 270 reads as -90 and -270 as 90, and
// 540 reads as +180, so the upper end of the range is kept.
TEST(AngleTest, AnglesReadBackWithinMinus180To180)
{
    TPlane plane;
    // Each pair holds the angle set and the angle expected back; both axes are checked with the
    // same pairs.
    const std::pair<float, float> cases[] = {{270, -90}, {-270, 90}, {87, 87}, {-87, -87}, {540, 180}, {0, 0}};
    for (auto [set, expected] : cases) {
        plane.SetTurnAngle(set);
        EXPECT_FLOAT_EQ(plane.TurnAngle(), expected) << set;
        plane.SetPitchAngle(set);
        EXPECT_FLOAT_EQ(plane.PitchAngle(), expected) << set;
    }
}

// A page not added to a scene has no list to find its place in. The test relies on Index throwing
// std::logic_error, and on its message naming the failure and a line.
TEST(PageTest, IndexOfAPageWithoutListIsAnAssertionFailure)
{
    TPage3d page;
    try {
        (void)page.Index();
        FAIL() << "no assertion";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("Assertion failure"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("line"), std::string::npos);
    }
}

// Drives a bare scene by hand. The manual clock moves only when Tick is called, the surface is 862
// × 565 before any page comes, and the three callbacks count starts and completions and record, in
// order, the index of each page whose translucency flips.
class SceneTest : public ::testing::Test {
protected:
    SceneTest()
    {
        auto manual = std::make_unique<TManualAnimationClock>();
        // The raw pointer is taken before the unique_ptr is moved into the scene, so the test can
        // still tick the clock that the scene now holds.
        clock = manual.get();
        scene.SetClock(std::move(manual));
        // The zoom and pixel figures in the tests below (for example 862 / 452.4) are worked from
        // this size.
        scene.SetSurfaceSize(862, 565);
        scene.OnAnimationStart = [this](void* sender) {
            // Every animation event must name the scene's Owner as its sender.
            EXPECT_EQ(sender, scene.Owner);
            ++starts;
        };
        scene.OnAnimationComplete = [this](void* sender) {
            EXPECT_EQ(sender, scene.Owner);
            ++completes;
        };
        scene.OnTransparencyChanged = [this](void* sender) {
            // For this callback the sender is the page itself, so its Index is what gets recorded.
            flipped.push_back(static_cast<TPage3d*>(sender)->Index());
        };
    }

    // The default 400 × 300 gives 4:3 pages, 1 wide and 0.75 high, which the expected places below
    // assume.
    void AddPages(int count, int w = 400, int h = 300)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_NE(scene.AddPage(w, h), nullptr);
    }

    // Runs the clock until the view is at rest and the clock has stopped.
    void Settle()
    {
        // 100 ticks of 0.1 s allow up to 10 s of clock time, well past the roughly 0.58 s an
        // animation from rest takes.
        for (int i = 0; i < 100 && clock->Running(); ++i)
            clock->Tick(0.1);
        ASSERT_FALSE(clock->Running());
        ASSERT_TRUE(scene.IsAnimationComplete());
        // The counters are cleared so that each test counts only the events that follow its own
        // Settle.
        starts = completes = 0;
        flipped.clear();
    }

    // Besides listing the pages, this checks that each Translucent flag agrees with its plane:
    // kTranslucentAlpha with blending on, or alpha 1 with blending off.
    std::set<int> TranslucentPages() const
    {
        std::set<int> out;
        for (int i = 0; i < scene.PageCount(); ++i)
            if (scene.Pages[i].Translucent) {
                out.insert(i);
                EXPECT_FLOAT_EQ(scene.Pages[i].Plane->Alpha, kTranslucentAlpha);
                EXPECT_TRUE(scene.Pages[i].Plane->Blend);
            } else {
                EXPECT_FLOAT_EQ(scene.Pages[i].Plane->Alpha, 1.0f);
                EXPECT_FALSE(scene.Pages[i].Plane->Blend);
            }
        return out;
    }

    // Surface pixel of a scene point, through the camera at (0, 0, 1).
    std::pair<double, double> Project(double x, double y, double z) const
    {
        // The surface's middle shows the height CentreY of the middle plane.
        const double d = 1.0 - z;
        // A point at z < 0 has d > 1, so it is drawn closer to the middle. Example at zoom 1 with
        // CentreY 0: (0.5, 0, 0) lands at 431 + 0.5 · 377.95 ≈ 620 across.
        const double k = kFocalPixels * scene.Scale();
        return {scene.SurfaceWidth() / 2.0 + x * k / d, scene.SurfaceHeight() / 2.0 - (y / d - scene.CentreY()) * k};
    }

    int PickAt(std::pair<double, double> pixel)
    {
        // The pixel is floored, so the pick uses the same whole pixel that a mouse event would
        // deliver.
        scene.SetMouse(std::floor(pixel.first), std::floor(pixel.second));
        return scene.PageAtCursor();
    }

    TCoverScene scene;
    TManualAnimationClock* clock = nullptr;
    int starts = 0, completes = 0;
    std::vector<int> flipped;
};

TEST_F(SceneTest, StartsWithTheStatedValues)
{
    EXPECT_EQ(scene.PageCount(), 0);
    EXPECT_EQ(scene.PageIndex(), 0);
    EXPECT_TRUE(scene.Mirror());
    EXPECT_TRUE(scene.Transparency());
    EXPECT_TRUE(scene.Horizontal());
    EXPECT_TRUE(scene.MirrorActive());
    // A target of 0 means no fit has been worked out yet; the first fit then starts an animation
    // (see TheFirstZoomTargetStartsAnAnimation).
    EXPECT_EQ(scene.TargetScale(), 0.0f);
    // A progress of 1 means at rest: nothing is moving.
    EXPECT_EQ(scene.Progress(), 1.0f);
    EXPECT_EQ(scene.HoverIndex(), -1);
    EXPECT_EQ(scene.MaxTextureSize, 1024);
}

TEST_F(SceneTest, TheCameraSeesAUnitAt37795PixelsAtZoomOne)
{
    // All the pixel figures in these tests scale from this constant times the zoom.
    EXPECT_NEAR(kFocalPixels, 377.95, 0.01);
    scene.SetScale(0); // no zoom means zoom 1
    EXPECT_EQ(scene.Scale(), 1.0f);
    EXPECT_NEAR(scene.PixelsPerUnit(), 377.95, 0.01);
    scene.SetScale(1.5f);
    EXPECT_NEAR(scene.PixelsPerUnit(), 1.5 * 377.95, 0.01);
    // The near plane scales with the surface, the far one lies 100 units beyond it.
    EXPECT_NEAR(scene.NearPlane(), 37.795 / 862, 1e-6);
    // Worked example: 37.795 / 862 ≈ 0.04385 for the near plane, and the far plane is 100 beyond
    // that.
    EXPECT_NEAR(scene.FarPlane(), 37.795 / 862 + 100, 1e-6);
}

// A scene with no clock of its own still starts one at creation, and a single 15 ms tick brings it
// to rest without raising a start or a completion.
TEST_F(SceneTest, TheClockRunsAtCreationAndItsFirstTickSettlesWithoutEvents)
{
    TCoverScene fresh;
    int events = 0;
    fresh.OnAnimationStart = fresh.OnAnimationComplete = [&](void*) { ++events; };
    // The cast relies on a scene built without SetClock holding a TManualAnimationClock.
    auto& freshClock = static_cast<TManualAnimationClock&>(fresh.Clock());
    EXPECT_TRUE(freshClock.Running());
    freshClock.Tick(0.015);
    EXPECT_FALSE(freshClock.Running());
    EXPECT_EQ(events, 0);
}

// The longer side becomes 1 and the other keeps the picture's ratio. Example: 2000 × 100 gives 1 ×
// 0.05.
TEST_F(SceneTest, QuadsKeepThePicturesAspectWithTheLongerSideOne)
{
    struct Case {
        int W, H;
        float Width, Height;
    };
    const Case cases[] = {
        {400, 300, 1.0f, 0.75f}, {300, 400, 0.75f, 1.0f}, {500, 500, 1.0f, 1.0f}, {2000, 100, 1.0f, 0.05f}};
    for (const Case& c : cases) {
        TPage3d* page = scene.AddPage(c.W, c.H);
        ASSERT_NE(page, nullptr);
        EXPECT_FLOAT_EQ(page->Plane->Width, c.Width) << c.W << " x " << c.H;
        EXPECT_FLOAT_EQ(page->Plane->Height, c.Height) << c.W << " x " << c.H;
    }
}

TEST_F(SceneTest, APictureWithoutPixelsMakesNoPage)
{
    bool pictureSet = false;
    // A zero width or height gives nullptr before the picture callback can run, so pictureSet must
    // stay false.
    EXPECT_EQ(scene.AddPage(0, 10, [&](TPage3d&) { pictureSet = true; }), nullptr);
    EXPECT_EQ(scene.AddPage(10, 0), nullptr);
    EXPECT_EQ(scene.PageCount(), 0);
    EXPECT_FALSE(pictureSet);
}

// A page added at distance 2 right of the current one takes its layout place directly. Its X is
// 0.5 + 0.25 · 2 = 1.0, its Z is -(0.75 + 0.05 · 2) = -0.85, and it is turned -87° toward the
// middle.
TEST_F(SceneTest, ANewPageStartsInItsPlaceWithoutAnimating)
{
    scene.SetMirror(false);
    AddPages(2);
    Settle();
    TPage3d* page = scene.AddPage(400, 300);
    EXPECT_FLOAT_EQ(page->Plane->X, 1.0f);
    EXPECT_FLOAT_EQ(page->Plane->Z, -0.85f);
    EXPECT_FLOAT_EQ(page->Plane->TurnAngle(), -87.0f);
    // The new page has the same 4:3 shape, so the zoom target does not change and no animation
    // starts.
    EXPECT_EQ(starts, 0); // same shape, same zoom target
}

struct PlaceCase {
    const char* Name;
    bool Horizontal, Mirror;
    int Page;
    float X, Y, Z, Angle;
};

// Combines the SceneTest fixture with a PlaceCase parameter, so each instance builds a fresh
// scene.
class PlacePageTest : public SceneTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(PlacePageTest, PagesStandInStacksTurnedTowardTheMiddle)
{
    const PlaceCase& c = GetParam();
    scene.SetHorizontal(c.Horizontal);
    scene.SetMirror(c.Mirror);
    AddPages(7); // 4:3 pages, 0.75 high
    // No Settle here, so the targets are checked while the planes are still moving toward them.
    scene.SetPageIndex(3);
    const TPage3d& page = scene.Pages[c.Page];
    EXPECT_NEAR(page.TargetX, c.X, 1e-6);
    EXPECT_NEAR(page.TargetY, c.Y, 1e-6);
    EXPECT_NEAR(page.TargetZ, c.Z, 1e-6);
    EXPECT_NEAR(page.TargetAngle, c.Angle, 1e-6);
    // Once at rest, each plane must sit exactly on its target.
    Settle();
    EXPECT_FLOAT_EQ(page.Plane->X, page.TargetX);
    EXPECT_FLOAT_EQ(page.Plane->Y, page.TargetY);
    EXPECT_FLOAT_EQ(page.Plane->Z, page.TargetZ);
    // A horizontal flow turns pages about the vertical axis and leaves their pitch at 0; a
    // standing flow pitches them and leaves the turn at 0.
    EXPECT_FLOAT_EQ(c.Horizontal ? page.Plane->TurnAngle() : page.Plane->PitchAngle(), c.Angle);
    EXPECT_FLOAT_EQ(c.Horizontal ? page.Plane->PitchAngle() : page.Plane->TurnAngle(), 0.0f);
}

// The places follow X = ±(0.5 + 0.25·distance) and Z = -(0.75 + 0.05·distance). Pages before the
// current one go left or up, with the sign of the angle set accordingly. With the mirror on a
// horizontal flow every page drops to Y -0.125; in a standing flow the mirror moves nothing.
INSTANTIATE_TEST_SUITE_P(
    Places, PlacePageTest,
    ::testing::Values(PlaceCase{"LeftOfCurrent", true, false, 2, -0.75f, 0, -0.8f, 87},
                      PlaceCase{"ThirdRight", true, false, 6, 1.25f, 0, -0.9f, -87},
                      PlaceCase{"Current", true, false, 3, 0, 0, 0, 0},
                      PlaceCase{"Above", false, false, 2, 0, 0.75f, -0.8f, -87},
                      PlaceCase{"ThirdBelow", false, false, 6, 0, -1.25f, -0.9f, 87},
                      PlaceCase{"CurrentOnTheFloor", true, true, 3, 0, -0.125f, 0, 0},
                      PlaceCase{"LeftOnTheFloor", true, true, 1, -1.0f, -0.125f, -0.85f, 87},
                      PlaceCase{"MirrorWithoutHorizontalLiftsNothing", false, true, 4, 0, -0.75f, -0.8f, 87}),
    [](const ::testing::TestParamInfo<PlaceCase>& param) { return std::string(param.param.Name); });

// With the mirror the current page and its whole reflection, twice its
// height, fit with 1.2 of room, and the surface's middle shows the floor line
// between them; without it the page alone fits with 1.4, in the middle.
TEST_F(SceneTest, ZoomTargetFitsTheCurrentPage)
{
    // Mirror active, a 0.75-high page: min(862 / 452.4, 565 / (1.5 * 452.4)).
    AddPages(1);
    // With the mirror the height fit, 0.8326, is smaller than the width fit, 862 / 452.4 ≈ 1.905,
    // so the height fit wins.
    EXPECT_NEAR(scene.TargetScale(), 0.8326, 0.0005);
    EXPECT_FLOAT_EQ(scene.TargetCentreY(), kFloorY);
    Settle();
    EXPECT_FLOAT_EQ(scene.CentreY(), kFloorY);
    scene.SetMirror(false);
    // Here 527.8 = 1.4 · 377. The height fit is 565 / 395.85 ≈ 1.427, below the width fit of
    // 1.905.
    EXPECT_NEAR(scene.TargetScale(), std::min(862 / 452.4, 565 / (0.75 * 527.8)), 1e-4);
    EXPECT_FLOAT_EQ(scene.TargetCentreY(), 0.0f);
    // The middle glides up with the zoom.
    clock->Tick(0.1);
    // After a 0.1 s tick the middle lies strictly between the floor line and 0, so it is easing
    // rather than jumping.
    EXPECT_GT(scene.CentreY(), kFloorY);
    EXPECT_LT(scene.CentreY(), 0.0f);
    Settle();
    EXPECT_FLOAT_EQ(scene.CentreY(), 0.0f);
    // A flow that stands has no floor: its middle too.
    scene.SetMirror(true);
    scene.SetHorizontal(false);
    // Only the target is checked here, so no Settle is needed.
    EXPECT_FLOAT_EQ(scene.TargetCentreY(), 0.0f);
}

TEST_F(SceneTest, AnEmptyViewFitsAPageOfHeightOne)
{
    // With no pages, a height of 1 is fitted. Mirror on: 565 / 904.8 ≈ 0.624. Mirror off: 565 /
    // 527.8 ≈ 1.070. Both are below the width fit.
    scene.UpdateTargetScale();
    EXPECT_NEAR(scene.TargetScale(), std::min(862 / 452.4, 565 / (2 * 452.4)), 1e-4);
    scene.SetMirror(false);
    EXPECT_NEAR(scene.TargetScale(), std::min(862 / 452.4, 565 / 527.8), 1e-4);
}

TEST_F(SceneTest, TheFirstZoomTargetStartsAnAnimation)
{
    // The target moves from 0 to a real fit, which starts one animation and resets progress to 0.
    scene.UpdateTargetScale();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(scene.Progress(), 0.0f);
    EXPECT_TRUE(clock->Running());
}

TEST_F(SceneTest, AZoomChangeOfAHundredthOrLessStartsNoAnimation)
{
    AddPages(1);
    Settle();
    // The mirror is on, so the height fit holds: 565 / 678.6 ≈ 0.8326.
    const float before = scene.TargetScale();
    // 1.2 * 377 pixels of width move the width fit by one: 4 pixels move it < 0.01.
    scene.SetSurfaceSize(scene.SurfaceWidth(), scene.SurfaceHeight() - 4);
    scene.UpdateTargetScale();
    // 561 / 678.6 ≈ 0.8267 is about 0.006 lower than before, under the hundredth, so nothing
    // animates.
    EXPECT_LT(scene.TargetScale(), before);
    EXPECT_GT(scene.TargetScale(), before - 0.01f);
    EXPECT_EQ(starts, 0);
    EXPECT_FALSE(clock->Running());
    scene.SetSurfaceSize(scene.SurfaceWidth(), scene.SurfaceHeight() - 40);
    // 521 / 678.6 ≈ 0.768 is about 0.059 lower, which is enough to start an animation.
    scene.UpdateTargetScale();
    EXPECT_EQ(starts, 1);
}

TEST_F(SceneTest, ATickRunsOneSliceForEachMillisecondAndAtLeastOne)
{
    struct Case {
        double Seconds;
        int Slices;
    };
    // By the table, the seconds are counted as whole milliseconds rounded up, with at least one:
    // 16.4 ms gives 17 slices and 15.5 ms gives 16. Each slice closes 1% of the remaining gap, so
    // 17 slices reach 1 - 0.99^17 ≈ 0.157.
    for (const Case c : {Case{0.0164, 17}, Case{0.0, 1}, Case{0.001, 1}, Case{0.0155, 16}, Case{0.1, 100}}) {
        // Each case restarts the animation so that it is measured from progress 0.
        scene.StartAnimation();
        scene.AnimationStep(c.Seconds);
        EXPECT_NEAR(scene.Progress(), 1.0 - std::pow(0.99, c.Slices), 1e-4) << c.Seconds;
    }
}

TEST_F(SceneTest, AnAnimationFromRestLastsAbout058SecondsOfClockTime)
{
    scene.SetMirror(false);
    AddPages(3);
    Settle();
    scene.Next();
    EXPECT_EQ(starts, 1); // same shape: the zoom target stays
    double elapsed = 0;
    while (completes == 0 && elapsed < 2) {
        // Ticking in 1 ms steps times the completion to within a slice.
        clock->Tick(0.001);
        elapsed += 0.001;
    }
    // 578 one-millisecond slices leave 0.99^578 ≈ 0.003 of the move, and the test expects
    // completion then, give or take 2.5 ms.
    EXPECT_NEAR(elapsed, 0.578, 0.0025);
    EXPECT_EQ(completes, 1);
    EXPECT_FALSE(clock->Running());
    EXPECT_FLOAT_EQ(scene.Pages[1].Plane->X, 0.0f);
    EXPECT_FLOAT_EQ(scene.Pages[0].Plane->X, -0.75f);
    EXPECT_EQ(starts, 1);
}

// 10 ticks of 20 ms and 200 ticks of 1 ms both come to 200 slices, so the page must be in the same
// place either way.
TEST_F(SceneTest, TheSameMotionAtAnyFrameRate)
{
    scene.SetMirror(false);
    AddPages(3);
    Settle();
    scene.Next();
    for (int i = 0; i < 10; ++i)
        clock->Tick(0.02);
    const float coarse = scene.Pages[0].Plane->X;
    // The same scene under another name; First and Next reset the motion so the fine run starts
    // where the coarse one did.
    TCoverScene& s = scene;
    s.First();
    Settle();
    s.Next();
    for (int i = 0; i < 200; ++i)
        clock->Tick(0.001);
    EXPECT_NEAR(scene.Pages[0].Plane->X, coarse, 1e-4);
}

// The current page changes from 4:3 to 3:4, which changes the zoom target. A second start is
// raised, but the run ends with a single completion.
TEST_F(SceneTest, MovingToAPageOfAnotherShapeStartsTheAnimationTwice)
{
    scene.AddPage(400, 300);
    scene.AddPage(300, 400);
    Settle();
    scene.Next();
    EXPECT_EQ(starts, 2);
    // 16 ms ticks, about one frame at 60 Hz.
    while (clock->Running())
        clock->Tick(0.016);
    EXPECT_EQ(completes, 1);
}

TEST_F(SceneTest, NavigationMovesTheCurrentPage)
{
    AddPages(4);
    scene.Next();
    EXPECT_EQ(scene.PageIndex(), 1);
    scene.Last();
    EXPECT_EQ(scene.PageIndex(), 3);
    scene.Prior();
    EXPECT_EQ(scene.PageIndex(), 2);
    scene.First();
    EXPECT_EQ(scene.PageIndex(), 0);
    Settle();
    // Asking for the page that is already current starts no animation.
    scene.SetPageIndex(0);
    EXPECT_EQ(starts, 0);
}

TEST_F(SceneTest, LastOnAnEmptyViewStaysAtZero)
{
    // On an empty scene Last keeps index 0 rather than going to -1.
    scene.Last();
    EXPECT_EQ(scene.PageIndex(), 0);
}

// Changing the orientation sets every turn to 0 at once, while the pitch eases from 0 toward ∓87°.
TEST_F(SceneTest, ChangingHorizontalDropsTurnsAtOnceAndEasesPitchesIn)
{
    scene.SetMirror(false);
    AddPages(3);
    scene.SetPageIndex(1);
    Settle();
    scene.SetHorizontal(false);
    EXPECT_EQ(starts, 1);
    scene.AnimationStep(0.001);
    EXPECT_EQ(scene.Pages[0].Plane->TurnAngle(), 0.0f);
    // One 1 ms step is a single slice, 1% of the way: 0.01 · -87 = -0.87.
    EXPECT_NEAR(scene.Pages[0].Plane->PitchAngle(), 0.01 * -87, 1e-4);
    EXPECT_NEAR(scene.Pages[2].Plane->PitchAngle(), 0.01 * 87, 1e-4);
    Settle();
    // The page before the current one now stands above it at 0.75, in the middle across.
    EXPECT_FLOAT_EQ(scene.Pages[0].Plane->Y, 0.75f);
    EXPECT_FLOAT_EQ(scene.Pages[0].Plane->X, 0.0f);
}

// In a standing flow the mirror does not become active. Switching it on still lays the pages out
// again, which starts one animation, but to the same targets.
TEST_F(SceneTest, MirrorWithoutHorizontalOnlyRelaysOutToTheSamePlaces)
{
    scene.SetMirror(false);
    scene.SetHorizontal(false);
    AddPages(3);
    Settle();
    std::vector<float> before;
    for (int i = 0; i < 3; ++i)
        before.push_back(scene.Pages[i].TargetY);
    scene.SetMirror(true);
    EXPECT_FALSE(scene.MirrorActive());
    EXPECT_EQ(starts, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(scene.Pages[i].TargetY, before[static_cast<size_t>(i)]);
    // Setting the same value again is ignored, so no second start is raised.
    scene.SetMirror(true);
    EXPECT_EQ(starts, 1); // unchanged: nothing
}

TEST_F(SceneTest, HoveringMakesThePagesInFrontOfTheHoveredOneTranslucent)
{
    struct Case {
        int Hover;
        std::set<int> Translucent;
    };
    // With page 2 current, every page from just past the hovered one through the current page
    // turns translucent. Hovering the current page or -1 turns none. The cases run in sequence on
    // one scene, so each also checks that the previous hover is undone.
    const Case cases[] = {{0, {1, 2}}, {3, {2}}, {2, {}}, {4, {2, 3}}, {1, {2}}, {-1, {}}, {0, {1, 2}}};
    AddPages(5);
    scene.SetPageIndex(2);
    Settle();
    for (const Case& c : cases) {
        scene.SetHoverIndex(c.Hover);
        EXPECT_EQ(scene.HoverIndex(), c.Hover);
        EXPECT_EQ(TranslucentPages(), c.Translucent) << "hovering " << c.Hover;
    }
}

// No Settle before hovering: translucency follows the hover even while pages are still moving.
TEST_F(SceneTest, EachFlipOfTranslucencyIsReportedWithItsPage)
{
    AddPages(5);
    scene.SetPageIndex(2);
    scene.SetHoverIndex(0);
    // Pages 1 then 2 flip, each reported once.
    EXPECT_EQ(flipped, (std::vector<int>{1, 2}));
    flipped.clear();
    scene.SetHoverIndex(3);
    ASSERT_FALSE(flipped.empty());
    // Going from hover 0 to hover 3, page 1 flips back to opaque first. Page 2 stays translucent,
    // so it is not reported again.
    EXPECT_EQ(flipped.front(), 1);
    flipped.clear();
    scene.SetHoverIndex(3); // the same page again: nothing
    EXPECT_TRUE(flipped.empty());
}

// With transparency off the hover is cleared and later hovers are ignored, so no page turns
// translucent.
TEST_F(SceneTest, TurningTransparencyOffMakesEveryPageOpaqueAtOnce)
{
    AddPages(5);
    scene.SetPageIndex(2);
    scene.SetHoverIndex(0);
    ASSERT_EQ(TranslucentPages().size(), 2u);
    scene.SetTransparency(false);
    EXPECT_TRUE(TranslucentPages().empty());
    EXPECT_EQ(scene.HoverIndex(), -1);
    scene.SetHoverIndex(4);
    EXPECT_TRUE(TranslucentPages().empty());
}

// Any navigation ends the hover and clears every translucent page.
TEST_F(SceneTest, ChangingThePageEndsTheHover)
{
    AddPages(5);
    scene.SetPageIndex(2);
    scene.SetHoverIndex(0);
    scene.Next();
    EXPECT_EQ(scene.HoverIndex(), -1);
    EXPECT_TRUE(TranslucentPages().empty());
}

// Points in the part of each page that shows (between its edge nearest the
// camera and that of its neighbour toward the middle), a tenth, a half and
// nine tenths across, worked out from the layout alone.
std::vector<std::pair<int, std::pair<double, double>>> VisiblePoints(const TCoverScene& scene, bool horizontal)
{
    // Each page's visible part is the strip between its own near edge and that of its neighbour
    // toward the middle. The current page shows all of its own width or height.
    std::vector<std::pair<int, std::pair<double, double>>> out;
    const int p = scene.PageIndex();
    for (int i = 0; i < scene.PageCount(); ++i) {
        const TPlane& plane = *scene.Pages[i].Plane;
        // l is the layout distance from the current page, which drives the place formulas below.
        const int l = std::abs(i - p);
        // Toward the stack: left and below are negative.
        const double sign = (i < p) == horizontal ? -1 : 1;
        const double half = (horizontal ? plane.Width : plane.Height) / 2;
        // Where the edge nearest the camera of the page at distance l projects, at distance 1.
        auto nearEdge = [&](int distance) {
            if (distance == 0)
                return sign * half;
            // The same place formulas the layout uses (see
            // ANewPageStartsInItsPlaceWithoutAnimating): at distance 2 the centre is 1.0 and z is
            // -0.85.
            const double centre = sign * (0.5 + 0.25 * distance);
            const double z = -(0.75 + 0.05 * distance);
            // The near edge is divided by its distance from the camera at z = 1. For distance 1
            // and half 0.5 this gives (0.75 + 0.026) / (1 + 0.8 - 0.499) ≈ 0.597, so page 1 shows
            // from 0.5 to 0.597.
            return (centre + sign * half * kSin3) / (1 - (z + half * kCos3));
        };
        const double from = l == 0 ? -half : nearEdge(l - 1);
        const double to = l == 0 ? half : nearEdge(l);
        // Three points a tenth, half and nine tenths across test both ends of the strip as well as
        // its middle.
        for (double f : {0.1, 0.5, 0.9}) {
            const double along = from + f * (to - from);
            const double k = kFocalPixels * scene.Scale();
            const double px = scene.SurfaceWidth() / 2.0 + (horizontal ? along * k : 0);
            const double py = scene.SurfaceHeight() / 2.0 - (horizontal ? 0 : along * k);
            // Points less than 2 pixels from the surface's edge are dropped, so pages far out
            // contribute fewer points or none.
            if (px >= 2 && py >= 2 && px < scene.SurfaceWidth() - 2 && py < scene.SurfaceHeight() - 2)
                out.push_back({i, {px, py}});
        }
    }
    return out;
}

TEST_F(SceneTest, AClickInTheMiddleOfEachVisiblePageFindsIt)
{
    // Both orientations run on the same nine pages, with the current page 4 in the middle.
    for (bool horizontal : {true, false}) {
        TCoverScene& s = scene;
        s.SetMirror(false);
        s.SetHorizontal(horizontal);
        if (s.PageCount() == 0)
            AddPages(9);
        s.SetPageIndex(4);
        Settle();
        const auto centres = VisiblePoints(scene, horizontal);
        // The standing flow spreads its pages along the surface's shorter height, so fewer points
        // fit.
        ASSERT_GE(centres.size(), horizontal ? 15u : 7u) << "horizontal " << horizontal;
        for (const auto& [index, pixel] : centres)
            EXPECT_EQ(PickAt(pixel), index) << "horizontal " << horizontal << ", page " << index;
    }
}

// None of these picks may move the view: the current page picks itself, and the rest pick -1.
TEST_F(SceneTest, ClickingTheCurrentPageTheFloorAReflectionOrTheBackgroundChangesNothing)
{
    AddPages(3);
    scene.SetPageIndex(1);
    Settle();
    const TPlane& current = *scene.Pages[1].Plane;
    struct Case {
        const char* What;
        std::pair<double, double> Pixel;
        int Page;
    };
    const Case cases[] = {
        {"current page", Project(current.X, current.Y, current.Z), 1},
        {"floor", Project(0, kFloorY, 0.3), -1},
        // The current page mirrored in the floor.
        {"reflection", Project(0, 2 * kFloorY - current.Y, 0), -1},
        {"background", {3, 3}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PickAt(c.Pixel), c.Page) << c.What;
        const int index = scene.PageAtCursor();
        // -1 means nothing was hit, so it is never passed to SetPageIndex.
        if (index >= 0)
            scene.SetPageIndex(index);
        EXPECT_EQ(scene.PageIndex(), 1) << c.What;
        // Re-selecting the current page must not start an animation either.
        EXPECT_EQ(starts, 0) << c.What;
        EXPECT_FALSE(clock->Running()) << c.What;
    }
}

// Every point of page 3 must pick page 3. After the first one makes it current, the repeated
// SetPageIndex(3) calls must start nothing, so starts stays at 1.
TEST_F(SceneTest, AClickOnASidePageMakesItCurrent)
{
    scene.SetMirror(false);
    AddPages(5);
    scene.SetPageIndex(2);
    Settle();
    const auto centres = VisiblePoints(scene, true);
    for (const auto& [index, pixel] : centres)
        if (index == 3) {
            EXPECT_EQ(PickAt(pixel), 3);
            scene.SetPageIndex(scene.PageAtCursor());
        }
    EXPECT_EQ(scene.PageIndex(), 3);
    EXPECT_EQ(starts, 1);
}

} // namespace

// A page that comes while the view is at rest is drawn at once: nothing else
// would ask for the next frame.
TEST_F(SceneTest, APageAddedAtRestAsksForAFrame)
{
    // The view is at rest, so the clock is not running to ask for frames and the new page must ask
    // for one itself.
    AddPages(2);
    Settle();
    int repaints = 0;
    scene.Repaint = [&](bool) { ++repaints; };
    AddPages(1);
    EXPECT_GE(repaints, 1);
    // The lambda holds a reference to a local variable, so it is removed before that variable goes
    // out of scope.
    scene.Repaint = nullptr;
}

// Squeezed to no height and back, the view finds its zoom again.
TEST_F(SceneTest, AViewSqueezedToNothingRecovers)
{
    // The surface height goes to 0 and back to 565, running the clock at each step.
    AddPages(3);
    Settle();
    const float scale = scene.Scale();
    for (const int height : {0, 565}) {
        scene.SetSurfaceSize(862, height);
        scene.UpdateTargetScale();
        for (int i = 0; i < 100 && clock->Running(); ++i)
            clock->Tick(0.1);
    }
    // The zoom returns to within a hundredth of its old value.
    EXPECT_NEAR(scene.Scale(), scale, 0.01);
    // A zero height must not leave non-finite positions behind.
    EXPECT_TRUE(std::isfinite(scene.Pages[0].Plane->X));
    // Picking at page 0's own projected centre confirms that the layout and the zoom agree again.
    EXPECT_EQ(PickAt(Project(scene.Pages[0].Plane->X, scene.Pages[0].Plane->Y, scene.Pages[0].Plane->Z)), 0);
}
