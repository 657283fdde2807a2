#pragma once
// The ".Upd" update package: its header checks, the changes stream's sections
// and change records, and a writer that makes packages.

#include "base/Stream.h"
#include "update/engine/aCRC32.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace revu {

inline const std::string kUpdateIDLabel = "Update-32  1.04";
inline constexpr int kChangeRecordSize = 285;
inline constexpr int kSectionHeaderSize = 68;

inline constexpr const char* SCantFindChanges = "Can't find file containing changes\r\n   %s";
inline constexpr const char* SErrorReadingChanges = "Error reading the changes in file\r\n   %s";
inline constexpr const char* STooShortForAnUpdateFile =
    "The file\r\n   %s\r\nis too short to be an Update File: it ends within its header.";
inline constexpr const char* SNotAnUpdateFile = "The file\r\n   %s\r\nis not an Update File supported by this version "
                                                "of Update.\r\nExpecting ID label \"%s\" but found \"%s\" instead.";

enum TChangeAction : uint8_t { caPatch = 1, caAdd = 2, caDelete = 3, caReplace = 4 };

struct TChangeRecord {
    std::string FileName; // relative to the target folder, at most 255 characters
    TFileFingerprint OldFile;
    TFileFingerprint NewFile;
    int32_t FileDate = 0; // DOS date and time
    uint8_t Action = caAdd;

    // False when fewer than 285 bytes arrive.
    bool Read(TStream& stream);
    void Write(TStream& stream) const;
};

struct TSectionHeader {
    int32_t SectionLength = 0;
    std::string OldVersion; // at most 31 characters
    std::string NewVersion;

    bool Read(TStream& stream);
    void Write(TStream& stream) const;
};

struct TPackageFlags {
    bool AllOrNothing = false;
    bool AllowNewName = false;
};

// Steps before any file is touched: the file exists and opens, its label is
// exactly ours, the body's CRC-32 matches, the flags are there. Raises
// EUpdateFileError with the package's own messages. Leaves the package
// positioned at the unpacked size, ready for DecodeLh5.
TPackageFlags CheckPackageHeader(TStream& package, const std::string& fileName);
std::unique_ptr<TStream> OpenPackage(const std::string& fileName);

// Collects sections and records and writes a whole package.
class TUpdatePackageWriter {
public:
    // The changes are collected in memory.
    TUpdatePackageWriter();
    // The changes are collected in a temporary file in scratchFolder, so a
    // package of big files needs no more memory than a small one.
    explicit TUpdatePackageWriter(const std::string& scratchFolder);
    ~TUpdatePackageWriter();

    void BeginSection(const std::string& oldVersion, const std::string& newVersion);
    void AddPatch(const TChangeRecord& record, const std::string& difference);
    // The difference from its position to its end; seams as the maker gave them.
    void AddPatch(const TChangeRecord& record, TStream& difference, const std::vector<int64_t>& seams = {});
    void AddFile(const TChangeRecord& record, const std::string& content); // caAdd or caReplace
    // size bytes of content from its position.
    void AddFile(const TChangeRecord& record, TStream& content, int64_t size);
    void AddDelete(const TChangeRecord& record);
    // A record with an action Update does not know, skipped by its length.
    void AddUnknown(TChangeRecord record, uint8_t action, const std::string& data);

    // Bytes appended to the changes stream as they are: damaged or foreign
    // records that only a test or a fuzzer would write.
    void AddRaw(const std::string& bytes);
    // Bytes in the changes stream so far.
    int64_t ChangesSize();
    // The changes of a writer that keeps them in memory.
    const std::vector<uint8_t>& ChangesStream();
    // What the changes stream's bytes [from, to) take when LH5 packs them alone.
    int64_t PackedSize(int64_t from, int64_t to);
    // Written to a temporary file beside fileName and renamed over it when whole.
    void Write(const std::string& fileName, TPackageFlags flags);

private:
    void EndSection();

    std::unique_ptr<TStream> changes_;
    int64_t sectionStart_ = -1;
    std::vector<int64_t> seams_; // in the changes stream, for the LH5 encoder
};

} // namespace revu
