#include "app-support/CrashReport.h"

#include "platform/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#ifdef _WIN32
#include "platform/win32/Wide.h"

#include <windows.h>
#else
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace revu {

namespace {

#ifndef _WIN32
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
#endif
constexpr size_t kMaxStem = 64;
constexpr size_t kMaxFolder = 4096;
constexpr size_t kMaxHeader = 2048;
constexpr int kMaxFrames = 64;
// Room for the signal frame, backtrace() and our buffers after a stack overflow.
constexpr size_t kAltStackSize = 64 * 1024;

// Appends to a fixed buffer and always keeps it zero-terminated; what does not
// fit is dropped and remembered.
class TFixedText {
public:
    TFixedText(char* buffer, size_t size) : buffer_(buffer), size_(size)
    {
        if (size_ > 0)
            buffer_[0] = '\0';
        else
            overflow_ = true;
    }

    TFixedText& Append(std::string_view text)
    {
        for (const char c : text)
            Put(c);
        return *this;
    }

    TFixedText& AppendDecimal(int64_t value, int minDigits = 1)
    {
        // Built from the low digit up; the magnitude as unsigned so INT64_MIN works too.
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        while (count < minDigits && count < static_cast<int>(sizeof digits))
            digits[count++] = '0';
        if (value < 0)
            Put('-');
        while (count > 0)
            Put(digits[--count]);
        return *this;
    }

    TFixedText& AppendHex(uint64_t value)
    {
        char digits[16];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        Append("0x");
        while (count > 0)
            Put(digits[--count]);
        return *this;
    }

    const char* Text() const { return buffer_; }
    size_t Length() const { return length_; }
    bool Overflowed() const { return overflow_; }

private:
    void Put(char c)
    {
        if (length_ + 1 >= size_) {
            overflow_ = true;
            return;
        }
        buffer_[length_++] = c;
        buffer_[length_] = '\0';
    }

    char* buffer_;
    size_t size_;
    size_t length_ = 0;
    bool overflow_ = false;
};

struct TUtcTime {
    int64_t year;
    int month, day, hour, minute, second;
};

// Civil date from a day count, done by hand because gmtime_r is not safe in a
// signal handler. Counts from 1 March of year 0 so the leap day ends each year
// and every 400-year era has the same 146097 days.
TUtcTime UtcFromUnix(int64_t unixTime)
{
    int64_t days = unixTime / 86400;
    int64_t seconds = unixTime % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    days += 719468; // 1970-01-01 counted from 0000-03-01
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t marchMonth = (5 * dayOfYear + 2) / 153;
    TUtcTime utc{};
    utc.day = static_cast<int>(dayOfYear - (153 * marchMonth + 2) / 5 + 1);
    utc.month = static_cast<int>(marchMonth < 10 ? marchMonth + 3 : marchMonth - 9);
    utc.year = yearOfEra + era * 400 + (utc.month <= 2 ? 1 : 0);
    utc.hour = static_cast<int>(seconds / 3600);
    utc.minute = static_cast<int>(seconds / 60 % 60);
    utc.second = static_cast<int>(seconds % 60);
    return utc;
}

// Everything the handler needs, prepared at install time. Plain arrays rather
// than std::string: a crash during exit may come after static strings are gone.
struct TReporterState {
    char program[kMaxHeader / 4];
    char stem[kMaxStem + 1];
    char folder[kMaxFolder]; // ends with '/'; empty when reports cannot be written
    char header[kMaxHeader];
};

void AppendUtc(TFixedText& text, int64_t unixTime)
{
    const TUtcTime utc = UtcFromUnix(unixTime);
    text.AppendDecimal(utc.year, 4).Append("-").AppendDecimal(utc.month, 2).Append("-").AppendDecimal(utc.day, 2);
    text.Append(" ").AppendDecimal(utc.hour, 2).Append(":").AppendDecimal(utc.minute, 2).Append(":");
    text.AppendDecimal(utc.second, 2).Append(" UTC");
}

#ifdef _WIN32
TReporterState reporter{};
std::atomic_flag reporting;
wchar_t wideFolder[kMaxFolder]; // ends with '\\'; empty when reports cannot be written

void WriteAll(HANDLE file, const char* text, size_t length)
{
    DWORD written = 0;
    while (length > 0 && ::WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr) && written > 0) {
        text += written;
        length -= written;
    }
}

void WriteAll(HANDLE file, const TFixedText& text)
{
    WriteAll(file, text.Text(), text.Length());
}

// Frames as module-relative addresses: the program is one static .exe, so an
// offset into it is enough to find the function in a map file.
void WriteReport(HANDLE file, const EXCEPTION_RECORD& record, int64_t unixTime)
{
    char buffer[512];
    TFixedText text(buffer, sizeof buffer);
    text.Append("Exception: ").AppendHex(record.ExceptionCode).Append("\r\n");
    text.Append("Fault address: ").AppendHex(reinterpret_cast<uintptr_t>(record.ExceptionAddress)).Append("\r\n");
    text.Append("Process: ").AppendDecimal(::GetCurrentProcessId()).Append("\r\n");
    text.Append("Time: ");
    AppendUtc(text, unixTime);
    text.Append("\r\n\r\nBacktrace (offsets into the program):\r\n");
    WriteAll(file, reporter.header, std::string_view(reporter.header).size());
    WriteAll(file, text);
    const auto base = reinterpret_cast<uintptr_t>(::GetModuleHandleW(nullptr));
    void* frames[kMaxFrames];
    const USHORT count = ::CaptureStackBackTrace(0, kMaxFrames, frames, nullptr);
    for (USHORT i = 0; i < count; ++i) {
        char line[64];
        TFixedText frame(line, sizeof line);
        const auto address = reinterpret_cast<uintptr_t>(frames[i]);
        frame.Append("  ").AppendHex(address >= base ? address - base : address).Append("\r\n");
        WriteAll(file, frame);
    }
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers)
{
    if (reporting.test_and_set() || pointers == nullptr || pointers->ExceptionRecord == nullptr)
        return EXCEPTION_CONTINUE_SEARCH;
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    const int64_t now = ::time(nullptr);
    char name[kMaxStem + 64];
    bool written = false;
    char path[kMaxFolder + kMaxStem + 64];
    TFixedText pathText(path, sizeof path);
    if (wideFolder[0] != L'\0' &&
        FormatCrashFileName(name, sizeof name, reporter.stem, now, ::GetCurrentProcessId()) > 0) {
        wchar_t widePath[kMaxFolder + kMaxStem + 64];
        size_t length = 0;
        for (; wideFolder[length] != L'\0' && length + 1 < std::size(widePath); ++length)
            widePath[length] = wideFolder[length];
        // The name is plain ASCII by construction.
        for (size_t i = 0; name[i] != '\0' && length + 1 < std::size(widePath); ++i)
            widePath[length++] = static_cast<wchar_t>(name[i]);
        widePath[length] = L'\0';
        const HANDLE file =
            ::CreateFileW(widePath, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            WriteReport(file, record, now);
            written = ::CloseHandle(file) != 0;
            pathText.Append(reporter.folder).Append(name);
        }
    }
    char line[sizeof path + kMaxHeader];
    TFixedText message(line, sizeof line);
    message.Append(reporter.program).Append(" crashed (exception ").AppendHex(record.ExceptionCode);
    if (written)
        message.Append("); report written to ").Append(path);
    else
        message.Append("); no crash report could be written");
    message.Append("\r\n");
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE)
        WriteAll(error, message);
    // Windows goes on to end the process as it would have.
    return EXCEPTION_CONTINUE_SEARCH;
}

