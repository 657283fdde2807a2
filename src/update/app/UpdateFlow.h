#pragma once
// Update's program flow: the command-line contract, the numbered series with
// its registry counter, the wait for the calling application, one update
// file's run with its log report, and the restart. Windows are reached
// through IUpdateUi and the operating system through TUpdatePlatform, so the
// whole flow runs in tests without either.

#include "platform/TopWindows.h"
#include "update/app/UpdateUi.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <atomic>
#include <string>
#include <vector>

namespace revu {

inline constexpr const char* SNotAnUpdFile = "is not an .Upd-file.";
inline constexpr const char* SCallerNotClosed = "Calling Application not closed!\nUpdate canceled.";
inline constexpr const char* SUpdatesNotApplied = "Updates not applied.\r\n%s";
inline constexpr const char* SNoMessages = "There are no messages to report.";
inline constexpr const char* SErrorInUpdate = "Error in Update !";
inline constexpr const char* SUnexpectedError = "An unexpected error occurred.";
inline constexpr const char* SLogNotSaved = "The log of this update could not be saved as\r\n   %s\r\n%s";
inline constexpr const char* SLogNotSavedApplied =
    "The log of this update could not be saved as\r\n   %s\r\n%s\r\nThe update itself was applied.";
inline constexpr const char* SResultApplied = "%s: applied to %s";
inline constexpr const char* SResultFailed = "%s: not applied, or not all of it, to %s; the log says why";
inline constexpr const char* SPackageIsFolder = "The file\r\n   %s\r\nis a folder, not an Update File.";
inline constexpr const char* SPackageNotAFile =
    "The file\r\n   %s\r\nis a pipe, a device or a socket, not an Update File, and was not read.";

struct TUpdatePlatform {
    std::function<std::string(const std::string& path)> ReadRegistryValue;
    std::function<void(const std::string& path, const std::string& text)> WriteRegistryValue;
    std::function<std::vector<platform::TTopWindow>()> EnumTopLevelWindows;
    std::function<bool(const std::string& program, bool hidden, bool waitUntilIdle, bool waitUntilEnd)> StartProgram;
    // Raises revu::Exception when the folder cannot be made current.
    std::function<void(const std::string& dir)> SetCurrentDir;

    // The real registry store, window list, process start and folder.
    static TUpdatePlatform System();
};

// What the user reads for an error: a std::exception's text, else
// SUnexpectedError.
std::string ExceptionText(const std::exception_ptr& error);

// How a command-line run ended, for the exit code of unattended runs.
enum class TRunOutcome {
    Done,          // every package applied (or a single one ran, see ErrorOccurred)
    NothingToDo,   // the series has no package newer than the counter
    PackageFailed, // a package was not applied or skipped a file with an error
    Refused,       // a parameter check failed, or the calling application stayed open
};

class TUpdateProgram {
public:
    TUpdateProgram(IUpdateUi& ui, TUpdatePlatform platform);

    std::string TargetDir; // ends with a separator once set
    bool ErrorOccurred = false;
    // A package left the folder holding old and new files it did not mean
    // to leave: the program is not started on it.
    bool FolderIncomplete = false;
    bool CommandLineMode = false;
    // A stop asked for from outside: each package's run ends at its next
    // record, and no further package is started.
    const std::atomic<int>* StopSignal = nullptr;
    bool StopAsked() const { return StopSignal != nullptr && StopSignal->load() != 0; }
    static constexpr bool WriteLogFile = true;
    std::string ExeFile;
    std::string CallerClassName;
    uint64_t CallerHandle = 0;
    bool WaitByHandle = false;
    bool CallerFound = false;
    bool Waiting = false;
    int Countdown = 0;
    TRunOutcome Outcome = TRunOutcome::Done;

    // params: the program's parameters without its own name. False (and
    // nothing done) with fewer than two; otherwise the whole run, true.
    bool RunCommandLine(const std::vector<std::string>& params);
    void ApplyUpdateFile(const std::string& fileName);
    void SaveLogFile(const std::string& fileName);

    // The main window's timer during the wait.
    void Timer1Timer();
    void FindCallerWindow(const platform::TTopWindow& window);
    // Cancel on the wait window, or closing it.
    void CancelWait() { Countdown = 0; }

    static std::string PadNumber(const std::string& text, size_t width);
    // Appends directory + name of every file in directory matching mask
    // ("?" one character, "*" any; letter case ignored, as on Windows).
    static void FindUpdateFiles(std::string directory, const std::string& mask, std::vector<std::string>& list,
                                bool recurse);

private:
    // True when the caller has gone; false when time ran out or the user cancelled.
    bool WaitForCaller(const std::string& caller, const std::string& kind);
    void EnumerateWindows();
    // The file's name as it is on disk when one matches ignoring letter case.
    static std::string ExistingFileNoCase(const std::string& directory, const std::string& name);
    // A message box whose paths are written as the platform writes them.
    void ShowUserError(const std::string& message);

    IUpdateUi& ui_;
    TUpdatePlatform platform_;
};

} // namespace revu
