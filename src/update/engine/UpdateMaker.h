#pragma once
// Makes an update package from two folders: the installed product as it is
// and as it should become.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace revu {

struct TUpdateMakeOptions {
    std::string OldVersion = "old"; // at most 31 characters
    std::string NewVersion = "new";
    bool AllOrNothing = false;
    bool AllowNewName = false;
    bool Stats = false; // fill the summary's Records; packs every record once more
    // Record names as UTF-8 instead of Windows-1252, the code page installed
    // Update programs of the first generation read them in.
    bool Utf8Names = false;
    // Bytes of the two trees looked at so far, of the total, and the file at hand.
    std::function<void(int64_t done, int64_t total, const std::string& name)> Progress;
};

// What one record of the package holds.
struct TUpdateRecordStats {
    std::string Name; // as the record names it
    uint8_t Action = 0;
    int64_t OldSize = 0;
    int64_t NewSize = 0;
    int64_t Copied = 0;  // new bytes a patch rebuilds from the old file
    int64_t Literal = 0; // new bytes the record carries
    int64_t Packed = 0;  // the record's bytes packed by LH5 on their own
};

struct TUpdateMakeSummary {
    int Patched = 0;
    int Added = 0;
    int Replaced = 0;
    int Deleted = 0;
    int Unchanged = 0;
    int64_t PackageSize = 0;
    std::vector<TUpdateRecordStats> Records; // filled when the options ask for it
};

// Compares the trees file by file (by relative path, "/" and "\\" alike) and
// writes one section: a patch where the difference is smaller than the file,
// otherwise the whole file; new files added, vanished files deleted. Raises
// revu::Exception with a message naming the file when something can't be read
// or a name or version does not fit the package format. Files are streamed and
// the changes collected in a temporary file beside outFile, so memory stays
// small whatever the trees hold. The package is written to a temporary file
// and renamed over outFile only when whole.
TUpdateMakeSummary MakeUpdatePackage(const std::string& oldDir, const std::string& newDir, const std::string& outFile,
                                     const TUpdateMakeOptions& options);

} // namespace revu