#else
TReporterState reporter{};
std::atomic_flag reporting;
alignas(16) char altStack[kAltStackSize];
std::atomic<bool> altStackTaken{false};

void WriteAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void WriteAll(int fd, const TFixedText& text)
{
    WriteAll(fd, text.Text(), text.Length());
}

void WriteReport(int fd, int signal, const siginfo_t* info, int64_t unixTime)
{
    char buffer[512];
    TFixedText text(buffer, sizeof buffer);
    text.Append("Signal: ").AppendDecimal(signal).Append(" (").Append(CrashSignalName(signal)).Append(")\n");
    if (info != nullptr && info->si_code <= 0) {
        // Sent by a process (kill, raise, abort) rather than raised by a fault.
        text.Append("Sent by process: ").AppendDecimal(info->si_pid).Append("\n");
    } else if (info != nullptr) {
        text.Append("Fault address: ").AppendHex(reinterpret_cast<uintptr_t>(info->si_addr)).Append("\n");
    }
    text.Append("Process: ").AppendDecimal(::getpid()).Append("\n");
    text.Append("Time: ");
    AppendUtc(text, unixTime);
    text.Append("\n\nBacktrace:\n");

    WriteAll(fd, reporter.header, std::string_view(reporter.header).size());
    WriteAll(fd, text);
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
}

[[noreturn]] void DieBy(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // The signal is blocked while its handler runs; let it through now so the
    // process ends here, with the status the crash would have given.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void OnFatalSignal(int signal, siginfo_t* info, void* /*context*/)
{
    // A second crash while reporting, from another thread, ends the process at
    // once: waiting for the first report could hang forever.
    if (reporting.test_and_set())
        DieBy(signal);

    const int64_t now = ::time(nullptr);
    char path[kMaxFolder + kMaxStem + 64];
    TFixedText pathText(path, sizeof path);
    bool written = false;
    if (reporter.folder[0] != '\0') {
        char name[kMaxStem + 64];
        if (FormatCrashFileName(name, sizeof name, reporter.stem, now, ::getpid()) > 0) {
            pathText.Append(reporter.folder).Append(name);
            const int fd =
                pathText.Overflowed() ? -1 : ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) {
                WriteReport(fd, signal, info, now);
                written = ::close(fd) == 0;
            }
        }
    }

    char line[sizeof path + kMaxHeader];
    TFixedText message(line, sizeof line);
    message.Append(reporter.program).Append(" crashed (signal ").AppendDecimal(signal).Append(", ");
    message.Append(CrashSignalName(signal));
    if (written)
        message.Append("); report written to ").Append(path);
    else
        message.Append("); no crash report could be written");
    WriteAll(STDERR_FILENO, message);
    WriteAll(STDERR_FILENO, "\n", 1);
    DieBy(signal);
}

