/*
 * Runs Update without windows. TakeUnattended decides whether to do so. RunUnattended then builds
 * a console interface and the update program, installs the stop handlers, runs the parameters and
 * maps the result to an exit code. A stop request outweighs the run's own code, and both return
 * paths call StopHandled.
 */
#include "update/app/Unattended.h"

#include "base/Errors.h"
#include "base/FsPath.h"
#include "update/app/ConsoleUi.h"
#include "update/app/StopRequest.h"
#include "update/app/UpdateFlow.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace revu {

const char* const kUpdateUsage =
    "Usage: Update\n"
    "       Update FILE.Upd\n"
    "       Update FILE.Upd TARGET_DIR [PROGRAM [UNUSED [CALLER_CLASS | WINDOW_ID handle]]]\n"
    "       Update 'P???.upd' TARGET_DIR COUNTER_PATH|@ [PROGRAM [CALLER_CLASS | WINDOW_ID handle]]\n"
    "       Update --unattended PARAMETERS...\n"
    "Applies update packages (.Upd) to the files of an installed product.\n"
    "Without parameters the window asks for the folder and the package; with FILE.Upd\n"
    "alone the package is applied to the current folder and the log is shown. With two\n"
    "or more parameters Update runs from the command line: it applies one package, or\n"
    "the numbered series after the counter kept at COUNTER_PATH (\"@\": none), writes a\n"
    "log file per package into TARGET_DIR and starts PROGRAM again.\n"
    "\n"
    "Environment:\n"
    "  REVU_UNATTENDED=1         no windows (as --unattended): messages on standard\n"
    "                            error, and the exit code tells how the run ended\n"
    "  REVU_REGISTRY_FILE        the file that holds the counters\n"
    "                            (default ~/.config/revu/registry; on Windows the\n"
    "                            registry below HKEY_LOCAL_MACHINE)\n"
    "  REVU_UPDATE_ASK_FOLDER=1  with FILE.Upd alone: the window opens with the package\n"
    "                            and asks for the folder to update\n";

bool TakeUnattended(std::vector<std::string>& params)
{
    bool unattended = false;
    // The switch only counts as the first parameter.
    if (!params.empty() && params.front() == "--unattended") {
        params.erase(params.begin());
        unattended = true;
    }
    const char* value = std::getenv("REVU_UNATTENDED");
    // Only the exact value "1" turns this mode on.
    return unattended || (value != nullptr && std::string(value) == "1");
}

namespace {

int RunProgram(TUpdateProgram& program, TConsoleUi& console, const std::vector<std::string>& params)
{
    try {
        // A lone package skips RunCommandLine, so its code comes from ErrorOccurred, not Outcome.
        if (params.size() == 1) {
            // As the window would: the package applied to the current folder.
            program.ApplyUpdateFile(params[0]);
            return program.ErrorOccurred ? kExitFailedPackage : 0;
        }
        // RunCommandLine refuses only fewer than two parameters, so this branch is reached only
        // when none were given.
        if (!program.RunCommandLine(params)) {
            console.ShowError("Unattended, Update needs the update file and the folder to update:\n"
                              "  Update FILE.Upd TARGET_DIR [PROGRAM]\n"
                              "  Update 'P???.upd' TARGET_DIR COUNTER_PATH|@ [PROGRAM]");
            return kExitRefused;
        }
    } catch (...) {
        // Any exception ends the run with code 1, including one that ApplyUpdateFile rethrows
        // after writing its log.
        console.ShowError(NativeSeparators(ExceptionText(std::current_exception())));
        return 1;
    }
    switch (program.Outcome) {
    case TRunOutcome::Done:
    case TRunOutcome::NothingToDo:
        return 0;
    case TRunOutcome::PackageFailed:
        return kExitFailedPackage;
    case TRunOutcome::Refused:
        return kExitRefused;
    }
    return 0;
}

} // namespace

int RunUnattended(const std::vector<std::string>& params)
{
#ifdef _WIN32
    const bool terminal = ::_isatty(2) != 0;
#else
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
#endif
    TConsoleUi console(std::cout, std::cerr, terminal);
    TUpdateProgram program(console, TUpdatePlatform::System());
    InstallStopHandlers();
    // The run reads the same flag the handlers set.
    program.StopSignal = &StopRequest();
    // The console's timer ticks count down the wait for the caller's window.
    console.OnTimer = [&program] { program.Timer1Timer(); };
    const int code = RunProgram(program, console, params);
    // Asked to stop: the logs are written by now, and the code says why it ended.
    if (const int signal = StopRequest().load(); signal != 0) {
        console.ShowError("Update stopped early: it was asked to by " + StopRequestName(signal) + ".");
        // Called after the message is written, so a waiting Windows handler lets the process end
        // only once it is out.
        StopHandled();
        // For example, SIGINT (2) gives 130 and SIGTERM (15) gives 143; on Windows an ended
        // session (kStopBySessionEnd) gives 129.
        return 128 + signal;
    }
    StopHandled();
    return code;
}

} // namespace revu
