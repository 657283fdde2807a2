// Lanterne's window driven through its handlers, with a hand-driven slide
// timer and transition clock.

#include "app-support/RevuApplication.h"
#include "players/classic/Lanterne1.h"
#include "players/classic/ScreenSaverInhibitor.h"
#include "players/classic/SlideshowInfoDlg.h"
#include "players/classic/SlideshowSettingsDlg.h"
#include "players/common/SlideshowPackageWriter.h"
#include "players/transitions/PicShow.h"
#include "players/transitions/TargetComposer.h"
#include "support/TestSupport.h"
#include "support/TextFit.h"
#include "ui_Lanterne1.h"
#include "ui_SlideshowInfoDlg.h"
#include "ui_SlideshowSettingsDlg.h"

#include "app-support/RevuApplication.h"
#include <QCheckBox>
#include <QKeyEvent>
#include <QTimer>
#include <QWheelEvent>
#include <filesystem>

#include <QImageReader>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace revu;
using revu::test::TTempDir;

namespace {

// Six colours, picked by slide number modulo 6, so the centre pixel of a frame tells which slide
// is on screen; slides 0, 1 and 2 are red, green and blue.
const QColor kColours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};

// Builds a show executable from a plan in a temporary folder, opens the player window on it with a
// hand-driven timer and clock, and gathers the problems the window reports.
class LanterneTest : public ::testing::Test {
protected:
    // The window is given dir/"tmp/" as its working folder, so that folder must exist before Open;
    // several tests check it is empty at their end.
    void SetUp() override
    {
        fs::create_directory(dir / "tmp");
        player = test::MakeFakePlayer(dir / "player");
    }

    // Writes a plain 64 x 48 picture of one colour and returns its path; QImage picks the file
    // format from the name's extension.
    std::string Picture(const std::string& name, QColor colour)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        const std::string path = dir / name;
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }

    // Slide k uses picture "slide<k>.bmp" in colour kColours[k % 6] and caption "caption <k>". A
    // negative transition asks for a random style and stores 1 as the number; otherwise that style
    // is always used. Example: Slide(1, 2, 7) stays 2 s and always uses style 7.
    TSlidePlan Slide(int k, int stay = 3, int transition = -1)
    {
        TSlidePlan s;
        s.PicturePath = Picture("slide" + std::to_string(k) + ".bmp", kColours[k % 6]);
        s.Caption = "caption " + std::to_string(k);
        s.StayTime = stay;
        s.Random = transition < 0;
        s.Transition = transition < 0 ? 1 : transition;
        return s;
    }

    // Pictures are centred so that the middle of the view tells which one shows.
    void Build(TShowPlan plan)
    {
        plan.Centered = true;
        // The executable is the fake player with the container appended; Open loads dir/"show"
        // unless told otherwise.
        WriteSlideshowExecutable(player, dir / "show", BuildSlideshowContainer(plan));
    }

    // Opens the window on the show (or on exe) and shows it, which prepares
    // the first picture. Problems are collected, or left to the window's own
    // notices.
    void Open(const std::string& exe = {}, bool collectProblems = true)
    {
        window = std::make_unique<TSlideshow1>(exe.empty() ? dir / "show" : exe, dir / "tmp/");
        // The timer is set to 1000 ms and enabled before the window takes it over; from then on
        // the window sets each slide's stay time as the interval.
        auto manualTimer = std::make_unique<TManualSlideTimer>();
        timer = manualTimer.get();
        timer->SetInterval(1000);
        timer->SetEnabled(true);
        window->SetTimer(std::move(manualTimer));
        auto manualClock = std::make_unique<TManualClock>();
        clock = manualClock.get();
        window->View().SetClock(std::move(manualClock));
        // Unthreaded preparation runs on the test's thread, so each picture is ready when the call
        // that asked for it returns.
        window->View().SetThreaded(false);
        // A fixed seed makes the random styles the same on every run.
        window->SeedRandom(5);
        // Without collection, problems go to the window's own notices;
        // NoticesOfBadPicturesNeverPileUp relies on that.
        if (collectProblems)
            window->ReportProblem = [this](const QString& message) { problems.push_back(message.toStdString()); };
        window->resize(400, 300);
        // Showing the window prepares the first picture; it comes on screen with the first Tick.
        window->show();
    }

    // One slide change: the timer ticks and the transition runs to its end.
    bool Tick()
    {
        // Fire returns false when the timer would not fire, for example while disabled or with
        // interval 0, and then the clock is not run.
        if (!timer->Fire())
            return false;
        // Each clock tick advances the transition one step; the loop ends when Tick reports that
        // no step is left.
        while (clock->Tick()) {
        }
        return true;
    }

    QRgb CentrePixel()
    {
        // The view's composed frame, so the check sees what is drawn rather than the source
        // picture.
        const QImage& frame = window->View().CurrentFrame();
        return frame.pixel(frame.width() / 2, frame.height() / 2);
    }

    std::string Label(QLabel* label) { return label->text().toStdString(); }

    TTempDir dir;
    std::string player;
    std::unique_ptr<TSlideshow1> window;
    // Both objects are owned by the window after Open; these pointers are valid only while window
    // lives.
    TManualSlideTimer* timer = nullptr;
    TManualClock* clock = nullptr;
    // Filled only when Open was called with collectProblems true.
    std::vector<std::string> problems;
};

} // namespace

