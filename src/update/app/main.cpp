// Update: applies update packages to an installed product, from its window
// or from the command line of the product's own program.

#include "app-support/CrashReport.h"
#include "app-support/ProgramInfo.h"
#include "app-support/RevuApplication.h"
#include "base/Version.h"
#include "platform/Console.h"
#include "update/app/Unattended.h"
#include "update/app/UpdateFlow.h"
#include "update/app/UpdateForm.h"
#include "update/app/UpdateWindows.h"
#include "update/app/WaitMessage.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

using namespace revu;

namespace {

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::string(value) == "1";
}

} // namespace

int main(int argc, char** argv)
{
    // Where there is a console to answer on (--version, --help, unattended runs).
    revu::platform::UseParentConsole();
    // Only as the one parameter: "Update --version DIR" still names a package.
    if (const auto answered = AnswerVersionOrHelp(argc, argv, "Update", kUpdateUsage, std::cout))
        return *answered;
    std::vector<std::string> unattended(argv + 1, argv + argc);
    if (TakeUnattended(unattended)) {
        InstallCrashReporter("Update", kRevuVersion);
        return RunUnattended(unattended);
    }

    TRevuApplication app(argc, argv, "Update", kRevuVersion);
    // Ended from outside, Update stops where it is (its journal puts the
    // folder right on the next start) rather than going on with its dialogs
    // answered by nobody.
    TRevuApplication::KeepDefaultTerminationSignals();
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
