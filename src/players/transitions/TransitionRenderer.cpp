#include "players/transitions/TransitionRenderer.h"

#include "players/transitions/TransitionNames.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace revu {

namespace {

// Copies source into out inside the path, or outside it.
void CopyByPath(QImage& out, const QImage& source, const QPainterPath& path, bool inside)
{
    const int w = out.width();
    const QRect bounds = path.controlPointRect().toAlignedRect().adjusted(-1, -1, 1, 1).intersected(out.rect());
    const auto copy = [&](int y, int x0, int x1) {
        if (x1 > x0)
            std::memcpy(reinterpret_cast<uint32_t*>(out.scanLine(y)) + x0,
                        reinterpret_cast<const uint32_t*>(source.constScanLine(y)) + x0,
                        static_cast<size_t>(x1 - x0) * 4);
    };
    if (!inside) {
        for (int y = 0; y < out.height(); ++y) {
            if (y < bounds.top() || y > bounds.bottom() || bounds.isEmpty()) {
                copy(y, 0, w);
            } else {
                copy(y, 0, bounds.left());
                copy(y, bounds.right() + 1, w);
            }
        }
    }
    if (bounds.isEmpty())
        return;
    // Qt's own rasteriser decides which pixels are inside, into a coverage
    // mask the size of the frame (the same coordinates, so the same rounding);
    // only the bounds are read. A solid fill of an RGB32 image is its fast
    // path; filling with the picture as a texture costs many times as much.
    // The mask is kept between calls and never cleared: each call fills with
    // a value of its own, and only pixels holding that value are inside.
    thread_local QImage mask;
    thread_local uint32_t stamp = 0;
    constexpr uint32_t kStamps = 0xFFFFFF; // RGB32 keeps 24 bits of the value
    if (mask.size() != out.size() || stamp == kStamps) {
        mask = QImage(out.size(), QImage::Format_RGB32);
        std::memset(mask.bits(), 0, static_cast<size_t>(mask.sizeInBytes())); // no stamp has alpha 0
        stamp = 0;
    }
    ++stamp;
    const uint32_t value = 0xFF000000u | stamp;
    {
        QPainter painter(&mask);
        painter.fillPath(path, QColor::fromRgb(value));
    }
    const uint64_t both = (uint64_t{value} << 32) | value;
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        const auto* set = reinterpret_cast<const uint32_t*>(mask.constScanLine(y));
        for (int x = bounds.left(), end = bounds.right() + 1; x < end;) {
            const int clear = x;
            while (x + 2 <= end && set[x] != value && set[x + 1] != value)
                x += 2;
            while (x < end && set[x] != value)
                ++x;
            if (!inside)
                copy(y, clear, x);
            const int run = x;
            // Two pixels at a time where both are inside.
            while (x + 2 <= end) {
                uint64_t pair;
                std::memcpy(&pair, set + x, sizeof pair);
                if (pair != both)
                    break;
                x += 2;
            }
            while (x < end && set[x] == value)
                ++x;
            if (inside)
                copy(y, run, x);
        }
    }
}

} // namespace

void CopyInsidePath(QImage& out, const QImage& source, const QPainterPath& path)
{
    CopyByPath(out, source, path, true);
}

void CopyOutsidePath(QImage& out, const QImage& source, const QPainterPath& path)
{
    CopyByPath(out, source, path, false);
}

namespace {

// Eight 16-bit lanes and eight bytes, for the per-channel mixes (which read
// an RGB32 pixel's bytes in little-endian order).
static_assert(std::endian::native == std::endian::little);
using TU16x8 = uint16_t __attribute__((vector_size(16)));
using TU8x8 = uint8_t __attribute__((vector_size(8)));

// Each channel (old * (256 - t) + new * t) >> 8 with its own t, alpha from
// the new picture (opaque). That never leaves 16 bits, so eight channels (two
// pixels) go through one vector step.
void MixRow(const uint32_t* a, const uint32_t* b, uint32_t* d, int w, uint16_t tr, uint16_t tg, uint16_t tb)
{
    // Bytes in memory: blue, green, red, alpha.
    const TU16x8 wNew = {tb, tg, tr, 256, tb, tg, tr, 256};
    const TU16x8 wOld = TU16x8{256, 256, 256, 0, 256, 256, 256, 0} - TU16x8{tb, tg, tr, 0, tb, tg, tr, 0};
    int x = 0;
    for (; x + 2 <= w; x += 2) {
        TU8x8 oldBytes, newBytes;
        std::memcpy(&oldBytes, a + x, sizeof oldBytes);
        std::memcpy(&newBytes, b + x, sizeof newBytes);
        const TU16x8 mixed =
            (__builtin_convertvector(oldBytes, TU16x8) * wOld + __builtin_convertvector(newBytes, TU16x8) * wNew) >> 8;
        const TU8x8 out = __builtin_convertvector(mixed, TU8x8);
        std::memcpy(d + x, &out, sizeof out);
    }
    for (; x < w; ++x) {
        const uint32_t r = (((a[x] >> 16) & 0xFF) * (256u - tr) + ((b[x] >> 16) & 0xFF) * tr) >> 8;
        const uint32_t g = (((a[x] >> 8) & 0xFF) * (256u - tg) + ((b[x] >> 8) & 0xFF) * tg) >> 8;
        const uint32_t bl = ((a[x] & 0xFF) * (256u - tb) + (b[x] & 0xFF) * tb) >> 8;
        d[x] = 0xFF000000u | (r << 16) | (g << 8) | bl;
    }
}

constexpr double kPi = 3.14159265358979323846;

int64_t FloorDiv(int64_t a, int64_t b) // b > 0
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Narrows [first, last) to the x where 0 <= start + x * step < limit.
void InsideRun(int64_t start, int64_t step, int64_t limit, int64_t& first, int64_t& last)
{
    if (step == 0) {
        if (start < 0 || start >= limit)
            last = first;
        return;
    }
    if (step > 0) {
        first = std::max(first, FloorDiv(-start + step - 1, step));
        last = std::min(last, FloorDiv(limit - 1 - start, step) + 1);
    } else {
        last = std::min(last, FloorDiv(start, -step) + 1);
        first = std::max(first, FloorDiv(start - limit, -step) + 1);
    }
    if (last < first)
        last = first;
}

// Most effects are one shape drawn towards one side. The shape is written once,
// for a canonical side (the left edge, or the top-left corner), and TOrient
// maps its rectangles and outlines onto the side the style names. The pictures
// themselves are never mirrored: only where they are drawn changes.
enum TSide : uint8_t { sL, sR, sT, sB, sTL, sTR, sBL, sBR, sH, sV, sC };

struct TOrient {
    double W = 0, H = 0;
    bool transpose = false, mirrorX = false, mirrorY = false;

    static TOrient For(TSide side, double w, double h)
    {
        TOrient o;
        o.W = w;
        o.H = h;
        switch (side) {
        case sR:
        case sTR:
            o.mirrorX = true;
            break;
        case sT:
        case sV:
            o.transpose = true;
            break;
        case sB:
            o.transpose = true;
            o.mirrorY = true;
            break;
        case sBL:
            o.mirrorY = true;
            break;
        case sBR:
            o.mirrorX = o.mirrorY = true;
            break;
        default:
            break;
        }
        return o;
    }

    double CW() const { return transpose ? H : W; }
    double CH() const { return transpose ? W : H; }

    QPointF Map(QPointF p) const
    {
        QPointF r = transpose ? QPointF(p.y(), p.x()) : p;
        if (mirrorX)
            r.setX(W - r.x());
        if (mirrorY)
            r.setY(H - r.y());
        return r;
    }

    QRectF Map(const QRectF& r) const { return QRectF(Map(r.topLeft()), Map(r.bottomRight())).normalized(); }

