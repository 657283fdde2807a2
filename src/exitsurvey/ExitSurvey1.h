#pragma once
// TForm1 of ExitSurvey: the uninstall questionnaire that composes a feedback
// e-mail and hands it to the user's mail program.

#include "exitsurvey/scSystemInfo.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class TForm1;
}

namespace revu {

// The survey runs only when started with the single argument "uninstall".
bool IsSurveyCommandLine(const QStringList& arguments);

class TForm1 : public QDialog
{
    Q_OBJECT

public:
    // programFolder: where REVU.exe is looked for (the program's own folder
    // when empty).
    explicit TForm1(const QString& programFolder = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    void rgrpWhyClick(int index);
    void rgrpComputerLiteracyClick(int index);
    void btnSendClick();
    void btnCancelClick();

    std::string BuildProductVersionLine();
    std::string BuildWindowsVersionLine();
    void OpenFeedbackMail(const std::string& body);

    const std::string& ReasonText() const { return reasonText_; }
    const std::string& LiteracyText() const { return literacyText_; }
    Ui::TForm1& Form() { return *ui_; }
    TscSystemInfo& SystemInfo() { return scSystemInfo1_; }

    // Where the mailto: URL goes: the desktop's mail handler; tests catch it.
    std::function<void(const QString& url)> OpenUrl;

    void reject() override;

private:
    std::unique_ptr<Ui::TForm1> ui_;
    QString programFolder_;
    TscSystemInfo scSystemInfo1_;
    std::string reasonText_;
    std::string literacyText_;
};

} // namespace revu
