#pragma once
// Small pieces the benchmark programs share.

#include <fstream>
#include <string>

namespace revu::bench {

// The process's resident memory in KiB (VmRSS), or -1 when it can't be read.
inline long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

} // namespace revu::bench
