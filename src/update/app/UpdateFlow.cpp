#include "update/app/UpdateFlow.h"

#include "base/Errors.h"
#include "base/FsPath.h"
#include "base/Stream.h"
#include "base/Text8.h"
#include "platform/Registry.h"
#include "platform/StartProgram.h"
#include "update/engine/UpdateErrors.h"

#include <algorithm>
#include <filesystem>
#ifdef _WIN32
#include "base/WidePath.h"

#include <cctype>
#include <direct.h>
#else
#include <fnmatch.h>
#include <unistd.h>
#endif

namespace revu {

namespace fs = std::filesystem;

namespace {

// A file name against a mask of "*" and "?", as the system's file search
// reads one: letter case aside, and a leading dot only matched by a dot.
bool MatchesMask(const std::string& mask, const std::string& name)
{
#ifdef _WIN32
    if (!name.empty() && name[0] == '.' && (mask.empty() || mask[0] != '.'))
        return false;
    auto same = [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    };
    size_t m = 0, n = 0, starM = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || (mask[m] != '*' && same(mask[m], name[n])))) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
#else
    return ::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0;
#endif
}

// Parameters may name folders the Windows way.
std::string Slashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool LessNoCase(const std::string& a, const std::string& b)
{
    return UpperCaseAscii(a) < UpperCaseAscii(b);
}

std::string ExtensionOf(const std::string& name)
{
    const auto dot = name.rfind('.');
    const auto slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return name.substr(dot);
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(FsPath(path), ec);
}

// Only a file on the disk is opened as a package: reading a pipe would wait
// for a writer forever, and a folder has nothing to read. Its type is asked
// without opening it.
void RefuseWhatIsNoFile(const std::string& fileName)
{
    std::error_code ec;
    const fs::file_status status = fs::status(FsPath(fileName), ec);
    if (ec || !fs::exists(status) || fs::is_regular_file(status))
        return; // the package reader says what is missing or unreadable
    throw EUpdateFileError(FormatMessage(fs::is_directory(status) ? SPackageIsFolder : SPackageNotAFile, fileName));
}

void RemoveFileIfThere(const std::string& path)
{
    if (DefaultFileLayer().FileExists(path))
        DefaultFileLayer().DeleteFile(path);
}

// Paths in the log and the progress window as the platform writes them.
class TShownPaths : public IUpdateLog, public IUpdateProgress {
public:
    explicit TShownPaths(IUpdateUi& ui) : log_(ui.Log()), progress_(ui.Progress()) {}
    void Add(const std::string& text) override { log_.Add(NativeSeparators(text)); }
    void SetTotal(int64_t total) override { progress_.SetTotal(total); }
    void SetCurrentTotal(int64_t total) override { progress_.SetCurrentTotal(total); }
    void SetCurrentFileName(const std::string& name) override { progress_.SetCurrentFileName(NativeSeparators(name)); }
    void SetFileCount(int64_t count) override { progress_.SetFileCount(count); }
    void AddProgress(int64_t amount) override { progress_.AddProgress(amount); }
    void RecordDone(int64_t position) override { progress_.RecordDone(position); }
    void ShowProgress() override { progress_.ShowProgress(); }

private:
    IUpdateLog& log_;
    IUpdateProgress& progress_;
};

} // namespace

std::string ExceptionText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return SUnexpectedError;
    }
}

TUpdatePlatform TUpdatePlatform::System()
{
    TUpdatePlatform p;
    p.ReadRegistryValue = platform::ReadRegistryValue;
    p.WriteRegistryValue = platform::WriteRegistryValue;
    p.EnumTopLevelWindows = platform::EnumTopLevelWindows;
    p.StartProgram = platform::StartProgram;
    p.SetCurrentDir = [](const std::string& dir) {
#ifdef _WIN32
        if (::_wchdir(WideFilePath(dir).c_str()) != 0)
#else
        if (::chdir(dir.c_str()) != 0)
#endif
            throw Exception(FormatMessage("I/O error: cannot change to the folder\r\n   %s", dir));
    };
    return p;
}

