#pragma once
// Update without windows, for installers and scripts: messages on standard
// output and error, and an exit code that tells how the run ended. Both the
// window program and the console-only build run it.

#include <string>
#include <vector>

namespace revu {

extern const char* const kUpdateUsage;

// Unattended exit codes; README lists them.
inline constexpr int kExitFailedPackage = 2;
inline constexpr int kExitRefused = 3;

// True when REVU_UNATTENDED is "1", or when the first parameter is
// "--unattended", which is then taken out of params.
bool TakeUnattended(std::vector<std::string>& params);

int RunUnattended(const std::vector<std::string>& params);

} // namespace revu
