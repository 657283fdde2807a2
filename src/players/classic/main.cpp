// Lanterne, the Classic player: plays the slideshow appended to itself.

#include "app-support/ProgramInfo.h"
#include "app-support/RevuApplication.h"
#include "app-support/WindowFit.h"
#include "base/Version.h"
#include "platform/Console.h"
#include "players/classic/Lanterne1.h"

#include <iostream>

// What revu-pack looks for to tell which player a show is built on.
extern "C" [[gnu::used]] const char kRevuPlayerMark[] = "REVU player: Lanterne";

namespace {

constexpr const char* kUsage = "Usage: Lanterne\n"
                               "Plays the slideshow appended to its own executable, one picture at a time, in a\n"
                               "window or full screen. revu-pack makes a show from a copy of this player.\n";

} // namespace

int main(int argc, char** argv)
{
    // Where there is a console to answer on (--version, --help, unattended runs).
    revu::platform::UseParentConsole();
    // A reference the linker sees, so that its unused-section pass keeps the mark.
    [[maybe_unused]] const char* volatile mark = kRevuPlayerMark;
    if (const auto answered = revu::AnswerVersionOrHelp(argc, argv, "Lanterne", kUsage, std::cout))
        return *answered;
    revu::TRevuApplication app(argc, argv, "Lanterne", revu::kRevuVersion);
    revu::TSlideshow1 window;
    // Start-up measurements end the program once the first picture is in.
    if (qEnvironmentVariableIsSet("REVU_QUIT_AFTER_FIRST_PICTURE"))
        QObject::connect(&window, &revu::TSlideshow1::FirstPictureShown, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
    if (qEnvironmentVariableIsSet("REVU_QUIT_AT_FIRST_TRANSITION"))
        QObject::connect(&window, &revu::TSlideshow1::FirstTransitionStarted, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
    // Laid out for a 96-dpi desktop: at 200 % on a laptop it would be taller than the screen.
    revu::FitWindowToScreen(window);
    window.show();
    return revu::TRevuApplication::exec();
}
