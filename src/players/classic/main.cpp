// Lanterne, the Classic player: plays the slideshow appended to itself.

#include "app-support/RevuApplication.h"
#include "players/classic/Lanterne1.h"

int main(int argc, char** argv)
{
    revu::TRevuApplication app(argc, argv, "Lanterne", REVU_VERSION);
    revu::TSlideshow1 window;
    // Start-up measurements end the program once the first picture is in.
    if (qEnvironmentVariableIsSet("REVU_QUIT_AFTER_FIRST_PICTURE"))
        QObject::connect(&window, &revu::TSlideshow1::FirstPictureShown, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
    window.show();
    return revu::TRevuApplication::exec();
}