TEST_F(LanterneTest, ThreePicturesPlayInEntryOrderAndRepeat)
{
    TShowPlan plan;
    plan.Slides = {Slide(0), Slide(1), Slide(2)};
    plan.Captions = plan.FileNames = true;
    Build(plan);
    Open();
    // The package cursor points at the entry prepared next; the shown entries run 19, 20, 21 and
    // wrap back to 19.
    EXPECT_EQ(window->Package().EntryCursor(), 19);
    EXPECT_EQ(window->PlayState(), TPlayState::Playing);
    // The total counts the three pictures.
    EXPECT_EQ(Label(window->Form().lblSlideNumTotal), "3");
    const int expectedEntry[] = {19, 20, 21, 19, 20};
    const char* expectedNumber[] = {"1", "2", "3", "1", "2"};
    for (int i = 0; i < 5; ++i) {
        // Five ticks go once round and on: slides 0, 1, 2, 0, 1.
        ASSERT_TRUE(Tick()) << i;
        EXPECT_EQ(Label(window->Form().lblSlideNum), expectedNumber[i]);
        EXPECT_EQ(CentrePixel(), kColours[i % 3].rgb()) << i;
        EXPECT_EQ(Label(window->Form().lblImageCaption), "caption " + std::to_string(i % 3));
        EXPECT_EQ(Label(window->Form().lblImageName), "slide" + std::to_string(i % 3) + ".bmp");
        // The next picture is already prepared; the timer waits its stay time.
        EXPECT_EQ(window->Package().EntryCursor(), expectedEntry[i] == 21 ? 19 : expectedEntry[i] + 1);
        EXPECT_TRUE(timer->Enabled());
        // Slide's default stay of 3 s becomes an interval of 3000 ms.
        EXPECT_EQ(timer->Interval(), 3000);
    }
    EXPECT_TRUE(problems.empty());
    // Extracted picture files are removed once used.
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(LanterneTest, TitleComesFirstWithItsDelayAndStyle)
{
    TShowPlan plan;
    plan.TitlePicture = Picture("title.bmp", Qt::white);
    plan.TitleDelay = 5;
    plan.TitleTransition = 33;
    plan.BackgroundPicture = Picture("bg.bmp", Qt::darkGray);
    plan.BackgroundMode = bgStretched;
    plan.Slides = {Slide(0, 4, 12), Slide(1, 6, 140)};
    Build(plan);
    Open();
    // The total is 3: the title counts along with the two slides, the background does not.
    EXPECT_EQ(Label(window->Form().lblSlideNumTotal), "3");
    EXPECT_TRUE(fs::is_empty(dir / "tmp")); // the background file went with start-up
    // Expected after each fire: the title (5 s, style 33), slide 0 (4 s, style 12), slide 1 (6 s,
    // style 140), then the title again, so the title comes back when the show wraps.
    const struct {
        int interval;
        int style;
        QRgb colour;
    } expected[] = {{5000, 33, QColor(Qt::white).rgb()}, {4000, 12, kColours[0].rgb()}, {6000, 140, kColours[1].rgb()},
                    {5000, 33, QColor(Qt::white).rgb()}};
    for (const auto& e : expected) {
        // Interval and style are checked right after the fire, before the transition runs, so they
        // belong to the picture coming in.
        ASSERT_TRUE(timer->Fire());
        EXPECT_EQ(timer->Interval(), e.interval);
        EXPECT_EQ(window->View().Style(), e.style);
        while (clock->Tick()) {
        }
        EXPECT_EQ(CentrePixel(), e.colour);
    }
    // bgStretched in the plan becomes bmStretched in the view.
    EXPECT_EQ(window->View().BgMode(), bmStretched);
}

TEST_F(LanterneTest, RandomStylesStayBelow172AndHighNumbersKeepThePreviousStyle)
{
    TShowPlan plan;
    // Slide 0 is random, slide 1 always uses style 7, slide 2 asks for 200.
    plan.Slides = {Slide(0), Slide(1, 2, 7), Slide(2, 2, 200)};
    Build(plan);
    Open();
    std::set<int> randomStyles;
    for (int cycle = 0; cycle < 30; ++cycle) {
        ASSERT_TRUE(Tick());
        randomStyles.insert(window->View().Style());
        ASSERT_TRUE(Tick());
        EXPECT_EQ(window->View().Style(), 7);
        ASSERT_TRUE(Tick());
        EXPECT_EQ(window->View().Style(), 7); // 200 is no style: the previous one stays
    }
    // With seed 5 and 30 random picks, more than ten different styles show the choice varies; the
    // bounds check the 0 to 171 range.
    EXPECT_GT(randomStyles.size(), 10u);
    EXPECT_GE(*randomStyles.begin(), 0);
    EXPECT_LE(*randomStyles.rbegin(), 171);
}

TEST_F(LanterneTest, StayTimeZeroHoldsTheSlide)
{
    TShowPlan plan;
    plan.Slides = {Slide(0, 0, 5), Slide(1, 2, 5)};
    Build(plan);
    Open();
    ASSERT_TRUE(Tick());
    EXPECT_TRUE(timer->Enabled());
    // A stay time of 0 sets the interval to 0 while the timer stays enabled.
    EXPECT_EQ(timer->Interval(), 0);
    // With interval 0 the manual timer does not fire, so the first slide is held.
    EXPECT_FALSE(Tick());
}

TEST_F(LanterneTest, PauseStopsTheTransitionAndTheTimerUntilPlay)
{
    TShowPlan plan;
    plan.Slides = {Slide(0, 2, 5), Slide(1, 2, 5)};
    Build(plan);
    Open();
    ASSERT_TRUE(timer->Fire());
    // Only one clock step, so the transition is still mid-way when pause is clicked.
    clock->Tick();
    EXPECT_TRUE(window->View().IsTransitionRunning());
    window->imStatusProgressClick();
    EXPECT_EQ(window->PlayState(), TPlayState::Paused);
    // Pausing stops the running transition and its clock.
    EXPECT_FALSE(window->View().IsTransitionRunning());
    EXPECT_FALSE(clock->Running());
    // The button's tooltip names the action it will take next: Play while paused, Stop while
    // playing.
    EXPECT_EQ(window->Form().imStatusProgress->toolTip(), "Play");
    // No slide change while paused.
    EXPECT_FALSE(Tick());
    window->imStatusProgressClick();
    EXPECT_EQ(window->PlayState(), TPlayState::Playing);
    EXPECT_EQ(window->Form().imStatusProgress->toolTip(), "Stop");
    EXPECT_TRUE(Tick());
}

// Every step the viewer takes brings its slide in at once, with its own
// caption, name and number; the show wraps around at both ends.
TEST_F(LanterneTest, ViewerStepsGoStraightToTheirSlideWithItsTexts)
{
    TShowPlan plan;
    plan.Captions = plan.FileNames = true;
    plan.TitlePicture = Picture("title.bmp", Qt::white);
    plan.Slides = {Slide(0, 3, 5), Slide(1, 3, 5), Slide(2, 3, 5)};
    Build(plan);
    Open();
    ASSERT_TRUE(Tick()); // the title
    // Each helper returns an action, so the steps can be listed in a table and run in order.
    const auto key = [this](Qt::Key k) { return [this, k] { QTest::keyClick(window.get(), k); }; };
    const auto wheel = [this](int delta) {
        return [this, delta] {
            // A wheel event with angle delta (0, delta); 120 is one notch, so two halves of 60 add
            // up to one step.
            QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(window.get(), &event);
        };
    };
    // The title is number 1 and slides 0 to 2 are 2 to 4. Trace: Right from the title to 0, Page
    // Down to 1, Left to 0, Page Up to the title, Page Up again wraps to 2, Home to the title, End
    // to 2, wheel down past the end wraps to the title, wheel up goes back to 2.
    const struct {
        const char* what;
        std::function<void()> act;
        int slide; // -1: the title
    } steps[] = {
        {"Right", key(Qt::Key_Right), 0},
        {"Page Down", key(Qt::Key_PageDown), 1},
        {"Left", key(Qt::Key_Left), 0},
        {"Page Up", key(Qt::Key_PageUp), -1},
        {"Page Up at the title", key(Qt::Key_PageUp), 2},
        {"Home", key(Qt::Key_Home), -1},
        {"End", key(Qt::Key_End), 2},
        {"wheel down at the end", wheel(-120), -1},
        {"wheel up", wheel(120), 2},
        {"half a notch does nothing yet", wheel(60), 2},
        {"the other half", wheel(60), 1},
        {"First", [this] { window->imStatusFirstClick(); }, -1},
    };
    for (const auto& s : steps) {
        s.act();
        // Each step starts a transition unless it lands on slide 2; the half notch, which changes
        // nothing, is one of those.
        EXPECT_TRUE(window->View().IsTransitionRunning() || s.slide == 2) << s.what;
        while (clock->Tick()) {
        }
        const bool title = s.slide < 0;
        EXPECT_EQ(CentrePixel(), title ? QColor(Qt::white).rgb() : kColours[s.slide].rgb()) << s.what;
        // The number shown is slide + 2 because the title takes number 1.
        EXPECT_EQ(Label(window->Form().lblSlideNum), std::to_string(s.slide + 2)) << s.what;
        // The title has no caption and no name.
        EXPECT_EQ(Label(window->Form().lblImageCaption), title ? "" : "caption " + std::to_string(s.slide)) << s.what;
        EXPECT_EQ(Label(window->Form().lblImageName), title ? "" : "slide" + std::to_string(s.slide) + ".bmp")
            << s.what;
    }
    // Paused, a step shows its slide and the show stays paused.
    window->imStatusProgressClick();
    QTest::keyClick(window.get(), Qt::Key_Right);
    while (clock->Tick()) {
    }
    EXPECT_EQ(CentrePixel(), kColours[0].rgb());
    EXPECT_EQ(window->PlayState(), TPlayState::Paused);
    // The timer stays off, so the paused show does not move on by itself.
    EXPECT_FALSE(timer->Enabled());
    EXPECT_TRUE(problems.empty());
}

TEST_F(LanterneTest, SettingsTakeEffectAtTheNextTickAndCancelChangesNothing)
{
    TShowPlan plan;
    plan.Captions = plan.FileNames = true;
    plan.Slides = {Slide(0), Slide(1)};
    Build(plan);
    Open();
    ASSERT_TRUE(Tick());
    // Builds a RunDialog handler that fills in the settings dialog, presses OK or Cancel and
    // returns the dialog's result code.
    const auto answer = [](bool names, bool captions, bool ok) {
        return [=](QDialog& d) {
            auto& dialog = dynamic_cast<TSlideshowSettingsDlg&>(d);
            dialog.FormShow();
            // The show was built with file names, so that box can be changed.
            EXPECT_TRUE(dialog.Form().cbxShowFilenames->isEnabled());
            dialog.Form().cbxShowFilenames->setChecked(names);
            dialog.Form().cbxShowCaptions->setChecked(captions);
            (ok ? dialog.Form().btnOK : dialog.Form().btnCancel)->click();
            return dialog.result();
        };
    };
    // Cancel with both boxes cleared: the next tick still shows the file name.
    window->RunDialog = answer(false, false, false);
    window->imSettingsClick();
    ASSERT_TRUE(Tick());
    // Two ticks after Open, slide 1 is on screen with its name.
    EXPECT_EQ(Label(window->Form().lblImageName), "slide1.bmp");
    window->RunDialog = answer(false, true, true);
    window->imSettingsClick();
    EXPECT_EQ(Label(window->Form().lblImageName), "slide1.bmp"); // labels wait for the tick
    ASSERT_TRUE(Tick());
    // After OK with names off and captions on, the next tick (wrapping to slide 0) shows no name
    // but the caption.
    EXPECT_EQ(Label(window->Form().lblImageName), "");
    EXPECT_EQ(Label(window->Form().lblImageCaption), "caption 0");
}

TEST_F(LanterneTest, SettingsAreLimitedToWhatTheShowAllows)
{
    TShowPlan plan;
    plan.Captions = true;
    plan.Slides = {Slide(0)};
    Build(plan);
    Open();
    // The handler only inspects the dialog and returns 0 without pressing a button.
    window->RunDialog = [](QDialog& d) {
        auto& dialog = dynamic_cast<TSlideshowSettingsDlg&>(d);
        dialog.FormShow();
        // The show has no file names, so their box is disabled and unchecked; captions stay
        // available.
        EXPECT_FALSE(dialog.Form().cbxShowFilenames->isEnabled());
        EXPECT_FALSE(dialog.Form().cbxShowFilenames->isChecked());
        EXPECT_TRUE(dialog.Form().cbxShowCaptions->isEnabled());
        return 0;
    };
    window->imSettingsClick();
    // The package setting keeps its value.
    EXPECT_FALSE(window->Package().ShowFilenames());
}

TEST_F(LanterneTest, InformationCountsPicturesOnly)
{
    struct Case {
        bool title, background;
        int slides;
        const char* images;
        const char* titleText;
    };
    // A title, a background and three slides give "3" and "+ Title"; a background alone gives "0";
    // two slides give "2". The background never counts.
    const Case cases[] = {{true, true, 3, "3", "+ Title"}, {false, true, 0, "0", ""}, {false, false, 2, "2", ""}};
    for (const Case& c : cases) {
        TShowPlan plan;
        if (c.title)
            plan.TitlePicture = Picture("title.bmp", Qt::white);
        if (c.background)
            plan.BackgroundPicture = Picture("bg.bmp", Qt::gray);
        for (int k = 0; k < c.slides; ++k)
            plan.Slides.push_back(Slide(k, 10));
        // 90061 seconds is 86400 + 3600 + 60 + 1: one day, one hour, one minute and one second.
        plan.Duration = 90061;
        Build(plan);
        // Each case opens a new window in place of the last one.
        Open();
        std::string images, title, duration, version;
        window->RunDialog = [&](QDialog& d) {
            auto& dialog = dynamic_cast<TSlideshowInfoDlg&>(d);
            dialog.FormShow();
            images = dialog.Form().lblImagesNumOut->text().toStdString();
            title = dialog.Form().lblImagesTitle->text().toStdString();
            duration = dialog.Form().lblDurationOut->text().toStdString();
            version = dialog.Form().lblVersionNumOut->text().toStdString();
            EXPECT_NE(dialog.Form().HTMLblRevuWebsite->text().indexOf(RevuWebsite()), -1);
            // The texts are read before returning 1 as the dialog's result.
            return 1;
        };
        window->imInfoClick();
        EXPECT_EQ(images, c.images);
        EXPECT_EQ(title, c.titleText);
        // The same formatted duration in every case.
        EXPECT_EQ(duration, "1 days01:01:01 ");
        EXPECT_EQ(version, "1");
    }
}

TEST_F(LanterneTest, MissingDurationRaisesOnlyWhenInformationAsks)
{
    TShowPlan plan;
    plan.Slides = {Slide(0)};
    // The container is written without its Duration setting.
    plan.OmittedSettings = {setting::Duration};
    Build(plan);
    Open();
    // Playing needs no duration.
    EXPECT_TRUE(Tick());
    // The information dialog reads it, and the missing setting raises ESFDSException.
    EXPECT_THROW(window->imInfoClick(), ESFDSException);
}

TEST_F(LanterneTest, PlayerWithoutPayloadShowsAnEmptyWindow)
{
    // The bare fake player carries no container.
    Open(player);
    EXPECT_EQ(Label(window->Form().lblSlideNum), "0");
    EXPECT_EQ(Label(window->Form().lblSlideNumTotal), "0");
    EXPECT_EQ(window->PlayState(), TPlayState::NotStarted);
    // Fire still succeeds though nothing is shown.
    EXPECT_TRUE(timer->Fire()); // the first tick finds no picture and starts nothing
    EXPECT_FALSE(window->View().IsTransitionRunning());
    EXPECT_TRUE(problems.empty());
}

TEST_F(LanterneTest, PicturesThatCannotBeShownAreSkippedAndReportedOnce)
{
    TShowPlan plan;
    plan.Slides = {Slide(0, 2, 5), Slide(1, 2, 5), Slide(2, 2, 5)};
    // Slide 1's file is overwritten with text before building, so its entry cannot be decoded.
    test::WriteFile(plan.Slides[1].PicturePath, "not a picture at all");
    Build(plan);
    Open();
    std::vector<std::string> numbers;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(Tick()) << i;
        numbers.push_back(Label(window->Form().lblSlideNum));
    }
    // Slide 1 is skipped in each round: 1, 3, 1, 3.
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "3", "1", "3"}));
    // Met twice, reported once.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("slide1.bmp"), std::string::npos) << problems[0];
    EXPECT_EQ(window->PlayState(), TPlayState::Playing);
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(LanterneTest, AShowWithNoShowablePictureStopsWithAMessage)
{
    TShowPlan plan;
    plan.Slides = {Slide(0), Slide(1)};
    for (const auto& s : plan.Slides)
        test::WriteFile(s.PicturePath, "garbage");
    Build(plan);
    Open();
    // Play never starts and the timer is off.
    EXPECT_EQ(window->PlayState(), TPlayState::NotStarted);
    EXPECT_FALSE(timer->Enabled());
    // Three problems: one for each bad picture and a closing message.
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems.back(), "None of the pictures of this slideshow can be shown.");
}

