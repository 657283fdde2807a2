// Update's windows, driven through their handlers and read through their
// controls on the offscreen platform.

#include "base/Version.h"
#include "support/ImageCompare.h"
#include "support/TextFit.h"
#include "ui_AboutBox.h"
#include "ui_ProgressDlg.h"
#include "ui_UpdLogForm.h"
#include "ui_UpdateForm.h"
#include "ui_WaitMessage.h"
#include "update/app/AboutBox.h"
#include "update/app/DirectoryChooser.h"
#include "update/app/ProgressDlg.h"
#include "update/app/UpdLogForm.h"
#include "update/app/UpdateForm.h"
#include "update/app/UpdateWindows.h"
#include "update/app/WaitMessage.h"
#include "update/engine/UpdateMaker.h"
#include "update/engine/UpdateRun.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QScreen>
#include <QStorageInfo>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <unistd.h>

using namespace revu;
namespace fs = std::filesystem;

namespace {

// A scratch folder whose whole path is in lower case, so that lower-casing a
// path below it means something on a file system that tells case apart.
class TLowerTempDir {
public:
    // Builds a folder name from the process id and a per-process counter, so tests running in
    // parallel processes, and several folders in one test, never share a folder. For example, with
    // pid 4242 the first folder ends in "revu-update-windows-4242-0" and the next ends in "-1".
    TLowerTempDir()
        : path_(fs::temp_directory_path() /
                ("revu-update-windows-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)))
    {
        // Anything left at this name by an earlier run with the same pid and counter is removed
        // first, so each test starts from an empty folder; create_directories then makes the
        // folder and any missing parents.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TLowerTempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of a destructor, which
        // would end the program with std::terminate.
        std::error_code error;
        fs::remove_all(path_, error);
    }
    // Copying is refused so that two objects never remove the same folder.
    TLowerTempDir(const TLowerTempDir&) = delete;
    TLowerTempDir& operator=(const TLowerTempDir&) = delete;
    QString Path() const { return QString::fromStdString(path_.string()); }
    // Joins a name below the folder and returns it as a QString. The name may hold "/", as in temp
    // / "first/second".
    QString operator/(const char* name) const { return QString::fromStdString((path_ / name).string()); }

private:
    // Shared by every instance in the process and post-incremented in the constructor, so the
    // first folder gets 0.
    static inline int counter_ = 0;
    fs::path path_;
};

// Makes the folder current for the scope.
class TCurrentDir {
public:
    // The current path is saved before it is changed, so the destructor can restore it and later
    // tests that read QDir::current() are not affected.
    explicit TCurrentDir(const QString& path) : saved_(QDir::currentPath()) { QDir::setCurrent(path); }
    ~TCurrentDir() { QDir::setCurrent(saved_); }
    TCurrentDir(const TCurrentDir&) = delete;
    TCurrentDir& operator=(const TCurrentDir&) = delete;

private:
    QString saved_;
};

// Runs action on the modal window once it is up, then closes it.
void WhenModal(std::function<void(QWidget&)> action)
{
    // A zero-delay single shot only runs once the event loop turns again. That happens inside the
    // exec of the modal window that the test's next call opens, so WhenModal must be called before
    // that call. Closing the window ends its exec, and the test's call returns.
    QTimer::singleShot(0, [action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        // A fatal gtest assertion inside this void lambda only leaves the lambda, so close() is
        // skipped when no modal window is up.
        ASSERT_NE(modal, nullptr);
        action(*modal);
        modal->close();
    });
}

} // namespace

// --- main window ---------------------------------------------------------

TEST(UpdateForm, TextsPlacesAndStartState)
{
    // Form() exposes the designed controls, so sizes, places and texts are read straight from
    // them.
    TUpdateForm form;
    Ui::TUpdateForm& ui = form.Form();
    EXPECT_EQ(form.windowTitle(), "Update");
    EXPECT_EQ(form.size(), QSize(427, 285));
    EXPECT_EQ(ui.GroupBox1->title(), "1. Update the file(s) in directory:  ");
    EXPECT_EQ(ui.GroupBox2->title(), "2. By applying the changes found in Update file:  ");
    EXPECT_EQ(ui.GroupBox1->geometry(), QRect(16, 8, 393, 145));
    EXPECT_EQ(ui.GroupBox2->geometry(), QRect(16, 168, 393, 57));
    EXPECT_EQ(ui.TargetDirectoryListBox->size(), QSize(361, 81));
    EXPECT_EQ(ui.DriveComboBox1->width(), 161);
    EXPECT_EQ(ui.ChangesFile->width(), 289);
    EXPECT_EQ(ui.BrowseChangesFile->text(), "Browse...");
    EXPECT_EQ(ui.GoBtn->text(), "Update");
    EXPECT_EQ(ui.AboutBtn->text(), "About");
    EXPECT_EQ(ui.GoBtn->geometry(), QRect(65, 240, 89, 33));
    EXPECT_EQ(ui.CancelBtn->geometry(), QRect(169, 240, 89, 33));
    EXPECT_EQ(ui.AboutBtn->geometry(), QRect(272, 240, 89, 33));
    // The button starts disabled because ChangesFile starts empty, and an empty text disables it,
    // as the next test checks.
    EXPECT_FALSE(ui.GoBtn->isEnabled());
    EXPECT_FALSE(ui.GoBtn->icon().isNull());

    // One second apart and stopped until the flow turns it on through SetTimerEnabled(true).
    EXPECT_EQ(form.Timer1().objectName(), "Timer1");
    EXPECT_EQ(form.Timer1().interval(), 1000);
    EXPECT_FALSE(form.Timer1().isActive());

    // The list starts at the current folder and its label shows it.
    EXPECT_EQ(QDir(ui.TargetDirectoryListBox->Directory()), QDir::current());
    EXPECT_FALSE(ui.TargetFile->text().isEmpty());
    // StartTargetDir is taken as the current folder when the window is built, in the same form as
    // the folder handed to OnApply, with the separator at its end.
    EXPECT_EQ(QDir(QString::fromStdString(form.StartTargetDir())), QDir::current());
    EXPECT_TRUE(form.StartTargetDir().ends_with('/'));
}

TEST(UpdateForm, ChangesFileChangeEnablesUpdateOnlyForUpdFiles)
{
    struct Case {
        const char* text;
        bool enabled;
    };
    // Only a last path part whose final suffix is "upd", in any case, enables the button. Both "/"
    // and "\\" count as separators, so a folder named "old.upd" does not count. ".upd" counts even
    // though it has no base name.
    const Case cases[] = {
        {"p001.upd", true},
        {"P001.UPD", true},
        {"/opt/product/patch.Upd", true},
        {"c:\\product\\Patch.uPd", true},
        {".upd", true},
        {"patch.updx", false},
        {"patch.UPDX", false},
        {"patch.up", false},
        {"patch", false},
        {"patch.", false},
        {"a.upd.txt", false},
        {"/opt/old.upd/patch", false},
        {"c:\\old.upd\\patch", false},
        {"", false},
    };
    TUpdateForm form;
    for (const Case& c : cases) {
        // From an enabled and from a disabled button, so either way is a change.
        for (const char* before : {"x.upd", "x"}) {
            form.Form().ChangesFile->setText(QString::fromLatin1(before));
            form.Form().ChangesFile->setText(QString::fromLatin1(c.text));
            EXPECT_EQ(form.Form().GoBtn->isEnabled(), c.enabled) << c.text << " after " << before;
        }
    }
}

TEST(UpdateForm, GoBtnClickHandsTheChosenFolderAndFileToTheFlow)
{
    // A lower-case scratch folder means that "target", the lower-case form of "Target", names no
    // folder, so the name must keep its case.
    TLowerTempDir temp;
    ASSERT_TRUE(QDir(temp.Path()).mkdir("Target"));
    TUpdateForm form;
    std::vector<std::pair<std::string, std::string>> applied;
    form.OnApply = [&](const std::string& dir, const std::string& file) { applied.emplace_back(dir, file); };

    form.Form().ChangesFile->setText(temp / "p001.upd");
    form.Form().TargetDirectoryListBox->SetDirectory(temp / "Target");
    // Calls the handler directly, which bypasses the button's enabled state.
    form.GoBtnClick();
    // A folder lower case does not name keeps its case; the separator is added.
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].first, (temp / "Target").toStdString() + "/");
    EXPECT_EQ(applied[0].second, (temp / "p001.upd").toStdString());

