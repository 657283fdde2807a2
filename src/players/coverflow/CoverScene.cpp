/*
 * Carries out the scene's geometry, layout, animation, see-through and picking, with no drawing.
 * Navigation and option setters call Relayout, which restarts the eased animation, gives each page
 * new targets and recomputes the target zoom. Each clock tick calls GLCadencer1Progress, which
 * runs AnimationStep and asks for a repaint. AnimationStep moves every plane, the zoom and the
 * lens shift 1% toward their targets per simulated millisecond until progress reaches 1; it then
 * fires the completion events once, and the clock stops.
 */
#include "players/coverflow/CoverScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace revu {

namespace {

// Used by TPage3d::Index for a page that belongs to no list.
[[noreturn]] void AssertionFailure(int line)
{
    throw std::logic_error("Assertion failure (CoverScene.cpp, line " + std::to_string(line) + ")");
}

double Radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

// The plane's rotation applied to a vector: the turn about +Y after the pitch.
TVec3 Rotate(const TPlane& plane, TVec3 v)
{
    const double p = Radians(plane.PitchAngle());
    const double t = Radians(plane.TurnAngle());
    // Pitch +A faces (0, sin A, cos A): a rotation about +X by -A.
    const double y1 = v.Y * std::cos(p) + v.Z * std::sin(p);
    const double z1 = -v.Y * std::sin(p) + v.Z * std::cos(p);
    // The turn about +Y then acts on the pitched vector and leaves Y alone. Example: turn 90 takes
    // (0, 0, 1) to (1, 0, 0).
    const double x2 = v.X * std::cos(t) + z1 * std::sin(t);
    const double z2 = -v.X * std::sin(t) + z1 * std::cos(t);
    return {x2, y1, z2};
}

double Dot(const TVec3& a, const TVec3& b)
{
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

} // namespace

// fmod keeps the sign of degrees, so one fold is enough. 270 gives -90, and -540 gives -180; both
// 180 and -180 are kept as they are.
float NormalizeAngle(float degrees)
{
    double a = std::fmod(static_cast<double>(degrees), 360.0);
    if (a > 180.0)
        a -= 360.0;
    else if (a < -180.0)
        a += 360.0;
    return static_cast<float>(a);
}

// Halves from limit/2 while still above the longer side, then doubles. With limit 1024, a 300 x
// 200 picture gives 512, and a 256 one also gives 512 because the comparison is strict. A 2000 one
// stays at 1024, and 1 x 1 gives 2.
int TextureSide(int width, int height, int limit)
{
    int s = limit / 2;
    while (s > std::max(width, height) && s > 1)
        s /= 2;
    return 2 * s;
}

int ScreenTextureSide(int width, int height, int viewWidth, int viewHeight, double dpr, int limit)
{
    // Rounds up to a multiple of kTextureBlock: 1031 pixels become 1280.
    const auto blocks = [](double pixels) {
        return static_cast<int>(std::ceil(pixels / kTextureBlock)) * kTextureBlock;
    };
    if (width < 1 || height < 1 || viewWidth < 1 || viewHeight < 1 || !(dpr > 0))
        return 0;
    const int cap = std::min(limit, blocks(std::max(width, height)));
    // The zoom of UpdateTargetScale without the mirror, the closer one.
    const double h = std::min(1.0, static_cast<double>(height) / width);
    // Example: a 1600 x 1200 picture on a 1920 x 1080 view at dpr 1 with limit 4096. The cap is
    // 1792 and h is 0.75, so scale = min(4.24, 2.73) = 2.73. That is about 1031 device pixels, so
    // the result is 1280.
    const double scale = std::min(viewWidth / (1.2 * 377.0), viewHeight / (h * 377.0 * 1.4));
    // The outer max keeps the result at 1 or more even when limit is below 1.
    return std::max(1, std::min(blocks(kFocalPixels * scale * dpr), cap));
}

TVec3 TPlane::Normal() const
{
    return Rotate(*this, {0, 0, 1});
}

int TPage3d::Index() const
{
    if (PageList == nullptr)
        AssertionFailure(__LINE__);
    return position_;
}

void TPage3d::SetTranslucent(bool on)
{
    // An unchanged state returns before the plane's material is touched. A page without a plane
    // only records the flag.
    if (Translucent == on)
        return;
    Translucent = on;
    if (Plane != nullptr) {
        Plane->Alpha = on ? kTranslucentAlpha : 1.0f;
        Plane->Blend = on;
    }
}

TPage3d& TPageList::Add()
{
    // Each page gets the count before it as its position, so positions run 0, 1, 2 in the order
    // pages are added. The unique_ptr keeps the returned reference valid while the vector grows.
    auto page = std::make_unique<TPage3d>();
    page->PageList = this;
    page->position_ = Count();
    pages_.push_back(std::move(page));
    return *pages_.back();
}

TCoverScene::TCoverScene() : clock_(std::make_unique<TManualAnimationClock>())
{
    // The default clock is manual: only Tick calls move the scene.
    clock_->OnProgress = [this](double seconds) { GLCadencer1Progress(seconds); };
    // The clock runs from creation: its first tick settles everything.
    clock_->Start();
}

TCoverScene::~TCoverScene() = default;

void TCoverScene::SetClock(std::unique_ptr<TAnimationClock> clock)
{
    // The new clock takes the old one's running state, and its OnProgress is replaced by the
    // scene's handler.
    const bool running = clock_->Running();
    clock_->Stop();
    clock_ = std::move(clock);
    clock_->OnProgress = [this](double seconds) { GLCadencer1Progress(seconds); };
    if (running)
        clock_->Start();
    else
        clock_->Stop();
}

TPage3d* TCoverScene::AddPage(int width, int height, const std::function<void(TPage3d&)>& setPicture)
{
    if (width < 1 || height < 1)
        return nullptr;
    // SizeByAspect must come before PlacePage, because the mirror offset reads the plane's height.
    // The plane is then put straight at its target, so a new page appears in place instead of
    // easing in from the origin.
    TPage3d& page = NewPage();
    SizeByAspect(*page.Plane, width, height);
    PlacePage(page);
    TPlane& plane = *page.Plane;
    plane.X = page.TargetX;
    plane.Y = page.TargetY;
    plane.Z = page.TargetZ;
    if (horizontal_)
        plane.SetTurnAngle(page.TargetAngle);
    else
        plane.SetPitchAngle(page.TargetAngle);
    if (setPicture)
        setPicture(page);
    // This starts an animation only if the zoom moves by more than 0.01.
    UpdateTargetScale();
    // At rest, nothing else would ask for the frame that shows the new page.
    if (Repaint)
        Repaint(false);
    return &page;
}

TPage3d& TCoverScene::NewPage()
{
    TPage3d& page = Pages.Add();
    planes_.push_back(std::make_unique<TPlane>());
    page.Plane = planes_.back().get();
    return page;
}

void TCoverScene::SizeByAspect(TPlane& plane, int width, int height)
{
    // The longer side is 1. A 400 x 300 picture gives 1 x 0.75, and a 300 x 400 picture gives 0.75
    // x 1.
    plane.Width = 1.0f;
    plane.Height = 1.0f;
    if (height > width)
        plane.Width = static_cast<float>(static_cast<double>(width) / height);
    else if (height < width)
        plane.Height = static_cast<float>(static_cast<double>(height) / width);
}

void TCoverScene::PlacePage(TPage3d& page)
{
    const int p = pageIndex_;
    const int i = page.Index();
    float x = 0, y = 0, z = 0, angle = 0;
    // Example: current page 2, page 5, horizontal. l = 3, offset = 1.25, so x = 1.25, angle = -87
    // and z = -0.9. Pages before the current one mirror this on the other side.
    if (i != p) {
        const bool before = i < p;
        const float l = static_cast<float>(before ? p - i : i - p);
        const float offset = 0.5f + 0.25f * l;
        if (horizontal_) {
            x = before ? -offset : offset;
            angle = before ? kSideAngle : -kSideAngle;
        } else {
            y = before ? offset : -offset;
            angle = before ? -kSideAngle : kSideAngle;
        }
        z = -(0.75f + 0.05f * l);
    }
    if (MirrorActive())
        y = y + page.Plane->Height / 2 - 0.5f; // lower edge on the floor
    page.TargetX = x;
    page.TargetY = y;
    page.TargetZ = z;
    page.TargetAngle = angle;
}

void TCoverScene::SetSurfaceSize(int width, int height)
{
    // Negative sizes count as 0.
    width_ = std::max(0, width);
    height_ = std::max(0, height);
}

void TCoverScene::UpdateTargetScale()
{
    // Example: a 1200 x 800 surface with a square current page. aW = 2.65 and aH = 1.52 without
    // the mirror, or 0.88 with it. With no valid current page, h stays 1. A zero-sized surface
    // gives 0, which SetScale turns into 1 once eased to.
    const double aW = width_ / (1.2 * 377.0);
    double h = 1.0;
    if (pageIndex_ >= 0 && pageIndex_ < PageCount())
        h = Pages[pageIndex_].Plane->Height;
    // With the mirror the page's whole reflection is in view below it.
    const double aH = MirrorActive() ? height_ / (2.0 * h * 377.0 * kMirrorHeightRoom) : height_ / (h * 377.0 * 1.4);
    const float s = static_cast<float>(std::min(aW, aH));
    const bool moved = std::fabs(s - targetScale_) > 0.01f;
    targetScale_ = s;
    if (moved)
        StartAnimation();
}

double TCoverScene::NearPlane() const
{
    // Tied to the surface so depth precision suits its size; a surface not yet
    // laid out gets the plane of a one-pixel one.
    return 37.795 / std::max(1, std::max(width_, height_));
}

float TCoverScene::Ease(float target, float current) const
{
    // At rest the target is returned at once. Otherwise the value moves 1% of the remaining gap.
    if (IsAnimationComplete())
        return target;
    return static_cast<float>(0.01 * target + 0.99 * static_cast<double>(current));
}

void TCoverScene::AnimationStep(double seconds)
{
    const bool wasComplete = IsAnimationComplete();
    // Each pass stands for 1 ms. The loop runs at least once, even for a zero tick. Progress 1 -
    // 0.99^n passes 0.997 after about 578 passes, or 0.58 s, and then snaps to 1. From then on,
    // every later Ease in that same pass returns its target, so everything lands exactly.
    do {
        progress_ = Ease(1.0f, progress_);
        if (progress_ >= 0.997f)
            progress_ = 1.0f;
        SetScale(Ease(targetScale_, scale_));
        centreY_ = Ease(TargetCentreY(), centreY_);
        for (int i = 0; i < PageCount(); ++i) {
            TPage3d& page = Pages[i];
            TPlane& plane = *page.Plane;
            plane.X = Ease(page.TargetX, plane.X);
            plane.Y = Ease(page.TargetY, plane.Y);
            plane.Z = Ease(page.TargetZ, plane.Z);
            if (horizontal_) {
                // The unused angle is zeroed at once rather than eased when the orientation
                // switches.
                plane.SetPitchAngle(0);
                plane.SetTurnAngle(Ease(page.TargetAngle, plane.TurnAngle()));
            } else {
                plane.SetTurnAngle(0);
                plane.SetPitchAngle(Ease(page.TargetAngle, plane.PitchAngle()));
            }
        }
        seconds -= 0.001;
    } while (!(seconds <= 0 || IsAnimationComplete()));
    // Completion is reported only on the step that ends the animation. The immediate repaint
    // happens only when OnAnimationComplete is set, whereas Settled is always called.
    if (wasComplete || !IsAnimationComplete())
        return;
    if (OnAnimationComplete) {
        if (Repaint)
            Repaint(true);
        OnAnimationComplete(Owner);
    }
    if (Settled)
        Settled();
}

void TCoverScene::StartAnimation()
{
    // Progress restarts from 0 even in the middle of an animation, so easing resumes from where
    // the planes stand. OnAnimationStart fires on every call.
    progress_ = 0.0f;
    if (OnAnimationStart)
        OnAnimationStart(Owner);
    clock_->Start();
}

void TCoverScene::Relayout()
{
    StartAnimation();
    for (int i = 0; i < PageCount(); ++i)
        PlacePage(Pages[i]);
    UpdateTargetScale();
}

void TCoverScene::GLCadencer1Progress(double seconds)
{
    AnimationStep(seconds);
    if (Repaint)
        Repaint(false);
    // A stopped manual clock ignores ticks until StartAnimation runs it again.
    if (IsAnimationComplete())
        clock_->Stop();
}

void TCoverScene::SetPageIndex(int index)
{
    // The index is not clamped. With -1, for example, every page stands aside because none equals
    // it, and the zoom uses h = 1.
    if (index == pageIndex_)
        return;
    pageIndex_ = index;
    // Clears the hover, and with it any see-through, before the pages move.
    SetHoverIndex(-1);
    Relayout();
    if (PageIndexChanged)
        PageIndexChanged();
}

void TCoverScene::SetMirror(bool on)
{
    if (on == mirror_)
        return;
    // Stored even in a vertical layout; it takes effect once the layout is horizontal again.
    mirror_ = on; // the floor shows exactly while MirrorActive
    Relayout();
}

void TCoverScene::SetHorizontal(bool on)
{
    if (on == horizontal_)
        return;
    horizontal_ = on;
    Relayout();
}

void TCoverScene::SetTransparency(bool on)
{
    if (on == transparency_)
        return;
    transparency_ = on;
    // Set directly rather than through SetHoverIndex. The empty range then makes every page
    // opaque.
    hoverIndex_ = -1;
    SetTranslucentRange(-1, -1);
}

void TCoverScene::SetHoverIndex(int index)
{
    if (index == hoverIndex_)
        return;
    if (transparency_) {
        const int p = pageIndex_;
        // Example: current page 5. Hover 2 makes pages 3 and 4 translucent, plus page 5 itself.
        // Hover 8 does the same for pages 6 and 7 plus page 5. Hover 4 gives the empty range 5..4,
        // so only page 5 becomes translucent. With transparency off, only the index is recorded.
        if (index < 0 || index == p) {
            SetTranslucentRange(-1, -1);
        } else if (index < p) {
            SetTranslucentRange(index + 1, p - 1);
            MakeCurrentTranslucent();
        } else {
            SetTranslucentRange(p + 1, index - 1);
            MakeCurrentTranslucent();
        }
    }
    hoverIndex_ = index;
}

void TCoverScene::SetTranslucentRange(int from, int to)
{
    for (int i = 0; i < PageCount(); ++i) {
        TPage3d& page = Pages[i];
        const bool wanted = transparency_ && from <= i && i <= to;
        // Only pages whose state changes are notified, but a repaint is always asked for.
        if (wanted != page.Translucent) {
            page.SetTranslucent(wanted);
            if (OnTransparencyChanged)
                OnTransparencyChanged(&page);
        }
    }
    if (Repaint)
        Repaint(false);
}

void TCoverScene::MakeCurrentTranslucent()
{
    if (pageIndex_ < 0 || pageIndex_ >= PageCount())
        return;
    TPage3d& page = Pages[pageIndex_];
    if (page.Translucent)
        return;
    page.SetTranslucent(true);
    if (OnTransparencyChanged)
        OnTransparencyChanged(&page);
}

TPick TCoverScene::CastRay(double px, double py) const
{
    TPick best;
    const double k = PixelsPerUnit();
    if (k <= 0)
        return best;
    // The camera at (0, 0, kCameraZ) looks down -Z; d is the ray per unit of depth.
    const TVec3 o{0, 0, kCameraZ};
    // With Z = -1, the hit parameter t is also the depth along the view axis. centreY_ shifts the
    // lens without moving the camera.
    const TVec3 d{(px - width_ / 2.0) / k, (height_ / 2.0 - py) / k + centreY_, -1.0};
    const double nearD = NearPlane(), farD = FarPlane();
    auto consider = [&](double depth, TPick::TKind kind, int index) {
        if (depth < nearD || depth > farD)
            return;
        if (best.Kind == TPick::Nothing || depth < best.Depth) {
            best.Kind = kind;
            best.PageIndex = index;
            best.Depth = depth;
        }
    };
    for (int i = 0; i < PageCount(); ++i) {
        const TPlane& plane = *Pages[i].Plane;
        const TVec3 n = plane.Normal();
        const double denom = Dot(n, d);
        if (std::fabs(denom) < 1e-12)
            continue; // edge-on: nothing of it is drawn
        const TVec3 c{plane.X, plane.Y, plane.Z};
        // Example: the centre ray with centreY 0 meets the current page at z = 0 facing +Z. denom
        // = -1, so t = 1. Hits behind the camera get a negative t and are rejected by the near
        // plane.
        const double t = Dot(n, TVec3{c.X - o.X, c.Y - o.Y, c.Z - o.Z}) / denom;
        const TVec3 hit{o.X + t * d.X - c.X, o.Y + t * d.Y - c.Y, o.Z + t * d.Z - c.Z};
        // Into the plane's own axes.
        const TVec3 ax = Rotate(plane, {1, 0, 0});
        const TVec3 ay = Rotate(plane, {0, 1, 0});
        if (std::fabs(Dot(hit, ax)) <= plane.Width / 2.0 && std::fabs(Dot(hit, ay)) <= plane.Height / 2.0)
            consider(t, TPick::Page, i);
    }
    // The floor can only be hit by rays going downward, and only while it is shown.
    if (MirrorActive() && d.Y < 0) {
        const double t = (kFloorY - o.Y) / d.Y;
        const double x = o.X + t * d.X, z = o.Z + t * d.Z;
        if (std::fabs(x) <= kFloorSize / 2 && std::fabs(z - kFloorCentreZ) <= kFloorSize / 2)
            consider(t, TPick::Floor, -1);
    }
    return best;
}

TPick TCoverScene::PickAt(double x, double y) const
{
    TPick best;
    // Cast through the centres of the pixel and its eight neighbours. The smallest depth wins, and
    // on a tie the first one found is kept.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            // Through the pixel's centre.
            const TPick pick = CastRay(x + dx + 0.5, y + dy + 0.5);
            if (pick.Kind != TPick::Nothing && (best.Kind == TPick::Nothing || pick.Depth < best.Depth))
                best = pick;
        }
    return best;
}

int TCoverScene::PageAtCursor() const
{
    // Uses the position last given to SetMouse. The floor or nothing gives -1.
    const TPick pick = PickAt(mouseX_, mouseY_);
    return pick.Kind == TPick::Page ? pick.PageIndex : -1;
}

} // namespace revu
