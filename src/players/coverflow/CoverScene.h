#pragma once
// The cover-flow scene without any drawing: the pages and where they stand
// for the current state, the camera, the eased animation, the see-through of
// covering pages and picking. TFrameCoverFlow draws it with OpenGL; keeping
// the state here lets the whole behaviour run and be tested without a GPU.

#include <functional>
#include <memory>
#include <vector>

namespace revu {

class TPage3d;
class TPageList;

// A notify event: a callback with the object it concerns.
using TNotifyEvent = std::function<void(void* sender)>;

// Scene constants. One unit is a page's longer side.
inline constexpr double kFocalPixels = 2.0 * 50.0 * 96.0 / 25.4; // pixels per unit at distance 1, zoom 1
inline constexpr float kFloorY = -0.5f;
inline constexpr float kFloorCentreZ = 0.5f;
inline constexpr float kFloorSize = 50.0f;
inline constexpr float kCameraZ = 1.0f;
inline constexpr float kTranslucentAlpha = 0.3f;
inline constexpr float kSideAngle = 87.0f;
inline constexpr int kDefaultMaxTextureSize = 1024;
// Room around the current page and its reflection when the floor mirrors:
// the two together are twice the page's height, so less room than the 1.4
// around a page alone keeps the cover from shrinking more than it must.
inline constexpr double kMirrorHeightRoom = 1.2;

// Degrees folded into -180 ... 180.
float NormalizeAngle(float degrees);

// Side of a page's square texture: the smallest power of two above the
// picture's longer side, capped at limit.
int TextureSide(int width, int height, int limit = kDefaultMaxTextureSize);

// Side of the texture that keeps a picture sharp as the current page of a
// view of at most viewWidth x viewHeight pixels with dpr device pixels to
// each: as many device pixels as the page's longer side covers there at the
// closest zoom the view takes (mirror off), rounded up to whole blocks of
// kTextureBlock; no more than the picture's longer side so rounded, nor limit;
// 0 for a view or picture without pixels.
// Not a power of two: any side serves since OpenGL 2, and a power of two
// would cost up to four times the memory for the same sharpness.
inline constexpr int kTextureBlock = 256;
int ScreenTextureSide(int width, int height, int viewWidth, int viewHeight, double dpr, int limit);

struct TVec3 {
    double X = 0, Y = 0, Z = 0;
};

// A page's rectangle as it stands now. Only one of the two angles is used
// at a time: the turn (about +Y) with stacks left and right, the pitch
// (about +X, sign such that +A faces (0, sin A, cos A)) with stacks above and below.
class TPlane {
public:
    float X = 0, Y = 0, Z = 0;
    float Width = 1, Height = 1;
    // Material: opacity and whether it is blended.
    float Alpha = 1.0f;
    bool Blend = false;

    float TurnAngle() const { return turn_; }
    float PitchAngle() const { return pitch_; }
    void SetTurnAngle(float degrees) { turn_ = NormalizeAngle(degrees); }
    void SetPitchAngle(float degrees) { pitch_ = NormalizeAngle(degrees); }

    // Where the front faces.
    TVec3 Normal() const;

private:
    float turn_ = 0;
    float pitch_ = 0;
};

class TPage3d {
public:
    TPageList* PageList = nullptr;
    TPlane* Plane = nullptr;
    float TargetX = 0, TargetY = 0, TargetZ = 0;
    float TargetAngle = 0;
    bool Translucent = false;

    // Position in PageList.
    int Index() const;
    // Opacity 0.3 blended, or 1.0 unblended.
    void SetTranslucent(bool on);

private:
    friend class TPageList;
    int position_ = -1;
};

// Owns its pages, in the order they were added.
class TPageList {
public:
    TPage3d& Add();
    int Count() const { return static_cast<int>(pages_.size()); }
    TPage3d& operator[](int index) { return *pages_.at(static_cast<size_t>(index)); }
    const TPage3d& operator[](int index) const { return *pages_.at(static_cast<size_t>(index)); }

private:
    std::vector<std::unique_ptr<TPage3d>> pages_;
};

// The animation clock: ticks with the seconds elapsed since the previous
// tick while it runs. Time while stopped does not count.
class TAnimationClock {
public:
    virtual ~TAnimationClock() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
    std::function<void(double seconds)> OnProgress;
};

// A clock driven by hand, for tests and for views without a display.
class TManualAnimationClock : public TAnimationClock {
public:
    void Start() override { running_ = true; }
    void Stop() override { running_ = false; }
    bool Running() const override { return running_; }
    // Delivers a tick of the given length if the clock runs.
    void Tick(double seconds)
    {
        if (running_ && OnProgress)
            OnProgress(seconds);
    }

private:
    bool running_ = false;
};

// What lies under a point of the drawing surface.
struct TPick {
    enum TKind { Nothing, Page, Floor };
    TKind Kind = Nothing;
    int PageIndex = -1;
    double Depth = 0; // distance along the view axis
};

class TCoverScene {
public:
    TCoverScene();
    ~TCoverScene();
    TCoverScene(const TCoverScene&) = delete;
    TCoverScene& operator=(const TCoverScene&) = delete;

