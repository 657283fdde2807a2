#pragma once
// Update's four lasting windows behind the interface the program flow uses.
// Unattended (for installers and scripts), message box texts go to standard
// error and the log and wait windows stay hidden; everything else is the same.

#include "update/app/UpdateUi.h"

#include <QTimer>

#include <iosfwd>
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
    // Makes the windows in the order main, log, progress, wait. errors is
    // where unattended messages go.
    explicit TUpdateWindows(bool unattended, std::ostream* errors = nullptr);
    ~TUpdateWindows() override;
    TUpdateWindows(const TUpdateWindows&) = delete;
    TUpdateWindows& operator=(const TUpdateWindows&) = delete;

    bool Unattended() const { return unattended_; }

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

    bool unattended_;
    std::ostream& errors_;
    std::unique_ptr<TUpdateForm> updateForm_;
    std::unique_ptr<TUpdLogForm> logForm_;
    std::unique_ptr<TProgressDlg> progressDlg_;
    std::unique_ptr<TWaitMessage> waitMessage_;
    TLogSink log_;
    QTimer wakeUp_;
    bool busy_ = false;
};

} // namespace revu