// Entry names as a Windows program stores them, in its 8-bit code page.
TEST_F(LanterneTest, PicturesNamedWithEightBitCharactersAreShown)
{
    TShowPlan plan;
    plan.Slides = {Slide(0)};
    // EntryFileName sets the name stored for the picture in the container.
    plan.Slides[0].EntryFileName = "gr\xFCn \xE9t\xE9 \x80\xFF.bmp";
    plan.FileNames = true;
    Build(plan);
    Open();
    ASSERT_TRUE(Tick());
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(CentrePixel(), kColours[0].rgb());
    // The label expects the stored bytes converted to their Unicode characters.
    EXPECT_EQ(Label(window->Form().lblImageName), "gr\u00FCn \u00E9t\u00E9 \u20AC\u00FF.bmp");
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

// A 72-megapixel photo, shown unstretched: more than Qt decodes by default,
// well within what the program allows.
TEST_F(LanterneTest, LargePhotosAreShown)
{
    // The global allocation limit is saved here and put back at the end.
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(TRevuApplication::kPictureMemoryLimitMB); // as the program does
    TShowPlan plan;
    plan.Slides = {Slide(0)};
    {
        // 9000 x 8000 pixels gives the 72 megapixels.
        QImage photo(9000, 8000, QImage::Format_RGB888);
        photo.fill(Qt::darkCyan);
        plan.Slides[0].PicturePath = dir / "photo.jpg";
        // JPEG at quality 50 keeps the file small; the colour comes back only approximately.
        ASSERT_TRUE(photo.save(QString::fromStdString(plan.Slides[0].PicturePath), "JPEG", 50));
    }
    Build(plan);
    Open();
    ASSERT_TRUE(Tick());
    EXPECT_TRUE(problems.empty()) << problems.front();
    // Red and green within 8 levels, allowing for JPEG rounding.
    EXPECT_TRUE(std::abs(qRed(CentrePixel()) - QColor(Qt::darkCyan).red()) < 8 &&
                std::abs(qGreen(CentrePixel()) - QColor(Qt::darkCyan).green()) < 8);
    QImageReader::setAllocationLimit(limit);
}

// A stretched show's first picture, decoded while the window is still coming
// up: on screen it is as sharp as a decode at the view's size.
TEST_F(LanterneTest, TheFirstStretchedPictureIsShownSharp)
{
    TShowPlan plan;
    // Stretched: the picture is scaled to the whole view.
    plan.Stretched = true;
    plan.Slides = {Slide(0, 3, 5)};
    {
        // Fine detail: thin lines and small squares that blur or block up when scaled badly.
        QImage detail(1200, 900, QImage::Format_RGB32);
        detail.fill(Qt::white);
        QPainter p(&detail);
        // Vertical bars 6 px wide every 24 px, their colour varying with x.
        for (int x = 0; x < 1200; x += 24)
            p.fillRect(x, 0, 6, 900, QColor((x * 7) % 256, 90, 200));
        // Squares of 30 px in alternate rows, each row offset by 30 from the last.
        for (int y = 0; y < 900; y += 30)
            for (int x = (y / 30 % 2) * 30; x < 1200; x += 60)
                p.fillRect(x, y, 30, 30, QColor(230, (y * 3) % 256, 40));
        p.end();
        plan.Slides[0].PicturePath = dir / "detail.jpg";
        ASSERT_TRUE(detail.save(QString::fromStdString(plan.Slides[0].PicturePath), "JPEG", 95));
    }
    Build(plan);
    Open();
    // In the window, then full screen: the picture prepared before the switch too.
    for (const bool fullScreen : {false, true}) {
        // Full screen changes the view's pixel size; the picture of the next tick must match the
        // new size.
        if (fullScreen)
            window->SetFullScreen(true);
        ASSERT_TRUE(Tick());
        const QImage& shown = window->View().CurrentFrame();
        const QSize size = window->View().PixelSize();
        ASSERT_EQ(shown.size(), size);
        // Reference: the file decoded straight at the view's size and composed on black with no
        // background picture.
        const QImage expected =
            ComposeTarget(LoadPictureFile(QString::fromStdString(dir / "detail.jpg"), nullptr, {TDecodeSize::Stretched, size}), QImage(), size,
                          {false, true, bmNone, Qt::black});
        // Sum of the absolute red, green and blue differences over every pixel.
        int64_t difference = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
                difference +=
                    std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            }
        // On average a few levels of 255 per channel: scaling from a larger decode, not blocks.
        EXPECT_LT(static_cast<double>(difference) / (3.0 * size.width() * size.height()), 8.0)
            << (fullScreen ? "full screen " : "in the window ") << size.width() << " x " << size.height();
    }
}

