#pragma once

#include <string>

namespace revu::platform {

// Full path of the running executable.
std::string RunningExecutablePath();

} // namespace revu::platform
