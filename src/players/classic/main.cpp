// Lanterne, the Classic player: plays the slideshow appended to itself.

#include "app-support/RevuApplication.h"
#include "players/classic/Lanterne1.h"

int main(int argc, char** argv)
{
    revu::TRevuApplication app(argc, argv, "Lanterne", REVU_VERSION);
    revu::TSlideshow1 window;
    window.show();
    return revu::TRevuApplication::exec();
}
