#pragma once
// One run of Update over a target folder: reads packages, hands each change
// record to its handler, and keeps what the run needs across packages (the
// package's flags, whether anything failed) in one object instead of globals.
// No windows here: progress and log lines go to the interfaces below.

#include "base/Stream.h"
#include "update/engine/FileLayer.h"
#include "update/engine/UpdatePackage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace revu {

inline constexpr const char* SFileNotFound = "File not found.";
inline constexpr const char* SFileInUse = "%s\r\nFile may be in use by another process or may be marked read-only.";
inline constexpr const char* SAlreadyUpdated = "File already updated to version \"%s\"";
inline constexpr const char* SNotExpectedVersion = "File is not expected version \"%s\"";
inline constexpr const char* SErrorApplyingChanges = "Error applying changes.";
inline constexpr const char* SUpdatedFailsCrc = "Updated file fails CRC check.";
inline constexpr const char* SAddedFailsCrc = "Added file fails CRC check.";
inline constexpr const char* SCannotDeleteOld =
    "Cannot delete old file. The file may be read-only. If so, change the attribute and try again.";
inline constexpr const char* SCannotReplace =
    "Cannot replace file. The file may be read-only. If so, change the attribute and try again.";
inline constexpr const char* SNoUniqueName = "Cannot create a unique name for a temporary file.";
inline constexpr const char* SCannotCreateDirectory = "Cannot create Directory:\r\n   %s";
inline constexpr const char* SPathOutsideTarget = "The path\r\n   %s\r\nleads outside the folder being updated and is refused.";
inline constexpr const char* SNoTemporaryFile = "Cannot create a temporary file in\r\n   %s";
inline constexpr const char* SGaveNewName =
    "Gave updated file\r\n   %s\r\na new, temporary name because it appears to be in use:\r\n   %s\r\n";
inline constexpr const char* SUpdatedFile = "Updated file to version \"%s\":\r\n   %s\r\n";
inline constexpr const char* SAddedFile = "Added new file:\r\n   %s\r\n";
inline constexpr const char* SDeletedFile = "Deleted obsolete file:\r\n   %s\r\n";
inline constexpr const char* SSkippingFile = "Skipping file: %s\r\n   %s\r\n";
inline constexpr const char* SUndoing = "Undoing changes because this update must be \"all or nothing.\"";
inline constexpr const char* SCannotRemoveDirectory = "Cannot remove created directory\r\n   %s";
inline constexpr const char* SCannotDeleteChanged = "Cannot delete changed version of file\r\n   %s";
inline constexpr const char* SCannotRestore =
    "Cannot restore original file\r\n   %s\r\nwhich had been temporarily renamed\r\n   %s";

// The progress window as the engine sees it. Every member may be left as is.
class IUpdateProgress {
public:
    virtual ~IUpdateProgress() = default;
    virtual void SetTotal(int64_t) {}
    virtual void SetCurrentTotal(int64_t) {}
    virtual void SetCurrentFileName(const std::string&) {}
    virtual void AddProgress(int64_t) {}
    // Called once the package is unpacked and its records are about to run.
    virtual void ShowProgress() {}
};

// The log: each text may hold CR LF pairs.
class IUpdateLog {
public:
    virtual ~IUpdateLog() = default;
    virtual void Add(const std::string& text) = 0;
};

// One change an all-or-nothing package may have to take back.
struct TUndoUpdateInfo {
    std::string ChangedPath; // created folder, or changed/added/deleted file
    std::string BackupPath;  // where the old content was put aside; empty if none
};
using TUndoList = std::vector<TUndoUpdateInfo>;

class TUpdateRun {
public:
    // targetDir: an existing folder; a separator is appended when missing.
    TUpdateRun(const std::string& targetDir, IUpdateLog& log, IUpdateProgress* progress = nullptr,
               TFileLayer* files = nullptr);

    const std::string& TargetDir() const { return targetDir_; }
    bool AllOrNothing = false;
    bool AllowNewName = false;
    // Set when a package was not applied or a file was skipped with an error;
    // never cleared during a run.
    bool ErrorOccurred = false;

    // Reads and applies one package. Raises EUpdateFileError when the package
    // as a whole is rejected or was undone; file-level results go to the log.
    void ProcessUpdateFile(const std::string& fileName);

    // changes is positioned at the record's data block. undo is absent unless
    // the package is all or nothing. Raises EDifferenceError (or its harmless
    // kind) when the file is skipped.
    void ApplyChangeRecord(const TChangeRecord& record, TStream& changes, const std::string& oldVersion,
                           const std::string& newVersion, TUndoList* undo);

    void PatchFile(const std::string& path, TStream& changes, const TChangeRecord& record,
                   const std::string& oldVersion, const std::string& newVersion, TUndoList* undo);
    void AddFile(const std::string& path, TStream& changes, const TChangeRecord& record, TUndoList* undo);
    void RemoveFile(const std::string& path, TUndoList* undo);

    // Moves the file at path (if any) to a new temporary name and returns that
    // name; appends the undo entry when there is a list.
    std::string SetAsideOldFile(const std::string& path, TUndoList* undo);
    // dir ends with a separator; every missing folder along it is made.
    void CreateDirectories(const std::string& dir, TUndoList* undo);
    std::string MakeTempName();

    // announce: write the "all or nothing" line first.
    void UndoChanges(TUndoList& undo, bool announce = true);
    void DiscardBackups(TUndoList& undo);

    // TargetDir + the record's name with either separator, refused with
    // EDifferenceError when it is absolute, names a drive or climbs out.
    std::string RecordPath(const std::string& fileName) const;

private:
    void Dispatch(const std::string& path, const TChangeRecord& record, TStream& changes,
                  const std::string& oldVersion, const std::string& newVersion, TUndoList* undo);
    // Puts the finished file newName at path, or (when allowed) beside it as
    // "New_" + name; returns where it went.
    std::string MoveIntoPlace(const std::string& newName, const std::string& path, bool mayUseNewName,
                              TUndoList* undo);

    std::string targetDir_;
    IUpdateLog& log_;
    IUpdateProgress defaultProgress_;
    IUpdateProgress& progress_;
    TFileLayer& files_;
    std::string currentPath_;
};

} // namespace revu
