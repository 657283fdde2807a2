/*
 * The uninstall survey dialog. Picking a reason loads that reason's prompts into the comment box,
 * and the literacy buttons and name field fill in the rest. Send composes the body together with
 * product and Windows version lines, keeps a plain-text copy in mailText_, and offers a mailto URL
 * through the OpenUrl hook. When no program takes it, a note panel offers Copy and Save, and both
 * use the text from the most recent Send. OpenUrl and ChooseSaveFile are public hooks set in the
 * constructor, so a caller may replace them before use.
 */
#include "exitsurvey/ExitSurvey1.h"

#include "app-support/WindowFit.h"
#include "exitsurvey/PEVersion.h"
#include "exitsurvey/SurveyMail.h"
#include "ui_ExitSurvey1.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QShowEvent>
#include <QUrl>

#include <algorithm>

namespace revu {

namespace {

QString SupportAddress()
{
    return QStringLiteral(REVU_SUPPORT_ADDRESS);
}

// The mail's CR LF line ends, as text files and the clipboard have them here.
QByteArray PlatformLines(const std::string& text)
{
    QByteArray bytes = QByteArray::fromStdString(text);
#ifndef Q_OS_WIN
    bytes.replace("\r\n", "\n");
#endif
    return bytes;
}

} // namespace

bool IsSurveyCommandLine(const QStringList& arguments)
{
    // The program name must be followed by exactly one argument, matched case-sensitively; any
    // extra argument means no survey.
    return arguments.size() == 2 && arguments[1] == QLatin1String("uninstall");
}

TForm1::TForm1(const QString& programFolder, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TForm1>()),
      programFolder_(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder)
{
    ui_->setupUi(this);
    // A dialog border with a close box, which answers like "No Thanks".
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The designed size, or more where the desktop's font needs it. The
    // questions scroll, so a screen too small for them still shows the buttons.
    QScrollArea& mid = *ui_->scrMid;
    // The questions panel is never narrower than the fixed outer width less the scroll area's two
    // frame borders, and is wider if its own minimum asks for more.
    const int midWidth = std::max(ui_->pnlMid->minimumSizeHint().width(), 569 - 2 * mid.frameWidth());
    // Height is derived from the chosen width when the layout wraps text, so width must be settled
    // first.
    const int midHeight =
        ui_->pnlMid->hasHeightForWidth() ? ui_->pnlMid->heightForWidth(midWidth) : ui_->pnlMid->sizeHint().height();
    // Top panel, questions, frame and bottom panel are stacked. expandedTo keeps at least the
    // minimum size in each direction, and the fixed size stops the user resizing the window.
    setFixedSize(QSize(midWidth + 2 * mid.frameWidth(), ui_->pnlTop->maximumHeight() + midHeight +
                                                            2 * mid.frameWidth() + ui_->pnlBottom->maximumHeight())
                     .expandedTo(QSize(569, 667)));
    ui_->pnlMailFailed->hide();
    OpenUrl = [](const QString& url) { return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode)); };
    ChooseSaveFile = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(this, tr("Save Message"), suggested, tr("Text files (*.txt)"));
    };

    // Button id i selects SurveyReasons()[i], so this list must stay in the same order as that
    // table.
    auto* why = new QButtonGroup(this);
    const QList<QRadioButton*> reasons = {ui_->rgrpWhyItem0, ui_->rgrpWhyItem1, ui_->rgrpWhyItem2,
                                          ui_->rgrpWhyItem3, ui_->rgrpWhyItem4, ui_->rgrpWhyItem5,
                                          ui_->rgrpWhyItem6, ui_->rgrpWhyItem7, ui_->rgrpWhyItem8};
    for (int i = 0; i < reasons.size(); ++i)
        why->addButton(reasons[i], i);
    connect(why, &QButtonGroup::idClicked, this, [this](int id) { rgrpWhyClick(id); });
    auto* literacy = new QButtonGroup(this);
    // Ids 0 to 2 follow the order of LiteracyItems.
    literacy->addButton(ui_->rgrpComputerLiteracyItem0, 0);
    literacy->addButton(ui_->rgrpComputerLiteracyItem1, 1);
    literacy->addButton(ui_->rgrpComputerLiteracyItem2, 2);
    connect(literacy, &QButtonGroup::idClicked, this, [this](int id) { rgrpComputerLiteracyClick(id); });
    connect(ui_->btnSend, &QPushButton::clicked, this, [this] { btnSendClick(); });
    connect(ui_->btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(ui_->btnCopyMessage, &QPushButton::clicked, this, [this] { btnCopyMessageClick(); });
    connect(ui_->btnSaveMessage, &QPushButton::clicked, this, [this] { btnSaveMessageClick(); });
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimized window.
    // Only the program's own show fits the window to the screen.
    if (!event->spontaneous())
        FitWindowToScreen(*this);
}

void TForm1::reject()
{
    // Esc presses "No Thanks".
    btnCancelClick();
}

