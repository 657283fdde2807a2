// Update: applies update packages to an installed product, from its window
// or from the command line of the product's own program.

#include "app-support/CrashReport.h"
#include "app-support/ProgramInfo.h"
#include "app-support/RevuApplication.h"
#include "base/Version.h"
#include "platform/Console.h"
#include "update/app/StopRequest.h"
#include "update/app/Unattended.h"
#include "update/app/UpdateFlow.h"
#include "update/app/UpdateForm.h"
#include "update/app/UpdateWindows.h"
#include "update/app/WaitMessage.h"

#include <QGuiApplication>
#include <QTimer>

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
    TUpdateWindows windows;
    TUpdateProgram program(windows, TUpdatePlatform::System());
    // Asked to stop (a signal; on Windows the session ending), Update ends
    // the package at its next change as it does unattended, saves its log
    // instead of showing it, and closes.
    InstallStopHandlers();
    program.StopSignal = &StopRequest();
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [] {
        int none = 0;
        StopRequest().compare_exchange_strong(none, kStopBySessionEnd);
    });
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, [] {
        if (StopRequest().load() != 0)
            QCoreApplication::quit();
    });
    stopWatch.start(200);
    const auto exitCode = [](int code) {
        StopHandled();
        const int signal = StopRequest().load();
        return signal != 0 ? 128 + signal : code;
    };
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
            return exitCode(0);
    } catch (...) {
        windows.ShowError(TRevuApplication::ExceptionMessage(std::current_exception()).toStdString());
        return exitCode(1);
    }
    // A package opened from a desktop: the folder current then means nothing,
    // so the user chooses the one to update.
    if (params.size() == 1 && IsSet("REVU_UPDATE_ASK_FOLDER"))
        windows.MainForm().OfferChangesFile(params[0]);
    else if (params.size() == 1)
        windows.MainForm().SetStartFile(params[0]);
    windows.MainForm().show();
    return exitCode(app.exec());
}
