#pragma once

#include <string>

namespace revu::platform {

// Starts the program file named by program, exactly that file: no shell, no
// splitting at blanks, no arguments, in the current folder. waitUntilIdle and
// waitUntilEnd wait for it to end (there is no input-idle state to wait for
// here); hidden has no meaning for the programs we start. True when the
// process was created.
bool StartProgram(const std::string& program, bool hidden, bool waitUntilIdle, bool waitUntilEnd);

} // namespace revu::platform
