#include "players/classic/ScreenSaverInhibitor.h"

#include "platform/Console.h"

namespace revu {

// Windows has no bus to ask: the system is told per thread that the display
// is in use, which lasts until it is told otherwise.
void TScreenSaverInhibitor::Inhibit(const QString&, const QString&)
{
    if (!active_)
        active_ = platform::KeepDisplayAwake(true);
}

void TScreenSaverInhibitor::Release()
{
    if (!active_)
        return;
    active_ = false;
    platform::KeepDisplayAwake(false);
}

} // namespace revu