    // The window stays, so a second update can follow.
    form.GoBtnClick();
    EXPECT_EQ(applied.size(), 2u);
}

// While OnApply runs, the form must disable every control and stop the folder model from watching.
// Every nested attempt made in that time, whether a click, a direct call or a close, must come to
// nothing, and everything must be restored once the run ends.
TEST(UpdateForm, OneRunAtATime)
{
    TLowerTempDir temp;
    TUpdateForm form;
    form.show();
    form.Form().ChangesFile->setText(temp / "p001.upd");
    form.Form().TargetDirectoryListBox->SetDirectory(temp.Path());
    Ui::TUpdateForm& ui = form.Form();
    // Every control that could start, change or end a run.
    const std::vector<QWidget*> controls = {ui.GoBtn,         ui.CancelBtn,         ui.AboutBtn,
                                            ui.ChangesFile,   ui.BrowseChangesFile, ui.TargetDirectoryListBox,
                                            ui.DriveComboBox1};
    int runs = 0;
    std::vector<bool> enabledDuring;
    // The list does not watch the folder the update is changing.
    auto* folders = qobject_cast<QFileSystemModel*>(ui.TargetDirectoryListBox->model());
    ASSERT_NE(folders, nullptr);
    bool watchedDuring = true;
    form.OnApply = [&](const std::string&, const std::string&) {
        ++runs;
        // The model option is read inside the run, where it must be set. After the run it must be
        // cleared again.
        watchedDuring = !folders->testOption(QFileSystemModel::DontWatchForChanges);
        for (QWidget* control : controls)
            enabledDuring.push_back(control->isEnabled());
        // While the progress lets messages through: a double click, and the
        // window's close box.
        QTest::mouseClick(ui.GoBtn, Qt::LeftButton);
        form.GoBtnClick();
        // The form stays visible afterwards, so a close asked for during a run must be refused.
        form.close();
        QCoreApplication::processEvents();
    };
    // A real click needs GoBtn enabled, which the ".upd" text set above provides.
    QTest::mouseClick(ui.GoBtn, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(enabledDuring, std::vector<bool>(controls.size(), false));
    EXPECT_FALSE(watchedDuring);
    EXPECT_FALSE(folders->testOption(QFileSystemModel::DontWatchForChanges));
    EXPECT_TRUE(form.isVisible());
    for (QWidget* control : controls)
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    // And the next update can follow.
    QTest::mouseClick(ui.GoBtn, Qt::LeftButton);
    EXPECT_EQ(runs, 2);
}

TEST(UpdateForm, GoBtnClickWithAnEmptyListUsesTheCurrentFolder)
{
    TLowerTempDir temp;
    // The scratch folder is made current so that the fallback folder is a known one.
    TCurrentDir current(temp.Path());
    TUpdateForm form;
    std::string appliedDir;
    form.OnApply = [&](const std::string& dir, const std::string&) { appliedDir = dir; };

    // An empty directory stands for a list with nothing chosen. GoBtnClick must then fall back to
    // the current folder, add the separator, and also point the list and the label's tooltip
    // there.
    form.Form().TargetDirectoryListBox->SetDirectory({});
    ASSERT_TRUE(form.Form().TargetDirectoryListBox->Directory().isEmpty());
    form.GoBtnClick();
    EXPECT_EQ(appliedDir, QDir::currentPath().toStdString() + "/");
    EXPECT_EQ(form.Form().TargetDirectoryListBox->Directory(), QDir::currentPath());
    EXPECT_EQ(form.Form().TargetFile->toolTip(), QDir::currentPath());
}

TEST(UpdateForm, TheListKeepsItsLabelAndDriveUpToDate)
{
    TLowerTempDir temp;
    ASSERT_TRUE(QDir(temp.Path()).mkpath("first/second"));
    TUpdateForm form;
    TDirectoryListBox& list = *form.Form().TargetDirectoryListBox;
    QLabel& label = *form.Form().TargetFile;
    QStringList changes;
    // Records every DirectoryChanged emission, so the test can check that programmatic and user
    // changes each emit exactly once, in order.
    QObject::connect(&list, &TDirectoryListBox::DirectoryChanged, [&](const QString& dir) { changes.append(dir); });

    list.SetDirectory(temp / "first");
    EXPECT_EQ(list.Directory(), temp / "first");
    EXPECT_EQ(label.toolTip(), temp / "first");
    // The label's text is fitted to its width, while the tooltip keeps the full path.
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), label.width());
    // Drives where the system has them; elsewhere one tree from "/" and no
    // drive list.
    EXPECT_EQ(form.Form().DriveComboBox1->Drive(), HasDrives() ? QStorageInfo(temp.Path()).rootPath() : "/");
    EXPECT_EQ(list.Drive(), form.Form().DriveComboBox1->Drive());
    EXPECT_EQ(form.Form().DriveComboBox1->isVisibleTo(&form), HasDrives());

    // A folder picked in the list by the user.
    auto* model = qobject_cast<QFileSystemModel*>(list.model());
    ASSERT_NE(model, nullptr);
    const QModelIndex second = model->index(temp / "first/second");
    ASSERT_TRUE(second.isValid());
    // Setting the current index stands in for the user's click on a row.
    list.setCurrentIndex(second);
    EXPECT_EQ(list.Directory(), temp / "first/second");
    EXPECT_EQ(label.toolTip(), temp / "first/second");
    EXPECT_EQ(changes, QStringList({temp / "first", temp / "first/second"}));
}

