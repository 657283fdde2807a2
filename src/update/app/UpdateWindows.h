#pragma once
// Update's four lasting windows behind the interface the program flow uses.
// Unattended runs (for installers and scripts) use TConsoleUi instead and
// need no display.

#include "update/app/UpdateUi.h"

#include <QTimer>

#include <memory>
#include <string>

namespace revu {

class TUpdateForm;
class TUpdLogForm;
class TProgressDlg;
class TWaitMessage;

// The title of Update's error message boxes.
inline constexpr const char* SErrorCaption = "Error";

class TUpdateWindows : public IUpdateUi {
public:
    // Makes the windows in the order main, log, progress, wait.
    TUpdateWindows();
    ~TUpdateWindows() override;
    TUpdateWindows(const TUpdateWindows&) = delete;
    TUpdateWindows& operator=(const TUpdateWindows&) = delete;

    TUpdateForm& MainForm() { return *updateForm_; }
    TUpdLogForm& LogForm() { return *logForm_; }
    TProgressDlg& ProgressDlg() { return *progressDlg_; }
    TWaitMessage& WaitMessage() { return *waitMessage_; }

    // IUpdateUi
    void ShowError(const std::string& message) override;
    IUpdateLog& Log() override { return log_; }
    void ClearLog() override;
    bool LogEmpty() const override;
    std::string LogFileText() const override;
    void ShowLogModal(const std::string& caption) override;
    void HideLog() override;
    IUpdateProgress& Progress() override;
    void SetProgressCaption(const std::string& caption) override;
    void HideProgress() override;
    void SetBusy(bool busy) override;
    void ShowWait(int secondsLeft) override;
    void SetWaitCount(int secondsLeft) override;
    void CloseWait() override;
    void SetTimerEnabled(bool enabled) override;
    void ProcessMessages() override;

private:
    class TLogSink : public IUpdateLog {
    public:
        explicit TLogSink(TUpdateWindows& owner) : owner_(owner) {}
        void Add(const std::string& text) override;

    private:
        TUpdateWindows& owner_;
    };

    std::unique_ptr<TUpdateForm> updateForm_;
    std::unique_ptr<TUpdLogForm> logForm_;
    std::unique_ptr<TProgressDlg> progressDlg_;
    std::unique_ptr<TWaitMessage> waitMessage_;
    TLogSink log_;
    QTimer wakeUp_;
    bool busy_ = false;
};

} // namespace revu
