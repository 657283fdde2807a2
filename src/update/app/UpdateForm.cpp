/*
 * Builds and drives Update's main window, where the user names an update file and a target folder
 * and the window hands both to OnApply. The constructor connects the buttons, the text field and
 * Timer1 to their handlers, and sets default OnEndProgram and ChooseChangesFile callbacks that
 * callers may replace. A start file set before the window is shown is applied once, after the
 * first non-spontaneous show, to the folder current at construction, and OnEndProgram runs after
 * it. Apply holds running_ for the whole call and disables the controls, so a repeated Go or a
 * close during a run is refused.
 */
#include "update/app/UpdateForm.h"

#include "ui_UpdateForm.h"
#include "update/app/AboutBox.h"
#include "update/app/UpdateLook.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace revu {

namespace {

// The platform's file filter: file systems that tell case apart still list
// "x.upd" and "x.UPD", which are update files too.
QString OpenDialogFilter()
{
#ifdef Q_OS_WIN
    return QString::fromLatin1(SUpdateFilesFilter);
#else
    // Each letter is a bracket pair, so any mix of cases matches, e.g. "a.uPd".
    return QStringLiteral("Update files (*.[Uu][Pp][Dd])");
#endif
}

} // namespace

// Only the last dot counts, and only when it lies after the last '/' or '\\': "dir.upd\\file" has
// its dot at 3 and a separator at 7, so it is rejected, while "x.tar.UPD" compares ".UPD" with
// ".Upd" ignoring case and is accepted.
bool HasUpdateFileExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype separator =
        std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    // No dot gives -1 and fails the first test; a name with no separator gives -1 for separator,
    // so any dot passes the second.
    if (dot < 0 || dot < separator)
        return false;
    return fileName.mid(dot).compare(QLatin1Char('.') + QLatin1String(UpdateFileDefaultExt), Qt::CaseInsensitive) == 0;
}

QString LowerCasePath(const QString& path)
{
    const QString lower = path.toLower();
    // A path already in lower case comes back without touching the file system.
    if (lower == path)
        return path;
    // equivalent reports an error when either path does not exist; then, or when the two name
    // different files, the original spelling is kept, e.g. on a case-sensitive system
    // "/Data/X.Upd" comes back unchanged.
    std::error_code error;
    const bool same = std::filesystem::equivalent(std::filesystem::path(path.toStdU16String()),
                                                  std::filesystem::path(lower.toStdU16String()), error);
    return !error && same ? lower : path;
}

QString WithTrailingSeparator(const QString& path)
{
    const QChar separator = QDir::separator();
    // Both the native separator and '/' count, so "C:/dir/" gets no second separator on Windows.
    if (path.endsWith(separator) || path.endsWith(QLatin1Char('/')))
        return path;
    return path + separator;
}

