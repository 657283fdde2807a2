#pragma once

namespace revu::platform {

// A window program on Windows starts without a console: its standard output
// and error lead nowhere unless the program that started it handed some over.
// This connects them to the console of the program that started it, where
// there is one, so that a run from a command prompt prints there. Elsewhere
// (and where handles were handed over) it leaves them as they are.
void UseParentConsole();

// Holds the system's sleep and screen saver off while a show plays (true),
// or lets them come back (false). False where the system cannot be asked.
bool KeepDisplayAwake(bool awake);

} // namespace revu::platform
