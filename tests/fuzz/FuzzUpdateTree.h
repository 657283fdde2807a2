#pragma once
// The installed tree that the update fuzz targets work on, shared with the
// seed writer so that seed patches fit it, and their scratch folder.

#include "update/engine/UpdateRun.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace revu::fuzz {

class TNoLog : public IUpdateLog {
public:
    void Add(const std::string&) override {}
};

// A folder of this process's own under TMPDIR (or /tmp).
inline std::filesystem::path ScratchFolder(const std::string& kind)
{
    const char* dir = std::getenv("TMPDIR");
    return std::filesystem::path(dir != nullptr ? dir : "/tmp") /
           ("revu-fuzz-" + kind + "-" + std::to_string(::getpid()));
}

inline const std::vector<std::pair<std::string, std::string>>& UpdateTree()
{
    static const std::vector<std::pair<std::string, std::string>> tree = {
        {"a.txt", "the old text of a small file that changes a little"},
        {"b.bin", std::string(100, '\x07') + "tail"},
        {"sub/c.txt", "in a folder"},
    };
    return tree;
}

} // namespace revu::fuzz
