#pragma once
// Who a file is right now, found without reading it: its size, when it was
// last written, and the system's id for it. Two looks at one path that
// differ mean that something wrote into the file, or put another in its
// place, in between.

#include <cstdint>
#include <string>

namespace revu {

struct TFileIdentity {
    bool Known = false;
    int64_t Size = 0;
    int64_t Written = 0; // last write, in the system's own unit
    int64_t Changed = 0; // last change of content or attributes; 0 where the system keeps no such time
    uint64_t Device = 0;
    uint64_t Id = 0;
    bool operator==(const TFileIdentity&) const = default;

    // Size, last write and id as one word: it stays while the file is only
    // renamed, which the change time does not.
    std::string Text() const;
};

// Links are followed; Known is false when nothing can be found at path.
TFileIdentity FileIdentityOf(const std::string& path);

} // namespace revu