// The view shows the show's background from the start, and the first
// picture comes in over it: no grey before, no black between.
TEST_F(LanterneTest, TheShowStartsOnItsBackground)
{
    TShowPlan plan;
    plan.BackgroundPicture = Picture("bg.bmp", Qt::darkGray);
    plan.BackgroundMode = bgStretched;
    plan.Slides = {Slide(0, 3, 5)};
    Build(plan);
    Open();
    // The view is visible right after show().
    EXPECT_TRUE(window->View().isVisible());
    // Before any tick the view already shows the background colour.
    EXPECT_EQ(CentrePixel(), QColor(Qt::darkGray).rgb());
    ASSERT_TRUE(timer->Fire());
    clock->Tick(); // the first step of the first transition
    const QImage& frame = window->View().CurrentFrame();
    int black = 0;
    // Counts pure black pixels in that first frame; the background is dark grey and slide 0 red,
    // so any black is a gap.
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            black += frame.pixel(x, y) == qRgb(0, 0, 0) ? 1 : 0;
    EXPECT_EQ(black, 0);
}

// A show of hundreds of pictures that cannot be shown: the viewer gets one
// box at a time, never one opened inside another, and the last says why the
// show stopped.
TEST_F(LanterneTest, NoticesOfBadPicturesNeverPileUp)
{
    TShowPlan plan;
    for (int i = 0; i < 300; ++i) {
        plan.Slides.push_back(Slide(i));
        test::WriteFile(plan.Slides.back().PicturePath, "garbage");
    }
    Build(plan);
    int depth = 0, deepest = 0;
    std::vector<std::string> boxes;
    // Stands in for a modal box: it runs the event loop while it is open.
    TRevuApplication::SetErrorHandler([&](const QString& message) {
        // depth counts handler calls open at once; deepest keeps the most seen.
        deepest = std::max(deepest, ++depth);
        boxes.push_back(message.toStdString());
        // Running events inside the handler lets any queued notice try to open while this one is
        // open.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        --depth;
    });
    // Problems are not collected, so they reach the application's error handler.
    Open({}, false);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    // Reset so later tests use the default handler.
    TRevuApplication::SetErrorHandler(nullptr);
    EXPECT_EQ(deepest, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("slide0.bmp"), std::string::npos);
    // With 300 bad pictures, a count of 297 leaves three named in full.
    EXPECT_NE(boxes[0].find("... and 297 more like these."), std::string::npos) << boxes[0].substr(0, 400);
    // The same single box ends with why the show stopped.
    EXPECT_NE(boxes[0].find("None of the pictures of this slideshow can be shown."), std::string::npos);
}