// The current folder is read once here; the start file is applied to this folder even if the
// current folder changes later.
TUpdateForm::TUpdateForm(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TUpdateForm>()), timer1_(new QTimer(this)),
      startTargetDir_(WithTrailingSeparator(QDir::toNativeSeparators(QDir::currentPath())).toStdString())
{
    SetUpdateWindowFont(*this);
    ui_->setupUi(this);
    // A dialog border: fixed size, only a close box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(427, 285);

    ui_->TargetDirectoryListBox->SetDirLabel(ui_->TargetFile);
    ui_->DriveComboBox1->SetDirList(ui_->TargetDirectoryListBox);
    // One tree of folders from "/" has no drives to choose among.
    ui_->DriveComboBox1->setVisible(HasDrives());
    ui_->GoBtn->setIcon(UpdateGlyph());
    ui_->CancelBtn->setIcon(CloseGlyph());
    ui_->AboutBtn->setIcon(AboutGlyph());
    for (QPushButton* button : {ui_->GoBtn, ui_->CancelBtn, ui_->AboutBtn})
        button->setIconSize(QSize(20, 20));

    timer1_->setObjectName(QStringLiteral("Timer1"));
    // One tick a second once started; SetTimerEnabled starts and stops it.
    timer1_->setInterval(1000);

    // FormShow calls this after the start file; closing the window and quitting the event loop
    // together end the program.
    OnEndProgram = [this] {
        close();
        QCoreApplication::quit();
    };
    ChooseChangesFile = [this](const QString& startDir, const QString& presetName) {
        return RunOpenDialog(startDir, presetName);
    };

    connect(ui_->ChangesFile, &QLineEdit::textChanged, this, [this] { ChangesFileChange(); });
    connect(ui_->BrowseChangesFile, &QPushButton::clicked, this, [this] { BrowseChangesFileClick(); });
    connect(ui_->GoBtn, &QPushButton::clicked, this, [this] { GoBtnClick(); });
    connect(ui_->CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    connect(ui_->AboutBtn, &QPushButton::clicked, this, [this] { AboutBtnClick(); });
    connect(timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

TUpdateForm::~TUpdateForm() = default;

void TUpdateForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore; they and any later show
    // start nothing.
    if (shown_ || event->spontaneous())
        return;
    shown_ = true;
    CenterOnScreen(*this);
    // The start file is applied once the event loop runs, so that the window
    // is on screen first and ending the program can leave the loop.
    QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TUpdateForm::FormShow()
{
    // Resetting before Apply means a second FormShow finds nothing, so the file is applied at most
    // once. An exception from OnApply passes through here and OnEndProgram is not called.
    if (!startFile_)
        return;
    const std::string file = *startFile_;
    startFile_.reset();
    Apply(startTargetDir_, file);
    if (OnEndProgram)
        OnEndProgram();
}

void TUpdateForm::OfferChangesFile(const std::string& file)
{
    // A package offered here replaces any start file, so nothing is applied on show.
    startFile_.reset();
    // The folder current at start is not where the package was opened.
    const QString path = QFileInfo(QString::fromStdString(file)).absoluteFilePath();
    // Setting the text fires textChanged, which runs ChangesFileChange and enables Go when the
    // name ends in .Upd.
    ui_->ChangesFile->setText(QDir::toNativeSeparators(path));
    ui_->TargetDirectoryListBox->setFocus();
}

void TUpdateForm::ChangesFileChange()
{
    ui_->GoBtn->setEnabled(HasUpdateFileExtension(ui_->ChangesFile->text()));
}

void TUpdateForm::BrowseChangesFileClick()
{
    const QString text = ui_->ChangesFile->text();
    QString startDir;
    QString presetName;
    if (text.isEmpty()) {
        startDir = BrowseStartDir();
    } else {
        // E.g. "C:\\dl\\p.upd" starts the dialog in "C:/dl" with "p.upd" preset.
        const QFileInfo info(QDir::fromNativeSeparators(text));
        startDir = info.path();
        presetName = info.fileName();
    }
    if (!ChooseChangesFile)
        return;
    const QString chosen = ChooseChangesFile(startDir, presetName);
    if (chosen.isEmpty())
        return;
    // Remembered so a later Browse with an empty field starts in this folder.
    lastBrowseDir_ = QFileInfo(chosen).absolutePath();
    // Native separators for display, lower case only where LowerCasePath finds it names the same
    // file.
    ui_->ChangesFile->setText(LowerCasePath(QDir::toNativeSeparators(chosen)));
}

QString TUpdateForm::BrowseStartDir() const
{
    // Not the program's own folder: packages are downloaded, not installed
    // beside Update.
    if (!lastBrowseDir_.isEmpty() && QFileInfo(lastBrowseDir_).isDir())
        return lastBrowseDir_;
    return QDir::homePath();
}

QString TUpdateForm::RunOpenDialog(const QString& startDir, const QString& presetName)
{
    QFileDialog dialog(this, QString::fromLatin1(SSelectChangesFile), startDir, OpenDialogFilter());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QString::fromLatin1(UpdateFileDefaultExt));
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    if (!presetName.isEmpty())
        dialog.selectFile(presetName);
    // An accepted dialog with no selection is treated like a cancel: the empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void TUpdateForm::GoBtnClick()
{
    if (running_)
        return;
    TDirectoryListBox& list = *ui_->TargetDirectoryListBox;
    // An empty folder from the list falls back to the current folder, and the list is set to that
    // folder too.
    QString targetDir = LowerCasePath(list.Directory());
    if (targetDir.isEmpty()) {
        targetDir = QDir::toNativeSeparators(QDir::currentPath());
        list.SetDirectory(targetDir);
    }
    // OnApply expects the folder to end with a separator.
    targetDir = WithTrailingSeparator(targetDir);
    Apply(targetDir.toStdString(), ui_->ChangesFile->text().toStdString());
}

void TUpdateForm::Apply(const std::string& targetDir, const std::string& changesFile)
{
    // Without OnApply nothing happens and the controls stay as they are.
    if (running_ || !OnApply)
        return;
    running_ = true;
    SetControlsEnabled(false);
    // On an exception the flag and controls are restored before rethrowing; otherwise running_
    // would stay true and every later Go, close or Apply would be refused.
    try {
        OnApply(targetDir, changesFile);
    } catch (...) {
        running_ = false;
        SetControlsEnabled(true);
        throw;
    }
    running_ = false;
    SetControlsEnabled(true);
}

void TUpdateForm::SetControlsEnabled(bool enabled)
{
    for (QWidget* control :
         std::initializer_list<QWidget*>{ui_->TargetDirectoryListBox, ui_->DriveComboBox1, ui_->ChangesFile,
                                         ui_->BrowseChangesFile, ui_->CancelBtn, ui_->AboutBtn})
        control->setEnabled(enabled);
    // Enabling goes through ChangesFileChange so Go returns only for an .Upd name; disabling turns
    // Go off regardless.
    if (enabled)
        ChangesFileChange();
    else
        ui_->GoBtn->setEnabled(false);
}

void TUpdateForm::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open until the run ends.
    if (running_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TUpdateForm::CancelBtnClick()
{
    close();
}

void TUpdateForm::AboutBtnClick()
{
    // The about box is modal; this returns when it closes.
    TAboutBox box(this);
    box.exec();
}

void TUpdateForm::Timer1Timer()
{
    // OnTimer is set by the program flow; with none set, a tick does nothing.
    if (OnTimer)
        OnTimer();
}

} // namespace revu
