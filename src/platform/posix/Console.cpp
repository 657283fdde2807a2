#include "platform/Console.h"

namespace revu::platform {

void UseParentConsole()
{
    // Standard output and error are inherited here as they are.
}

bool KeepDisplayAwake(bool)
{
    // The desktop's screen saver is asked over its session bus by the player.
    return false;
}

} // namespace revu::platform
