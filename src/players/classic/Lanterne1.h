#pragma once
// TSlideshow1 of Lanterne, the Classic player: plays the show appended to its
// own executable, one picture at a time, each brought in by a transition.

#include "players/classic/SlideTimer.h"
#include "players/common/SlideshowPackage.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>
#include <random>
#include <set>

class QLabel;
class QTimer;

namespace Ui {
class TSlideshow1;
}

namespace revu {

class TBarTexts;
class TFullScreenOverlay;

class TPicShow;
class TScreenSaverInhibitor;

enum class TPlayState { NotStarted = 0, Playing = 1, Paused = 2 };

class TSlideshow1 : public QWidget, private TSlideshowPackageEvents
{
    Q_OBJECT

public:
    // executablePath: the show to play (the running program when empty);
    // tempFolder: where pictures are extracted (the private folder when empty).
    explicit TSlideshow1(const std::string& executablePath = {}, const std::string& tempFolder = {},
                         QWidget* parent = nullptr);
    ~TSlideshow1() override;

    // Handlers, bound to their controls and events.
    void FormShow();
    void TimerEffectsTransTimer();
    void picshowEffectsTransStart();
    void picshowEffectsTransStop();
    void picshowEffectsTransDblClick();
    void FormKeyDown(int& key);
    void imStatusFirstClick();
    void imStatusProgressClick();
    void imInfoClick();
    void imSettingsClick();

    void AdvanceSlide();
    void ShowNextSlide();
    // The viewer's own steps, each with a transition: the next, the
    // previous, the first (the title, when there is one) and the last slide.
    void GoToNext();
    void GoToPrevious();
    void GoToFirst();
    void GoToLast();
    void ArmTimer();
    void SetFullScreen(bool on);
    void SetStatusIcons(TPlayState state);
    void SetSlideNumber(int number);
    void SetSlideTotal(int total);

    TSlideshowPackage& Package() { return package_; }
    TPicShow& View();
    Ui::TSlideshow1& Form() { return *ui_; }
    TPlayState PlayState() const { return playState_; }
    bool IsFullScreen() const { return fullScreen_; }
    TFullScreenOverlay& Overlay() { return *overlay_; }
    // The entry whose picture the view brings in or shows; -1 before the first.
    int32_t ShownEntry() const { return shownEntry_; }

    // For tests: the slide timer, how modal dialogs run, the random styles,
    // and where messages about pictures that can't be shown go.
    void SetTimer(std::unique_ptr<TSlideTimer> timer);
    TSlideTimer& Timer() { return *timer_; }
    std::function<int(QDialog& dialog)> RunDialog;
    void SeedRandom(uint32_t seed) { random_.seed(seed); }
    std::function<void(const QString& message)> ReportProblem;

signals:
    // The first picture has started to come in.
    void FirstTransitionStarted();
    // The first picture has come in completely.
    void FirstPictureShown();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What opening the package asks of the window.
    void PositionOptions(bool centered, bool stretched, bool fitted) override;
    void BackgroundPictureReady(const std::string& tempFile) override;
    void SlideTotalKnown(int32_t total) override;

    void SetImage(QLabel* control, const QPixmap& pixmap);
    // What a stretched or fitted picture is decoded at.
    QSize StretchSize();
    // The package is open and holds at least one picture entry.
    bool HasPictureEntries();
    void GoToEntry(int32_t entry);
    // Full screen: the pointer and the overlay answer the viewer.
    void ViewerActed();
    bool Wheel(const QWheelEvent& event);

    std::unique_ptr<Ui::TSlideshow1> ui_;
    TBarTexts* barTexts_ = nullptr; // owned by the bar
    TFullScreenOverlay* overlay_ = nullptr; // owned by the view
    QTimer* pointerTimer_ = nullptr;
    TSlideshowPackage package_;
    std::unique_ptr<TSlideTimer> timer_;
    std::unique_ptr<TScreenSaverInhibitor> inhibitor_;
    std::mt19937 random_;
    TPlayState playState_ = TPlayState::NotStarted;
    bool shown_ = false;
    bool fullScreen_ = false;
    bool nothingToShow_ = false;
    bool firstPictureShown_ = false;
    bool firstTransitionStarted_ = false;
    int32_t shownEntry_ = -1;
    int wheelAngle_ = 0;
    // Entries whose picture could not be shown, each reported once.
    std::set<int32_t> badEntries_;
};

} // namespace revu
