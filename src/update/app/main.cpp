// Update: applies update packages to an installed product, from its window
// or from the command line of the product's own program.

#include "app-support/RevuApplication.h"
#include "update/app/UpdateFlow.h"
#include "update/app/UpdateForm.h"
#include "update/app/UpdateWindows.h"
#include "update/app/WaitMessage.h"

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

using namespace revu;

int main(int argc, char** argv)
{
    TRevuApplication app(argc, argv, "Update", "1.07");
    const char* unattendedSetting = std::getenv("REVU_UNATTENDED");
    const bool unattended = unattendedSetting != nullptr && std::string(unattendedSetting) == "1";
    TUpdateWindows windows(unattended);
    if (unattended)
        TRevuApplication::SetErrorHandler([&windows](const QString& message) { windows.ShowError(message.toStdString()); });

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
