#pragma once
// Fuzz inputs reach the readers as files, as they do in the players.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace revu::fuzz {

// One scratch file per process, rewritten for every input.
inline const std::string& ScratchFile()
{
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir != nullptr ? dir : "/tmp") + "/revu-fuzz-" + std::to_string(::getpid()) + ".bin";
    }();
    return path;
}

inline void WriteScratch(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(ScratchFile().c_str(), "wb");
    if (f == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

} // namespace revu::fuzz