#endif

void CopyTruncated(char* target, size_t size, std::string_view text)
{
    TFixedText(target, size).Append(text);
}

// The folder the reports go to, with its parents; the last part private to us.
bool PrepareFolder(const std::string& folder)
{
    if (folder.empty())
        return false;
    std::error_code error;
    fs::create_directories(fs::path(folder).parent_path(), error);
    return platform::EnsurePrivateFolder(folder);
}

} // namespace

std::string CrashReportFolder(const char* xdgCacheHome, const char* home)
{
    auto withoutTrailingSlash = [](std::string path) {
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        return path;
    };
    if (xdgCacheHome != nullptr && xdgCacheHome[0] == '/')
        return withoutTrailingSlash(xdgCacheHome) + "/revu/crashes";
    if (home != nullptr && home[0] == '/')
        return withoutTrailingSlash(home) + "/.cache/revu/crashes";
    return {};
}

std::string CrashReportFolder()
{
#ifdef _WIN32
    // %LOCALAPPDATA%\revu\crashes: per user, not roamed.
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    if (local == nullptr || local[0] == L'\0')
        return {};
    std::string folder = platform::Narrow(local);
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder + "\\revu\\crashes";
#else
    return CrashReportFolder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
#endif
}

const char* CrashSignalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
#ifdef SIGBUS
    case SIGBUS:
        return "SIGBUS";
#endif
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "unknown signal";
    }
}

size_t FormatCrashFileName(char* buffer, size_t size, std::string_view stem, int64_t unixTime, int64_t pid)
{
    const TUtcTime utc = UtcFromUnix(unixTime);
    TFixedText name(buffer, size);
    name.Append(stem).Append("-");
    name.AppendDecimal(utc.year, 4).AppendDecimal(utc.month, 2).AppendDecimal(utc.day, 2).Append("-");
    name.AppendDecimal(utc.hour, 2).AppendDecimal(utc.minute, 2).AppendDecimal(utc.second, 2);
    name.Append("-").AppendDecimal(pid).Append(".txt");
    if (name.Overflowed()) {
        if (size > 0)
            buffer[0] = '\0';
        return 0;
    }
    return name.Length();
}

std::string CrashFileStem(std::string_view programName)
{
    std::string stem;
    for (const char c : programName.substr(0, kMaxStem)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        stem += plain ? c : '_';
    }
    return stem.empty() ? "program" : stem;
}

bool InstallCrashReporter(const std::string& programName, const std::string& version)
{
    const std::string folder = CrashReportFolder();
    const bool ready = PrepareFolder(folder) && folder.size() + 1 < kMaxFolder;

    CopyTruncated(reporter.program, sizeof reporter.program, programName);
    CopyTruncated(reporter.stem, sizeof reporter.stem, CrashFileStem(programName));
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    CopyTruncated(reporter.folder, sizeof reporter.folder, ready ? folder + separator : std::string());
    TFixedText header(reporter.header, sizeof reporter.header);
    header.Append("Program: ").Append(std::string_view(programName).substr(0, sizeof reporter.program - 1));
    header.Append("\nVersion: ").Append(std::string_view(version).substr(0, kMaxHeader / 2)).Append("\n");

#ifdef _WIN32
    const std::wstring wide = ready ? platform::Widen(folder + separator) : std::wstring();
    const size_t length = std::min(wide.size(), std::size(wideFolder) - 1);
    std::copy_n(wide.begin(), length, wideFolder);
    wideFolder[wide.size() < std::size(wideFolder) ? length : 0] = L'\0';
    ::SetUnhandledExceptionFilter(OnUnhandledException);
    return ready;
}

#else
    // backtrace() loads its unwinder on first use, which allocates: do that now,
    // not in the handler.
    void* frames[1];
    ::backtrace(frames, 1);

    // A stack overflow leaves no stack to run the handler on, so the installing
    // (GUI) thread gets a spare one. Only one thread may own it.
    if (!altStackTaken.exchange(true)) {
        stack_t spare{};
        spare.ss_sp = altStack;
        spare.ss_size = sizeof altStack;
        ::sigaltstack(&spare, nullptr);
    }

    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // No second fatal signal interrupts a report half-written by this thread.
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals)
        sigaddset(&action.sa_mask, signal);
    for (const int signal : kFatalSignals)
        ::sigaction(signal, &action, nullptr);
    return ready;
}
#endif

} // namespace revu
