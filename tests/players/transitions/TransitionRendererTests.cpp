#include "players/transitions/TransitionNames.h"
#include "players/transitions/TransitionRenderer.h"
#include "support/ImageCompare.h"

#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

namespace {

// Two flat pictures far apart in colour: every pixel of a frame is plainly
// one or the other, also where an effect moves or blends them.
constexpr int kFlatW = 240, kFlatH = 180;
constexpr QRgb kOld = qRgb(20, 40, 200), kNew = qRgb(230, 200, 30);

QImage Flat(QRgb colour)
{
    QImage image(kFlatW, kFlatH, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

bool IsNew(QRgb c)
{
    const auto distance = [&](QRgb to) {
        return std::abs(qRed(c) - qRed(to)) + std::abs(qGreen(c) - qGreen(to)) + std::abs(qBlue(c) - qBlue(to));
    };
    return distance(kNew) < distance(kOld);
}

// Old pixels in runs of one or two between new ones, across a row or down a
// column, that lie along such a run of their neighbours: thin lines of the
// old picture inside new areas. Single specks are not lines, and a strip
// along the frame's edge is how a wipe ends.
std::vector<uint8_t> ThinOldLines(const QImage& frame)
{
    const int w = frame.width(), h = frame.height();
    std::vector<uint8_t> isNew(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            isNew[static_cast<size_t>(y * w + x)] = IsNew(frame.pixel(x, y)) ? 1 : 0;
    // Marks the old runs of at most two pixels with new pixels at both ends,
    // along rows (dx 1) or columns.
    const auto thinRuns = [&](bool rows) {
        std::vector<uint8_t> thin(static_cast<size_t>(w * h));
        const int lines = rows ? h : w, length = rows ? w : h;
        for (int l = 0; l < lines; ++l) {
            const auto index = [&](int k) { return static_cast<size_t>(rows ? l * w + k : k * w + l); };
            for (int k = 0; k < length;) {
                if (isNew[index(k)]) {
                    ++k;
                    continue;
                }
                int end = k;
                while (end < length && !isNew[index(end)])
                    ++end;
                if (k > 0 && end < length && end - k <= 2)
                    for (int m = k; m < end; ++m)
                        thin[index(m)] = 1;
                k = end;
            }
        }
        return thin;
    };
    const std::vector<uint8_t> acrossRows = thinRuns(true), acrossColumns = thinRuns(false);
    const auto row = [&](int x, int y) { return acrossRows[static_cast<size_t>(y * w + x)] != 0; };
    const auto column = [&](int x, int y) { return acrossColumns[static_cast<size_t>(y * w + x)] != 0; };
    std::vector<uint8_t> lines(static_cast<size_t>(w * h));
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            const bool vertical = row(x, y) && row(x, y - 1) && row(x, y + 1);
            const bool horizontal = column(x, y) && column(x - 1, y) && column(x + 1, y);
            lines[static_cast<size_t>(y * w + x)] = vertical || horizontal ? 1 : 0;
        }
    }
    return lines;
}

} // namespace

// What a viewer sees of every style: the new picture gains ground frame by
// frame, and after half-way no thin lines of the old one are left inside the
// parts that are already new.
TEST(TransitionRenderer, EveryStyleGainsGroundAndLeavesNoThinLinesOfTheOldPicture)
{
    const QImage oldPicture = Flat(kOld), newPicture = Flat(kNew);
    // By design these take ground back before they finish.
    const std::set<int> bounce = {90, 91, 92, 93};
    // Old pixels and one-pixel bars, going in random order, are their look.
    const std::set<int> random = {169, 170, 171};
    std::string faults;
    for (int style = 1; style <= kTransitionStyleCount; ++style) {
        double most = 0;
        int fallsAt = -1, keptAt = -1, keptMost = 0;
        std::vector<std::vector<uint8_t>> lines(101);
        for (int percent = 0; percent <= 100; percent += 2) {
            const QImage frame = RenderTransitionFrame(style, percent, oldPicture, newPicture, 99);
            int fresh = 0;
            for (int y = 0; y < kFlatH; ++y)
                for (int x = 0; x < kFlatW; ++x)
                    fresh += IsNew(frame.pixel(x, y)) ? 1 : 0;
            const double share = static_cast<double>(fresh) / (kFlatW * kFlatH);
            if (share < most - 0.03 && fallsAt < 0 && bounce.count(style) == 0)
                fallsAt = percent;
            most = std::max(most, share);
            lines[static_cast<size_t>(percent)] = ThinOldLines(frame);
            // A thin line of the old picture still there a fifth of the way on
            // is kept, not narrowing away as blinds and wedges do.
            if (percent >= 70 && random.count(style) == 0) {
                const auto& before = lines[static_cast<size_t>(percent - 20)];
                const auto& now = lines[static_cast<size_t>(percent)];
                int kept = 0;
                for (size_t i = 0; i < now.size(); ++i)
                    kept += before[i] & now[i];
                if (kept > keptMost) {
                    keptMost = kept;
                    keptAt = percent;
                }
            }
        }
        const std::string name = std::to_string(style) + " " + TransitionName(style);
        if (fallsAt >= 0)
            faults += name + ": the old picture wins ground back at " + std::to_string(fallsAt) + " %\n";
        if (keptMost > kFlatW * kFlatH / 500)
            faults += name + ": " + std::to_string(keptMost) + " pixels of thin old lines kept until " +
                      std::to_string(keptAt) + " %\n";
    }
    EXPECT_EQ(faults, "");
}

// Styles whose cells grow from their middles: no frame shows a hollow outline
// of the old picture, one or two pixels wide, round a cell about to fill.
TEST(TransitionRenderer, GrowingCellsLeaveNoHollowOutlines)
{
    const QImage oldPicture = Flat(kOld), newPicture = Flat(kNew);
    for (const int style : {143, 146, 147, 148, 149, 167}) {
        for (int percent = 2; percent < 100; percent += 2) {
            const QImage frame = RenderTransitionFrame(style, percent, oldPicture, newPicture, 99);
            const std::vector<uint8_t> lines = ThinOldLines(frame);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), 1), 0)
                << style << " " << TransitionName(style) << " at " << percent << " %";
        }
    }
}

