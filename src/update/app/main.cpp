// Update: applies update packages to an installed product, from its window
// or from the command line of the product's own program.

#include "app-support/CrashReport.h"
#include "app-support/RevuApplication.h"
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

constexpr const char* kVersion = "1.07";

// Unattended exit codes; README lists them.
constexpr int kExitFailedPackage = 2;
constexpr int kExitRefused = 3;

// Installers and scripts: no display, no window system, and an exit code
// that tells how the run ended.
int RunUnattended(const std::vector<std::string>& params)
{
    InstallCrashReporter("Update", kVersion);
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

} // namespace

int main(int argc, char** argv)
{
    const char* unattendedSetting = std::getenv("REVU_UNATTENDED");
    if (unattendedSetting != nullptr && std::string(unattendedSetting) == "1")
        return RunUnattended(std::vector<std::string>(argv + 1, argv + argc));

    TRevuApplication app(argc, argv, "Update", kVersion);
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
    if (params.size() == 1)
        windows.MainForm().SetStartFile(params[0]);
    windows.MainForm().show();
    return app.exec();
}
