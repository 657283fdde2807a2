#include "players/transitions/TransitionNames.h"
#include "players/transitions/TransitionRenderer.h"
#include "support/ImageCompare.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

using namespace revu;
using revu::test::DifferingPixels;
using revu::test::ImagesEqual;

namespace {

constexpr int W = 96, H = 64;

// Two pictures that differ at every pixel and have no symmetry, so that any
// movement shows.
QImage Picture(bool second)
{
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            image.setPixel(x, y,
                           second ? qRgb(200 + (x * 7 + y) % 50, (x * 3) % 120, 40 + y * 2)
                                  : qRgb((x * 5 + y * 3) % 120, 150 + (y * 5) % 100, 200 - x));
    return image;
}

const QImage& From()
{
    static const QImage image = Picture(false);
    return image;
}

const QImage& To()
{
    static const QImage image = Picture(true);
    return image;
}

QImage Frame(int style, int percent, uint32_t seed = 1234)
{
    return RenderTransitionFrame(style, percent, From(), To(), seed);
}

enum class Source { New, Old };

} // namespace

TEST(TransitionNames, AllStylesAreNamedAsAuthorsKnowThem)
{
    EXPECT_STREQ(TransitionName(0), "Custom");
    const std::map<int, std::string> samples = {
        {1, "Expand from right"},       {3, "Slide in from right"},
        {5, "Reveal from left"},        {76, "Unven shred from bottom"},
        {116, "Starburst clockwise from center"}, {135, "Push and sqeeze down"},
        {137, "Blind vertically"},      {146, "Rectangles apear from left and disapear to right"},
        {152, "Spiral rectangle"},      {168, "Pixelate"},
        {169, "Dissolve"},              {172, "Channel Mix"},
    };
    for (const auto& [style, name] : samples)
        EXPECT_EQ(TransitionName(style), name) << style;
    for (int style = 0; style <= kTransitionStyleCount; ++style)
        EXPECT_GT(std::strlen(TransitionName(style)), 3u) << style;
    EXPECT_EQ(TransitionName(173), nullptr);
    EXPECT_EQ(TransitionName(-1), nullptr);
}

TEST(TransitionRenderer, EveryStyleStartsOldEndsNewAndShowsBothOnTheWay)
{
    for (int style = 0; style <= kTransitionStyleCount; ++style) {
        SCOPED_TRACE(std::to_string(style) + " " + TransitionName(style));
        EXPECT_TRUE(ImagesEqual(Frame(style, 0), From()));
        EXPECT_TRUE(ImagesEqual(Frame(style, 100), To()));
        const QImage half = Frame(style, 50);
        EXPECT_EQ(half.size(), QSize(W, H));
        EXPECT_EQ(half.format(), QImage::Format_RGB32);
        if (style == 0) {
            EXPECT_TRUE(ImagesEqual(half, From())); // Custom: nothing moves until the end
            continue;
        }
        EXPECT_GT(DifferingPixels(half, From()), W * H / 50);
        EXPECT_GT(DifferingPixels(half, To()), W * H / 50);
        for (const int percent : {8, 24, 76})
            EXPECT_FALSE(ImagesEqual(Frame(style, percent), To())) << percent;
        EXPECT_TRUE(ImagesEqual(Frame(style, 50), half)); // the same seed draws the same frame
    }
}

TEST(TransitionRenderer, NoTwoStylesDrawTheSameFrame)
{
    // Different movements that meet exactly half-way; they are told apart a
    // little earlier. No two styles draw the same movement.
    const std::set<std::pair<int, int>> meetHalfWay = {
        {5, 145},  // a wipe from the left and an anticlockwise sweep both show the left half
        {6, 144},  // a wipe from the right and a clockwise sweep both show the right half
        {11, 150}, // the turning rectangle lies upright half-way, as wide as the middle strip
        {62, 63},  // half-way, one set of bars is in and the other has not started
        {73, 74},
    };
    std::vector<QImage> half, earlier;
    for (int style = 1; style <= kTransitionStyleCount; ++style) {
        half.push_back(Frame(style, 50));
        earlier.push_back(Frame(style, 40));
    }
    for (int a = 1; a <= kTransitionStyleCount; ++a) {
        for (int b = a + 1; b <= kTransitionStyleCount; ++b) {
            const auto& frames = meetHalfWay.count({a, b}) ? earlier : half;
            EXPECT_GT(DifferingPixels(frames[static_cast<size_t>(a - 1)], frames[static_cast<size_t>(b - 1)]), 10)
                << a << " " << TransitionName(a) << " and " << b << " " << TransitionName(b);
        }
    }
    for (const auto& [a, b] : meetHalfWay)
        EXPECT_EQ(DifferingPixels(half[static_cast<size_t>(a - 1)], half[static_cast<size_t>(b - 1)]), 0)
            << a << " and " << b << " no longer meet half-way: remove them from the table";
}

