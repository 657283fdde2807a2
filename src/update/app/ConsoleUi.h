#pragma once
// Update without windows, for installers and scripts: messages and the log
// of a failed package go to standard error, progress is a line on a
// terminal, and the wait for the calling application is a plain sleep. No
// display and no window system are needed.

#include "update/app/UpdateUi.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace revu {

class TConsoleUi : public IUpdateUi, private IUpdateLog, private IUpdateProgress {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    using TSleep = std::function<void(std::chrono::milliseconds)>;

    // out gets the log of an interactive run; errors the messages, and the
    // progress when terminal is set. clock and sleep stand in for time in tests.
    TConsoleUi(std::ostream& out, std::ostream& errors, bool terminal, TClock clock = {}, TSleep sleep = {});

    // Each tick of the wait's one-second timer.
    std::function<void()> OnTimer;

    // IUpdateUi
    void ShowError(const std::string& message) override;
    IUpdateLog& Log() override { return *this; }
    void ClearLog() override { log_.clear(); }
    bool LogEmpty() const override { return log_.empty(); }
    std::string LogFileText() const override;
    void ShowLogModal(const std::string& caption) override;
    void HideLog() override {}
    IUpdateProgress& Progress() override { return *this; }
    void SetProgressCaption(const std::string&) override {}
    void HideProgress() override;
    void SetBusy(bool) override {}
    void BeginPackage(const std::string& fileName) override;
    void ReportResult(const std::string& line) override { ShowError(line); }
    void ShowWait(int) override {}
    void SetWaitCount(int) override {}
    void CloseWait() override {}
    void SetTimerEnabled(bool enabled) override;
    void ProcessMessages() override;

private:
    // IUpdateLog
    void Add(const std::string& text) override { log_.push_back(text); }
    // IUpdateProgress
    void SetTotal(int64_t) override {}
    void SetFileCount(int64_t count) override;
    void SetCurrentFileName(const std::string&) override;
    void ShowProgress() override {}
    void DrawProgress(bool force);

    std::ostream& out_;
    std::ostream& errors_;
    bool terminal_;
    TClock clock_;
    TSleep sleep_;
    std::vector<std::string> log_;
    std::string package_;
    int64_t files_ = 0;
    int64_t file_ = 0;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDrawn_{};
    bool timer_ = false;
    std::chrono::steady_clock::time_point nextTick_{};
};

// A message as a terminal shows it: the system's "\n\r" and "\r\n" pairs as
// plain line feeds.
std::string ConsoleText(const std::string& message);

} // namespace revu