TEST_F(LanterneTest, FullScreenAndBack)
{
    TShowPlan plan;
    plan.Slides = {Slide(0)};
    Build(plan);
    Open();
    ASSERT_TRUE(Tick());
    int esc = Qt::Key_Escape;
    // FormKeyDown takes the key by reference and clears it to 0 when it handles it; windowed, Esc
    // stays Qt::Key_Escape.
    window->FormKeyDown(esc); // windowed: Esc is left alone
    EXPECT_EQ(esc, Qt::Key_Escape);
    window->picshowEffectsTransDblClick();
    EXPECT_TRUE(window->IsFullScreen());
    // Full screen, the view is detached into a top-level window of its own.
    EXPECT_TRUE(window->View().isWindow());
    // The pointer goes after a while without moving, and comes back with a move.
    auto* pointerTimer = window->findChild<QTimer*>("pointerTimer");
    ASSERT_NE(pointerTimer, nullptr);
    EXPECT_TRUE(pointerTimer->isActive());
    // The pointer hides after 2000 ms; the test shortens that to 1 ms and restarts the timer.
    EXPECT_EQ(pointerTimer->interval(), 2000);
    pointerTimer->setInterval(1);
    pointerTimer->start();
    // qWait runs the event loop so the timer can fire.
    QTest::qWait(20);
    EXPECT_EQ(window->View().cursor().shape(), Qt::BlankCursor);
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window->View(), &move);
    EXPECT_NE(window->View().cursor().shape(), Qt::BlankCursor);
    window->FormKeyDown(esc);
    // Esc is handled now and cleared to 0.
    EXPECT_EQ(esc, 0);
    EXPECT_FALSE(window->IsFullScreen());
    EXPECT_FALSE(window->View().isWindow());
    // Back from full screen, the view returns into pnlMiddle.
    EXPECT_EQ(window->View().parentWidget(), window->Form().pnlMiddle);
    EXPECT_NE(window->View().cursor().shape(), Qt::BlankCursor);
    // The first double-click enters full screen, the second leaves it.
    window->picshowEffectsTransDblClick();
    window->picshowEffectsTransDblClick(); // double-click in full screen returns too
    EXPECT_FALSE(window->IsFullScreen());
}

