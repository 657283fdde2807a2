#pragma once
// What Update's program flow needs of its windows: message boxes, the log
// window, the progress window, the wait window and the main window's timer.
// The Qt windows implement it; tests use a recording stand-in.

#include "update/engine/UpdateRun.h"

#include <string>

namespace revu {

class IUpdateUi {
public:
    virtual ~IUpdateUi() = default;

    // An error message box with one OK button (or, unattended, the text on
    // standard error).
    virtual void ShowError(const std::string& message) = 0;

    // The log: the memo's lines. Each added text may hold CR LF pairs.
    virtual IUpdateLog& Log() = 0;
    virtual void ClearLog() = 0;
    virtual bool LogEmpty() const = 0;
    // The log as a file holds it: every added text followed by CR LF.
    virtual std::string LogFileText() const = 0;
    // caption empty: the window keeps its own ("Update Completed").
    virtual void ShowLogModal(const std::string& caption) = 0;
    virtual void HideLog() = 0;

    virtual IUpdateProgress& Progress() = 0;
    virtual void SetProgressCaption(const std::string& caption) = 0;
    virtual void HideProgress() = 0;
    // The hourglass while files are processed.
    virtual void SetBusy(bool busy) = 0;
    // A package is about to be applied.
    virtual void BeginPackage(const std::string& /*fileName*/) {}
    // How a package of a command-line run ended, in one line. Windows have
    // their log window and message boxes for it; unattended, this line is
    // the one report that needs no file.
    virtual void ReportResult(const std::string& /*line*/) {}

    // The wait for the calling application.
    virtual void ShowWait(int secondsLeft) = 0;
    virtual void SetWaitCount(int secondsLeft) = 0;
    virtual void CloseWait() = 0;
    virtual void SetTimerEnabled(bool enabled) = 0;
    // Waits for and handles pending window messages (the timer included).
    virtual void ProcessMessages() = 0;
};

} // namespace revu
