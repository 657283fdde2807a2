#pragma once
// TFrameCoverFlow: the cover-flow view. Pictures become pages of a small 3D
// scene (TCoverScene) drawn with OpenGL on the drawing surface ViewerFlow;
// the current page faces the viewer, the others stand in stacks beside it.
// Without OpenGL the view says so and the rest of the program goes on.

#include "players/coverflow/CoverScene.h"

#include <QFrame>
#include <QImage>
#include <QPointF>

#include <functional>
#include <memory>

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
    // by TextureImage (off the window's thread, say).
    TPage3d* AddPreparedPicture(QSize pictureSize, QImage texture);
    // The picture stretched over the square texture of the given side, as RGBA bytes.
    static QImage TextureImage(const QImage& picture, int side);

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
    TCoverScene scene_;
    TViewerFlow* viewer_ = nullptr;
    TSoftwareFlow* software_ = nullptr;
    QWidget* surface_ = nullptr;
    static bool preferSoftware_;
    bool pressed_ = false;
};

} // namespace revu
