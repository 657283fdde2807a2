#pragma once
// Makes an update package from two folders: the installed product as it is
// and as it should become.

#include <cstdint>
#include <functional>
#include <string>

namespace revu {

struct TUpdateMakeOptions {
    std::string OldVersion = "old"; // at most 31 characters
    std::string NewVersion = "new";
    bool AllOrNothing = false;
    bool AllowNewName = false;
    // Bytes of the two trees looked at so far, of the total, and the file at hand.
    std::function<void(int64_t done, int64_t total, const std::string& name)> Progress;
};

struct TUpdateMakeSummary {
    int Patched = 0;
    int Added = 0;
    int Replaced = 0;
    int Deleted = 0;
    int Unchanged = 0;
    int64_t PackageSize = 0;
};

// Compares the trees file by file (by relative path, "/" and "\\" alike) and
// writes one section: a patch where the difference is smaller than the file,
// otherwise the whole file; new files added, vanished files deleted. Raises
// revu::Exception with a message naming the file when something can't be read
// or a name or version does not fit the package format. The package is
// written to a temporary file and renamed over outFile only when whole.
TUpdateMakeSummary MakeUpdatePackage(const std::string& oldDir, const std::string& newDir, const std::string& outFile,
                                     const TUpdateMakeOptions& options);

} // namespace revu
