#pragma once

#include <string>

namespace revu::platform {

// Starts the program file named by program, exactly that file: no shell, no
// splitting at blanks, no arguments. On Windows it runs in its own folder,
// hidden hides its window, waitUntilIdle waits until it takes input and
// waitUntilEnd until it ends. Elsewhere it runs in the current folder,
// waitUntilIdle and waitUntilEnd together wait for it to end (there is no
// input-idle state to wait for) and hidden has no meaning. True when the
// process was created.
bool StartProgram(const std::string& program, bool hidden, bool waitUntilIdle, bool waitUntilEnd);

} // namespace revu::platform