// The keys a viewer tries first, each doing what the window already does.
TEST_F(LanterneTest, KeysPauseGoToTheFirstSlideAndSwitchFullScreen)
{
    TShowPlan plan;
    plan.Slides = {Slide(0, 3, 5), Slide(1, 3, 5), Slide(2, 3, 5)};
    Build(plan);
    Open();
    ASSERT_TRUE(Tick());
    ASSERT_TRUE(Tick()); // slide 2 on screen
    // Space toggles between pause and play; pausing also stops the timer.
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(window->PlayState(), TPlayState::Paused);
    EXPECT_FALSE(timer->Enabled());
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_EQ(window->PlayState(), TPlayState::Playing);
    // Home goes to slide 1 while playing.
    QTest::keyClick(window.get(), Qt::Key_Home);
    while (clock->Tick()) {
    }
    EXPECT_EQ(Label(window->Form().lblSlideNum), "1");
    EXPECT_EQ(CentrePixel(), kColours[0].rgb());

    QTest::keyClick(window.get(), Qt::Key_F11);
    EXPECT_TRUE(window->IsFullScreen());
    // Full screen, the view is a window of its own: its keys reach the player.
    QTest::keyClick(&window->View(), Qt::Key_Space);
    EXPECT_EQ(window->PlayState(), TPlayState::Paused);
    QTest::keyClick(&window->View(), Qt::Key_F11);
    EXPECT_FALSE(window->IsFullScreen());
    QTest::keyClick(window.get(), Qt::Key_F11);
    // F11 enters full screen again; Escape sent to the view leaves it.
    QTest::keyClick(&window->View(), Qt::Key_Escape);
    EXPECT_FALSE(window->IsFullScreen());
    // Keys for nothing the window does are left to others.
    int other = Qt::Key_X;
    // FormKeyDown leaves keys it has no use for unchanged.
    window->FormKeyDown(other);
    EXPECT_EQ(other, Qt::Key_X);
}

