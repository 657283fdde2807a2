#pragma once
// TUpdateForm, Update's main window: the user picks the folder to update and
// the update file, and presses Update. Applying the file belongs to the
// program flow, which the window reaches through its callbacks only.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace Ui {
class TUpdateForm;
}

namespace revu {

// The update file's extension, as the file dialog adds it.
inline constexpr const char* UpdateFileDefaultExt = "Upd";
inline constexpr const char* SSelectChangesFile = "Select file containing changes";
inline constexpr const char* SUpdateFilesFilter = "Update files (*.Upd)";

// True when the text's extension is "." + UpdateFileDefaultExt, in any case.
bool HasUpdateFileExtension(const QString& fileName);

// The path in lower case when that names the same file or folder (a file
// system that ignores case); otherwise the path as it is, since lower case
// would name another file or none.
QString LowerCasePath(const QString& path);

// The path with the platform's separator appended when it lacks one.
QString WithTrailingSeparator(const QString& path);

class TUpdateForm : public QWidget {
    Q_OBJECT

public:
    explicit TUpdateForm(QWidget* parent = nullptr);
    ~TUpdateForm() override;

    // Applies an update file to a folder (the folder ends with a separator).
    std::function<void(const std::string& targetDir, const std::string& changesFile)> OnApply;
    // Each tick of Timer1.
    std::function<void()> OnTimer;
    // Ends the program once the start file is applied; by default closes the
    // window and leaves the event loop.
    std::function<void()> OnEndProgram;
    // Asks for the update file; an empty result means cancelled. By default
    // the file-open dialog.
    std::function<QString(const QString& startDir, const QString& presetName)> ChooseChangesFile;
    // Where Browse starts when no update file is named yet: the folder of
    // the last file chosen, else the user's home folder.
    QString BrowseStartDir() const;

    // The program's first parameter: applied, to the folder current at start,
    // when the window is first shown, and then the program ends.
    void SetStartFile(const std::string& file) { startFile_ = file; }
    // A package opened from a desktop: it becomes the update file, and nothing
    // is applied until the user has chosen the folder and pressed Update.
    void OfferChangesFile(const std::string& file);
    // The folder current when the window was made, with a separator.
    const std::string& StartTargetDir() const { return startTargetDir_; }

    void FormShow();
    void ChangesFileChange();
    void BrowseChangesFileClick();
    void GoBtnClick();
    void CancelBtnClick();
    void AboutBtnClick();
    void Timer1Timer();

    QTimer& Timer1() { return *timer1_; }
    Ui::TUpdateForm& Form() { return *ui_; }
    // True while a package is being applied.
    bool Running() const { return running_; }

protected:
    void showEvent(QShowEvent* event) override;
    // The window stays while a package is being applied.
    void closeEvent(QCloseEvent* event) override;

private:
    QString RunOpenDialog(const QString& startDir, const QString& presetName);
    // One package at a time: the progress lets window messages through, so
    // a second click would otherwise start a run inside the first.
    void Apply(const std::string& targetDir, const std::string& changesFile);
    void SetControlsEnabled(bool enabled);

    std::unique_ptr<Ui::TUpdateForm> ui_;
    QTimer* timer1_;
    std::optional<std::string> startFile_;
    std::string startTargetDir_;
    QString lastBrowseDir_;
    bool shown_ = false;
    bool running_ = false;
};

} // namespace revu
