#include "exitsurvey/ExitSurvey1.h"

#include "exitsurvey/PEVersion.h"
#include "exitsurvey/SurveyMail.h"
#include "ui_ExitSurvey1.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace revu {

bool IsSurveyCommandLine(const QStringList& arguments)
{
    return arguments.size() == 2 && arguments[1] == QLatin1String("uninstall");
}

TForm1::TForm1(const QString& programFolder, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TForm1>()),
      programFolder_(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder)
{
    ui_->setupUi(this);
    // A dialog border without a close box: the buttons end the survey.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The designed size, or more where the desktop's font needs it.
    setFixedSize(QSize(569, 667).expandedTo(minimumSizeHint()));
    OpenUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode)); };

    auto* why = new QButtonGroup(this);
    const QList<QRadioButton*> reasons = {ui_->rgrpWhyItem0, ui_->rgrpWhyItem1, ui_->rgrpWhyItem2,
                                          ui_->rgrpWhyItem3, ui_->rgrpWhyItem4, ui_->rgrpWhyItem5,
                                          ui_->rgrpWhyItem6, ui_->rgrpWhyItem7, ui_->rgrpWhyItem8};
    for (int i = 0; i < reasons.size(); ++i)
        why->addButton(reasons[i], i);
    connect(why, &QButtonGroup::idClicked, this, [this](int id) { rgrpWhyClick(id); });
    auto* literacy = new QButtonGroup(this);
    literacy->addButton(ui_->rgrpComputerLiteracyItem0, 0);
    literacy->addButton(ui_->rgrpComputerLiteracyItem1, 1);
    literacy->addButton(ui_->rgrpComputerLiteracyItem2, 2);
    connect(literacy, &QButtonGroup::idClicked, this, [this](int id) { rgrpComputerLiteracyClick(id); });
    connect(ui_->btnSend, &QPushButton::clicked, this, [this] { btnSendClick(); });
    connect(ui_->btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

TForm1::~TForm1() = default;

void TForm1::reject()
{
    // Esc presses "No Thanks".
    btnCancelClick();
}

void TForm1::rgrpWhyClick(int index)
{
    ui_->btnSend->setEnabled(true);
    reasonText_.clear();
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
    ui_->btnCancel->setText("Thanks");
    TSurveyAnswers answers;
    answers.ReasonText = reasonText_;
    const QString comments = ui_->mComments->toPlainText();
    if (!comments.isEmpty())
        for (const QString& line : comments.split('\n'))
            answers.CommentLines.push_back(line.toStdString());
    answers.LiteracyText = literacyText_;
    answers.Name = ui_->edtName->text().toStdString();
    answers.ProductVersionLine = BuildProductVersionLine();
    answers.WindowsVersionLine = BuildWindowsVersionLine();
    OpenFeedbackMail(ComposeFeedbackBody(answers));
}

void TForm1::btnCancelClick()
{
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
    scSystemInfo1_.Refresh();
    scSystemInfo1_.OperatingSystem().Refresh();
    const TscOperatingSystem& os = scSystemInfo1_.OperatingSystem();
    return "Windows Version: " + os.Description + " " + os.CSDVersion;
}

void TForm1::OpenFeedbackMail(const std::string& body)
{
    // Whatever goes wrong here is not the user's concern: the window stays.
    try {
        if (OpenUrl)
            OpenUrl(QString::fromStdString(FeedbackMailUrl(REVU_SUPPORT_ADDRESS, body)));
    } catch (...) {
    }
}

} // namespace revu