    // The sender of the animation events (the view that holds the scene).
    void* Owner = this;
    TNotifyEvent OnAnimationStart;
    TNotifyEvent OnAnimationComplete;
    TNotifyEvent OnTransparencyChanged;
    // Asks the drawing surface to repaint; immediately when asked to.
    std::function<void(bool immediately)> Repaint;
    // The current page has changed (the view moves its textures with it).
    std::function<void()> PageIndexChanged;
    // An animation has come to rest, whether or not OnAnimationComplete is set.
    std::function<void()> Settled;

    // Replaces the clock; the new one runs if the old one did.
    void SetClock(std::unique_ptr<TAnimationClock> clock);
    TAnimationClock& Clock() { return *clock_; }

    // Pages.
    // Steps of adding a picture of the given size; setPicture fills the page's
    // texture. None for a picture without pixels.
    TPage3d* AddPage(int width, int height, const std::function<void(TPage3d&)>& setPicture = {});
    TPage3d& NewPage();
    static void SizeByAspect(TPlane& plane, int width, int height);
    int PageCount() const { return Pages.Count(); }
    TPageList Pages;
    int MaxTextureSize = kDefaultMaxTextureSize;

    // Layout.
    bool MirrorActive() const { return mirror_ && horizontal_; }
    void PlacePage(TPage3d& page);
    void UpdateTargetScale();
    void SetSurfaceSize(int width, int height);
    int SurfaceWidth() const { return width_; }
    int SurfaceHeight() const { return height_; }

    // State.
    int PageIndex() const { return pageIndex_; }
    bool Mirror() const { return mirror_; }
    bool Transparency() const { return transparency_; }
    bool Horizontal() const { return horizontal_; }
    float TargetScale() const { return targetScale_; }
    float Progress() const { return progress_; }
    int HoverIndex() const { return hoverIndex_; }
    double MouseX() const { return mouseX_; }
    double MouseY() const { return mouseY_; }
    void SetMouse(double x, double y)
    {
        mouseX_ = x;
        mouseY_ = y;
    }

    // Camera: the zoom eased toward TargetScale. Setting 0 sets 1.
    float Scale() const { return scale_; }
    void SetScale(float scale) { scale_ = scale == 0.0f ? 1.0f : scale; }
    double PixelsPerUnit() const { return kFocalPixels * scale_; }
    // The height on the middle plane that the surface's middle shows: the
    // floor line while the floor mirrors, so that the current page and its
    // reflection stand centred; the camera stays above the floor, the image
    // is shifted instead (a shifted lens), eased like the zoom.
    float CentreY() const { return centreY_; }
    float TargetCentreY() const { return MirrorActive() ? kFloorY : 0.0f; }
    double NearPlane() const;
    double FarPlane() const { return NearPlane() + 100.0; }

    // Animation.
    float Ease(float target, float current) const;
    void AnimationStep(double seconds);
    bool IsAnimationComplete() const { return progress_ >= 1.0f; }
    void StartAnimation();
    void Relayout();
    // A clock tick: one step, and the clock stops once at rest.
    void GLCadencer1Progress(double seconds);

    // Navigation and options.
    void SetPageIndex(int index);
    void First() { SetPageIndex(0); }
    void Prior() { SetPageIndex(pageIndex_ - 1); }
    void Next() { SetPageIndex(pageIndex_ + 1); }
    void Last() { SetPageIndex(PageCount() > 1 ? PageCount() - 1 : 0); }
    void SetMirror(bool on);
    void SetTransparency(bool on);
    void SetHorizontal(bool on);

    // See-through of the pages covering the hovered one.
    void SetHoverIndex(int index);
    void SetTranslucentRange(int from, int to);

    // Picking: the nearest object under the 3 x 3 pixels around a point of
    // the surface, in its logical pixels.
    TPick PickAt(double x, double y) const;
    int PageAtCursor() const;

private:
    void MakeCurrentTranslucent();
    // Nearest object hit by the ray through a surface point.
    TPick CastRay(double px, double py) const;

    std::vector<std::unique_ptr<TPlane>> planes_;
    std::unique_ptr<TAnimationClock> clock_;
    int pageIndex_ = 0;
    bool mirror_ = true;
    bool transparency_ = true;
    bool horizontal_ = true;
    float targetScale_ = 0;
    float progress_ = 1.0f;
    float scale_ = 1.0f;
    float centreY_ = kFloorY; // mirror and horizontal both on at creation
    double mouseX_ = 0, mouseY_ = 0;
    int hoverIndex_ = -1;
    int width_ = 0, height_ = 0;
};

} // namespace revu
