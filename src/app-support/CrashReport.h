#pragma once
// The crash reporter: when a fatal signal ends one of our programs, a short
// report with a backtrace stays behind in the user's cache folder, so a window
// that just vanished can still be looked into.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace revu {

// $XDG_CACHE_HOME/revu/crashes, else $HOME/.cache/revu/crashes. Empty when
// neither names an absolute folder (relative values are ignored, as XDG asks).
std::string CrashReportFolder();
std::string CrashReportFolder(const char* xdgCacheHome, const char* home);

// Catches SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT: the handler writes
// "<program>-<yyyymmdd-hhmmss>-<pid>.txt" (UTC) into CrashReportFolder(), says
// so on stderr and lets the signal end the process as it would have.
// Creates the folder (mode 0700) now, because the handler cannot. Calling it
// again takes the new name, version and folder. False when there is no folder
// to write to: crashes are then still announced on stderr.
bool InstallCrashReporter(const std::string& programName, const std::string& version);

// The handler's own helpers. They allocate nothing and call nothing that is
// unsafe in a signal handler.

// "SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT"; "unknown signal" otherwise.
const char* CrashSignalName(int signal);

// Writes "<stem>-<yyyymmdd-hhmmss>-<pid>.txt" for unixTime in UTC and a closing
// zero into buffer. Returns the length without the zero, or 0 when it does not
// fit (buffer then holds an empty text if size > 0).
size_t FormatCrashFileName(char* buffer, size_t size, std::string_view stem, int64_t unixTime, int64_t pid);

// The program name as it may appear in a file name: letters, digits, '.', '-'
// and '_' stay, anything else becomes '_'; at most 64 bytes; never empty.
std::string CrashFileStem(std::string_view programName);

} // namespace revu
