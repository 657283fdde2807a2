#pragma once
// TFrameCoverFlow: the cover-flow view. Pictures become pages of a small 3D
// scene (TCoverScene) drawn with OpenGL on the drawing surface ViewerFlow;
// the current page faces the viewer, the others stand in stacks beside it.
// Without OpenGL the same scene is painted in software.
//
// Textures come in two sizes so that memory follows what is near the front:
// every page keeps a small one, and the pages within FullTextureRadius places
// of the current page show their full-size texture, asked for through
// OnTextureWanted and handed in by SetPageTexture. Pages that the flow leaves
// behind fall back to their small texture.

#include "players/coverflow/CoverScene.h"

#include <QFrame>
#include <QImage>
#include <QPointF>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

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
    // Side of the small textures every page keeps (at most its full side).
    int SmallTextureSize = kDefaultSmallTextureSize;
    // Pages this many places or fewer from the current one are shown at full size.
    int FullTextureRadius = kDefaultFullTextureRadius;
    // Asks for the full-size texture of a page, nearest to the current page
    // first; answered (later, from any source) by SetPageTexture.
    std::function<void(int page)> OnTextureWanted;
    // The full-size texture of a page asked for; one of another side is made
    // to fit. A null picture means there is none, and it is not asked again.
    void SetPageTexture(int page, const QImage& texture);
    // Whether a page's full-size texture is asked for and still wanted.
    bool TextureWanted(int page) const;
    // Side of the texture a page shows now; 0 for no such page.
    int PageTextureSide(int page) const;
    // Side of a page's full-size texture.
    int FullTextureSide(int page) const;
    // Bytes of every texture the view holds, small and full.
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

private:
    // Where a page's full-size texture stands.
    enum class TFull : uint8_t { None, Asked, Shown, Missing };
    struct TPageTexture {
        QImage Small;
        int FullSide = 0;
        TFull Full = TFull::None;
    };
    void ShowTexture(int page, QImage texture);
    // Drops the full textures the flow has left behind and asks for those now near.
    void FollowTextures();
    bool Near(int page, int extra = 0) const;

    TCoverScene scene_;
    std::vector<TPageTexture> textures_;
    TViewerFlow* viewer_ = nullptr;
    TSoftwareFlow* software_ = nullptr;
    QWidget* surface_ = nullptr;
    static bool preferSoftware_;
    bool pressed_ = false;
};

} // namespace revu