TEST(TransitionRenderer, EffectsMoveTheWayTheirNamesSay)
{
    struct Probe {
        int style;
        double x, y;
        Source expected;
    };
    // Where each picture is at 40 %, for a sample of every family.
    const Probe probes[] = {
        {5, 0.1, 0.5, Source::New},  {5, 0.9, 0.5, Source::Old},   // Reveal from left
        {6, 0.9, 0.5, Source::New},  {6, 0.1, 0.5, Source::Old},   // Reveal from right
        {22, 0.5, 0.1, Source::New}, {22, 0.5, 0.9, Source::Old},  // Reveal from top
        {23, 0.5, 0.9, Source::New}, {23, 0.5, 0.1, Source::Old},  // Reveal from bottom
        {43, 0.1, 0.1, Source::New}, {43, 0.9, 0.9, Source::Old},  // Reveal from top left
        {45, 0.9, 0.9, Source::New}, {45, 0.1, 0.1, Source::Old},  // Reveal from bottom right
        {11, 0.5, 0.5, Source::New}, {11, 0.05, 0.5, Source::Old}, // Reveal out from middle
        {12, 0.05, 0.5, Source::New}, {12, 0.5, 0.5, Source::Old}, // Reveal in from sides
        {53, 0.5, 0.5, Source::New}, {53, 0.05, 0.05, Source::Old}, // Reveal out from centre
        {84, 0.5, 0.5, Source::New}, {84, 0.02, 0.02, Source::Old}, // Elliptic reveal out
        {85, 0.02, 0.02, Source::New}, {85, 0.5, 0.5, Source::Old}, // Elliptic reveal in
        {110, 0.05, 0.05, Source::New}, {110, 0.95, 0.95, Source::Old}, // Diagonal from top left
        {113, 0.95, 0.95, Source::New}, {113, 0.05, 0.05, Source::Old}, // Diagonal from bottom right
        {144, 0.7, 0.2, Source::New}, {144, 0.2, 0.7, Source::Old}, // Sweep clockwise from 12 o'clock
        {145, 0.3, 0.2, Source::New}, {145, 0.8, 0.7, Source::Old}, // Sweep anticlockwise
        {154, 0.3, 0.5, Source::New}, {154, 0.9, 0.5, Source::Old}, // Reveal V from left
        {165, 0.5, 0.5, Source::New}, {165, 0.02, 0.02, Source::Old}, // Diamond out
        {166, 0.02, 0.02, Source::New}, {166, 0.5, 0.5, Source::Old}, // Diamond in
        {54, 0.02, 0.02, Source::New}, {54, 0.5, 0.5, Source::Old},   // Reveal in to centre
        {47, 0.9, 0.9, Source::New},                                  // Contract to top left
        {49, 0.1, 0.1, Source::New},                                  // Contract to bottom right
    };
    for (const Probe& probe : probes) {
        const QImage frame = Frame(probe.style, 40);
        const int x = static_cast<int>(probe.x * (W - 1)), y = static_cast<int>(probe.y * (H - 1));
        const QImage& expected = probe.expected == Source::New ? To() : From();
        EXPECT_EQ(frame.pixel(x, y), expected.pixel(x, y))
            << probe.style << " " << TransitionName(probe.style) << " at (" << x << ", " << y << ")";
    }
}

TEST(TransitionRenderer, SlidesAndPushesMoveThePicturesWhole)
{
    struct Shift {
        int style;
        int outX, outY;    // a pixel of the frame at 50 %
        bool fromNew;      // which picture it shows
        int srcX, srcY;    // and which of its pixels
    };
    const Shift shifts[] = {
        {3, 72, 30, true, 24, 30},   // Slide in from right: the new picture's left half is in the right half
        {4, 24, 30, true, 72, 30},   // Slide in from left
        {3, 24, 30, false, 24, 30},  // the old picture does not move
        {129, 24, 30, true, 72, 30}, // Push right: the new picture comes from the left ...
        {129, 72, 30, false, 24, 30}, // ... and pushes the old one out to the right
        {130, 72, 30, true, 24, 30}, // Push left
        {133, 40, 16, true, 40, 48}, // Push down
        {134, 40, 48, true, 40, 16}, // Push up
        {21, 40, 16, true, 40, 48},  // Slide in from top
    };
    for (const Shift& s : shifts) {
        const QImage frame = Frame(s.style, 50);
        const QImage& source = s.fromNew ? To() : From();
        EXPECT_EQ(frame.pixel(s.outX, s.outY), source.pixel(s.srcX, s.srcY)) << s.style << " " << TransitionName(s.style);
    }
}

TEST(TransitionRenderer, RandomPatternsFollowTheSeed)
{
    for (const int style : {65, 118, 124, 128, 143, 153, 164, 169, 170, 171}) {
        EXPECT_TRUE(ImagesEqual(Frame(style, 50, 7), Frame(style, 50, 7))) << style;
        EXPECT_GT(DifferingPixels(Frame(style, 50, 7), Frame(style, 50, 8)), 0) << style;
    }
}

TEST(TransitionRenderer, OutOfRangeStylesAndMismatchedSizes)
{
    EXPECT_TRUE(ImagesEqual(RenderTransitionFrame(173, 50, From(), To(), 1), From()));
    EXPECT_TRUE(ImagesEqual(RenderTransitionFrame(-4, 50, From(), To(), 1), From()));
    // An old frame of another size sits at the top left of the new one.
    const QImage small = From().copy(0, 0, 40, 30);
    const QImage frame = RenderTransitionFrame(5, 0, small, To(), 1);
    EXPECT_EQ(frame.size(), To().size());
    EXPECT_EQ(frame.pixel(10, 10), From().pixel(10, 10));
    EXPECT_EQ(frame.pixel(80, 50), qRgb(0, 0, 0));
}
