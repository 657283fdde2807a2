#pragma once
// TPicShow: the transition view. It shows one picture and brings in the next
// with one of the named effects, in 25 steps of 40 ms. Frames are computed
// off the window's thread and shown on it.

#include "players/transitions/TargetComposer.h"
#include "players/transitions/TransitionClock.h"

#include <QImage>
#include <QThreadPool>
#include <QWidget>

#include <functional>
#include <memory>
#include <random>

namespace revu {

class TPicShow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSteps = 25;
    static constexpr int kStepMs = 40;

    explicit TPicShow(QWidget* parent = nullptr);
    ~TPicShow() override;

    const QImage& Picture() const { return picture_; }
    void SetPicture(const QImage& picture) { picture_ = picture; }
    const QImage& BgPicture() const { return bgPicture_; }
    void SetBgPicture(const QImage& picture);
    TBackgroundMode BgMode() const { return options_.BgMode; }
    void SetBgMode(TBackgroundMode mode);
    bool Center() const { return options_.Center; }
    void SetCenter(bool center);
    bool Stretch() const { return options_.Stretch; }
    void SetStretch(bool stretch);
    bool Fit() const { return options_.Fit; }
    void SetFit(bool fit);
    QColor Color() const { return options_.Color; }
    void SetColor(const QColor& color);
    int Style() const { return style_; }
    // Styles outside 0..172 are ignored: the previous one stays.
    void SetStyle(int style);
    bool Threaded() const { return threaded_; }
    void SetThreaded(bool threaded) { threaded_ = threaded; }

    void SetClock(std::unique_ptr<TTransitionClock> clock);
    TTransitionClock& Clock() { return *clock_; }
    // Fixes the pattern of random effects, for tests and the gallery.
    void SetSeed(uint32_t seed) { rng_.seed(seed); }

    void StartTransition();
    void StopTransition();
    bool IsTransitionRunning() const { return busy_; }
    int Step() const { return step_; }

    // The view's size in device pixels: what a stretched picture fills.
    QSize PixelSize() const;
    // The frame on screen, in device pixels.
    const QImage& CurrentFrame() const { return current_; }
    // Blocks until a frame being computed has arrived and been shown.
    void WaitForPendingFrame();

    // Events, as the window binds them.
    std::function<void(TPicShow& sender, const QImage& target, const QImage& screen)> OnStart;
    std::function<void(TPicShow& sender)> OnStop;
    std::function<void(TPicShow& sender)> OnComplete;
    std::function<void(TPicShow& sender)> OnDblClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Tick();
    void Finish();
    void ShowFrame(const QImage& frame);
    void RecomposeIdleFrame();
    // The settled picture over its background, at the view's size now.
    QImage RestingFrame() const;

    QImage picture_;
    QImage bgPicture_;
    TComposeOptions options_;
    int style_ = 1;
    bool threaded_ = true;

    std::unique_ptr<TTransitionClock> clock_;
    QThreadPool pool_;
    std::mt19937 rng_;

    bool busy_ = false;
    bool computing_ = false;
    int step_ = 0;
    int transitionStyle_ = 1;
    uint32_t seed_ = 0;
    uint64_t generation_ = 0;
    QImage from_;
    QImage to_;
    QImage current_;
    // The picture the view shows at rest, recomposed when the view changes size.
    QImage restingPicture_;
    bool atRest_ = true;
};

// How large a picture is wanted: as stored, stretched to a size, or (when
// larger) fitted into a size with its shape kept.
struct TDecodeSize {
    enum TKind { AsStored, Stretched, Fitted } Kind = AsStored;
    QSize Size;
};

// Loads a picture by its file extension (BMP, JPEG, PNG), turned upright as
// its EXIF orientation says. A null image and an error text when it fails.
// A JPEG wanted smaller than stored is decoded at a reduced scale, which is
// far quicker for photos.
QImage LoadPictureFile(const QString& fileName, QString* error = nullptr, TDecodeSize want = {});

} // namespace revu
