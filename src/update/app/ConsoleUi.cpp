/*
 * Console form of the update UI. The log is gathered in memory and printed only by ShowLogModal.
 * Progress is a single line redrawn on the error stream and throttled to four draws a second. The
 * timer is imitated by sleeping in ProcessMessages. Errors and the log first end the progress
 * line, so they never overwrite it.
 */
#include "update/app/ConsoleUi.h"

#include "base/FsPath.h"

#include <filesystem>
#include <ostream>
#include <thread>

namespace revu {

namespace {

// A terminal line is redrawn at most this often, however many files go by.
constexpr auto kDrawInterval = std::chrono::milliseconds(250);
constexpr auto kTick = std::chrono::milliseconds(1000);

} // namespace

std::string ConsoleText(const std::string& message)
{
    std::string text;
    for (size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        // Both two-character pairs become one '\n', and a lone '\r' also becomes '\n', e.g.
        // "a\n\rb\rc" gives "a\nb\nc".
        const bool pair =
            i + 1 < message.size() && ((c == '\n' && message[i + 1] == '\r') || (c == '\r' && message[i + 1] == '\n'));
        if (pair) {
            text += '\n';
            ++i;
        } else {
            text += c == '\r' ? '\n' : c;
        }
    }
    return text;
}

TConsoleUi::TConsoleUi(std::ostream& out, std::ostream& errors, bool terminal, TClock clock, TSleep sleep)
    : out_(out), errors_(errors), terminal_(terminal),
      clock_(clock ? std::move(clock) : TClock([] { return std::chrono::steady_clock::now(); })),
      sleep_(sleep ? std::move(sleep) : TSleep([](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }))
{
}

void TConsoleUi::ShowError(const std::string& message)
{
    HideProgress();
    errors_ << ConsoleText(message) << '\n';
    errors_.flush();
}

std::string TConsoleUi::LogFileText() const
{
    return LogFileTextOf(log_);
}

void TConsoleUi::ShowLogModal(const std::string& caption)
{
    HideProgress();
    // Only a failed package's log is shown in a command-line run: it goes
    // where a script looks for what went wrong. An interactive run's log is
    // the program's output.
    std::ostream& to = caption.empty() ? out_ : errors_;
    if (!caption.empty())
        to << ConsoleText(caption) << '\n';
    to << ConsoleText(LogFileText());
    to.flush();
}

void TConsoleUi::BeginPackage(const std::string& fileName)
{
    package_ = PathText(FsPath(fileName).filename());
    files_ = 0;
    file_ = 0;
}

void TConsoleUi::SetFileCount(int64_t count)
{
    files_ = count;
    DrawProgress(true);
}

void TConsoleUi::SetCurrentFileName(const std::string&)
{
    ++file_;
    // The last file always draws, so the line ends at 100 % despite throttling.
    DrawProgress(file_ == files_);
}

void TConsoleUi::DrawProgress(bool force)
{
    if (!terminal_)
        return;
    const auto now = clock_();
    // Unforced draws within 250 ms of the previous one are skipped.
    if (!force && drawn_ && now - lastDrawn_ < kDrawInterval)
        return;
    lastDrawn_ = now;
    drawn_ = true;
    // With no file count yet, the line reads 100 % instead of dividing by zero.
    const int64_t percent = files_ > 0 ? file_ * 100 / files_ : 100;
    // '\r' returns to the line's start, and ESC[K erases whatever is left of a longer earlier
    // line.
    errors_ << '\r' << package_ << ": file " << file_ << " of " << files_ << " (" << percent << "%)\x1B[K";
    errors_.flush();
}

void TConsoleUi::HideProgress()
{
    if (!drawn_)
        return;
    // Ends the progress line so the next output starts on its own line.
    errors_ << '\n';
    errors_.flush();
    drawn_ = false;
}

void TConsoleUi::SetTimerEnabled(bool enabled)
{
    timer_ = enabled;
    if (enabled)
        nextTick_ = clock_() + kTick;
}

void TConsoleUi::ProcessMessages()
{
    if (!timer_) {
        // With the timer off, a call still waits one second, so a waiting loop does not spin.
        sleep_(kTick);
        return;
    }
    const auto now = clock_();
    if (now < nextTick_)
        sleep_(std::chrono::duration_cast<std::chrono::milliseconds>(nextTick_ - now));
    // The next target moves on from the previous target, not from now, so ticks do not drift; a
    // late call skips the sleep. For example, enabled at 0 ms and called at 1300 ms, it fires at
    // once and aims for 2000 ms.
    nextTick_ += kTick;
    if (OnTimer)
        OnTimer();
}

} // namespace revu
