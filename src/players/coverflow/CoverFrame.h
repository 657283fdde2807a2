#pragma once
// TFrameCoverFlow: the cover-flow view. Pictures become pages of a small 3D
// scene (TCoverScene) drawn with OpenGL on the drawing surface ViewerFlow;
// the current page faces the viewer, the others stand in stacks beside it.
// Without OpenGL the same scene is painted in software.
//
// Textures come in three sizes so that memory follows what is near the front:
// every page keeps a small one; the pages within FullTextureRadius places of
// the current page show their full-size texture (at most MaxTextureSize);
// the current page and its neighbours within LargeTextureRadius get a large
// one chosen from the screen, as many device pixels as they can cover there.
// Larger textures are asked for through OnTextureWanted and handed in by
// SetPageTexture; pages that the flow leaves behind fall back to their small
// texture. While the flow flies past pages (a move begun before the last one
// came to rest, as when a key is held) nothing is asked for: the pages pass
// by at their small size, and the larger ones are asked for once it rests
// (only a page jumped to from rest that lacks even its full size is asked
// for at once).

#include "players/coverflow/CoverScene.h"

#include <QFrame>
#include <QImage>
#include <QPointF>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWindow;

namespace revu {

class TViewerFlow;
class TSoftwareFlow;

class TFrameCoverFlow : public QFrame {
    Q_OBJECT

public:
    explicit TFrameCoverFlow(QWidget* parent = nullptr);
    ~TFrameCoverFlow() override;

    TCoverScene& Scene() { return scene_; }
    const TCoverScene& Scene() const { return scene_; }

    // Appends a page showing a copy of the picture; none when it has no pixels.
    TPage3d* AddPicture(const QImage& picture);
    // The same for a picture of pictureSize whose texture was made beforehand
    // by TextureImage (off the window's thread, say), at full size or smaller:
    // a smaller one is shown until the full one comes.
    TPage3d* AddPreparedPicture(QSize pictureSize, QImage texture);
    // The picture stretched over the square texture of the given side, as RGBA bytes.
    static QImage TextureImage(const QImage& picture, int side);

    // Texture sizes.
    static constexpr int kDefaultSmallTextureSize = 256;
    static constexpr int kDefaultFullTextureRadius = 4;
    static constexpr int kDefaultLargeTextureRadius = 0;
    // Side of the small textures every page keeps (at most its full side).
    int SmallTextureSize = kDefaultSmallTextureSize;
    // Pages this many places or fewer from the current one are shown at full size.
    int FullTextureRadius = kDefaultFullTextureRadius;
    // And this many or fewer, once the flow rests, at their large size.
    int LargeTextureRadius = kDefaultLargeTextureRadius;
    // Asks for a larger texture of a page, nearest to the current page
    // first; answered (later, from any source) by SetPageTexture.
    std::function<void(int page)> OnTextureWanted;
    // A larger texture of a page, of the side asked for; one of another side
    // is made to fit. A null picture means there is none, and none is asked again.
    void SetPageTexture(int page, const QImage& texture);
    // Whether a larger texture of a page is asked for and still wanted.
    bool TextureWanted(int page) const;
    // Side of the texture asked for a page (its full side when none is).
    int WantedTextureSide(int page) const;
    // Side of the texture a page shows now; 0 for no such page.
    int PageTextureSide(int page) const;
    // Side of a page's full-size texture.
    int FullTextureSide(int page) const;
    // Side of a page's large texture (at least its full side).
    int LargeTextureSide(int page) const;
    // The largest the view can be, in logical pixels, and the device pixels
    // to each, for which the large textures are chosen; unless set, taken
    // from the screen the view stands on.
    void SetScreen(QSize largestView, qreal devicePixelRatio);
    // The largest texture side the drawing takes.
    int DeviceMaxTextureSize() const { return deviceMaxTexture_; }
    // Bytes of every texture the view holds, small and larger.
    int64_t TextureBytes() const;

    int PageCount() const { return scene_.PageCount(); }
    int PageIndex() const { return scene_.PageIndex(); }
    bool MirrorActive() const { return scene_.MirrorActive(); }
    void SetPageIndex(int index) { scene_.SetPageIndex(index); }
    void First() { scene_.First(); }
    void Prior() { scene_.Prior(); }
    void Next() { scene_.Next(); }
    void Last() { scene_.Last(); }
    void SetMirror(bool on) { scene_.SetMirror(on); }
    void SetTransparency(bool on) { scene_.SetTransparency(on); }
    void SetHorizontal(bool on) { scene_.SetHorizontal(on); }
    int PageAtCursor() const { return scene_.PageAtCursor(); }
    bool IsAnimationComplete() const { return scene_.IsAnimationComplete(); }

    void SetOnAnimationStart(TNotifyEvent handler) { scene_.OnAnimationStart = std::move(handler); }
    void SetOnAnimationComplete(TNotifyEvent handler) { scene_.OnAnimationComplete = std::move(handler); }
    void SetOnTransparencyChanged(TNotifyEvent handler) { scene_.OnTransparencyChanged = std::move(handler); }

    // Handlers of the drawing surface and the frame; positions in the
    // surface's logical pixels.
    void ViewerFlowMouseDown(QPointF position);
    void ViewerFlowMouseMove(QPointF position);
    void ViewerFlowClick();
    void FrameResize();
    // Takes the place of ViewerFlowClick when set (the window's own handler).
    std::function<void()> OnViewerFlowClick;

    // The drawing surface: OpenGL, or painted in software where there is none.
    QWidget* ViewerFlow() const { return surface_; }
    bool HasOpenGL() const { return viewer_ != nullptr; }
    // The last frame drawn, as the screen shows it.
    QImage GrabFrame();
    // Replaces the animation clock (tests drive their own).
    void SetClock(std::unique_ptr<TAnimationClock> clock) { scene_.SetClock(std::move(clock)); }

    // Whether this platform gives an OpenGL context with the buffers the view needs.
    static bool OpenGLAvailable();
    // Views made from now on paint in software even where OpenGL is there
    // (for comparing the two).
    static void PreferSoftware(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct TPageTexture {
        QImage Small; // kept only for the painter in software; OpenGL keeps its own
        int SmallSide = 0;
        QSize Picture;
        int FullSide = 0;
        int LargeSide = 0;
        int Shown = 0;        // the side shown now: the small one's, or larger
        int Asked = 0;        // the side asked for and not come yet; 0 none
        bool Missing = false; // no larger texture can be had
    };
    void ShowTexture(int page, QImage texture, bool small);
    void ShowSmall(int page);
    // Drops the larger textures the flow has left behind and, unless it
    // flies, asks for those it now wants.
    void FollowTextures();
    // The side a page should show where it stands, and the largest it may keep.
    int WantedSide(int page) const;
    int KeptSide(int page) const;
    // Large sides for the screen the view stands on.
    void FollowScreen();
    int LargeSideFor(const TPageTexture& entry) const;

    TCoverScene scene_;
    std::vector<TPageTexture> textures_;
    TViewerFlow* viewer_ = nullptr;
    TSoftwareFlow* software_ = nullptr;
    QWidget* surface_ = nullptr;
    static bool preferSoftware_;
    bool pressed_ = false;
    // A move is under way, and one began before it came to rest.
    bool moving_ = false;
    bool flying_ = false;
    QSize screenSize_;
    qreal screenDpr_ = 1;
    bool screenSet_ = false;
    int deviceMaxTexture_ = 0;
    QWindow* followedWindow_ = nullptr;
};

} // namespace revu
