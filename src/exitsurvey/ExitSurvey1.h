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
    // When no mail program took the mail: the user sends it by hand.
    void btnCopyMessageClick();
    void btnSaveMessageClick();

    std::string BuildProductVersionLine();
    std::string BuildWindowsVersionLine();
    // True when the mail program took the mail.
    bool OpenFeedbackMail(const std::string& body);

    const std::string& ReasonText() const { return reasonText_; }
    const std::string& LiteracyText() const { return literacyText_; }
    Ui::TForm1& Form() { return *ui_; }
    TscSystemInfo& SystemInfo() { return scSystemInfo1_; }

    // Where the mailto: URL goes: the desktop's mail handler; tests catch it.
    // False when nothing took the URL.
    std::function<bool(const QString& url)> OpenUrl;
    // Asks where to save the mail; an empty result means cancelled. By
    // default the file-save dialog, starting at suggested.
    std::function<QString(const QString& suggested)> ChooseSaveFile;
    // True once a mail program took the mail.
    bool MailHandedOver() const { return handedOver_; }
    // The last mail composed, as text for sending by hand.
    const std::string& MailText() const { return mailText_; }

    // Messages of the panel that offers to send the mail by hand.
    static constexpr const char* SNoMailProgram =
        "No mail program took the message, so it has not been sent. Copy it or save it to a file, and send it "
        "to %1 yourself.";
    static constexpr const char* SMessageCopied = "The message is on the clipboard: paste it into a mail to %1.";
    static constexpr const char* SMessageSaved = "The message is saved in %2. Please send it to %1.";
    static constexpr const char* SMessageNotSaved = "The message could not be saved in %1: %2";

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowMailNote(const QString& text);

    std::unique_ptr<Ui::TForm1> ui_;
    QString programFolder_;
    TscSystemInfo scSystemInfo1_;
    std::string reasonText_;
    std::string literacyText_;
    std::string mailText_;
    QString saveFolder_;
    bool handedOver_ = false;
};

} // namespace revu