// LowerCasePath returns the lower-cased path only when that path reaches the same file as the
// original. Otherwise it returns the path as given.
TEST(UpdateForm, LowerCasePathOnlyWhereLowerCaseNamesTheSameFile)
{
    TLowerTempDir temp;
    QDir dir(temp.Path());
    ASSERT_TRUE(dir.mkdir("Same"));
    // "same" leads to "Same": lower case names the same folder, as it always
    // does on a file system that ignores case.
    fs::create_directory_symlink((temp / "Same").toStdString(), (temp / "same").toStdString());
    ASSERT_TRUE(dir.mkdir("Other"));
    ASSERT_TRUE(dir.mkdir("other"));
    ASSERT_TRUE(dir.mkdir("Alone"));

    struct Case {
        const char* name;
        const char* expected;
    };
    // Traced cases: "Same" becomes "same", because the link leads to the same folder. "Other"
    // stays, because "other" is a different folder. "Alone" stays, because "alone" is missing.
    // "Missing" stays, because neither form exists. A trailing "/" is kept. Only the last part
    // changes, because the scratch path above it is already lower case.
    const Case cases[] = {
        {"Same", "same"},   {"Same/", "same/"}, {"Other", "Other"},
        {"Alone", "Alone"}, {"alone", "alone"}, {"Missing", "Missing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LowerCasePath(temp / c.name), temp / c.expected) << c.name;
}

TEST(UpdateForm, BrowseStartsWhereTheTextPointsAndTakesTheChoice)
{
    TLowerTempDir temp;
    ASSERT_TRUE(QDir(temp.Path()).mkdir("Packages"));
    TUpdateForm form;
    QString startDir;
    QString presetName;
    QString answer;
    int asked = 0;
    // Stands in for the open dialog. It gets the folder to start in and the name to preset, and
    // returns the chosen path, with an empty string meaning the user cancelled.
    form.ChooseChangesFile = [&](const QString& dir, const QString& name) {
        ++asked;
        startDir = dir;
        presetName = name;
        return answer;
    };

    // Nothing typed: the user's home folder, no name.
    answer = temp / "p002.upd";
    form.BrowseChangesFileClick();
    EXPECT_EQ(startDir, QDir::homePath());
    EXPECT_TRUE(presetName.isEmpty());
    EXPECT_EQ(form.Form().ChangesFile->text(), temp / "p002.upd");
    // A chosen file goes through the same check as typed text: a ".upd" name enables the button
    // here, and ".UPDX" disables it below.
    EXPECT_TRUE(form.Form().GoBtn->isEnabled());

    // A typed path: its folder and its name.
    form.Form().ChangesFile->setText(temp / "Packages/P003.Upd");
    answer = temp / "Packages/P004.UPDX";
    form.BrowseChangesFileClick();
    EXPECT_EQ(startDir, temp / "Packages");
    EXPECT_EQ(presetName, "P003.Upd");
    EXPECT_EQ(form.Form().ChangesFile->text(), temp / "Packages/P004.UPDX");
    EXPECT_FALSE(form.Form().GoBtn->isEnabled());

    // Cancelled: the text stays.
    answer.clear();
    form.BrowseChangesFileClick();
    EXPECT_EQ(form.Form().ChangesFile->text(), temp / "Packages/P004.UPDX");
    EXPECT_EQ(asked, 3);

    // The text emptied: where the last file was chosen, while that folder is there.
    form.Form().ChangesFile->clear();
    form.BrowseChangesFileClick();
    EXPECT_EQ(startDir, temp / "Packages");
    ASSERT_TRUE(QDir(temp / "Packages").removeRecursively());
    form.BrowseChangesFileClick();
    EXPECT_EQ(startDir, QDir::homePath());
}

TEST(UpdateForm, TheOpenDialogAsksForAnExistingUpdateFile)
{
    TLowerTempDir temp;
    // Creates an empty file, so that the dialog, which only accepts existing files, takes the
    // selection.
    QFile(temp / "P007.UPD").open(QIODevice::WriteOnly);
    TUpdateForm form;
    form.Form().ChangesFile->setText(temp / "p001.upd");
    QString title;
    QString directory;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QString suffix;
    // The real QFileDialog is inspected from inside its own exec, then accepted with the file
    // chosen.
    WhenModal([&](QWidget& window) {
        auto* dialog = qobject_cast<QFileDialog*>(&window);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        directory = dialog->directory().path();
        mode = dialog->fileMode();
        suffix = dialog->defaultSuffix();
        EXPECT_EQ(dialog->nameFilters().size(), 1);
        EXPECT_TRUE(dialog->nameFilters().value(0).startsWith("Update files ("));
        dialog->selectFile(temp / "P007.UPD");
        // Called through QDialog, whose accept is public. The virtual call still reaches the file
        // dialog's own override, which takes the selected file.
        static_cast<QDialog*>(dialog)->accept();
    });
    form.BrowseChangesFileClick();
    EXPECT_EQ(title, SSelectChangesFile);
    EXPECT_EQ(directory, temp.Path());
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    EXPECT_EQ(suffix, UpdateFileDefaultExt);
    // Lower case names another (missing) file here, so the name keeps its case.
    EXPECT_EQ(form.Form().ChangesFile->text(), temp / "P007.UPD");
    EXPECT_TRUE(form.Form().GoBtn->isEnabled());
}

// FormShow applies a start file at most once and then calls OnEndProgram, so a later FormShow does
// nothing.
TEST(UpdateForm, FormShowAppliesTheStartFileOnceThenEnds)
{
    TUpdateForm form;
    std::vector<std::pair<std::string, std::string>> applied;
    int ended = 0;
    form.OnApply = [&](const std::string& dir, const std::string& file) { applied.emplace_back(dir, file); };
    form.OnEndProgram = [&] { ++ended; };

    // Without a start file the window just waits for the user.
    form.FormShow();
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(ended, 0);

    form.SetStartFile("fix.upd");
    // The list is moved to the root first, which shows that the folder applied is StartTargetDir,
    // fixed when the form was built, not where the list points at the time.
    form.Form().TargetDirectoryListBox->SetDirectory(QDir::rootPath());
    form.FormShow();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].first, form.StartTargetDir());
    EXPECT_EQ(applied[0].second, "fix.upd");
    EXPECT_EQ(ended, 1);
    form.FormShow();
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_EQ(ended, 1);
}