// The pivots are drawn a row's run at a time; what they draw is still, pixel
// for pixel, the new picture turned back about its corner and kept where it
// lands inside the frame, over the old one.
TEST(TransitionRenderer, PivotsDrawExactlyTheTurnedPicture)
{
    for (const auto& [w, h] : {std::pair{157, 97}, {64, 200}, {301, 45}}) {
        QImage from(w, h, QImage::Format_RGB32), to(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                from.setPixel(x, y, qRgb(x * 7 % 256, y * 3 % 256, (x ^ y) % 256));
                to.setPixel(x, y, qRgb(y * 5 % 256, (x + y) % 256, x * 11 % 256));
            }
        const struct {
            int style;
            bool right, bottom;
        } pivots[] = {{120, false, false}, {121, false, true}, {122, true, false}, {123, true, true}};
        for (const auto& pivot : pivots) {
            for (const int percent : {3, 25, 50, 77, 99}) {
                // The definition: every pixel's source, one by one, in 16-bit fixed point.
                const double p = percent / 100.0;
                const double sign = pivot.right != pivot.bottom ? 1 : -1;
                const double angle = sign * (1 - p) * 3.14159265358979323846 / 2;
                const double cx = pivot.right ? w : 0, cy = pivot.bottom ? h : 0;
                const double c = std::cos(angle), s = std::sin(angle);
                const auto fixed = [](double v) { return static_cast<int64_t>(std::llround(v * 65536)); };
                QImage expected = from;
                for (int y = 0; y < h; ++y) {
                    const double ry = y + 0.5 - cy, rx = 0.5 - cx;
                    int64_t u = fixed(c * rx + s * ry + cx), v = fixed(-s * rx + c * ry + cy);
                    for (int x = 0; x < w; ++x, u += fixed(c), v += fixed(-s)) {
                        const int64_t sx = u >> 16, sy = v >> 16;
                        if (sx >= 0 && sy >= 0 && sx < w && sy < h)
                            expected.setPixel(x, y, to.pixel(static_cast<int>(sx), static_cast<int>(sy)));
                    }
                }
                EXPECT_TRUE(ImagesEqual(RenderTransitionFrame(pivot.style, percent, from, to, 1), expected))
                    << pivot.style << " at " << percent << " %, " << w << " x " << h;
            }
        }
    }
}

namespace {

// Two pictures with every pixel different, so a pixel from the wrong one shows.
std::pair<QImage, QImage> Patterned(int w, int h)
{
    QImage a(w, h, QImage::Format_RGB32), b(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            a.setPixel(x, y, qRgb(x * 7 % 256, y * 3 % 256, (x ^ y) % 256));
            b.setPixel(x, y, qRgb(y * 5 % 256, (x + y) % 256, 255 - x * 11 % 256));
        }
    return {a, b};
}

} // namespace

