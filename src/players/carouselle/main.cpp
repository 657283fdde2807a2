// Carouselle, the Cover Flow player: shows the slideshow appended to itself
// as covers of a cover flow.

#include "app-support/RevuApplication.h"
#include "players/carouselle/Carouselle1.h"

int main(int argc, char** argv)
{
    revu::TRevuApplication app(argc, argv, "Carouselle", REVU_VERSION);
    revu::carouselle::TSlideshow1 window;
    // Load measurements end the program once every cover is in.
    if (qEnvironmentVariableIsSet("REVU_QUIT_AFTER_COVERS"))
        QObject::connect(&window, &revu::carouselle::TSlideshow1::CoversLoaded, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
    window.show();
    return revu::TRevuApplication::exec();
}