// show() only queues FormShow; it runs once the event loop turns. A hide followed by a second show
// must not run it again.
TEST(UpdateForm, FirstShowRunsFormShowFromTheEventLoop)
{
    TUpdateForm form;
    int applied = 0;
    int ended = 0;
    form.OnApply = [&](const std::string&, const std::string&) { ++applied; };
    form.OnEndProgram = [&] { ++ended; };
    form.SetStartFile("fix.upd");
    form.show();
    EXPECT_EQ(applied, 0);
    // qWaitFor turns the event loop for up to 2000 ms until OnEndProgram has been called.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, 2000));
    EXPECT_EQ(applied, 1);
    form.hide();
    form.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(applied, 1);
}

// OfferChangesFile only fills in the file. The update waits for the user's click, and the program
// does not end after it, unlike a file given through SetStartFile.
TEST(UpdateForm, AnOfferedPackageWaitsForTheFolderTheUserChooses)
{
    TLowerTempDir temp;
    ASSERT_TRUE(QDir(temp.Path()).mkdir("product"));
    TCurrentDir current(temp.Path());
    TUpdateForm form;
    std::vector<std::pair<std::string, std::string>> applied;
    int ended = 0;
    form.OnApply = [&](const std::string& dir, const std::string& file) { applied.emplace_back(dir, file); };
    form.OnEndProgram = [&] { ++ended; };

    // As a file manager starts it; a relative name is taken from the current folder.
    form.OfferChangesFile("p001.upd");
    form.show();
    // Two turns of the loop give any show handler queued by show() the chance to run before the
    // test checks that nothing was applied.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Form().ChangesFile->text(), temp / "p001.upd");
    EXPECT_TRUE(form.Form().GoBtn->isEnabled());
    // The folder is the user's next choice.
    EXPECT_EQ(form.focusWidget(), form.Form().TargetDirectoryListBox);

    form.Form().TargetDirectoryListBox->SetDirectory(temp / "product");
    QTest::mouseClick(form.Form().GoBtn, Qt::LeftButton);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].first, (temp / "product").toStdString() + "/");
    EXPECT_EQ(applied[0].second, (temp / "p001.upd").toStdString());
    EXPECT_EQ(ended, 0);
}

