// ExitSurvey: the questionnaire the uninstaller starts with "uninstall".

#include "app-support/RevuApplication.h"
#include "exitsurvey/ExitSurvey1.h"

int main(int argc, char** argv)
{
    revu::TRevuApplication app(argc, argv, "ExitSurvey", REVU_VERSION);
    // Any other command line ends the program before anything is shown.
    if (!revu::IsSurveyCommandLine(QCoreApplication::arguments()))
        return 0;
    revu::TForm1 form;
    form.show();
    return revu::TRevuApplication::exec();
}