    QPolygonF Map(const QPolygonF& poly) const
    {
        QPolygonF out;
        out.reserve(poly.size());
        for (const QPointF& p : poly)
            out << Map(p);
        return out;
    }
};

enum class K : uint8_t {
    Custom,
    ExpandEdge,
    SlideEdge,
    RevealEdge,
    ZoomEdge,
    SidesSqueeze,
    CenterExpand,
    CenterReveal,
    SidesReveal,
    SidesZoom,
    SidesSlide,
    Unroll,
    BuildUp,
    ContractOld,
    RevealInToCentre,
    QuartersReveal,
    QuartersExpand,
    QuartersSlide,
    CurvedReveal,
    CurvedCorner,
    Bars,
    UnevenShred,
    Ellipse,
    CrissCross,
    DiagonalReveal,
    DiagonalSweep,
    Starburst,
    TriangularShred,
    Fade,
    Pivot,
    Speckle,
    RandomSquares,
    Push,
    PushSqueeze,
    Blind,
    UnevenBlind,
    RectangularShred,
    ClockSweep,
    RectWave,
    RotatingRect,
    RotatingStar,
    SpiralRect,
    CircularShred,
    RevealV,
    BowTie,
    DiagonalCross,
    Zigzag,
    DiamondShred,
    Diamond,
    DiagonalBoxOut,
    Pixelate,
    Dissolve,
    RandomBars,
    ChannelMix,
};

// Parameters of the shapes that need more than a side.
enum : uint16_t {
    // Bars
    kBarsOneSide = 0,
    kBarsThenOther = 1,
    kBarsBothSides = 2,
    // Uneven shreds: which strip sets make up the shape
    kRowsFromL = 1,
    kRowsFromR = 2,
    kRowsOutMid = 4,
    kRowsInMid = 8,
    kColsFromT = 16,
    kColsFromB = 32,
    kColsOutMid = 64,
    kColsInMid = 128,
    // Criss cross: the sides rows and columns come from
    kCrossL = 1,
    kCrossR = 2,
    kCrossT = 4,
    kCrossB = 8,
    kCrossSwap = 16,   // odd and even strips exchange sides
    kCrossBounce = 32, // overshoot, fall back, then settle
    // Reverse: the shape closes over the old picture instead of opening
    kIn = 1,
};

struct TEffect {
    K kind;
    TSide side;
    uint16_t param;
};

// Index = style number.
constexpr std::array<TEffect, kTransitionStyleCount + 1> kEffects = {{
    {K::Custom, sL, 0},
    {K::ExpandEdge, sR, 0},   // 1 Expand from right
    {K::ExpandEdge, sL, 0},   // 2 Expand from left
    {K::SlideEdge, sR, 0},    // 3 Slide in from right
    {K::SlideEdge, sL, 0},    // 4 Slide in from left
    {K::RevealEdge, sL, 0},   // 5 Reveal from left
    {K::RevealEdge, sR, 0},   // 6 Reveal from right
    {K::ZoomEdge, sR, 0},     // 7 Expand in from right
    {K::ZoomEdge, sL, 0},     // 8 Expand in from left
    {K::SidesSqueeze, sH, 0}, // 9 Expand in to middle
    {K::CenterExpand, sH, 0}, // 10 Expand out from middle
    {K::CenterReveal, sH, 0}, // 11 Reveal out from middle
    {K::SidesReveal, sH, 0},  // 12 Reveal in from sides
    {K::SidesZoom, sH, 0},    // 13 Expand in from sides
    {K::Unroll, sL, 0},       // 14 Unroll from left
    {K::Unroll, sR, 0},       // 15 Unroll from right
    {K::BuildUp, sR, 0},      // 16 Build up from right
    {K::BuildUp, sL, 0},      // 17 Build up from left
    {K::ExpandEdge, sB, 0},   // 18 Expand from bottom
    {K::ExpandEdge, sT, 0},   // 19 Expand from top
    {K::SlideEdge, sB, 0},    // 20 Slide in from bottom
    {K::SlideEdge, sT, 0},    // 21 Slide in from top
    {K::RevealEdge, sT, 0},   // 22 Reveal from top
    {K::RevealEdge, sB, 0},   // 23 Reveal from bottom
    {K::ZoomEdge, sB, 0},     // 24 Expand in from bottom
    {K::ZoomEdge, sT, 0},     // 25 Expand in from top
    {K::SidesSqueeze, sV, 0}, // 26 Expand in to middle (horiz)
    {K::CenterExpand, sV, 0}, // 27 Expand out from middle (horiz)
    {K::CenterReveal, sV, 0}, // 28 Reveal from middle (horiz)
    {K::SidesSlide, sV, 0},   // 29 Slide in from top / bottom
    {K::SidesZoom, sV, 0},    // 30 Expand in from top / bottom
    {K::Unroll, sT, 0},       // 31 Unroll from top
    {K::Unroll, sB, 0},       // 32 Unroll from bottom
    {K::BuildUp, sB, 0},      // 33 Expand from bottom: the vertical build-up, bottom first
    {K::BuildUp, sT, 0},      // 34 Expand in from top: the vertical build-up, top first
    {K::ExpandEdge, sBR, 0},  // 35 Expand from bottom right
    {K::ExpandEdge, sTR, 0},  // 36 Expand from top right
    {K::ExpandEdge, sTL, 0},  // 37 Expand from top left
    {K::ExpandEdge, sBL, 0},  // 38 Expand from bottom left
    {K::SlideEdge, sBR, 0},   // 39 Slide in from bottom right
    {K::SlideEdge, sTR, 0},   // 40 Slide in from top right
    {K::SlideEdge, sTL, 0},   // 41 Slide in from top left
    {K::SlideEdge, sBL, 0},   // 42 Slide in from bottom left
    {K::RevealEdge, sTL, 0},  // 43 Reveal from top left
    {K::RevealEdge, sBL, 0},  // 44 Reveal from bottom left
    {K::RevealEdge, sBR, 0},  // 45 Reveal from bottom right
    {K::RevealEdge, sTR, 0},  // 46 Reveal from top right
    {K::ContractOld, sTL, 0}, // 47 Appear and Contract to top left
    {K::ContractOld, sBL, 0}, // 48 Appear and Contract to bottom left
    {K::ContractOld, sBR, 0}, // 49 Appear and Contract to bottom right
    {K::ContractOld, sTR, 0}, // 50 Appear and Contract to top right
    {K::ContractOld, sC, 0},  // 51 Appear and Contract to middle
    {K::CenterExpand, sC, 0}, // 52 Expand out from centre
    {K::CenterReveal, sC, 0}, // 53 Reveal out from centre
    {K::RevealInToCentre, sC, 0}, // 54 Reveal in to centre
    {K::QuartersReveal, sC, 0},   // 55 Quarters Reveal in to middle
    {K::QuartersExpand, sC, 0},   // 56 Quarters Expand to middle
    {K::QuartersSlide, sC, 0},    // 57 Quarters Slide in to middle
    {K::CurvedReveal, sL, 0},     // 58 Curved Reveal from left
    {K::CurvedReveal, sR, 0},     // 59 Curved Reveal from right
    {K::Bars, sR, kBarsOneSide},   // 60 Bars in from right
    {K::Bars, sL, kBarsOneSide},   // 61 Bars in from left
    {K::Bars, sL, kBarsThenOther}, // 62 Bars left then right
    {K::Bars, sR, kBarsThenOther}, // 63 Bars right then left
    {K::Bars, sL, kBarsBothSides}, // 64 Bars from both sides
    {K::UnevenShred, sC, kRowsFromR},  // 65 Uneven shred from right
    {K::UnevenShred, sC, kRowsFromL},  // 66 Uneven shred from left
    {K::UnevenShred, sC, kRowsOutMid}, // 67 Uneven shred out from middle (horiz)
    {K::UnevenShred, sC, kRowsInMid},  // 68 Uneven shred in to middle (horiz)
    {K::CurvedReveal, sT, 0},          // 69 Curved Reveal from top
    {K::CurvedReveal, sB, 0},          // 70 Curved Reveal from bottom
    {K::Bars, sB, kBarsOneSide},       // 71 Bars from bottom
    {K::Bars, sT, kBarsOneSide},       // 72 Bars from top
    {K::Bars, sT, kBarsThenOther},     // 73 Bars top then bottom
    {K::Bars, sB, kBarsThenOther},     // 74 Bars bottom then top
    {K::Bars, sT, kBarsBothSides},     // 75 Bars from top and bottom
    {K::UnevenShred, sC, kColsFromB},  // 76 Unven shred from bottom
    {K::UnevenShred, sC, kColsFromT},  // 77 Uneven shred from top
    {K::UnevenShred, sC, kColsOutMid}, // 78 Uneven shred from horizon
    {K::UnevenShred, sC, kColsInMid},  // 79 Uneven shred in to horizon
    {K::CurvedCorner, sTL, 0},         // 80 Curved reveal from top left
    {K::CurvedCorner, sTR, 0},         // 81 Curved reveal from top right
    {K::CurvedCorner, sBL, 0},         // 82 Curved reveal from bottom left
    {K::CurvedCorner, sBR, 0},         // 83 Curved reveal from bottom right
    {K::Ellipse, sC, 0},               // 84 Elliptic reveal out from centre
    {K::Ellipse, sC, kIn},             // 85 Elliptic reveal in to centre
    {K::CrissCross, sC, kCrossR | kCrossB}, // 86 Criss Cross reveal from bottom right
    {K::CrissCross, sC, kCrossR | kCrossT}, // 87 Criss Cross reveal from top right
    {K::CrissCross, sC, kCrossL | kCrossB}, // 88 Criss Cross reveal from bottom left
    {K::CrissCross, sC, kCrossL | kCrossT}, // 89 Criss Cross reveal from top left
    {K::CrissCross, sC, kCrossL | kCrossT | kCrossBounce}, // 90 ... bounce from top left
    {K::CrissCross, sC, kCrossL | kCrossB | kCrossBounce}, // 91 ... bounce from bottom left
    {K::CrissCross, sC, kCrossR | kCrossT | kCrossBounce}, // 92 ... bounce from top right
    {K::CrissCross, sC, kCrossR | kCrossB | kCrossBounce}, // 93 ... bounce from bottom right
    {K::CrissCross, sC, kCrossR | kCrossT | kCrossB},      // 94 ... from right top and bottom
    {K::CrissCross, sC, kCrossL | kCrossT | kCrossB},      // 95 ... from left top and bottom
    {K::CrissCross, sC, kCrossL | kCrossR | kCrossB},      // 96 ... from left right and bottom
    {K::CrissCross, sC, kCrossL | kCrossR | kCrossT},      // 97 ... from left right and top
    {K::CrissCross, sC, kCrossL | kCrossR | kCrossT | kCrossB}, // 98 ... from top left right and bottom
    {K::CrissCross, sC, kCrossL | kCrossR | kCrossT | kCrossB | kCrossSwap}, // 99 ... bottom left top right
    {K::UnevenShred, sC, kColsFromB | kRowsFromR},  // 100 Uneven shred from bottom and right
    {K::UnevenShred, sC, kColsFromT | kRowsFromR},  // 101 Uneven shred from top and right
    {K::UnevenShred, sC, kColsFromB | kRowsFromL},  // 102 Uneven shred from bottom and left
    {K::UnevenShred, sC, kColsFromT | kRowsFromL},  // 103 Uneven shred from top and left
    {K::UnevenShred, sC, kColsOutMid | kRowsFromR}, // 104 Uneven shred from horiz and right
    {K::UnevenShred, sC, kColsOutMid | kRowsFromL}, // 105 Uneven shred from horiz and left
    {K::UnevenShred, sC, kColsFromB | kRowsOutMid}, // 106 Uneven shred from bottom and vert middle
    {K::UnevenShred, sC, kColsFromT | kRowsOutMid}, // 107 Uneven shred from top and vert middle
    {K::UnevenShred, sC, kColsOutMid | kRowsOutMid}, // 108 Uneven shred from centre
    {K::UnevenShred, sC, kColsInMid | kRowsInMid},   // 109 Uneven shred to centre
    {K::DiagonalReveal, sTL, 0}, // 110 Reveal diagonal from top left
    {K::DiagonalReveal, sTR, 0}, // 111 Reveal diagonal from top right
    {K::DiagonalReveal, sBL, 0}, // 112 Reveal diagonal from bottom left
    {K::DiagonalReveal, sBR, 0}, // 113 Reveal diagonal from bottom right
    {K::DiagonalSweep, sC, 0},   // 114 Diagonal sweep ... anticlockwise
    {K::DiagonalSweep, sC, 1},   // 115 Diagonal sweep ... clockwise
    {K::Starburst, sC, 1},       // 116 Starburst clockwise from center
    {K::Starburst, sC, 0},       // 117 Starburst anticlockwise from center
    {K::TriangularShred, sC, 0}, // 118 Triangular shred
    {K::Fade, sC, 0},            // 119 Fade
    {K::Pivot, sTL, 0},          // 120 Pivot from top left
    {K::Pivot, sBL, 0},          // 121 Pivot from bottom left
    {K::Pivot, sTR, 0},          // 122 Pivot from top right
    {K::Pivot, sBR, 0},          // 123 Pivot from bottom right
    {K::Speckle, sR, 0},         // 124 Speckle appear from right
    {K::Speckle, sL, 0},         // 125 Speckle appear from left
    {K::Speckle, sB, 0},         // 126 Speckle appear from bottom
    {K::Speckle, sT, 0},         // 127 Speckle appear from top
    {K::RandomSquares, sC, 0},   // 128 Random squares appear
    {K::Push, sL, 0},            // 129 Push right: the new picture enters from the left
    {K::Push, sR, 0},            // 130 Push left
    {K::PushSqueeze, sL, 0},     // 131 Push and squeeze right
    {K::PushSqueeze, sR, 0},     // 132 Push and squeeze left
    {K::Push, sT, 0},            // 133 Push down
    {K::Push, sB, 0},            // 134 Push up
    {K::PushSqueeze, sT, 0},     // 135 Push and sqeeze down
    {K::PushSqueeze, sB, 0},     // 136 Push and sqeeze up
    {K::Blind, sH, 0},           // 137 Blind vertically: upright slats
    {K::Blind, sV, 0},           // 138 Blind horizontally
    {K::UnevenBlind, sL, 0},     // 139 Uneven blind from left
    {K::UnevenBlind, sR, 0},     // 140 Uneven blind from right
    {K::UnevenBlind, sT, 0},     // 141 Uneven blind from top
    {K::UnevenBlind, sB, 0},     // 142 Uneven blind from bottom
    {K::RectangularShred, sC, 0}, // 143 Rectangular shred
    {K::ClockSweep, sC, 1},       // 144 Sweep clockwise
    {K::ClockSweep, sC, 0},       // 145 Sweep anticlockwise
    {K::RectWave, sL, 0},         // 146 Rectangles apear from left and disapear to right
    {K::RectWave, sR, 0},         // 147 Rectangles apear from right and disapear to left
    {K::RectWave, sT, 0},         // 148 Rectangles apear from up and disapear to bottom
    {K::RectWave, sB, 0},         // 149 Rectangles apear from bottom and disapear to up
    {K::RotatingRect, sC, 0},     // 150 Rotational rectangle in center
    {K::RotatingStar, sC, 0},     // 151 Rotational star in center
    {K::SpiralRect, sC, 0},       // 152 Spiral rectangle
    {K::CircularShred, sC, 0},    // 153 Circular shred
    {K::RevealV, sL, 0},          // 154 Reveal V from left
    {K::RevealV, sR, 0},          // 155 Reveal V from right
    {K::RevealV, sT, 0},          // 156 Reveal V from top
    {K::RevealV, sB, 0},          // 157 Reveal V from bottom
    {K::BowTie, sH, 0},           // 158 Bow Tie Horizontal
    {K::BowTie, sV, 0},           // 159 Bow Tie Vertical
    {K::DiagonalCross, sC, kIn},  // 160 Diagonal Cross In
    {K::DiagonalCross, sC, 0},    // 161 Diagonal Cross Out
    {K::Zigzag, sH, 0},           // 162 Zigzag Horizontal
    {K::Zigzag, sV, 0},           // 163 Zigzag Vertical
    {K::DiamondShred, sC, 0},     // 164 Diamond shred
    {K::Diamond, sC, 0},          // 165 Reveal diamond out from centre
    {K::Diamond, sC, kIn},        // 166 Reveal diamond in to centre
    {K::DiagonalBoxOut, sC, 0},   // 167 Diagonal Box Out
    {K::Pixelate, sC, 0},         // 168 Pixelate
    {K::Dissolve, sC, 0},         // 169 Dissolve
    {K::RandomBars, sH, 0},       // 170 Random Bars Horizontal
    {K::RandomBars, sV, 0},       // 171 Random Bars Vertical
    {K::ChannelMix, sC, 0},       // 172 Channel Mix
}};

double Clamp01(double v)
{
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// A stable per-cell random value in [0, 1).
double CellRandom(uint32_t seed, uint32_t a, uint32_t b = 0)
{
    uint64_t x = (static_cast<uint64_t>(seed) << 32) ^ (static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ULL) ^
                 (static_cast<uint64_t>(b) * 0xC2B2AE3D27D4EB4FULL);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return static_cast<double>(x >> 11) * (1.0 / 9007199254740992.0);
}

std::vector<int> ShuffledOrder(int n, uint32_t seed)
{
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 rng(seed);
    std::shuffle(order.begin(), order.end(), rng);
    return order;
}

// Ranks: rank[i] is the turn at which item i appears.
std::vector<int> ShuffledRanks(int n, uint32_t seed)
{
    const std::vector<int> order = ShuffledOrder(n, seed);
    std::vector<int> rank(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        rank[static_cast<size_t>(order[static_cast<size_t>(k)])] = k;
    return rank;
}

// Start times spread evenly over [0, latest] in a shuffled order, so that the
// last piece always finishes exactly at the end.
std::vector<double> ShuffledDelays(int n, uint32_t seed, double latest)
{
    const std::vector<int> rank = ShuffledRanks(n, seed);
    std::vector<double> delay(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        delay[static_cast<size_t>(i)] = n > 1 ? latest * rank[static_cast<size_t>(i)] / (n - 1) : 0;
    return delay;
}

QPolygonF RectPolygon(const QRectF& r)
{
    return QPolygonF(r);
}

class TRenderer {
public:
    TRenderer(const QImage& from, const QImage& to, QImage& out, double p, uint32_t seed)
        : from_(from), to_(to), out_(out), P_(&out), W_(out.width()), H_(out.height()), p_(p), seed_(seed)
    {
    }

    void Draw(const TEffect& e);

private:
    // Whole pixels: fractional rectangles send QPainter down its slow general path.
    static QRect Pixels(const QRectF& r)
    {
        const int x0 = static_cast<int>(std::lround(r.left())), y0 = static_cast<int>(std::lround(r.top()));
        const int x1 = static_cast<int>(std::lround(r.right())), y1 = static_cast<int>(std::lround(r.bottom()));
        return QRect(x0, y0, x1 - x0, y1 - y0);
    }
    // Shows the target inside a canonical rectangle, unscaled.
    void RevealRect(const TOrient& o, const QRectF& r)
    {
        const QRect real = Pixels(o.Map(r)).intersected(out_.rect());
        for (int y = real.top(); y <= real.bottom() && !real.isEmpty(); ++y)
            CopySpan(y, real.left(), real.left() + real.width());
    }
    // Draws the canonical source part of an image into a canonical target rectangle.
    void DrawPart(const QImage& image, const TOrient& o, const QRectF& target, const QRectF& source)
    {
        const QRect t = Pixels(o.Map(target)), src = Pixels(o.Map(source));
        if (t.isEmpty() || src.isEmpty())
            return;
        if (t.size() == src.size())
            P_.drawImage(t.topLeft(), image, src);
        else
            P_.drawImage(t, image, src);
    }
    void RevealPath(const QPainterPath& path) { CopyInsidePath(out_, to_, path); }
    // Copies the target's pixels [x0, x1) of row y; the cheapest way to show
    // small convex pieces.
    void CopySpan(int y, double x0, double x1)
    {
        const int h = out_.height(), w = out_.width();
        if (y < 0 || y >= h)
            return;
        const int a = std::max(0, static_cast<int>(std::lround(x0))), b = std::min(w, static_cast<int>(std::lround(x1)));
        if (b > a)
            std::memcpy(reinterpret_cast<uint32_t*>(out_.scanLine(y)) + a,
                        reinterpret_cast<const uint32_t*>(to_.constScanLine(y)) + a, static_cast<size_t>(b - a) * 4);
    }
    // A region is whole-pixel rectangles that never overlap: copied as they
    // are, rather than drawn through a clip.
    void RevealRegion(const QRegion& region)
    {
        for (const QRect& r : region)
            for (int y = r.top(); y <= r.bottom(); ++y)
                CopySpan(y, r.left(), r.left() + r.width());
    }
    // The old picture (which the frame starts as) kept inside path, the new
    // one everywhere else.
    void KeepOldInside(const QPainterPath& path) { CopyOutsidePath(out_, to_, path); }
    QPainterPath PolygonPath(const QPolygonF& poly) const
    {
        QPainterPath path;
        path.addPolygon(poly);
        path.closeSubpath();
        return path;
    }

    void ExpandEdge(const TEffect& e);
    void SlideEdge(const TEffect& e);
    void RevealEdge(const TEffect& e);
    void Sides(const TEffect& e);
    void Unroll(const TEffect& e);
    void BuildUp(const TEffect& e);
    void Quarters(const TEffect& e);
    void Curved(const TEffect& e);
    void Bars(const TEffect& e);
    void UnevenShred(const TEffect& e);
    void CrissCross(const TEffect& e);
    void Sectors(const TEffect& e);
    void Cells(const TEffect& e);
    void Pivot(const TEffect& e);
    void Push(const TEffect& e);
    void Blinds(const TEffect& e);
    void Shapes(const TEffect& e);
    void PerPixel(const TEffect& e);
    void Pixelate();
    void RandomBars(const TEffect& e);

    const QImage& from_;
    const QImage& to_;
    QImage& out_;
    QPainter P_;
    const double W_, H_;
    const double p_;
    const uint32_t seed_;
};

void TRenderer::Draw(const TEffect& e)
{
    switch (e.kind) {
    case K::Custom:
        return;
    case K::ExpandEdge:
    case K::ZoomEdge:
        return ExpandEdge(e);
    case K::SlideEdge:
        return SlideEdge(e);
    case K::RevealEdge:
        return RevealEdge(e);
    case K::SidesSqueeze:
    case K::CenterExpand:
    case K::CenterReveal:
    case K::SidesReveal:
    case K::SidesZoom:
    case K::SidesSlide:
    case K::ContractOld:
    case K::RevealInToCentre:
        return Sides(e);
    case K::Unroll:
        return Unroll(e);
    case K::BuildUp:
        return BuildUp(e);
    case K::QuartersReveal:
    case K::QuartersExpand:
    case K::QuartersSlide:
        return Quarters(e);
    case K::CurvedReveal:
    case K::CurvedCorner:
    case K::Ellipse:
    case K::DiagonalReveal:
    case K::RevealV:
    case K::BowTie:
    case K::Zigzag:
    case K::Diamond:
    case K::DiagonalCross:
        return Curved(e);
    case K::Bars:
        return Bars(e);
    case K::UnevenShred:
        return UnevenShred(e);
    case K::CrissCross:
        return CrissCross(e);
    case K::DiagonalSweep:
    case K::Starburst:
    case K::ClockSweep:
        return Sectors(e);
    case K::TriangularShred:
    case K::RandomSquares:
    case K::RectangularShred:
    case K::RectWave:
    case K::SpiralRect:
    case K::DiamondShred:
    case K::DiagonalBoxOut:
    case K::CircularShred:
        return Cells(e);
    case K::Pivot:
        return Pivot(e);
    case K::Push:
    case K::PushSqueeze:
        return Push(e);
    case K::Blind:
    case K::UnevenBlind:
        return Blinds(e);
    case K::RotatingRect:
    case K::RotatingStar:
        return Shapes(e);
    case K::Fade:
    case K::Speckle:
    case K::Dissolve:
    case K::ChannelMix:
        return PerPixel(e);
    case K::Pixelate:
        return Pixelate();
    case K::RandomBars:
        return RandomBars(e);
    }
}

void TRenderer::ExpandEdge(const TEffect& e)
{
    const TOrient o = TOrient::For(e.side, W_, H_);
    const double cw = o.CW(), ch = o.CH(), p = p_;
    const QRectF whole(0, 0, cw, ch);
    if (e.kind == K::ZoomEdge) {
        // The whole picture grows from the middle of its edge, keeping its shape.
        DrawPart(to_, o, QRectF(0, (ch - p * ch) / 2, p * cw, p * ch), whole);
        return;
    }
    const bool corner = e.side >= sTL && e.side <= sBR;
    DrawPart(to_, o, QRectF(0, 0, p * cw, corner ? p * ch : ch), whole);
}

void TRenderer::SlideEdge(const TEffect& e)
{
    const TOrient o = TOrient::For(e.side, W_, H_);
    const double cw = o.CW(), ch = o.CH(), q = 1 - p_;
    const bool corner = e.side >= sTL && e.side <= sBR;
    const QRectF target(-q * cw, corner ? -q * ch : 0, cw, ch);
    const QRectF visible = target.intersected(QRectF(0, 0, cw, ch));
    DrawPart(to_, o, visible, visible.translated(-target.topLeft()));
}

void TRenderer::RevealEdge(const TEffect& e)
{
    const TOrient o = TOrient::For(e.side, W_, H_);
    const bool corner = e.side >= sTL && e.side <= sBR;
    RevealRect(o, QRectF(0, 0, p_ * o.CW(), corner ? p_ * o.CH() : o.CH()));
}

void TRenderer::Sides(const TEffect& e)
{
    const TOrient o = TOrient::For(e.side == sC ? sL : e.side, W_, H_);
    const double cw = o.CW(), ch = o.CH(), p = p_, q = 1 - p_;
    const QRectF whole(0, 0, cw, ch);
    const QRectF leftHalf(0, 0, cw / 2, ch), rightHalf(cw / 2, 0, cw / 2, ch);
    const bool both = e.side == sC;
    switch (e.kind) {
    case K::SidesSqueeze:
        DrawPart(to_, o, QRectF(0, 0, p * cw / 2, ch), leftHalf);
        DrawPart(to_, o, QRectF(cw - p * cw / 2, 0, p * cw / 2, ch), rightHalf);
        break;
    case K::CenterExpand:
        DrawPart(to_, o, QRectF((cw - p * cw) / 2, both ? (ch - p * ch) / 2 : 0, p * cw, both ? p * ch : ch), whole);
        break;
    case K::CenterReveal:
        RevealRect(o, QRectF((cw - p * cw) / 2, both ? (ch - p * ch) / 2 : 0, p * cw, both ? p * ch : ch));
        break;
    case K::SidesReveal:
        RevealRect(o, QRectF(0, 0, p * cw / 2, ch));
        RevealRect(o, QRectF(cw - p * cw / 2, 0, p * cw / 2, ch));
        break;
    case K::SidesZoom:
        DrawPart(to_, o, QRectF(0, (ch - p * ch) / 2, p * cw / 2, p * ch), leftHalf);
        DrawPart(to_, o, QRectF(cw - p * cw / 2, (ch - p * ch) / 2, p * cw / 2, p * ch), rightHalf);
        break;
    case K::SidesSlide: {
        const QRectF l(-q * cw / 2, 0, cw / 2, ch), r(cw / 2 + q * cw / 2, 0, cw / 2, ch);
        DrawPart(to_, o, l.intersected(whole), leftHalf.adjusted(q * cw / 2, 0, 0, 0));
        DrawPart(to_, o, r.intersected(whole), rightHalf.adjusted(0, 0, -q * cw / 2, 0));
        break;
    }
    case K::ContractOld: {
        // The new picture is there at once; the old one shrinks into a corner or the middle.
        const TOrient c = TOrient::For(e.side, W_, H_);
        P_.drawImage(0, 0, to_);
        const double w = q * c.CW(), h = q * c.CH();
        const QRectF target = e.side == sC ? QRectF((c.CW() - w) / 2, (c.CH() - h) / 2, w, h) : QRectF(0, 0, w, h);
        DrawPart(from_, c, target, QRectF(0, 0, c.CW(), c.CH()));
        break;
    }
    case K::RevealInToCentre: {
        P_.drawImage(0, 0, to_);
        const QRectF keep((cw - q * cw) / 2, (ch - q * ch) / 2, q * cw, q * ch);
        DrawPart(from_, o, keep, keep);
        break;
    }
    default:
        break;
    }
}

void TRenderer::Unroll(const TEffect& e)
{
    const TOrient o = TOrient::For(e.side, W_, H_);
    const double cw = o.CW(), ch = o.CH();
    const double x = p_ * cw;
    RevealRect(o, QRectF(0, 0, x, ch));
    // The roll at the edge: the next stretch of the picture, squeezed, with a dark crease.
    const double roll = std::min(cw * 0.08, cw - x);
    if (roll >= 1) {
        DrawPart(to_, o, QRectF(x, 0, roll, ch), QRectF(x, 0, std::min(2 * roll, cw - x), ch));
        const QRectF crease = o.Map(QRectF(x + roll - std::max(1.0, roll / 8), 0, std::max(1.0, roll / 8), ch));
        P_.fillRect(crease, QColor(0, 0, 0, 110));
    }
}

void TRenderer::BuildUp(const TEffect& e)
{
    const TOrient o = TOrient::For(e.side, W_, H_);
    const double cw = o.CW(), ch = o.CH();
    // Columns rise one after the other, two at a time, like a wall being built.
    constexpr int n = 8;
    const double sw = cw / n;
    for (int i = 0; i < n; ++i) {
        const double f = Clamp01((p_ * (n + 1) - i) / 2);
        if (f > 0)
            RevealRect(o, QRectF(i * sw, ch * (1 - f), sw + 1, ch * f));
    }
}

void TRenderer::Quarters(const TEffect& e)
{
    const double w2 = W_ / 2, h2 = H_ / 2, p = p_, q = 1 - p_;
    for (int k = 0; k < 4; ++k) {
        const bool right = k & 1, bottom = k & 2;
        const QRectF quarter(right ? w2 : 0, bottom ? h2 : 0, w2, h2);
        const double gw = p * w2, gh = p * h2;
        const QRectF grown(right ? W_ - gw : 0, bottom ? H_ - gh : 0, gw, gh);
        if (e.kind == K::QuartersReveal) {
            if (!grown.isEmpty())
                P_.drawImage(grown, to_, grown);
        } else if (e.kind == K::QuartersExpand) {
            if (gw > 0.5 && gh > 0.5)
                P_.drawImage(grown, to_, quarter);
        } else {
            const QRectF moved = quarter.translated(right ? q * w2 : -q * w2, bottom ? q * h2 : -q * h2);
            const QRectF visible = moved.intersected(quarter);
            if (!visible.isEmpty())
                P_.drawImage(visible, to_, visible.translated(quarter.topLeft() - moved.topLeft()));
        }
    }
}

void TRenderer::Curved(const TEffect& e)
{
    const TOrient o = TOrient::For(e.side == sC ? sL : e.side, W_, H_);
    const double cw = o.CW(), ch = o.CH(), p = p_;
    const double cx = cw / 2, cy = ch / 2;
    QPolygonF poly;
    switch (e.kind) {
    case K::CurvedReveal: {
        // A bulging front: the middle leads, the ends follow.
        const double bulge = 0.3 * cw;
        const double reach = p * (cw + bulge);
        poly << QPointF(-1, -1);
        constexpr int steps = 48;
        for (int i = 0; i <= steps; ++i) {
            const double y = ch * i / steps;
            poly << QPointF(reach - bulge * (1 - std::sin(kPi * i / steps)), y);
        }
        poly << QPointF(-1, ch + 1);
        RevealPath(PolygonPath(o.Map(poly)));
        return;
    }
    case K::CurvedCorner: {
        const double r = p * std::hypot(cw, ch);
        QPainterPath path;
        path.addEllipse(QPointF(0, 0), r, r);
        QPainterPath mapped;
        mapped.addPolygon(o.Map(path.toFillPolygon()));
        RevealPath(mapped);
        return;
    }
    case K::Ellipse: {
        const double f = (e.param & kIn) ? 1 - p : p;
        QPainterPath path;
        path.addEllipse(QPointF(cx, cy), f * cw * 0.75, f * ch * 0.75);
        if (e.param & kIn)
            KeepOldInside(path);
        else
            RevealPath(path);
        return;
    }
    case K::DiagonalReveal: {
        const double t = 2 * p;
        poly << QPointF(0, 0) << QPointF(t * cw, 0) << QPointF(0, t * ch);
        RevealPath(PolygonPath(o.Map(poly)));
        return;
    }
    case K::RevealV: {
        const double depth = 0.35 * cw;
        const double reach = p * (cw + depth);
        poly << QPointF(-1, -1) << QPointF(reach - depth, -1) << QPointF(reach, cy) << QPointF(reach - depth, ch + 1)
             << QPointF(-1, ch + 1);
        RevealPath(PolygonPath(o.Map(poly)));
        return;
    }
    case K::BowTie: {
        // Wedges from both sides whose tips meet in the middle, then widen
        // until the last of the old picture, a bow tie across the middle,
        // closes at the end.
        const double tip = 1 - 2 * p, edge = 1 - p;
        auto wedge = [&](double sign) {
            QPolygonF w;
            for (const auto& [dx, dy] : {std::pair{tip, 0.0}, {edge, 1.0}, {3.0, 1.0}, {3.0, -1.0}, {edge, -1.0}})
                w << QPointF(cx + sign * dx * cw / 2, cy + dy * ch / 2 * 1.001);
            // Both wedges wind the same way: once they cross the middle their
            // overlap must add up, not cancel.
            if (sign < 0)
                std::reverse(w.begin(), w.end());
            return w;
        };
        QPainterPath path;
        path.addPolygon(o.Map(wedge(1)));
        path.closeSubpath();
        path.addPolygon(o.Map(wedge(-1)));
        path.closeSubpath();
        path.setFillRule(Qt::WindingFill);
        RevealPath(path);
        return;
    }
    case K::Zigzag: {
        const double amp = 0.12 * cw;
        const double reach = p * (cw + amp);
        constexpr int teeth = 6;
        poly << QPointF(-1, -1);
        for (int i = 0; i <= 2 * teeth; ++i)
            poly << QPointF(reach - ((i % 2) ? amp : 0), ch * i / (2.0 * teeth));
        poly << QPointF(-1, ch + 1);
        RevealPath(PolygonPath(o.Map(poly)));
        return;
    }
    case K::Diamond: {
        const double f = 2 * ((e.param & kIn) ? 1 - p : p);
        poly << QPointF(cx - f * cw / 2, cy) << QPointF(cx, cy - f * ch / 2) << QPointF(cx + f * cw / 2, cy)
             << QPointF(cx, cy + f * ch / 2);
        if (e.param & kIn)
            KeepOldInside(PolygonPath(poly));
        else
            RevealPath(PolygonPath(poly));
        return;
    }
    case K::DiagonalCross: {
        // Two diagonal bands: they widen out, or narrow in over the old picture.
        const double f = (e.param & kIn) ? 1 - p : p;
        // At full width the bands reach the middles of the edges, the points
        // farthest from both diagonals.
        const double half = f * cw * ch / (2 * std::hypot(cw, ch)) * 1.02;
        QPainterPath path;
        for (const double dir : {1.0, -1.0}) {
            const QPointF a(0, dir > 0 ? 0 : ch), b(cw, dir > 0 ? ch : 0);
            const QPointF d = b - a;
            const double len = std::hypot(d.x(), d.y());
            const QPointF n(-d.y() / len * half, d.x() / len * half);
            const QPointF ext = d / len * half;
            QPolygonF band;
            band << a - ext + n << b + ext + n << b + ext - n << a - ext - n;
            path.addPolygon(band);
            path.closeSubpath();
        }
        path.setFillRule(Qt::WindingFill);
        if (e.param & kIn)
            KeepOldInside(path);
        else
            RevealPath(path);
        return;
    }
    default:
        return;
    }
}

void TRenderer::Bars(const TEffect& e)
{
    const TOrient o = TOrient::For(e.side, W_, H_);
    const double cw = o.CW(), ch = o.CH();
    constexpr int n = 10;
    const double bh = ch / n;
    for (int i = 0; i < n; ++i) {
        double f = 0;
        bool fromEnd = false;
        switch (e.param) {
        case kBarsThenOther:
            fromEnd = i % 2 == 1;
            f = Clamp01(fromEnd ? 2 * p_ - 1 : 2 * p_);
            break;
        case kBarsBothSides:
            fromEnd = i % 2 == 1;
            f = Clamp01((p_ - 0.3 * i / (n - 1)) / 0.7);
            break;
        default:
            f = Clamp01((p_ - 0.5 * i / (n - 1)) / 0.5);
            break;
        }
        if (f <= 0)
            continue;
        const double x = fromEnd ? (1 - f) * cw : -(1 - f) * cw;
        const QRectF target(x, i * bh, cw, bh + 1);
        const QRectF visible = target.intersected(QRectF(0, 0, cw, ch));
        DrawPart(to_, o, visible, visible.translated(-x, 0));
    }
}

void TRenderer::UnevenShred(const TEffect& e)
{
    // Thin strips, each with its own speed; every strip is complete at the end.
    constexpr int rows = 40;
    constexpr int cols = 40;
    QRegion region;
    // Two strip sets together cover faster than one: each runs slower then.
    const int sets = std::popcount(static_cast<unsigned>(e.param));
    const double q = std::pow(p_, sets > 1 ? 2.0 : 1.3);
    for (int set = 0; set < 8; ++set) {
        const uint16_t bit = static_cast<uint16_t>(1u << set);
        if (!(e.param & bit))
            continue;
        const bool byRows = bit <= kRowsInMid;
        const int n = byRows ? rows : cols;
        // Speeds are a shuffled ladder, so the slowest strip arrives exactly at the end.
        const std::vector<int> rank = ShuffledRanks(n, seed_ ^ (bit * 0x9E3779B9u));
        auto length = [&](int strip) { return Clamp01(q * (1.0 + 1.0 * rank[static_cast<size_t>(strip)] / n)); };
        const double along = byRows ? W_ : H_;
        const double across = (byRows ? H_ : W_) / n;
        for (int i = 0; i < n; ++i) {
            const double f = length(i);
            const double len = f * along;
            double a0 = 0, a1 = 0, b0 = -1, b1 = -1; // one or two spans along the strip
            switch (bit) {
            case kRowsFromL:
            case kColsFromT:
                a0 = 0, a1 = len;
                break;
            case kRowsFromR:
            case kColsFromB:
                a0 = along - len, a1 = along;
                break;
            case kRowsOutMid:
            case kColsOutMid:
                a0 = along / 2 - len / 2, a1 = along / 2 + len / 2;
                break;
            default: // in to the middle
                a0 = 0, a1 = len / 2, b0 = along - len / 2, b1 = along;
                break;
            }
            const int c0 = static_cast<int>(std::floor(i * across));
            const int c1 = static_cast<int>(std::ceil((i + 1) * across));
            auto add = [&](double s0, double s1) {
                const int x0 = static_cast<int>(std::floor(s0)), x1 = static_cast<int>(std::ceil(s1));
                if (x1 <= x0)
                    return;
                region += byRows ? QRect(x0, c0, x1 - x0, c1 - c0) : QRect(c0, x0, c1 - c0, x1 - x0);
            };
            add(a0, a1);
            if (b0 >= 0)
                add(b0, b1);
        }
    }
    RevealRegion(region);
}

void TRenderer::CrissCross(const TEffect& e)
{
    // Rows and columns together cover faster than either: both run slower.
    double q = p_;
    if (e.param & kCrossBounce) {
        // Rush almost across, fall back, then settle.
        q = p_ < 0.75 ? 0.85 * (p_ / 0.75) * (p_ / 0.75) : (p_ < 0.875 ? 0.85 - (p_ - 0.75) * 1.2 : 0.7 + (p_ - 0.875) * 2.4);
    }
    q = std::pow(q, 1.5);
    constexpr int n = 8;
    const bool swap = e.param & kCrossSwap;
    QRegion region;
    auto reach = [&](int i) { return Clamp01((q - ((i % 2) ? 0.12 : 0.0)) / 0.88); };
    // Rows come from the left and/or right, columns from the top and/or bottom;
    // with both sides, alternate strips take turns.
    for (int i = 0; i < n; ++i) {
        const int y0 = static_cast<int>(H_ * i / n), y1 = static_cast<int>(H_ * (i + 1) / n);
        const bool bothH = (e.param & kCrossL) && (e.param & kCrossR);
        const bool fromRight = bothH ? ((i % 2 == 1) != swap) : (e.param & kCrossR);
        const int len = static_cast<int>(std::ceil(reach(i) * W_));
        if (len > 0)
            region += fromRight ? QRect(static_cast<int>(W_) - len, y0, len, y1 - y0) : QRect(0, y0, len, y1 - y0);
        const int x0 = static_cast<int>(W_ * i / n), x1 = static_cast<int>(W_ * (i + 1) / n);
        const bool bothV = (e.param & kCrossT) && (e.param & kCrossB);
        const bool fromBottom = bothV ? ((i % 2 == 1) != swap) : (e.param & kCrossB);
        const int hl = static_cast<int>(std::ceil(reach(i + 1) * H_));
        if (hl > 0)
            region += fromBottom ? QRect(x0, static_cast<int>(H_) - hl, x1 - x0, hl) : QRect(x0, 0, x1 - x0, hl);
    }
    RevealRegion(region);
}

void TRenderer::Sectors(const TEffect& e)
{
    const QPointF c(W_ / 2, H_ / 2);
    const double R = std::hypot(W_, H_);
    const double dir = e.param ? 1 : -1; // clockwise on screen (y grows downwards)
    auto wedge = [&](QPainterPath& path, double start, double span) {
        if (span <= 0)
            return;
        QPolygonF poly;
        poly << c;
        const int steps = std::max(2, static_cast<int>(span / (kPi / 36)) + 1);
        for (int i = 0; i <= steps; ++i) {
            const double a = start + dir * span * i / steps;
            poly << c + QPointF(std::cos(a), std::sin(a)) * R;
        }
        path.addPolygon(poly);
        path.closeSubpath();
    };
    QPainterPath path; // the wedges never overlap
    switch (e.kind) {
    case K::ClockSweep:
        wedge(path, -kPi / 2, p_ * 2 * kPi);
        break;
    case K::DiagonalSweep: {
        // A line through the middle turns from the top-left/bottom-right diagonal.
        const double base = std::atan2(H_, W_) + kPi;
        wedge(path, base, p_ * kPi);
        wedge(path, base + kPi, p_ * kPi);
        break;
    }
    default: { // starburst: twelve rays widening round the middle
        constexpr int rays = 12;
        for (int k = 0; k < rays; ++k)
            wedge(path, -kPi / 2 + k * 2 * kPi / rays, p_ * 2 * kPi / rays);
        break;
    }
    }
    RevealPath(path);
}

void TRenderer::Cells(const TEffect& e)
{
    const int gx = 16, gy = 10;
    const double cw = W_ / gx, ch = H_ / gy;
    const int n = gx * gy;
    // Cells tile the frame exactly: no overlap that would eat into a
    // neighbour's margin, no gap.
    auto cellRect = [&](int i, int j) {
        const int x0 = static_cast<int>(std::lround(i * cw)), x1 = static_cast<int>(std::lround((i + 1) * cw));
        const int y0 = static_cast<int>(std::lround(j * ch)), y1 = static_cast<int>(std::lround((j + 1) * ch));
        return QRect(x0, y0, x1 - x0, y1 - y0);
    };
    auto grownRect = [&](int i, int j, double f) {
        const QRect whole = cellRect(i, j);
        const QRectF cell(whole);
        const QPointF m = cell.center();
        const QRect grown =
            QRectF(m.x() - f * cell.width() / 2, m.y() - f * cell.height() / 2, f * cell.width(), f * cell.height())
                .toAlignedRect();
        // A cell about to fill takes its whole place at once: the last of the
        // old picture round it would be a hollow outline a pixel or two wide.
        // Tiny cells keep their last pixel of margin, or they would fill early.
        const int thinnest = std::clamp(static_cast<int>(std::min(cw, ch) / 5), 1, 3);
        if (grown.left() - whole.left() < thinnest || whole.right() - grown.right() < thinnest ||
            grown.top() - whole.top() < thinnest || whole.bottom() - grown.bottom() < thinnest)
            return whole;
        return grown;
    };
    switch (e.kind) {
    case K::RandomSquares: {
        const std::vector<int> rank = ShuffledRanks(n, seed_);
        QRegion region;
        const int shown = static_cast<int>(p_ * n);
        for (int k = 0; k < n; ++k)
            if (rank[static_cast<size_t>(k)] < shown)
                region += cellRect(k % gx, k / gx);
        RevealRegion(region);
        return;
    }
    case K::SpiralRect: {
        // Cells in a spiral from the outer ring inwards.
        std::vector<int> order;
        int left = 0, top = 0, right = gx - 1, bottom = gy - 1;
        while (left <= right && top <= bottom) {
            for (int i = left; i <= right; ++i)
                order.push_back(top * gx + i);
            for (int j = top + 1; j <= bottom; ++j)
                order.push_back(j * gx + right);
            if (top < bottom)
                for (int i = right - 1; i >= left; --i)
                    order.push_back(bottom * gx + i);
            if (left < right)
                for (int j = bottom - 1; j > top; --j)
                    order.push_back(j * gx + left);
            ++left, ++top, --right, --bottom;
        }
        QRegion region;
        const int shown = static_cast<int>(p_ * n);
        for (int k = 0; k < shown && k < static_cast<int>(order.size()); ++k)
            region += cellRect(order[static_cast<size_t>(k)] % gx, order[static_cast<size_t>(k)] / gx);
        RevealRegion(region);
        return;
    }
    case K::RectangularShred:
    case K::RectWave:
    case K::DiagonalBoxOut: {
        const TOrient o = TOrient::For(e.side, W_, H_);
        const std::vector<double> delays = ShuffledDelays(n, seed_, 0.6);
        QRegion region;
        for (int j = 0; j < gy; ++j) {
            for (int i = 0; i < gx; ++i) {
                double f = 0;
                if (e.kind == K::RectangularShred) {
                    f = Clamp01((p_ - delays[static_cast<size_t>(j * gx + i)]) / 0.4);
                } else if (e.kind == K::DiagonalBoxOut) {
                    f = Clamp01(2 * p_ - static_cast<double>(i + j) / (gx + gy - 2));
                } else {
                    // How far along the wave's direction this cell lies.
                    const QPointF canonical = o.transpose ? QPointF(j + 0.5, i + 0.5) : QPointF(i + 0.5, j + 0.5);
                    double u = canonical.x() / (o.transpose ? gy : gx);
                    if (o.mirrorX || o.mirrorY)
                        u = 1 - u;
                    f = Clamp01(2 * p_ - u);
                }
                if (f > 0)
                    region += f >= 1 ? cellRect(i, j) : grownRect(i, j, f);
            }
        }
        RevealRegion(region);
        return;
    }
    case K::TriangularShred: {
        // Each cell is cut along its diagonal; the halves appear in random order.
        P_.end();
        const std::vector<int> rank = ShuffledRanks(2 * n, seed_);
        const int shown = static_cast<int>(p_ * 2 * n);
        for (int k = 0; k < 2 * n; ++k) {
            if (rank[static_cast<size_t>(k)] >= shown)
                continue;
            const QRect r = cellRect((k / 2) % gx, (k / 2) / gx);
            for (int y = r.top(); y <= r.bottom(); ++y) {
                const double t = (y - r.top() + 0.5) / r.height();
                const double split = r.left() + (1 - t) * r.width();
                if (k % 2 == 0)
                    CopySpan(y, r.left(), split);
                else
                    CopySpan(y, split, r.left() + r.width());
            }
        }
        return;
    }
    case K::DiamondShred: {
        // Diamonds grow from the middles of the cells, each from its own moment.
        P_.end();
        const std::vector<double> delays = ShuffledDelays(n, seed_ + 1000, 0.6);
        for (int j = 0; j < gy; ++j) {
            for (int i = 0; i < gx; ++i) {
                const double f = Clamp01((p_ - delays[static_cast<size_t>(j * gx + i)]) / 0.4);
                if (f <= 0)
                    continue;
                const QPointF m = QRectF(i * cw, j * ch, cw, ch).center();
                // At full size the diamond covers its whole cell.
                const double rx = f * cw, ry = f * ch;
                for (int y = static_cast<int>(std::floor(m.y() - ry)); y <= static_cast<int>(std::ceil(m.y() + ry)); ++y) {
                    const double half = rx * (1 - std::abs(y + 0.5 - m.y()) / ry);
                    if (half > 0)
                        CopySpan(y, m.x() - half, m.x() + half);
                }
            }
        }
        return;
    }
    case K::CircularShred: {
        // Rings round the middle, each sweeping round from its own start.
        constexpr int rings = 12;
        const QPointF c(W_ / 2, H_ / 2);
        const double R = std::hypot(W_, H_) / 2 + 1;
        // Each ring is widened by a pixel so that neighbours leave no gap; the
        // overlap is filled once, as all rings wind the same way.
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        const std::vector<double> delays = ShuffledDelays(rings, seed_ + 77, 0.5);
        for (int k = 0; k < rings; ++k) {
            const double f = Clamp01((p_ - delays[static_cast<size_t>(k)]) / 0.5);
            if (f <= 0)
                continue;
            const double r0 = R * k / rings, r1 = R * (k + 1) / rings + 1;
            const double start = 2 * kPi * CellRandom(seed_, static_cast<uint32_t>(k), 78);
            const double span = f * 2 * kPi;
            const int steps = std::max(2, static_cast<int>(span / (kPi / 48)) + 1);
            QPolygonF ring;
            for (int i = 0; i <= steps; ++i) {
                const double a = start + span * i / steps;
                ring << c + QPointF(std::cos(a), std::sin(a)) * r1;
            }
            for (int i = steps; i >= 0; --i) {
                const double a = start + span * i / steps;
                ring << c + QPointF(std::cos(a), std::sin(a)) * r0;
            }
            path.addPolygon(ring);
            path.closeSubpath();
        }
        RevealPath(path);
        return;
    }
    default:
        return;
    }
}

void TRenderer::Pivot(const TEffect& e)
{
    // The new picture swings in round a corner like a door. Drawn pixel by
    // pixel with the inverse rotation stepped along each row: a general
    // transformed image draw costs several times as much.
    P_.end();
    const bool right = e.side == sTR || e.side == sBR;
    const bool bottom = e.side == sBL || e.side == sBR;
    const double sign = (right != bottom) ? 1 : -1;
    const double angle = sign * (1 - p_) * kPi / 2;
    const double cx = right ? W_ : 0, cy = bottom ? H_ : 0;
    const double c = std::cos(angle), s = std::sin(angle);
    const int w = out_.width(), h = out_.height();
    constexpr int kShift = 16;
    const auto fixed = [](double v) { return static_cast<int64_t>(std::llround(v * (1 << kShift))); };
    const int64_t du = fixed(c), dv = fixed(-s);
    const auto* src = reinterpret_cast<const uint32_t*>(to_.constBits());
    const qsizetype stride = to_.bytesPerLine() / 4;
    for (int y = 0; y < h; ++y) {
        // Source position of pixel (0, y): the rotation undone about the corner.
        const double ry = y + 0.5 - cy, rx = 0.5 - cx;
        const int64_t u0 = fixed(c * rx + s * ry + cx), v0 = fixed(-s * rx + c * ry + cy);
        // The pixels whose source lies in the picture form one run of the
        // row: found exactly from the fixed-point steps, so only they are
        // visited and none of them needs a test.
        int64_t first = 0, last = w; // [first, last)
        InsideRun(u0, du, static_cast<int64_t>(w) << kShift, first, last);
        InsideRun(v0, dv, static_cast<int64_t>(h) << kShift, first, last);
        auto* d = reinterpret_cast<uint32_t*>(out_.scanLine(y));
        int64_t u = u0 + first * du, v = v0 + first * dv;
        for (int64_t x = first; x < last; ++x, u += du, v += dv)
            d[x] = src[(v >> kShift) * stride + (u >> kShift)];
    }
}

void TRenderer::Push(const TEffect& e)
{
    const TOrient o = TOrient::For(e.side, W_, H_);
    const double cw = o.CW(), ch = o.CH(), p = p_, q = 1 - p_;
    const QRectF whole(0, 0, cw, ch);
    if (e.kind == K::Push) {
        DrawPart(from_, o, QRectF(p * cw, 0, q * cw, ch), QRectF(0, 0, q * cw, ch));
    } else {
        // The old picture is squeezed into the room the new one leaves.
        DrawPart(from_, o, QRectF(p * cw, 0, q * cw, ch), whole);
    }
    DrawPart(to_, o, QRectF(0, 0, p * cw, ch), QRectF(q * cw, 0, p * cw, ch));
}

void TRenderer::Blinds(const TEffect& e)
{
    const TOrient o = TOrient::For(e.side, W_, H_);
    const double cw = o.CW(), ch = o.CH();
    constexpr int n = 12;
    const double sw = cw / n;
    for (int i = 0; i < n; ++i) {
        double f = p_;
        if (e.kind == K::UnevenBlind)
            f = Clamp01((p_ - 0.5 * i / (n - 1)) / 0.5);
        if (f > 0)
            RevealRect(o, QRectF(i * sw, 0, f * sw + (f >= 1 ? 1 : 0), ch));
    }
}

void TRenderer::Shapes(const TEffect& e)
{
    const QPointF c(W_ / 2, H_ / 2);
    QPolygonF poly;
    if (e.kind == K::RotatingRect) {
        const double s = 1.5 * p_;
        const QRectF r(-W_ * s / 2, -H_ * s / 2, W_ * s, H_ * s);
        poly = RectPolygon(r);
        QTransform t;
        t.translate(c.x(), c.y());
        t.rotate((1 - p_) * 180);
        poly = t.map(poly);
    } else {
        const double outer = 1.3 * p_ * std::hypot(W_, H_) / 2 * 1.6, inner = outer * 0.45;
        const double turn = (1 - p_) * 144 * kPi / 180;
        for (int k = 0; k < 10; ++k) {
            const double a = -kPi / 2 + turn + k * kPi / 5;
            const double r = (k % 2) ? inner : outer;
            poly << c + QPointF(std::cos(a), std::sin(a)) * r;
        }
    }
    RevealPath(PolygonPath(poly));
}

void TRenderer::PerPixel(const TEffect& e)
{
    P_.end();
    const int w = out_.width(), h = out_.height();
    const TOrient o = TOrient::For(e.side, W_, H_);
    // Speckle: how far along its direction each column (or row) lies sets the
    // share of grains already switched there.
    std::vector<uint32_t> speckle;
    if (e.kind == K::Speckle) {
        const int n = o.transpose ? h : w;
        speckle.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            double u = (i + 0.5) / n;
            if (o.mirrorX || o.mirrorY)
                u = 1 - u;
            speckle[static_cast<size_t>(i)] = static_cast<uint32_t>(Clamp01(2 * p_ - u) * 65536);
        }
    }
    for (int y = 0; y < h; ++y) {
        const auto* a = reinterpret_cast<const uint32_t*>(from_.constScanLine(y));
        const auto* b = reinterpret_cast<const uint32_t*>(to_.constScanLine(y));
        auto* d = reinterpret_cast<uint32_t*>(out_.scanLine(y));
        switch (e.kind) {
        case K::Fade:
        case K::ChannelMix: {
            // Fade: every channel alike. Channel mix: red arrives first, then
            // green, then blue.
            const bool fade = e.kind == K::Fade;
            const uint16_t tr = static_cast<uint16_t>(fade ? p_ * 256 : Clamp01(2 * p_) * 256);
            const uint16_t tg = fade ? tr : static_cast<uint16_t>(Clamp01(2 * p_ - 0.5) * 256);
            const uint16_t tb = fade ? tr : static_cast<uint16_t>(Clamp01(2 * p_ - 1) * 256);
            MixRow(a, b, d, w, tr, tg, tb);
            break;
        }
        case K::Dissolve: {
            const uint32_t threshold = static_cast<uint32_t>(p_ * 65536);
            const uint32_t rowKey = static_cast<uint32_t>(y) * 0x9E3779B1u ^ seed_;
            for (int x = 0; x < w; ++x) {
                uint32_t k = (static_cast<uint32_t>(x) * 0x85EBCA6Bu) ^ rowKey;
                k ^= k >> 15;
                k *= 0x2C1B3C6Du;
                k ^= k >> 12;
                const uint32_t mask = 0u - static_cast<uint32_t>((k & 0xFFFF) < threshold);
                d[x] = (b[x] & mask) | (a[x] & ~mask);
            }
            break;
        }
        default: { // speckle: 2 x 2 grains, the named side first
            const uint32_t* thresholds = speckle.data() + (o.transpose ? y : 0);
            const uint32_t blockY = static_cast<uint32_t>(y >> 1);
            for (int x = 0; x < w; ++x) {
                uint32_t k = (static_cast<uint32_t>(x >> 1) * 0x85EBCA6Bu) ^ (blockY * 0x9E3779B1u) ^ seed_;
                k ^= k >> 15;
                k *= 0x2C1B3C6Du;
                k ^= k >> 12;
                const uint32_t limit = o.transpose ? thresholds[0] : thresholds[x];
                const uint32_t mask = 0u - static_cast<uint32_t>((k & 0xFFFF) < limit);
                d[x] = (b[x] & mask) | (a[x] & ~mask);
            }
            break;
        }
        }
    }
}

void TRenderer::Pixelate()
{
    // Blocks grow to half-way and shrink again; the cross-fade happens at the
    // small size, before one enlargement.
    const double peak = 1 - std::abs(2 * p_ - 1);
    const int block = 1 + static_cast<int>(peak * std::max(W_, H_) / 24);
    const int sw = std::max(1, static_cast<int>(W_) / block), sh = std::max(1, static_cast<int>(H_) / block);
    QImage a = from_.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage b = to_.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    {
        QPainter small(&a);
        small.setOpacity(p_);
        small.drawImage(0, 0, b);
    }
    P_.drawImage(QRectF(0, 0, W_, H_), a);
}

void TRenderer::RandomBars(const TEffect& e)
{
    P_.end();
    const bool rows = e.side == sH;
    const int w = out_.width(), h = out_.height();
    const int thickness = 2;
    const int n = ((rows ? h : w) + thickness - 1) / thickness;
    const std::vector<int> rank = ShuffledRanks(n, seed_);
    const int shown = static_cast<int>(p_ * n);
    if (rows) {
        for (int y = 0; y < h; ++y)
            if (rank[static_cast<size_t>(y / thickness)] < shown)
                CopySpan(y, 0, w);
        return;
    }
    std::vector<uint32_t> mask(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        mask[static_cast<size_t>(x)] = rank[static_cast<size_t>(x / thickness)] < shown ? 0xFFFFFFFFu : 0u;
    for (int y = 0; y < h; ++y) {
        const auto* b = reinterpret_cast<const uint32_t*>(to_.constScanLine(y));
        auto* d = reinterpret_cast<uint32_t*>(out_.scanLine(y));
        for (int x = 0; x < w; ++x)
            d[x] = (b[x] & mask[static_cast<size_t>(x)]) | (d[x] & ~mask[static_cast<size_t>(x)]);
    }
}

} // namespace

QImage RenderTransitionFrame(int style, int percent, const QImage& from, const QImage& to, uint32_t seed)
{
    QImage target = to.format() == QImage::Format_RGB32 ? to : to.convertToFormat(QImage::Format_RGB32);
    if (percent >= 100)
        return target;
    QImage old;
    if (from.size() == target.size()) {
        old = from.format() == QImage::Format_RGB32 ? from : from.convertToFormat(QImage::Format_RGB32);
    } else {
        old = QImage(target.size(), QImage::Format_RGB32);
        old.fill(Qt::black);
        QPainter p(&old);
        p.drawImage(0, 0, from);
    }
    if (percent <= 0 || style <= 0 || style > kTransitionStyleCount)
        return old.copy();
    const TEffect& effect = kEffects[static_cast<size_t>(style)];
    // The per-pixel effects write every pixel themselves.
    const bool everyPixel = effect.kind == K::Fade || effect.kind == K::Dissolve || effect.kind == K::Speckle ||
                            effect.kind == K::ChannelMix;
    QImage out = everyPixel ? QImage(target.size(), QImage::Format_RGB32) : old.copy();
    {
        TRenderer renderer(old, target, out, percent / 100.0, seed);
        renderer.Draw(effect);
    }
    return out;
}

} // namespace revu
