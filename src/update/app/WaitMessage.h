#pragma once
// TWaitMessage: shown while Update waits for the program that started it to
// close. Cancel and closing the window both end the wait as cancelled.

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TWaitMessage;
}

namespace revu {

class TWaitMessage : public QDialog {
    Q_OBJECT

public:
    explicit TWaitMessage(QWidget* parent = nullptr);
    ~TWaitMessage() override;

    // Cancels the wait (the flow sets its countdown to 0).
    std::function<void()> OnCancel;

    void SetSecondsLeft(int seconds);
    void CancelClick();
    void FormClose();

    Ui::TWaitMessage& Form() { return *ui_; }

    // Esc closes the window, so it cancels too.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FitTexts();

    std::unique_ptr<Ui::TWaitMessage> ui_;
};

} // namespace revu
