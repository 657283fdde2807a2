#pragma once
// The installed tree that the package-reader fuzz target updates, shared
// with the seed writer so that seed patches fit it.

#include <string>
#include <utility>
#include <vector>

namespace revu::fuzz {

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