// Captions and file names take the bar's width, however wide the window, and
// end in "…" where they are wider still.
TEST_F(LanterneTest, LongCaptionsTakeTheBarsWidthAndEndInAnEllipsis)
{
    TShowPlan plan;
    plan.Captions = plan.FileNames = true;
    plan.Slides = {Slide(0, 10)};
    std::string caption;
    // 40 words such as "word0 " make a caption wider than either window.
    for (int i = 0; i < 40; ++i)
        caption += "word" + std::to_string(i) + " ";
    plan.Slides[0].Caption = caption;
    Build(plan);
    Open();
    ASSERT_TRUE(Tick());
    QLabel* label = window->Form().lblImageCaption;
    std::vector<int> shown;
    // Checked at 400 and at 1400 px; processEvents lets the layout and the refit of the texts run.
    for (const int width : {400, 1400}) {
        window->resize(width, 300);
        QApplication::processEvents();
        const QString text = label->text();
        // U+2026 is the ellipsis.
        EXPECT_TRUE(text.endsWith(QChar(0x2026))) << width << ": " << text.toStdString();
        // The label's right edge lies within 20 px of the bottom bar's width.
        EXPECT_LE(label->geometry().right(), window->Form().pnlBottom->width()) << width;
        EXPECT_GE(label->geometry().right(), window->Form().pnlBottom->width() - 20) << width;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(text), label->width()) << width;
        // The tooltip keeps the whole caption.
        EXPECT_EQ(label->toolTip().toStdString(), caption);
        shown.push_back(static_cast<int>(text.size()));
    }
    // At 1400 px more than 50 extra characters show than at 400 px.
    EXPECT_GT(shown[1], shown[0] + 50); // the wider window shows more of it
}

