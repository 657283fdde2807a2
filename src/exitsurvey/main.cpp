// ExitSurvey: the questionnaire the uninstaller starts with "uninstall".

#include "app-support/ProgramInfo.h"
#include "app-support/RevuApplication.h"
#include "base/Version.h"
#include "exitsurvey/ExitSurvey1.h"
#include "platform/Console.h"

#include <iostream>

namespace {

constexpr const char* kUsage = "Usage: ExitSurvey uninstall\n"
                               "Asks why the product is being uninstalled and hands a feedback e-mail with the\n"
                               "answers to the mail program. The uninstaller starts it; any other command line\n"
                               "ends it at once.\n";

} // namespace

int main(int argc, char** argv)
{
    // Where there is a console to answer on (--version, --help, unattended runs).
    revu::platform::UseParentConsole();
    if (const auto answered = revu::AnswerVersionOrHelp(argc, argv, "ExitSurvey", kUsage, std::cout))
        return *answered;
    revu::TRevuApplication app(argc, argv, "ExitSurvey", revu::kRevuVersion);
    // Any other command line ends the program before anything is shown.
    if (!revu::IsSurveyCommandLine(QCoreApplication::arguments()))
        return 0;
    revu::TForm1 form;
    form.show();
    return revu::TRevuApplication::exec();
}
