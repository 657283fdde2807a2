// Update: applies update packages to an installed product, from its window
// or from the command line of the product's own program.

#include "app-support/CrashReport.h"
#include "app-support/ProgramInfo.h"
#include "app-support/RevuApplication.h"
#include "base/Version.h"
#include "update/app/ConsoleUi.h"
#include "update/app/UpdateFlow.h"
#include "update/app/UpdateForm.h"
#include "update/app/UpdateWindows.h"
#include "update/app/WaitMessage.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace revu;

namespace {

constexpr const char* kUsage =
    "Usage: Update\n"
    "       Update FILE.Upd\n"
    "       Update FILE.Upd TARGET_DIR [PROGRAM [UNUSED [CALLER_CLASS | WINDOW_ID handle]]]\n"
    "       Update 'P???.upd' TARGET_DIR COUNTER_PATH|@ [PROGRAM [CALLER_CLASS | WINDOW_ID handle]]\n"
    "Applies update packages (.Upd) to the files of an installed product.\n"
    "Without parameters the window asks for the folder and the package; with FILE.Upd\n"
    "alone the package is applied to the current folder and the log is shown. With two\n"
    "or more parameters Update runs from the command line: it applies one package, or\n"
    "the numbered series after the counter kept at COUNTER_PATH (\"@\": none), writes a\n"
    "log file per package into TARGET_DIR and starts PROGRAM again.\n"
    "\n"
    "Environment:\n"
    "  REVU_UNATTENDED=1         no windows: messages on standard error, and the exit code\n"
    "                            tells how the run ended\n"
    "  REVU_REGISTRY_FILE        the file that holds the counters\n"
    "                            (default ~/.config/revu/registry)\n"
    "  REVU_UPDATE_ASK_FOLDER=1  with FILE.Upd alone: the window opens with the package\n"
    "                            and asks for the folder to update\n";

// Unattended exit codes; README lists them.
constexpr int kExitFailedPackage = 2;
constexpr int kExitRefused = 3;

// Installers and scripts: no display, no window system, and an exit code
// that tells how the run ended.
int RunUnattended(const std::vector<std::string>& params)
{
    InstallCrashReporter("Update", kRevuVersion);
    TConsoleUi console(std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0);
    TUpdateProgram program(console, TUpdatePlatform::System());
    console.OnTimer = [&program] { program.Timer1Timer(); };
    try {
        if (params.size() == 1) {
            // As the window would: the package applied to the current folder.
            program.ApplyUpdateFile(params[0]);
            return program.ErrorOccurred ? kExitFailedPackage : 0;
        }
        if (!program.RunCommandLine(params)) {
            console.ShowError("Unattended, Update needs the update file and the folder to update:\n"
                              "  Update FILE.Upd TARGET_DIR [PROGRAM]\n"
                              "  Update 'P???.upd' TARGET_DIR COUNTER_PATH|@ [PROGRAM]");
            return kExitRefused;
        }
    } catch (...) {
        console.ShowError(ExceptionText(std::current_exception()));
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

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::string(value) == "1";
}

} // namespace

int main(int argc, char** argv)
{
    // Only as the one parameter: "Update --version DIR" still names a package.
    if (const auto answered = AnswerVersionOrHelp(argc, argv, "Update", kUsage, std::cout))
        return *answered;
    if (IsSet("REVU_UNATTENDED"))
        return RunUnattended(std::vector<std::string>(argv + 1, argv + argc));

    TRevuApplication app(argc, argv, "Update", kRevuVersion);
    TUpdateWindows windows;
    TUpdateProgram program(windows, TUpdatePlatform::System());
    windows.MainForm().OnApply = [&program](const std::string& targetDir, const std::string& changesFile) {
        program.TargetDir = targetDir;
        program.ApplyUpdateFile(changesFile);
    };
    windows.MainForm().OnTimer = [&program] { program.Timer1Timer(); };
    windows.WaitMessage().OnCancel = [&program] { program.CancelWait(); };

    // Qt has taken its own options out of argv by now.
    const std::vector<std::string> params(argv + 1, argv + argc);
    try {
        if (program.RunCommandLine(params))
            return 0;
    } catch (...) {
        windows.ShowError(TRevuApplication::ExceptionMessage(std::current_exception()).toStdString());
        return 1;
    }
    // A package opened from a desktop: the folder current then means nothing,
    // so the user chooses the one to update.
    if (params.size() == 1 && IsSet("REVU_UPDATE_ASK_FOLDER"))
        windows.MainForm().OfferChangesFile(params[0]);
    else if (params.size() == 1)
        windows.MainForm().SetStartFile(params[0]);
    windows.MainForm().show();
    return app.exec();
}
