/*
 * Reads the /proc/self/exe link for the executable's path; empty when the link cannot be read.
 */
#include "platform/ExePath.h"

#include <filesystem>

namespace revu::platform {

std::string RunningExecutablePath()
{
    std::error_code ec;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

} // namespace revu::platform
