// Carouselle, the Cover Flow player: shows the slideshow appended to itself
// as covers of a cover flow.

#include "app-support/ProgramInfo.h"
#include "app-support/RevuApplication.h"
#include "app-support/WindowFit.h"
#include "base/Version.h"
#include "platform/Console.h"
#include "players/carouselle/Carouselle1.h"

#include <iostream>

// What revu-pack looks for to tell which player a show is built on.
extern "C" [[gnu::used]] const char kRevuPlayerMark[] = "REVU player: Carouselle";

namespace {

constexpr const char* kUsage = "Usage: Carouselle\n"
                               "Shows the slideshow appended to its own executable as covers of a cover flow.\n"
                               "revu-pack makes a show from a copy of this player.\n"
                               "\n"
                               "The covers are drawn with OpenGL where the display offers it, else by a\n"
                               "software painter of the same scene. To choose the software painter on X11,\n"
                               "start the show with QT_XCB_GL_INTEGRATION=none in its environment.\n";

} // namespace

int main(int argc, char** argv)
{
    // Where there is a console to answer on (--version, --help, unattended runs).
    revu::platform::UseParentConsole();
    // A reference the linker sees, so that its unused-section pass keeps the mark.
    [[maybe_unused]] const char* volatile mark = kRevuPlayerMark;
    if (const auto answered = revu::AnswerVersionOrHelp(argc, argv, "Carouselle", kUsage, std::cout))
        return *answered;
    revu::TRevuApplication app(argc, argv, "Carouselle", revu::kRevuVersion);
    revu::carouselle::TSlideshow1 window;
    // Load measurements end the program once every cover is in.
    if (qEnvironmentVariableIsSet("REVU_QUIT_AFTER_COVERS"))
        QObject::connect(&window, &revu::carouselle::TSlideshow1::CoversLoaded, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
    // Laid out for a 96-dpi desktop: at 200 % on a laptop it would be taller than the screen.
    revu::FitWindowToScreen(window);
    window.show();
    return revu::TRevuApplication::exec();
}