TUpdateProgram::TUpdateProgram(IUpdateUi& ui, TUpdatePlatform platform) : ui_(ui), platform_(std::move(platform))
{
    std::error_code ec;
    TargetDir = PathText(fs::current_path(ec));
    if (TargetDir.empty() || TargetDir.back() != '/')
        TargetDir += '/';
}

std::string TUpdateProgram::PadNumber(const std::string& text, size_t width)
{
    const auto first = text.find_first_not_of(' ');
    std::string trimmed =
        first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (trimmed.size() < width)
        trimmed.insert(0, width - trimmed.size(), '0');
    return trimmed;
}

void TUpdateProgram::FindUpdateFiles(std::string directory, const std::string& mask, std::vector<std::string>& list,
                                     bool recurse)
{
    if (!directory.empty() && directory.back() != '/')
        directory += '/';
    const fs::path where = directory.empty() ? fs::path(".") : FsPath(directory);
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    if (recurse) {
        for (const auto& entry : entries) {
            if (entry.is_directory(ec))
                FindUpdateFiles(directory + PathText(entry.path().filename()), mask, list, true);
        }
    }
    for (const auto& entry : entries) {
        const std::string name = PathText(entry.path().filename());
        if (!entry.is_directory(ec) && MatchesMask(mask, name))
            list.push_back(directory + name);
    }
}

std::string TUpdateProgram::ExistingFileNoCase(const std::string& directory, const std::string& name)
{
    if (FileExists(directory + name))
        return directory + name;
    std::vector<std::string> found;
    FindUpdateFiles(directory, name, found, false);
    for (const std::string& path : found) {
        if (SameTextAscii(path, directory + name))
            return path;
    }
    return {};
}

void TUpdateProgram::ShowUserError(const std::string& message)
{
    ui_.ShowError(NativeSeparators(message));
}

void TUpdateProgram::FindCallerWindow(const platform::TTopWindow& window)
{
    if (WaitByHandle ? window.Handle == CallerHandle : window.ClassName == CallerClassName)
        CallerFound = true;
}

void TUpdateProgram::EnumerateWindows()
{
    if (!platform_.EnumTopLevelWindows)
        return;
    for (const platform::TTopWindow& window : platform_.EnumTopLevelWindows())
        FindCallerWindow(window);
}

void TUpdateProgram::Timer1Timer()
{
    if (!CallerFound) {
        ui_.SetTimerEnabled(false);
        Waiting = false;
    } else {
        CallerFound = false;
        if (Countdown > 0) {
            --Countdown;
            EnumerateWindows();
        }
    }
    ui_.SetWaitCount(Countdown);
}

bool TUpdateProgram::WaitForCaller(const std::string& caller, const std::string& kind)
{
    if (SameTextAscii(kind, "handle")) {
        WaitByHandle = true;
        CallerClassName.clear();
        // Window handles carry 32 significant bits; 64-bit Windows hands them
        // out sign-extended, and a caller writes them as a signed number.
        CallerHandle = static_cast<uint64_t>(static_cast<int64_t>(StrToInt(caller)));
    } else {
        WaitByHandle = false;
        CallerClassName = caller;
        CallerHandle = 0;
    }
    CallerFound = false;
    Waiting = true;
    Countdown = 30;
    ui_.ShowWait(Countdown);
    EnumerateWindows();
    ui_.SetTimerEnabled(true);
    while (Waiting && Countdown > 0 && !StopAsked())
        ui_.ProcessMessages();
    ui_.SetTimerEnabled(false);
    Waiting = false;
    ui_.CloseWait();
    return Countdown >= 1;
}