// Every text of the player's windows fits the room it has, in the default font.
TEST_F(LanterneTest, EveryWindowFitsItsTexts)
{
    TShowPlan plan;
    plan.TitlePicture = Picture("title.bmp", Qt::white);
    plan.Captions = plan.FileNames = true;
    plan.Slides = {Slide(0, 10)};
    // The same duration as in InformationCountsPicturesOnly, so the information dialog has a long
    // text to fit.
    plan.Duration = 90061;
    Build(plan);
    Open();
    ASSERT_TRUE(Tick());
    QApplication::processEvents();
    // Joins the descriptions of texts that do not fit; an empty result means all fit.
    EXPECT_EQ(test::PlayerTextsThatDoNotFit<TSlideshowInfoDlg>(*window).join("\n").toStdString(), "");
}

TEST(ScreenSaverInhibitor, WithoutADesktopServiceNothingBreaks)
{
    // This test process has no session bus with a screen saver on it.
    TScreenSaverInhibitor inhibitor;
    inhibitor.Inhibit("Lanterne", "Playing a slideshow full screen");
    // Without the service, Inhibit leaves the inhibitor inactive instead of failing.
    EXPECT_FALSE(inhibitor.Active());
    // Release is called with nothing held.
    inhibitor.Release();
    EXPECT_FALSE(inhibitor.Active());
}