TEST(UpdateForm, TimerCancelAndAbout)
{
    TUpdateForm form;
    int ticks = 0;
    // Timer1Timer only forwards to OnTimer.
    form.OnTimer = [&] { ++ticks; };
    form.Timer1Timer();
    EXPECT_EQ(ticks, 1);

    form.show();
    ASSERT_TRUE(form.isVisible());
    form.CancelBtnClick();
    EXPECT_FALSE(form.isVisible());

    QString title;
    QString version;
    bool okFocused = false;
    WhenModal([&](QWidget& modal) {
        auto* box = qobject_cast<TAboutBox*>(&modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        version = box->Form().Version->text();
        // hasFocus needs an active window, which the offscreen platform may not give. focusWidget
        // names the widget that takes focus once the window is active, so either one proves the OK
        // button is the default.
        okFocused = box->Form().OKButton->hasFocus() || box->focusWidget() == box->Form().OKButton;
    });
    form.AboutBtnClick();
    EXPECT_EQ(title, "About");
    // The real version and platform, not the designed placeholder.
    EXPECT_EQ(version, QStringLiteral("Version %1 64-bit Linux").arg(QLatin1String(kRevuVersion)));
    EXPECT_TRUE(okFocused);
    // The box was freed once closed.
    EXPECT_TRUE(form.findChildren<TAboutBox*>().isEmpty());
}

// --- progress window -----------------------------------------------------

TEST(ProgressDlg, GaugePercentMultipliesFirstAndRoundsDown)
{
    // GaugePercent gives v * 100 / total rounded down and clamped to 0..100, without overflowing
    // int64. For example, 3 / 8 gives 300 / 8 = 37.5, so 37; 199 / 200 gives 99.5, so 99. The
    // INT64_MAX rows would overflow if v were multiplied by 100 first.
    struct Case {
        int64_t v;
        int64_t total;
        int percent;
    };
    const Case cases[] = {
        {0, 7, 0},
        {1, 3, 33},
        {2, 3, 66},
        {1, 200, 0},
        {2, 200, 1},
        {3, 8, 37},
        {1, 8, 12},
        {5, 1000, 0},
        {10, 1000, 1},
        {99, 100, 99},
        // 100 % only once all is done.
        {199, 200, 99},
        {999'999, 1'000'000, 99},
        {7, 7, 100},
        // Beyond what 32 bits hold once multiplied by 100.
        {3'000'000'000, 4'000'000'000, 75},
        {30'000'000, 40'000'000, 75},
        {INT64_MAX - 1, INT64_MAX, 99},
        {INT64_MAX / 3, INT64_MAX, 33},
        // The gauge keeps to its range.
        {9, 7, 100},
        {-1, 7, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GaugePercent(c.v, c.total), c.percent) << c.v << "/" << c.total;
}

namespace {

// A clock on which every reading is a second after the last: each step is
// shown at once.
TProgressDlg::TClock SteppingClock()
{
    // The lambda owns its running time. The first reading is 1000 ms, and each call adds 1000
    // more, so any refresh limit based on elapsed time is always passed.
    return [now = int64_t{0}]() mutable { return now += 1000; };
}

// Counts the paint events that reach one widget. The filter returns false, so the widget still
// paints.
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

} // namespace

TEST(ProgressDlg, SettersMoveTheGauges)
{
    TProgressDlg dlg(nullptr, SteppingClock());
    QProgressBar& current = *dlg.Form().ProgressBar;
    QProgressBar& general = *dlg.Form().GeneralProgressBar;
    EXPECT_EQ(dlg.CurrentCompleted(), 0);
    EXPECT_EQ(dlg.CurrentTotal(), 0);
    EXPECT_EQ(dlg.Completed(), 0);
    EXPECT_EQ(dlg.Total(), 0);

    // SetCurrentTotal also resets the file's count to 0, as the checks after 200 below show.
    dlg.SetCurrentTotal(3);
    dlg.SetCurrentCompleted(1);
    EXPECT_EQ(current.value(), 33);
    dlg.SetCurrentCompleted(2);
    EXPECT_EQ(current.value(), 66);

    // A new file starts its gauge and its count again.
    dlg.SetCurrentTotal(200);
    EXPECT_EQ(dlg.CurrentCompleted(), 0);
    EXPECT_EQ(current.value(), 0);
    dlg.SetCurrentCompleted(1);
    // 1 / 200 is 0.5 %, so 0; 3 / 200 is 1.5 %, so 1; 100 / 200 is exactly 50.
    EXPECT_EQ(current.value(), 0);
    dlg.SetCurrentCompleted(3);
    EXPECT_EQ(current.value(), 1);
    dlg.SetCurrentCompleted(100);
    EXPECT_EQ(current.value(), 50);

    // A total of 0 leaves the gauge where it was while the count changes.
    dlg.SetCurrentTotal(0);
    EXPECT_EQ(dlg.CurrentCompleted(), 0);
    EXPECT_EQ(current.value(), 50);
    dlg.SetCurrentCompleted(7);
    EXPECT_EQ(dlg.CurrentCompleted(), 7);
    EXPECT_EQ(current.value(), 50);

    dlg.SetTotal(8);
    dlg.SetCompleted(3);
    // 3 / 8 is 37.5 %, so the package gauge shows 37. SetTotal(0) then clears the count but leaves
    // the gauge, and SetTotal(1000) redraws it at 0 %.
    EXPECT_EQ(general.value(), 37);
    dlg.SetTotal(0);
    EXPECT_EQ(dlg.Completed(), 0);
    EXPECT_EQ(general.value(), 37);
    dlg.SetTotal(1000);
    EXPECT_EQ(general.value(), 0);
    EXPECT_EQ(dlg.Total(), 1000);
}

TEST(ProgressDlg, AddProgressAddsToBothCounts)
{
    TProgressDlg dlg(nullptr, SteppingClock());
    IUpdateProgress& progress = dlg;
    progress.SetTotal(1000);
    progress.SetCurrentTotal(100);
    // Each AddProgress adds to both the file's count and the package's count: 50 / 100 makes the
    // file gauge 50, and 50 / 1000 makes the package gauge 5.
    progress.AddProgress(25);
    progress.AddProgress(25);
    EXPECT_EQ(dlg.CurrentCompleted(), 50);
    EXPECT_EQ(dlg.Completed(), 50);
    EXPECT_EQ(dlg.Form().ProgressBar->value(), 50);
    EXPECT_EQ(dlg.Form().GeneralProgressBar->value(), 5);

    progress.SetCurrentTotal(10);
    // The new file's count restarts, so 5 / 10 gives 50 % for the file. The package count becomes
    // 55, and 55 / 1000 = 5.5 % shows as 5.
    progress.AddProgress(5);
    EXPECT_EQ(dlg.CurrentCompleted(), 5);
    EXPECT_EQ(dlg.Completed(), 55);
    EXPECT_EQ(dlg.Form().ProgressBar->value(), 50);
    EXPECT_EQ(dlg.Form().GeneralProgressBar->value(), 5);

    // The record done: its file's gauge full, the package's where the
    // record ends, never back.
    progress.RecordDone(120);
    EXPECT_EQ(dlg.Form().ProgressBar->value(), 100);
    EXPECT_EQ(dlg.Completed(), 120);
    EXPECT_EQ(dlg.Form().GeneralProgressBar->value(), 12);
    progress.RecordDone(100);
    EXPECT_EQ(dlg.Completed(), 120);

    progress.ShowProgress();
    EXPECT_TRUE(dlg.isVisible());
}

TEST(ProgressDlg, RepaintsAtMostTwentyFiveTimesASecondHoweverManyFiles)
{
    int64_t now = 0;
    // The clock is read by reference, and the loop advances it 1 ms per file, so 20,000 files span
    // 20,000 ms of the dialog's time.
    TProgressDlg dlg(nullptr, [&] { return now; });
    IUpdateProgress& progress = dlg;
    // 20,000 files of 100 bytes each, so the package gauge can reach exactly 100.
    progress.SetTotal(20000 * 100);
    progress.ShowProgress();
    TPaintCounter current(*dlg.Form().ProgressBar);
    TPaintCounter general(*dlg.Form().GeneralProgressBar);
    TPaintCounter name(*dlg.Form().FileNameLabel);
    // 20,000 files of 100 bytes in 20 s.
    for (int file = 0; file < 20000; ++file) {
        progress.SetCurrentFileName("/opt/product/file" + std::to_string(file));
        progress.SetCurrentTotal(100);
        progress.AddProgress(60);
        progress.AddProgress(40);
        ++now;
    }
    for (const TPaintCounter* counter : {&current, &general, &name})
        EXPECT_LE(counter->Paints, 20000 / kProgressRefreshMs + 2);
    // The name still moves on as files go by, 25 times a second.
    EXPECT_GE(name.Paints, 20000 / kProgressRefreshMs / 2);
    EXPECT_GE(general.Paints, 50);
    // What shows in the end is where the package is.
    now += kProgressRefreshMs;
    progress.AddProgress(0);
    EXPECT_EQ(dlg.Form().GeneralProgressBar->value(), 100);
    EXPECT_EQ(dlg.Form().ProgressBar->value(), 100);
    EXPECT_EQ(dlg.Form().FileNameLabel->text(), "/opt/product/file19999");
}

TEST(ProgressDlg, FileNameIsShortenedInTheMiddleToFit)
{
    TProgressDlg dlg(nullptr, SteppingClock());
    EXPECT_EQ(dlg.windowTitle(), "Update Progress");
    EXPECT_EQ(dlg.size(), QSize(394, 180));
    QLabel& label = *dlg.Form().FileNameLabel;
    // The label may run up to the bevel's right edge, which gives 337 pixels of room.
    const int room = dlg.Form().Bevel1->width() - label.x();
    ASSERT_EQ(room, 337);

    dlg.SetCurrentFileName("/opt/product/readme.txt");
    EXPECT_EQ(label.text(), "/opt/product/readme.txt");

    std::string deep = "/opt";
    for (int i = 0; i < 40; ++i)
        deep += "/folder" + std::to_string(i);
    deep += "/program.exe";
    // The path, 40 folders deep, is far wider than 337 pixels. It must be cut in the middle with
    // an ellipsis (U+2026), keeping its start and its file name.
    dlg.SetCurrentFileName(deep);
    const QString shown = label.text();
    EXPECT_LE(dlg.fontMetrics().horizontalAdvance(shown), room);
    EXPECT_TRUE(shown.startsWith("/opt/folder0")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("/program.exe")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_GE(label.width(), room);
}

// --- log window ----------------------------------------------------------

TEST(UpdLogForm, ResizeKeepsTheButtonCentredAndTheMemoFilling)
{
    // The button keeps its size, is centred and sits 32 pixels above the bottom, while the memo
    // fills the rest. For 529 x 241: the button's x is (529 - 77) / 2 = 226, its y is 241 - 32 -
    // 27 = 182, and the memo is 182 - 44 = 138 high.
    TUpdLogForm log;
    EXPECT_EQ(log.windowTitle(), "Update Completed");
    EXPECT_EQ(log.Form().Label1->text(), "Log of changes:");
    log.show();
    QPushButton& ok = *log.Form().OKBtn;
    QWidget& memo = *log.Form().LogMessage;
    const int frame = log.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &log);
    EXPECT_EQ(ok.size(), QSize(77, 27));
    EXPECT_EQ(memo.pos(), QPoint(8, 32));

    // From the first size, shrunk, grown, shrunk again.
    const QSize sizes[] = {{529, 241}, {300, 160}, {900, 600}, {241, 170}, {529, 241}};
    for (const QSize& size : sizes) {
        log.resize(size);
        // Lets the resize event arrive and the layout follow before the geometry is read.
        QCoreApplication::processEvents();
        ASSERT_EQ(log.size(), size);
        EXPECT_EQ(ok.x(), (size.width() - 77) / 2) << size.width();
        EXPECT_EQ(ok.y() + ok.height(), size.height() - 32) << size.height();
        EXPECT_EQ(memo.pos(), QPoint(8, 32));
        // The memo's width leaves 8 pixels plus the style's frame width on each side.
        EXPECT_EQ(memo.width(), size.width() - 2 * (frame + 8)) << size.width();
        EXPECT_EQ(memo.height(), ok.y() - 32 - 12) << size.height();
    }
}

TEST(UpdLogForm, TextsShowAsLinesAndGoToTheFileAsAdded)
{
    TUpdLogForm log;
    EXPECT_TRUE(log.LogEmpty());
    EXPECT_EQ(log.LogFileText(), "");
    // AddText appends each text plus "\r\n" to the file text. A text that already ends in "\r\n"
    // therefore leaves an empty line, and an empty text adds one.
    log.AddText("Added new file:\r\n   a.txt\r\n");
    log.AddText("one");
    log.AddText("");
    log.AddText("Caf\xe9");
    EXPECT_FALSE(log.LogEmpty());
    // The file keeps the single byte as written, while the memo shows it decoded as é.
    EXPECT_EQ(log.LogFileText(), "Added new file:\r\n   a.txt\r\n\r\none\r\n\r\nCaf\xe9\r\n");
    EXPECT_EQ(log.Form().LogMessage->toPlainText(), QString::fromUtf8("Added new file:\n   a.txt\n\none\n\nCaf\u00e9"));
    // Six lines: "Added new file:", "   a.txt", "", "one", "", and the last word. The memo has no
    // trailing newline.
    EXPECT_EQ(log.Form().LogMessage->blockCount(), 6);

    log.ClearLog();
    EXPECT_TRUE(log.LogEmpty());
    EXPECT_TRUE(log.Form().LogMessage->toPlainText().isEmpty());
    EXPECT_EQ(log.LogFileText(), "");
}

// --- wait window ---------------------------------------------------------

TEST(WaitMessage, CancelClosingAndEscAllCancelTheWait)
{
    TWaitMessage wait;
    EXPECT_EQ(wait.windowTitle(), "Waiting");
    EXPECT_EQ(wait.Form().Label1->text(), "Waiting for calling Application to close :");
    EXPECT_EQ(wait.Form().Label2->text(), "30");
    EXPECT_EQ(wait.Form().Cancel->text(), "Cancel");
    // The count sits right of the sentence, never over it.
    EXPECT_GE(wait.Form().Label2->x(), wait.Form().Label1->geometry().right());
    EXPECT_LE(wait.Form().Label2->geometry().right(), wait.width());
    EXPECT_GE(wait.width(), 237);

    int cancelled = 0;
    wait.OnCancel = [&] { ++cancelled; };

    wait.show();
    wait.Form().Cancel->click();
    EXPECT_EQ(cancelled, 1);

    wait.show();
    // close() returns true because the close is accepted. Closing, like Cancel and Escape, counts
    // as a cancel.
    EXPECT_TRUE(wait.close());
    EXPECT_EQ(cancelled, 2);
    EXPECT_FALSE(wait.isVisible());

    wait.show();
    QTest::keyClick(&wait, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 3);
    EXPECT_FALSE(wait.isVisible());

    // Only the count label changes; the window stays as it is.
    wait.SetSecondsLeft(7);
    EXPECT_EQ(wait.Form().Label2->text(), "7");
}

// --- the windows behind the flow's interface -----------------------------

TEST(UpdateWindows, LogThroughTheInterface)
{
    TUpdateWindows windows;
    IUpdateUi& ui = windows;
    EXPECT_TRUE(ui.LogEmpty());
    // Log().Add through the interface produces the same file text as AddText. The memo has four
    // lines, the third one empty.
    ui.Log().Add("Deleted obsolete file:\r\n   old.dll\r\n");
    ui.Log().Add("There are no messages to report.");
    EXPECT_FALSE(ui.LogEmpty());
    EXPECT_EQ(ui.LogFileText(), "Deleted obsolete file:\r\n   old.dll\r\n\r\nThere are no messages to report.\r\n");
    EXPECT_EQ(windows.LogForm().Form().LogMessage->blockCount(), 4);
    ui.ClearLog();
    EXPECT_TRUE(ui.LogEmpty());
    EXPECT_EQ(ui.LogFileText(), "");
}

TEST(UpdateWindows, AttendedLogIsModalAndKeepsItsCaptionWhenNoneIsGiven)
{
    TUpdateWindows windows;
    IUpdateUi& ui = windows;
    QString caption;
    bool modal = false;
    WhenModal([&](QWidget& window) {
        caption = window.windowTitle();
        // The modal window must be the log form itself, not a copy or a new window.
        modal = &window == &windows.LogForm();
    });
    // An empty caption leaves the designed title, while a given caption replaces it. Once the
    // modal run ends, the log form is hidden.
    ui.ShowLogModal("");
    EXPECT_TRUE(modal);
    EXPECT_EQ(caption, "Update Completed");

    WhenModal([&](QWidget& window) { caption = window.windowTitle(); });
    ui.ShowLogModal("Error in Update !");
    EXPECT_EQ(caption, "Error in Update !");
    EXPECT_FALSE(windows.LogForm().isVisible());
}

TEST(UpdateWindows, AttendedErrorIsAMessageBoxWithOneOkButton)
{
    TUpdateWindows windows;
    QString text;
    QString title;
    int buttons = 0;
    WhenModal([&](QWidget& window) {
        auto* box = qobject_cast<QMessageBox*>(&window);
        ASSERT_NE(box, nullptr);
        text = box->text();
        title = box->windowTitle();
        buttons = static_cast<int>(box->buttons().size());
    });
    // Each "\n\r" pair in the message becomes a single "\n" in the box.
    windows.ShowError("The EXE-file:\n\r/opt/x\n\rdoesn't exist");
    EXPECT_EQ(text, "The EXE-file:\n/opt/x\ndoesn't exist");
    EXPECT_EQ(title, SErrorCaption);
    EXPECT_EQ(buttons, 1);
}

TEST(UpdateWindows, WaitTimerProgressAndBusy)
{
    TUpdateWindows windows;
    IUpdateUi& ui = windows;

    ui.ShowWait(30);
    EXPECT_TRUE(windows.WaitMessage().isVisible());
    EXPECT_EQ(windows.WaitMessage().Form().Label2->text(), "30");
    int cancelled = 0;
    windows.WaitMessage().OnCancel = [&] { ++cancelled; };
    // Ending a wait that succeeded is no cancel.
    ui.CloseWait();
    EXPECT_FALSE(windows.WaitMessage().isVisible());
    EXPECT_EQ(cancelled, 0);

    ui.SetTimerEnabled(true);
    EXPECT_TRUE(windows.MainForm().Timer1().isActive());
    ui.SetTimerEnabled(false);
    EXPECT_FALSE(windows.MainForm().Timer1().isActive());

    // Progress() returns the progress dialog itself, seen through IUpdateProgress.
    EXPECT_EQ(&ui.Progress(), static_cast<IUpdateProgress*>(&windows.ProgressDlg()));
    ui.SetProgressCaption("Updating files in: /opt/product/");
    EXPECT_EQ(windows.ProgressDlg().windowTitle(), "Updating files in: /opt/product/");
    ui.Progress().ShowProgress();
    EXPECT_TRUE(windows.ProgressDlg().isVisible());
    ui.HideProgress();
    EXPECT_FALSE(windows.ProgressDlg().isVisible());

    // No override cursor is set at the start, so the cursor checks below see only what SetBusy
    // does.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    ui.SetBusy(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Two SetBusy(true) calls followed by one SetBusy(false) leave no override cursor, so repeated
    // busy calls do not stack cursors.
    ui.SetBusy(true);
    ui.SetBusy(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(UpdateWindows, ProcessMessagesHandlesWhatIsPendingAndNeverHangs)
{
    TUpdateWindows windows;
    bool delivered = false;
    // A zero-delay timer is pending when ProcessMessages is called, and must be delivered by that
    // one call.
    QTimer::singleShot(0, [&] { delivered = true; });
    windows.ProcessMessages();
    EXPECT_TRUE(delivered);

    // With nothing pending it still comes back, and soon.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3; ++i)
        windows.ProcessMessages();
    EXPECT_LT(clock.elapsed(), 2000);

    // The main window's timer runs through it.
    int ticks = 0;
    windows.MainForm().OnTimer = [&] { ++ticks; };
    // A 10 ms interval lets the tick come quickly. The loop stops at 200 calls, so a timer that
    // never fires fails the test instead of hanging it.
    windows.MainForm().Timer1().setInterval(10);
    windows.SetTimerEnabled(true);
    for (int i = 0; i < 200 && ticks == 0; ++i)
        windows.ProcessMessages();
    windows.SetTimerEnabled(false);
    EXPECT_GE(ticks, 1);
}

// Every text of Update's windows fits the room it has, in the default font.
TEST(UpdateWindows, EveryWindowFitsItsTexts)
{
    // Each window is built on its own, without a parent, as the flow can show each one alone.
    TUpdateForm form;
    TProgressDlg progress;
    TUpdLogForm log;
    TWaitMessage wait;
    TAboutBox about;
    const std::pair<const char*, QWidget*> windows[] = {{"TUpdateForm", &form},
                                                        {"TProgressDlg", &progress},
                                                        {"TUpdLogForm", &log},
                                                        {"TWaitMessage", &wait},
                                                        {"TAboutBox", &about}};
    for (const auto& [name, window] : windows) {
        window->show();
        // Lets show, polish and layout finish before the texts are measured.
        QApplication::processEvents();
        // Joining the texts that do not fit makes a failure print every one of them, labelled with
        // the window's name.
        EXPECT_EQ(test::TextsThatDoNotFit(*window).join("\n").toStdString(), "") << name;
        window->hide();
    }
}

namespace {

// The progress window as a package drives it, with what both gauges show
// after every step.
class TGaugeRecorder : public IUpdateProgress {
public:
    // Every IUpdateProgress call is forwarded to the dialog, and both gauge values are sampled
    // right after it. The dialog must outlive the recorder.
    explicit TGaugeRecorder(TProgressDlg& dlg) : dlg_(dlg) {}
    struct TSample {
        int Current;
        int General;
        bool RecordDone;
    };
    std::vector<TSample> Samples;

    void SetTotal(int64_t v) override
    {
        Step([&] { dlg_.SetTotal(v); });
    }
    void SetCurrentTotal(int64_t v) override
    {
        Step([&] { dlg_.SetCurrentTotal(v); });
    }
    void SetCurrentFileName(const std::string& name) override
    {
        Step([&] { dlg_.SetCurrentFileName(name); });
    }
    void AddProgress(int64_t bytes) override
    {
        Step([&] { dlg_.AddProgress(bytes); });
    }
    void RecordDone(int64_t position) override
    {
        Step([&] { dlg_.RecordDone(position); }, true);
    }

private:
    // Runs the forwarded call, then records the two gauges. Only RecordDone passes true, which
    // marks the samples taken at record ends.
    template <typename F> void Step(F&& f, bool recordDone = false)
    {
        f();
        Samples.push_back({dlg_.Form().ProgressBar->value(), dlg_.Form().GeneralProgressBar->value(), recordDone});
    }
    TProgressDlg& dlg_;
};

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // Makes the parent folders first, so a path such as "old/big.bin" can be written into a fresh
    // scratch folder.
    fs::create_directories(fs::path(path).parent_path());
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Writes the buffer by its explicit size, so the zero bytes in the large file are written too.
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

} // namespace

// The "All files" gauge is never ahead of the file being worked on, and both
// end at 100 %: small patches (whose data is mostly the difference's own
// framing), a large one, and files added whole.
TEST(ProgressDlg, BothGaugesAgreeThroughAPackageAndEndFull)
{
    TLowerTempDir temp;
    const std::string dir = temp.Path().toStdString();
    // Fills the 300,000 bytes from each byte's index, so the bytes vary along the file and the
    // 20-byte change in the middle makes a small patch on a large file.
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 7919) >> 5);
    WriteBytes(dir + "/old/big.bin", big);
    big.replace(150000, 20, "changed in version 2");
    WriteBytes(dir + "/new/big.bin", big);
    // Six small files each get one line appended, which makes six patches. Six files are new,
    // holding 5,000 to 30,000 copies of one letter each, and are added whole. With the large file,
    // that gives the 13 records checked below.
    for (int i = 0; i < 6; ++i) {
        const std::string text = "line one\nline two " + std::to_string(i) + "\n" + std::string(200, 'x');
        WriteBytes(dir + "/old/small" + std::to_string(i) + ".txt", text);
        WriteBytes(dir + "/new/small" + std::to_string(i) + ".txt", text + "and one more line\n");
        WriteBytes(dir + "/new/added" + std::to_string(i) + ".txt", std::string(5000 * (i + 1), 'a' + i));
    }
    MakeUpdatePackage(dir + "/old", dir + "/new", dir + "/p.Upd", {});
    // The old tree is copied, so the package is applied to a fresh target and old stays as the
    // package was made from.
    fs::copy(dir + "/old", dir + "/T", fs::copy_options::recursive);

    TProgressDlg dlg(nullptr, SteppingClock());
    TGaugeRecorder recorder(dlg);
    // A log that drops every message, since only the gauges are checked.
    struct : IUpdateLog {
        void Add(const std::string&) override {}
    } log;
    TUpdateRun run(dir + "/T", log, &recorder);
    run.ProcessUpdateFile(dir + "/p.Upd");
    ASSERT_FALSE(run.ErrorOccurred);

    ASSERT_FALSE(recorder.Samples.empty());
    int records = 0;
    int general = 0;
    for (size_t i = 0; i < recorder.Samples.size(); ++i) {
        const auto& s = recorder.Samples[i];
        // The package gauge is checked against the previous sample, so any step back fails with
        // that sample's index.
        EXPECT_GE(s.General, general) << i; // never back
        general = s.General;
        // Full only when everything is: after the last record.
        if (s.General == 100) {
            EXPECT_TRUE(i + 1 == recorder.Samples.size() && s.RecordDone) << i;
        }
        if (s.RecordDone) {
            ++records;
            // Every record end leaves the file gauge full, whether the record was a patch or a
            // file added whole.
            EXPECT_EQ(s.Current, 100) << i;
        }
    }
    EXPECT_EQ(records, 13); // 7 patches, 6 files added
    EXPECT_EQ(recorder.Samples.back().General, 100);
    EXPECT_EQ(recorder.Samples.back().Current, 100);
}

// As a high-density screen shows them (QT_SCALE_FACTOR=2 on a 1920 x 1080
// display): every window all on the screen, its buttons drawn there.
TEST(UpdateWindowsOnScreen, EveryWindowAndItsButtonsAreOnTheScreen)
{
    // Screen grabs and window placement need a real display server, so other platforms skip the
    // test.
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs a display";
    TUpdateForm form;
    TUpdLogForm logForm;
    TProgressDlg progress;
    TWaitMessage wait;
    // The About box is given the form as its parent, as the form's About button would show it.
    TAboutBox about(&form);
    QWidget* windows[] = {&form, &logForm, &progress, &wait, &about};
    for (QWidget* window : windows) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // A short wait lets the window manager place and draw the window before the screen is
        // grabbed.
        QTest::qWait(100);
        QScreen& screen = *window->screen();
        const QRect area = screen.availableGeometry();
        // frameGeometry includes the window's decorations, and availableGeometry leaves out the
        // screen's panels, so the whole frame must fit in the usable area.
        EXPECT_TRUE(area.contains(window->frameGeometry())) << window->windowTitle().toStdString();
        const QImage shot = screen.grabWindow(0).toImage();
        // The grab is in device pixels, so logical positions are scaled by the ratio. At ratio 2,
        // a button at (100, 50) is found at (200, 100) in the grab.
        const qreal ratio = shot.devicePixelRatio();
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
            if (!button->isVisible())
                continue;
            const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
            EXPECT_TRUE(area.contains(global)) << button->objectName().toStdString();
            const QImage drawn = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRect device(QPoint(qRound(global.x() * ratio), qRound(global.y() * ratio)), drawn.size());
            // The grab starts at the screen's own top-left, so that corner, scaled the same way,
            // is taken off before the button's part is cut out.
            const QImage onScreen = shot.copy(device.translated(-screen.geometry().topLeft() * ratio))
                                        .convertToFormat(QImage::Format_RGB32);
            // Fewer than one pixel in twenty may differ between the button's own rendering and the
            // screen: a 100 x 40 grab allows at most 199.
            EXPECT_LT(test::DifferingPixels(onScreen, drawn, 8), drawn.width() * drawn.height() / 20)
                << button->objectName().toStdString();
        }
        window->hide();
    }
}