void TUpdateProgram::ApplyUpdateFile(const std::string& fileName)
{
    ui_.ClearLog();
    ui_.BeginPackage(fileName);
    ui_.SetBusy(true);
    std::exception_ptr other;
    TShownPaths shown(ui_);
    try {
        TUpdateRun run(TargetDir, shown, &shown);
        run.StopSignal = StopSignal;
        try {
            RefuseWhatIsNoFile(fileName);
            run.ProcessUpdateFile(fileName);
        } catch (const EUpdateIncomplete& e) {
            // Its message says what the folder holds: not "not applied".
            ErrorOccurred = true;
            FolderIncomplete = true;
            shown.Add(e.what());
        } catch (const EUpdateFileError& e) {
            ErrorOccurred = true;
            shown.Add(FormatMessage(SUpdatesNotApplied, e.what()));
        }
        ErrorOccurred = ErrorOccurred || run.ErrorOccurred;
    } catch (...) {
        // Whatever ended the package, its report must say that it failed.
        other = std::current_exception();
        ErrorOccurred = true;
        shown.Add(FormatMessage(SUpdatesNotApplied, ExceptionText(other)));
    }
    if (ErrorOccurred)
        Outcome = TRunOutcome::PackageFailed;
    ui_.SetBusy(false);
    ui_.HideProgress();
    if (ui_.LogEmpty())
        ui_.Log().Add(SNoMessages);
    // Asked to stop, nobody may be there to close a window: the log is saved.
    if (CommandLineMode || StopAsked())
        SaveLogFile(fileName);
    else
        ui_.ShowLogModal({});
    if (other)
        std::rethrow_exception(other);
}

void TUpdateProgram::SaveLogFile(const std::string& fileName)
{
    const std::string name = PathText(FsPath(fileName).filename());
    const std::string stem = name.substr(0, name.size() - ExtensionOf(name).size());
    const std::string logName = TargetDir + stem + (ErrorOccurred ? ".err" : ".log");
    // The other one is an earlier run's, and would contradict this one.
    const std::string otherName = TargetDir + stem + (ErrorOccurred ? ".log" : ".err");
    std::string warning;
    if (WriteLogFile) {
        try {
            DefaultFileLayer().WriteWholeFile(logName, ui_.LogFileText());
        } catch (const std::exception& e) {
            // The update's outcome does not depend on its log: it is said
            // here, and the run goes on as the update went.
            warning = FormatMessage(ErrorOccurred ? SLogNotSaved : SLogNotSavedApplied, {logName, e.what()});
            RemoveFileIfThere(logName);
        }
        RemoveFileIfThere(otherName);
    }
    if (ErrorOccurred && !StopAsked())
        ui_.ShowLogModal(SErrorInUpdate);
    if (!warning.empty())
        ShowUserError(warning);
    ui_.ReportResult(
        NativeSeparators(FormatMessage(ErrorOccurred ? SResultFailed : SResultApplied, {name, TargetDir})));
}