void TForm1::rgrpWhyClick(int index)
{
    // Any reason, even one out of range, enables Send, and nothing here disables it again.
    ui_->btnSend->setEnabled(true);
    reasonText_.clear();
    // Each click discards what was typed for the previous reason. Example: reason 3 fills the box
    // with a question, a blank line and a second question; reason 2 leaves it empty.
    ui_->mComments->clear();
    const auto& reasons = SurveyReasons();
    if (index < 0 || index >= static_cast<int>(reasons.size()))
        return;
    const TSurveyReason& reason = reasons[static_cast<size_t>(index)];
    reasonText_ = reason.ReasonText;
    for (const char* line : reason.Prompts)
        ui_->mComments->appendPlainText(QString::fromUtf8(line));
}

void TForm1::rgrpComputerLiteracyClick(int index)
{
    literacyText_ = revu::LiteracyText(index);
}

void TForm1::btnSendClick()
{
    TSurveyAnswers answers;
    answers.ReasonText = reasonText_;
    // Example: "a\n\nb" gives the lines "a", "", "b", blank ones kept. An empty box gives no lines
    // at all.
    const QString comments = ui_->mComments->toPlainText();
    if (!comments.isEmpty())
        for (const QString& line : comments.split('\n'))
            answers.CommentLines.push_back(line.toStdString());
    answers.LiteracyText = literacyText_;
    answers.Name = ui_->edtName->text().toStdString();
    answers.ProductVersionLine = BuildProductVersionLine();
    answers.WindowsVersionLine = BuildWindowsVersionLine();
    const std::string body = ComposeFeedbackBody(answers);
    // The text is kept before the mail is offered, so Copy and Save have it even when opening
    // fails.
    mailText_ = FeedbackMailText(REVU_SUPPORT_ADDRESS, body);
    if (OpenFeedbackMail(body)) {
        handedOver_ = true;
        ui_->btnCancel->setText("Thanks");
        // A later Send may succeed after an earlier one failed, so the note from that attempt is
        // removed.
        ui_->pnlMailFailed->hide();
    } else {
        ShowMailNote(QString::fromLatin1(SNoMailProgram).arg(SupportAddress()));
    }
}

void TForm1::ShowMailNote(const QString& text)
{
    ui_->lblMailFailed->setText(text);
    ui_->pnlMailFailed->show();
}

void TForm1::btnCopyMessageClick()
{
    QGuiApplication::clipboard()->setText(QString::fromUtf8(PlatformLines(mailText_)));
    ShowMailNote(QString::fromLatin1(SMessageCopied).arg(SupportAddress()));
}

void TForm1::btnSaveMessageClick()
{
    if (!ChooseSaveFile)
        return;
    // The first save starts in the home folder. Later ones start in the last chosen folder, which
    // is remembered even if that save then failed.
    const QString folder = saveFolder_.isEmpty() ? QDir::homePath() : saveFolder_;
    const QString chosen = ChooseSaveFile(QDir(folder).filePath(QStringLiteral("REVU feedback.txt")));
    if (chosen.isEmpty())
        return;
    saveFolder_ = QFileInfo(chosen).absolutePath();
    // Written beside the chosen name and renamed over it: a failed write
    // leaves whatever file was there untouched.
    QSaveFile file(chosen);
    const QByteArray bytes = PlatformLines(mailText_);
    // Commit runs only after a successful open and a complete write. Without it, the temporary
    // file is discarded.
    const bool saved = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    const QString shown = QDir::toNativeSeparators(chosen);
    // The two messages take their arguments in different orders: SMessageSaved takes the address
    // and then the path, SMessageNotSaved the path and then the error.
    if (saved)
        ShowMailNote(QString::fromLatin1(SMessageSaved).arg(SupportAddress(), shown));
    else
        ShowMailNote(QString::fromLatin1(SMessageNotSaved).arg(shown, file.errorString()));
}

void TForm1::btnCancelClick()
{
    // The result is Rejected whether or not the mail was handed over; MailHandedOver tells which.
    done(QDialog::Rejected);
}

std::string TForm1::BuildProductVersionLine()
{
    const QString path = QDir(programFolder_).filePath("REVU.exe");
    const TFixedVersion version = ReadFixedProductVersion(path.toStdString());
    return "Product Version: " + FormatVersionNumber(version.ProductVersionMS, version.ProductVersionLS);
}

std::string TForm1::BuildWindowsVersionLine()
{
    // Both objects are refreshed before reading. The line always has the blank between Description
    // and CSDVersion, even when CSDVersion is empty.
    scSystemInfo1_.Refresh();
    scSystemInfo1_.OperatingSystem().Refresh();
    const TscOperatingSystem& os = scSystemInfo1_.OperatingSystem();
    return "Windows Version: " + os.Description + " " + os.CSDVersion;
}

bool TForm1::OpenFeedbackMail(const std::string& body)
{
    // Anything that goes wrong here means the mail was not handed over, which
    // the window then says.
    try {
        // This returns false when no hook is set; exceptions from building the URL or from the
        // hook are caught below.
        return OpenUrl && OpenUrl(QString::fromStdString(FeedbackMailUrl(REVU_SUPPORT_ADDRESS, body)));
    } catch (...) {
        return false;
    }
}

} // namespace revu
