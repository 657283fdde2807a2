/*
 * Plays the Classic slideshow: a slide timer and the picture view take turns, and the package's
 * entry cursor chooses what comes next. AdvanceSlide decodes the next picture into the view ahead
 * of time. Each tick runs ShowNextSlide, which sets texts, delay and transition style and starts
 * the transition. The view's start callback then disables the timer and prepares the following
 * picture, and its stop callback rearms the timer. Full screen lifts the view into its own window,
 * with an overlay and keys routed back through an event filter.
 */
#include "players/classic/Lanterne1.h"

#include "app-support/RevuApplication.h"
#include "base/Text8.h"
#include "players/classic/ScreenSaverInhibitor.h"
#include "players/classic/SlideshowInfoDlg.h"
#include "players/classic/SlideshowSettingsDlg.h"
#include "players/playerui/BarTexts.h"
#include "players/playerui/FullScreenOverlay.h"
#include "players/playerui/NoticeQueue.h"
#include "players/playerui/PlayerIcons.h"
#include "players/transitions/PicShow.h"
#include "ui_Lanterne1.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>

#include <chrono>
#include <climits>
#include <filesystem>

namespace revu {

namespace {

const char* const kViewHint = "Double click for FULL SCREEN";
// The first picture comes in as soon as the window is up, not a tick later.
const int kFirstSlideDelayMs = 1;
// In full screen, the pointer hides after this long without a move, key or wheel turn.
const int kPointerIdleMs = 2000;

QString Shown(const std::string& bytes)
{
    return QString::fromStdString(DisplayText(bytes));
}

// Clamps the value to what a timer takes: 3 s gives 3000, a negative value gives 0, and 3,000,000
// s, which would be 3,000,000,000 ms, gives INT_MAX.
int Milliseconds(int64_t seconds)
{
    const int64_t ms = seconds * 1000;
    return ms > INT_MAX ? INT_MAX : (ms < 0 ? 0 : static_cast<int>(ms));
}

// Package background types 1, 2 and 3 map to centered, stretched and tiled; any other value shows
// no background.
TBackgroundMode ViewBackgroundMode(int backgroundType)
{
    switch (backgroundType) {
    case 1:
        return bmCentered;
    case 2:
        return bmStretched;
    case 3:
        return bmTiled;
    default:
        return bmNone;
    }
}

} // namespace

TSlideshow1::TSlideshow1(const std::string& executablePath, const std::string& tempFolder, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TSlideshow1>()),
      package_(TPlayerKind::Classic, executablePath, this, tempFolder),
      inhibitor_(std::make_unique<TScreenSaverInhibitor>())
{
    ui_->setupUi(this);
    // FormCreate: empty labels, counters at 0, a fresh random sequence.
    ui_->lblImageName->clear();
    ui_->lblImageCaption->clear();
    barTexts_ = new TBarTexts(*ui_->pnlBottom, {ui_->lblImageName, ui_->lblImageCaption});
    ui_->lblSlideNum->setText("0");
    ui_->lblSlideNumTotal->setText("0");
    random_.seed(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    // By default dialogs run modally; replacing this changes how imInfoClick and imSettingsClick
    // run theirs.
    RunDialog = [](QDialog& dialog) { return dialog.exec(); };
    // Problems go into a notice queue parented to this window, which passes them on to the
    // application's error report.
    auto* notices = new TNoticeQueue(this, [](const QString& message) { TRevuApplication::ReportError(message); });
    ReportProblem = [notices](const QString& message) { notices->Add(message); };

    const qreal dpr = devicePixelRatioF();
    SetImage(ui_->imInfo, InfoIcon(dpr));
    SetImage(ui_->imSettings, SettingsIcon(dpr));
    connect(ui_->imInfo, &TImageControl::clicked, this, [this] { imInfoClick(); });
    connect(ui_->imSettings, &TImageControl::clicked, this, [this] { imSettingsClick(); });
    connect(ui_->imStatusFirst, &TImageControl::clicked, this, [this] { imStatusFirstClick(); });
    connect(ui_->imStatusProgress, &TImageControl::clicked, this, [this] { imStatusProgressClick(); });

    TPicShow& view = View();
    view.SetCenter(true);
    view.SetBgMode(bmNone);
    view.OnStart = [this](TPicShow&, const QImage&, const QImage&) { picshowEffectsTransStart(); };
    view.OnStop = [this](TPicShow&) { picshowEffectsTransStop(); };
    view.OnDblClick = [this](TPicShow&) { picshowEffectsTransDblClick(); };
    overlay_ = new TFullScreenOverlay(view);
    overlay_->hide();
    pointerTimer_ = new QTimer(this);
    pointerTimer_->setObjectName("pointerTimer");
    // Single-shot: ViewerActed restarts it on each action, so the pointer hides only after two
    // idle seconds.
    pointerTimer_->setSingleShot(true);
    pointerTimer_->setInterval(kPointerIdleMs);
    connect(pointerTimer_, &QTimer::timeout, this, [this] {
        if (fullScreen_)
            View().setCursor(Qt::BlankCursor);
    });

    auto timer = std::make_unique<TQtSlideTimer>();
    timer->SetInterval(1000);
    timer->SetEnabled(true);
    SetTimer(std::move(timer));
}

// In full screen the view is a parentless window. Putting it back in the form lets it go with the
// form and releases the screen-saver inhibition.
TSlideshow1::~TSlideshow1()
{
    // FormDestroy: the package and the slide list go with their owner.
    if (fullScreen_)
        SetFullScreen(false);
}

TPicShow& TSlideshow1::View()
{
    return *ui_->picshowEffectsTrans;
}

void TSlideshow1::SetTimer(std::unique_ptr<TSlideTimer> timer)
{
    // Move assignment destroys the old timer together with its callback, so only the new timer
    // drives the show.
    timer_ = std::move(timer);
    timer_->OnTimer = [this] { TimerEffectsTransTimer(); };
}

void TSlideshow1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TSlideshow1::FormShow()
{
    SetStatusIcons(playState_);
    AdvanceSlide();
    // The view shows the background from the start, and the first picture
    // comes in over it.
    if (package_.HasBackground())
        View().SetBgMode(ViewBackgroundMode(package_.BackgroundType()));
    timer_->SetInterval(kFirstSlideDelayMs);
    ArmTimer();
}

QSize TSlideshow1::StretchSize()
{
    // Decoded once for the largest the view becomes, full screen on this
    // screen: a window scales it down smoothly, and a switch to full screen
    // or back needs no new decode.
    QSize size = View().PixelSize();
    // Each dimension takes the larger value: an 800 by 600 view on a 1920 by 1080 screen at ratio
    // 2 gives 3840 by 2160.
    if (const QScreen* screen = this->screen())
        size = size.expandedTo(screen->geometry().size() * screen->devicePixelRatio());
    return size;
}

void TSlideshow1::TimerEffectsTransTimer()
{
    ShowNextSlide();
}

bool TSlideshow1::HasPictureEntries()
{
    package_.HasTitleImage(); // opens the package on first use
    // This needs at least one picture entry, an open package, and a first slide that is not past
    // the last entry.
    return package_.PictureEntryCount() > 0 && package_.OpenPackage() != nullptr &&
           package_.FirstSlideEntry() <= package_.LastEntry();
}

void TSlideshow1::AdvanceSlide()
{
    if (!HasPictureEntries())
        return;
    // A picture that can't be shown is reported once and skipped, so one bad
    // file never halts the show.
    const int32_t candidates = package_.LastEntry() - package_.FirstSlideEntry() + 1;
    // This makes at most one pass over the slides: with entries 2 to 11 it tries 10 pictures
    // before giving up.
    for (int32_t tried = 0; tried < candidates; ++tried) {
        std::string name, temp;
        int result = exOk;
        // The cursor moves on and returns the entry's name, its temporary file and a result; false
        // ends the attempts early.
        if (!package_.AdvanceEntryCursor(name, temp, result))
            break;
        QString error;
        // A stretched or fitted picture is never shown larger than the
        // screen: decoded at that size, a photo loads many times faster.
        TDecodeSize want;
        if (View().Stretch())
            want = {TDecodeSize::Stretched, StretchSize()};
        else if (View().Fit())
            want = {TDecodeSize::Fitted, StretchSize()};
        const QImage picture = LoadPictureFile(QString::fromStdString(temp), &error, want);
        std::error_code ec;
        // The temporary file is removed whether or not it decoded, and any error from the removal
        // is ignored.
        std::filesystem::remove(temp, ec);
        // A picture that decoded but came with a bad result still counts as damaged.
        if (!picture.isNull() && result == exOk) {
            View().SetPicture(picture);
            // A step the viewer takes while paused stays paused.
            if (playState_ != TPlayState::Paused) {
                SetStatusIcons(TPlayState::Playing);
                playState_ = TPlayState::Playing;
            }
            return;
        }
        // The cursor is still on the failed entry. The set makes sure each bad entry is reported
        // once, however often the show loops past it.
        if (badEntries_.insert(package_.EntryCursor()).second && ReportProblem) {
            if (result != exOk)
                ReportProblem(QString("The picture \"%1\" is damaged in this slideshow and is skipped.").arg(Shown(name)));
            else
                ReportProblem(QString("The picture \"%1\" can not be shown and is skipped.\n%2").arg(Shown(name), error));
        }
    }
    // Not one picture can be shown: stop rather than spin.
    nothingToShow_ = true;
    timer_->SetEnabled(false);
    View().SetPicture(QImage());
    playState_ = TPlayState::NotStarted;
    SetStatusIcons(playState_);
    // -1 stands for this message, so it too is shown only once.
    if (badEntries_.insert(-1).second && ReportProblem)
        ReportProblem("None of the pictures of this slideshow can be shown.");
}

void TSlideshow1::ShowNextSlide()
{
    // No tick can arrive while the next slide is being set up; the transition's callbacks rearm
    // the timer.
    timer_->SetEnabled(false);
    TPicShow& view = View();
    if (view.IsTransitionRunning())
        view.StopTransition();
    // The name the show was made with, as Carouselle shows it; the title has none.
    const QString name = package_.ShowFilenames() ? Shown(package_.SlideDisplayFileName()) : QString();
    const QString caption = package_.ShowCaptions() ? Shown(package_.SlideCaption()) : QString();
    barTexts_->SetText(ui_->lblImageName, name);
    barTexts_->SetText(ui_->lblImageCaption, caption);
    // The picture AdvanceSlide prepared belongs to the entry at the cursor, and that is what this
    // transition shows.
    shownEntry_ = package_.EntryCursor();
    if (package_.IsTitleCurrent()) {
        timer_->SetInterval(Milliseconds(package_.TitleDelay()));
        view.SetStyle(package_.TitleTransitionStyle());
    } else {
        timer_->SetInterval(Milliseconds(package_.SlideDuration()));
        // A random transition picks one of 172 styles, 0 to 171.
        if (package_.SlideIsRandom())
            view.SetStyle(std::uniform_int_distribution<int>(0, 171)(random_));
        else
            view.SetStyle(package_.SlideTransition());
    }
    QCoreApplication::processEvents();
    // Slides count from 1 at the first slide entry: with the first at entry 3, entry 5 is slide 3.
    // An entry before it gives 0 or less, and only a negative number leaves the counter as it was.
    const int n = package_.EntryCursor() - package_.FirstSlideEntry() + 1;
    if (n >= 0)
        SetSlideNumber(n);
    overlay_->SetTexts(caption, name, ui_->lblSlideNum->text() + " / " + ui_->lblSlideNumTotal->text());
    if (fullScreen_)
        overlay_->Flash();
    // The next picture is prepared in OnStart. The view animates on this
    // thread's event loop, so nothing here waits for it.
    view.StartTransition();
}

void TSlideshow1::GoToEntry(int32_t entry)
{
    if (nothingToShow_ || !HasPictureEntries())
        return;
    if (View().IsTransitionRunning())
        View().StopTransition();
    // The cursor goes one before the target because AdvanceSlide moves it before reading. An entry
    // that can't be shown gives way to the next one that can.
    package_.SetEntryCursor(entry - 1);
    AdvanceSlide();
    if (!nothingToShow_)
        ShowNextSlide();
}

// A negative shownEntry_ means no slide has been shown yet, so there is nothing prepared to go to.
void TSlideshow1::GoToNext()
{
    // The next picture is the one already prepared.
    if (!nothingToShow_ && shownEntry_ >= 0)
        ShowNextSlide();
}

void TSlideshow1::GoToPrevious()
{
    if (shownEntry_ < 0)
        return;
    // This wraps: from the first slide it goes to the last entry.
    GoToEntry(shownEntry_ > package_.FirstSlideEntry() ? shownEntry_ - 1 : package_.LastEntry());
}

void TSlideshow1::GoToFirst()
{
    GoToEntry(package_.FirstSlideEntry());
}

void TSlideshow1::GoToLast()
{
    GoToEntry(package_.LastEntry());
}

void TSlideshow1::ArmTimer()
{
    // The timer runs only between transitions, and never when there is nothing to show.
    timer_->SetEnabled(!View().IsTransitionRunning() && !nothingToShow_);
}

void TSlideshow1::picshowEffectsTransStart()
{
    // The signal goes out once, for the first transition of the run.
    if (!firstTransitionStarted_) {
        firstTransitionStarted_ = true;
        emit FirstTransitionStarted();
    }
    // With the transition running, ArmTimer disables the timer. AdvanceSlide then decodes the next
    // picture while the transition plays.
    ArmTimer();
    AdvanceSlide();
}

void TSlideshow1::picshowEffectsTransStop()
{
    if (!firstPictureShown_ && !View().IsTransitionRunning()) {
        firstPictureShown_ = true;
        emit FirstPictureShown();
    }
    QCoreApplication::processEvents();
    // While paused the timer stays off, so the current picture stays on screen.
    if (playState_ != TPlayState::Paused)
        ArmTimer();
}

void TSlideshow1::picshowEffectsTransDblClick()
{
    SetFullScreen(!fullScreen_);
}

// Sets key to 0 for a key it handles, so callers know to consume it; any other key is left as it
// was.
void TSlideshow1::FormKeyDown(int& key)
{
    switch (key) {
    case Qt::Key_Escape:
        // Outside full screen, Escape is not handled here and goes on to the base handler.
        if (!fullScreen_)
            return;
        SetFullScreen(false);
        break;
    case Qt::Key_F11:
        SetFullScreen(!fullScreen_);
        break;
    case Qt::Key_Space:
        imStatusProgressClick();
        break;
    case Qt::Key_Home:
        GoToFirst();
        break;
    case Qt::Key_End:
        GoToLast();
        break;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        GoToNext();
        break;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        GoToPrevious();
        break;
    default:
        return;
    }
    key = 0;
}

bool TSlideshow1::Wheel(const QWheelEvent& event)
{
    // A notch is 120; a touchpad sends many small steps that add up to one.
    wheelAngle_ += event.angleDelta().y();
    if (wheelAngle_ <= -120) {
        wheelAngle_ = 0;
        GoToNext();
    } else if (wheelAngle_ >= 120) {
        wheelAngle_ = 0;
        GoToPrevious();
    }
    // This always returns true, so the event filter consumes every wheel event on the view.
    return true;
}

void TSlideshow1::wheelEvent(QWheelEvent* event)
{
    Wheel(*event);
    event->accept();
}

// This acts only in full screen: it shows the pointer, restarts its hide timer and flashes the
// overlay.
void TSlideshow1::ViewerActed()
{
    if (!fullScreen_)
        return;
    View().unsetCursor();
    pointerTimer_->start();
    overlay_->Flash();
}

void TSlideshow1::keyPressEvent(QKeyEvent* event)
{
    int key = event->key();
    FormKeyDown(key);
    if (key == 0)
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

// The filter is on the view only while in full screen. Handled keys are consumed, mouse moves only
// wake the pointer, and wheel events are always consumed.
bool TSlideshow1::eventFilter(QObject* watched, QEvent* event)
{
    // Full screen, the view is a window of its own: its keys still reach us.
    if (watched == &View()) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            int key = static_cast<QKeyEvent*>(event)->key();
            FormKeyDown(key);
            ViewerActed();
            if (key == 0)
                return true;
            break;
        }
        case QEvent::MouseMove:
            ViewerActed();
            break;
        case QEvent::Wheel:
            ViewerActed();
            return Wheel(*static_cast<QWheelEvent*>(event));
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TSlideshow1::imStatusFirstClick()
{
    GoToFirst();
}

void TSlideshow1::imStatusProgressClick()
{
    switch (playState_) {
    // Before any slide, or with nothing to show, the button does nothing.
    case TPlayState::NotStarted:
        break;
    case TPlayState::Playing:
        SetStatusIcons(TPlayState::Paused);
        playState_ = TPlayState::Paused;
        timer_->SetEnabled(false);
        // Pausing also stops a running transition.
        if (View().IsTransitionRunning())
            View().StopTransition();
        break;
    case TPlayState::Paused:
        SetStatusIcons(TPlayState::Playing);
        playState_ = TPlayState::Playing;
        timer_->SetEnabled(true);
        break;
    }
    overlay_->SetPaused(playState_ == TPlayState::Paused);
    ViewerActed();
}

void TSlideshow1::SetImage(QLabel* control, const QPixmap& pixmap)
{
    control->setPixmap(pixmap);
}

// NotStarted and Playing both show the stop icon; only Paused shows the play icon.
void TSlideshow1::SetStatusIcons(TPlayState state)
{
    const qreal dpr = devicePixelRatioF();
    // First works in both states, so it always looks the same.
    if (state == TPlayState::Paused) {
        SetImage(ui_->imStatusFirst, SlideshowIcon(iconFirst, dpr));
        SetImage(ui_->imStatusProgress, SlideshowIcon(iconPlay, dpr));
        ui_->imStatusProgress->setToolTip("Play");
    } else {
        SetImage(ui_->imStatusFirst, SlideshowIcon(iconFirst, dpr));
        SetImage(ui_->imStatusProgress, SlideshowIcon(iconStop, dpr));
        ui_->imStatusProgress->setToolTip("Stop");
    }
}

void TSlideshow1::SetSlideNumber(int number)
{
    ui_->lblSlideNum->setText(QString::number(number));
}

void TSlideshow1::SetSlideTotal(int total)
{
    ui_->lblSlideNumTotal->setText(QString::number(total));
}

void TSlideshow1::SetFullScreen(bool on)
{
    TPicShow& view = View();
    // Each branch runs only when the state really changes, so repeated calls do nothing.
    if (on && !fullScreen_) {
        // The view alone fills the screen the window is on, above everything.
        QScreen* where = screen();
        // A parentless widget becomes its own window; frameless and on top, it can cover the whole
        // screen.
        view.setParent(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        view.setToolTip(QString());
        if (where != nullptr)
            view.setGeometry(where->geometry());
        view.installEventFilter(this);
        // Mouse tracking sends moves without a pressed button, which ViewerActed needs in order to
        // show the pointer.
        view.setMouseTracking(true);
        overlay_->SetPaused(playState_ == TPlayState::Paused);
        overlay_->show();
        view.show();
        view.setFocus();
        fullScreen_ = true;
        ViewerActed();
        inhibitor_->Inhibit(QCoreApplication::applicationName(), "Playing a slideshow full screen");
    } else if (!on && fullScreen_) {
        view.removeEventFilter(this);
        view.setMouseTracking(false);
        pointerTimer_->stop();
        overlay_->hide();
        view.setParent(ui_->pnlMiddle, Qt::Widget);
        // Reparenting took the view out of the middle layout, so it is added back here.
        ui_->middleLayout->addWidget(&view);
        view.setToolTip(kViewHint);
        view.unsetCursor();
        view.show();
        fullScreen_ = false;
        inhibitor_->Release();
    }
}

void TSlideshow1::imInfoClick()
{
    TSlideshowInfoDlg dialog;
    dialog.TitleIncluded = package_.HasTitleImage();
    const int32_t entries = package_.PictureEntryCount();
    // The title takes two entries and the background one, so 12 entries with both give 9 pictures.
    dialog.ImageCount =
        entries > 0 ? entries - (package_.HasTitleImage() ? 2 : 0) - (package_.HasBackground() ? 1 : 0) : 0;
    dialog.DurationSeconds = package_.PackageDuration();
    dialog.VersionNumber = 1;
    RunDialog(dialog);
}

void TSlideshow1::imSettingsClick()
{
    TSlideshowSettingsDlg dialog;
    dialog.ShowFilenamesValue = package_.ShowFilenames();
    dialog.FilenamesAllowed = package_.ReadFlagEntry(setting::OutputFilenames);
    dialog.ShowCaptionsValue = package_.ShowCaptions();
    dialog.CaptionsAllowed = package_.ReadFlagEntry(setting::OutputCaptions);
    RunDialog(dialog);
    // The values are written back after any close, as they stand in the dialog at that moment.
    package_.SetShowFilenames(dialog.ShowFilenamesValue);
    package_.SetShowCaptions(dialog.ShowCaptionsValue);
}

// Stretch and fit also decide the size at which AdvanceSlide decodes pictures.
void TSlideshow1::PositionOptions(bool centered, bool stretched, bool fitted)
{
    View().SetCenter(centered);
    View().SetStretch(stretched);
    View().SetFit(fitted);
}

void TSlideshow1::BackgroundPictureReady(const std::string& tempFile)
{
    const QImage background = LoadPictureFile(QString::fromStdString(tempFile));
    if (!background.isNull())
        View().SetBgPicture(background);
}

void TSlideshow1::SlideTotalKnown(int32_t total)
{
    SetSlideTotal(total);
}

} // namespace revu