bool TUpdateProgram::RunCommandLine(const std::vector<std::string>& params)
{
    if (params.size() < 2)
        return false;
    CommandLineMode = true;
    const auto param = [&](size_t position) {
        return position <= params.size() ? params[position - 1] : std::string();
    };
    bool failed = false;
    const auto fail = [&](const std::string& message) {
        ShowUserError(message);
        failed = true;
        Outcome = TRunOutcome::Refused;
    };

    // 1: the update file, or the series mask.
    const std::string first = Slashes(param(1));
    std::string directory, fileName = first;
    if (!SameTextAscii(ExtensionOf(first), ".UPD")) {
        fail(param(1) + "\n\r" + SNotAnUpdFile);
    } else {
        const auto slash = first.rfind('/');
        directory = slash == std::string::npos ? std::string() : first.substr(0, slash + 1);
        fileName = first.substr(directory.size());
    }

    // 2: the target folder.
    // An empty parameter names no folder: the current one is not meant.
    TargetDir = Slashes(param(2));
    const bool noTarget = TargetDir.empty();
    if (!noTarget && TargetDir.back() != '/')
        TargetDir += '/';
    std::error_code ec;
    if (noTarget || !fs::is_directory(FsPath(TargetDir), ec))
        fail("TargetDir:\n\r" + TargetDir + "\n\r" + "does not exist.");

    // 3 and 4: the series and its counter, or the program to restart.
    std::string fileToApply = fileName;
    bool series = false;
    size_t exePosition = 3;
    std::string prefix, counter;
    int number = 0;
    bool noNewer = false;
    if (const auto p = fileName.find("???"); p != std::string::npos) {
        exePosition = 4;
        counter = param(3) == "@" ? std::string() : platform_.ReadRegistryValue(param(3));
        if (!counter.empty() && counter.size() != 3) {
            fail("RegKeyValue:\n\r" + counter + "\n\r" + "does not contain a three-digit number");
        } else {
            prefix = fileName.substr(0, p);
            number = StrToIntDef(counter, 0) + 1;
            fileToApply = prefix + PadNumber(std::to_string(number), 3) + ".upd";
            if (ExistingFileNoCase(directory, fileToApply).empty()) {
                if (number == 1)
                    fail("The file:\n\r" + directory + fileToApply + "\n\r" + "doesn't exist (anymore)");
                else
                    noNewer = true;
            }
            series = true;
        }
    }

    // Nothing newer than the counter is no failure: there is nothing to do.
    if (noNewer) {
        ShowUserError("There is no newer .Upd-file than:\n\r" + directory + prefix + counter + ".Upd");
        failed = true;
        if (Outcome != TRunOutcome::Refused)
            Outcome = TRunOutcome::NothingToDo;
    }

    // 5: the program to start again afterwards.
    // An empty parameter names no program: a caller that only wants the wait
    // (parameters 5 and 6) has no other way to say so.
    if (params.size() >= exePosition && !param(exePosition).empty()) {
        ExeFile = param(exePosition);
        if (!FileExists(ExeFile))
            fail("The EXE-file:\n\r" + ExeFile + "\n\r" + "doesn't exist");
    }
    if (failed)
        return true;

    // 6 and 7: wait for the calling application to close.
    if (!param(5).empty() && !WaitForCaller(param(5), param(6)) && !StopAsked()) {
        ShowUserError(SCallerNotClosed);
        Outcome = TRunOutcome::Refused;
        return true;
    }
    if (StopAsked())
        return true;
    ui_.SetProgressCaption(NativeSeparators("Updating files in: " + TargetDir));

    if (!series) {
        ApplyUpdateFile(directory + fileToApply);
    } else {
        std::vector<std::string> list;
        FindUpdateFiles(directory, fileName, list, false);
        if (list.empty()) {
            ShowUserError("There are no .Upd-files that match the mask:\n\r" + fileName);
            Outcome = TRunOutcome::Refused;
            return true;
        }
        std::sort(list.begin(), list.end(), LessNoCase);
        const auto found = std::find_if(list.begin(), list.end(), [&](const std::string& entry) {
            return SameTextAscii(entry, directory + fileToApply);
        });
        if (found == list.end()) {
            ShowUserError("Internal error:\n\r" + fileToApply + "\n\r" + "is not in stringlist");
            Outcome = TRunOutcome::Refused;
            return true;
        }
        for (auto entry = found; entry != list.end(); ++entry) {
            if (!SameTextAscii(*entry, directory + fileToApply)) {
                ShowUserError("There is an missing file in the row of .Upd-files\n\rThe file:\n\r" + fileToApply +
                              "\n\r" + "doesn't exists");
                Outcome = TRunOutcome::Refused;
                return true;
            }
            if (StopAsked())
                return true;
            ApplyUpdateFile(*entry);
            if (ErrorOccurred)
                return true;
            if (param(3) != "@")
                platform_.WriteRegistryValue(param(3), PadNumber(std::to_string(number), 3));
            ++number;
            fileToApply = prefix + PadNumber(std::to_string(number), 3) + ".upd";
        }
    }

    // The restart: exactly the named program, from its own folder. The path
    // is made absolute first, so a relative name still names the same file.
    ui_.HideLog();
    // Asked to stop, Update starts nothing: the system may be shutting down.
    if (!ExeFile.empty() && !FolderIncomplete && !StopAsked()) {
        const std::string program = PathText(fs::absolute(FsPath(ExeFile)).lexically_normal());
        platform_.SetCurrentDir(PathText(FsPath(program).parent_path()));
        platform_.StartProgram(program, false, false, false);
    }
    return true;
}

} // namespace revu