// The shapes the effects reveal (or keep) are copied a run at a time from a
// coverage mask; the pixels must be the ones QPainter fills with the picture
// as brush. One mask serves every call, so each case also shows that the one
// before left it clear.
TEST(TransitionRenderer, CopyInsidePathFillsWhatThePainterFillsWithThePicture)
{
    const int w = 301, h = 157;
    const auto [a, b] = Patterned(w, h);
    std::vector<std::pair<const char*, QPainterPath>> paths;
    {
        QPainterPath p;
        p.addPolygon(QPolygonF({QPointF(10.3, 5.7), QPointF(250.5, 40.25), QPointF(90.75, 150.49)}));
        p.closeSubpath();
        paths.emplace_back("triangle at fractions", p);
    }
    {
        QPainterPath p;
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 30 : 75, t = i * 3.14159265358979 / 5;
            star << QPointF(150 + r * std::cos(t), 78 + r * std::sin(t));
        }
        p.addPolygon(star);
        p.closeSubpath();
        paths.emplace_back("star", p);
        QPainterPath crossed;
        crossed.addPolygon(QPolygonF({QPointF(0, 0), QPointF(300, 156), QPointF(300, 0), QPointF(0, 156)}));
        crossed.closeSubpath();
        paths.emplace_back("bow tie, odd-even", crossed);
        crossed.setFillRule(Qt::WindingFill);
        paths.emplace_back("bow tie, winding", crossed);
    }
    {
        QPainterPath rings; // as circular shred builds them: overlapping arcs wound alike
        rings.setFillRule(Qt::WindingFill);
        for (int k = 0; k < 6; ++k) {
            const double r0 = 14.0 * k, r1 = 14.0 * (k + 1) + 1, start = k * 1.1, span = 0.4 + k * 0.9;
            QPolygonF ring;
            for (int i = 0; i <= 24; ++i)
                ring << QPointF(150.5, 78.5) +
                            QPointF(std::cos(start + span * i / 24), std::sin(start + span * i / 24)) * r1;
            for (int i = 24; i >= 0; --i)
                ring << QPointF(150.5, 78.5) +
                            QPointF(std::cos(start + span * i / 24), std::sin(start + span * i / 24)) * r0;
            rings.addPolygon(ring);
            rings.closeSubpath();
        }
        paths.emplace_back("ring sectors", rings);
    }
    {
        QPainterPath p;
        p.addEllipse(QPointF(-20, 70), 120.3, 95.6);
        p.addRect(QRectF(200.5, -10, 140, 60.5));
        paths.emplace_back("curves and a rectangle over the edges", p);
        QPainterPath holes;
        holes.addRect(QRectF(20, 20, 200, 100));
        holes.addEllipse(QRectF(60, 40, 80, 50));
        paths.emplace_back("a hole (odd-even)", holes);
        paths.emplace_back("nothing", QPainterPath());
        QPainterPath outside;
        outside.addRect(QRectF(400, 300, 50, 50));
        paths.emplace_back("all outside", outside);
    }
    for (const auto& [what, path] : paths) {
        QImage expected = a.copy();
        {
            QPainter painter(&expected);
            painter.fillPath(path, QBrush(b));
        }
        QImage actual = a.copy();
        CopyInsidePath(actual, b, path);
        EXPECT_TRUE(ImagesEqual(actual, expected)) << what;
        // Outside: the second picture everywhere else, the first kept inside.
        QImage kept = b.copy();
        {
            QPainter painter(&kept);
            painter.fillPath(path, QBrush(a));
        }
        QImage outside = a.copy();
        CopyOutsidePath(outside, b, path);
        EXPECT_TRUE(ImagesEqual(outside, kept)) << what << ", outside";
    }
}

// Fade and channel mix run two pixels per vector step; each channel is still
// the integer mix of the old and the new one, and odd widths end alike.
TEST(TransitionRenderer, FadeAndChannelMixMixEachChannelExactly)
{
    for (const int style : {119, 172}) {
        for (const int w : {1, 2, 157, 160}) {
            const auto [from, to] = Patterned(w, 3);
            for (const int percent : {1, 20, 37, 50, 63, 80, 99}) {
                const double p = percent / 100.0;
                // Fade: all channels at once; channel mix: red, then green, then blue.
                const auto weight = [&](double start) {
                    return static_cast<uint32_t>((style == 119 ? p : std::clamp(2 * p - start, 0.0, 1.0)) * 256);
                };
                const uint32_t tr = weight(0), tg = weight(0.5), tb = weight(1);
                QImage expected(w, 3, QImage::Format_RGB32);
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < w; ++x) {
                        const QRgb o = from.pixel(x, y), n = to.pixel(x, y);
                        const auto mix = [](uint32_t u, uint32_t v, uint32_t t) {
                            return (u * (256 - t) + v * t) >> 8;
                        };
                        expected.setPixel(x, y,
                                          qRgb(static_cast<int>(mix(qRed(o), qRed(n), tr)),
                                               static_cast<int>(mix(qGreen(o), qGreen(n), tg)),
                                               static_cast<int>(mix(qBlue(o), qBlue(n), tb))));
                    }
                EXPECT_TRUE(ImagesEqual(RenderTransitionFrame(style, percent, from, to, 1), expected))
                    << style << ", " << w << " wide at " << percent << " %";
            }
        }
    }
}
