#pragma once
// One run of Update over a target folder: reads packages, hands each change
// record to its handler, and keeps what the run needs across packages (the
// package's flags, whether anything failed) in one object instead of globals.
// No windows here: progress and log lines go to the interfaces below.

#include "base/Stream.h"
#include "update/engine/FileIdentity.h"
#include "update/engine/FileLayer.h"
#include "update/engine/UpdateJournal.h"
#include "update/engine/UpdatePackage.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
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
inline constexpr const char* SPathOutsideTarget =
    "The path\r\n   %s\r\nleads outside the folder being updated and is refused.";
inline constexpr const char* SReservedName = "The path\r\n   %s\r\nis the name of Update's own journal and is refused.";
inline constexpr const char* SKeptOldFile = "Kept the old file:\r\n   %s\r\n";
inline constexpr const char* SNotEnoughSpace =
    "There is not enough free space in\r\n   %s\r\nto unpack the changes: %s bytes are needed.";
inline constexpr const char* SNotEnoughSpaceToApply =
    "There is not enough free space in\r\n   %s\r\nto apply the changes: %s bytes are needed, the unpacked changes "
    "included.";
inline constexpr const char* SCannotWriteChanges = "Cannot write the unpacked changes in\r\n   %s\r\n%s";
inline constexpr const char* SJournalDamaged =
    "The journal of an interrupted update\r\n   %s\r\nis damaged or was not written by Update. It was left alone, and "
    "nothing was changed.";
inline constexpr const char* SInterruptedUndone = "An interrupted update was undone:";
inline constexpr const char* SInterruptedCleaned = "Removed what an interrupted update left behind.";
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
inline constexpr const char* SOwnerNotKept =
    "The file\r\n   %s\r\nnow belongs to the user who ran Update: its owner could not be kept, as only an "
    "administrator may give a file to another user.\r\n";
inline constexpr const char* SFolderInTheWay = "A folder stands where the file should be. It was left alone.";
inline constexpr const char* SAddedInsteadOfReplaced = "Added new file (there was none to replace):\r\n   %s\r\n";
inline constexpr const char* SKeptChangedFile =
    "Kept the file\r\n   %s\r\nas\r\n   %s\r\nbecause it is not the version this update expected (it may have "
    "been changed).\r\n";
inline constexpr const char* SChangedMeanwhile =
    "Another program wrote to the file while it was being updated. It was left as that program left it.";
inline constexpr const char* SPackageDoesNotFit =
    "This update does not fit the files in\r\n   %s\r\n%s of the %s files it expects there are missing or "
    "different: it is probably meant for another product or version. Nothing was changed.";
inline constexpr const char* SChangesPutBack = "What the update had changed was put back.";
inline constexpr const char* SFolderRefused =
    "Cannot change the folder\r\n   %s\r\n%s: it is read-only, or belongs to another user who does not let "
    "this one change it.";
inline constexpr const char* SStopRequested = "Update was asked to stop before the end of the package.";
inline constexpr const char* SStopRequestedUndone =
    "Update was asked to stop before the end of the package. What the update had changed was put back.";
inline constexpr const char* STakenBack = "Put back because the journal could not be written:";
inline constexpr const char* SStoppedPartWay =
    "The update stopped part-way: the files named above as updated, added or deleted are so, the others are as "
    "they were. Apply the update again once the cause is put right.";
inline constexpr const char* SNotAllPutBack =
    "Not everything could be put back: the folder holds old and new files, as the lines above say. The journal\r\n"
    "   %s\r\nwas kept, so that the next start of Update tries again.";
inline constexpr const char* SBackupGone = "Cannot restore\r\n   %s\r\nits backup\r\n   %s\r\nis gone.";
inline constexpr const char* SInterruptedPartlyUndone = "An interrupted update was undone only in part:";
inline constexpr const char* SInterruptedNotUndone =
    "An interrupted update could not be undone completely: the files named above could not be restored. Its "
    "journal\r\n   %s\r\nwas kept, so that support can see it and a later start tries again. Nothing else was "
    "changed.";

// The progress window as the engine sees it. Every member may be left as is.
class IUpdateProgress {
public:
    virtual ~IUpdateProgress() = default;
    virtual void SetTotal(int64_t) {}
    virtual void SetCurrentTotal(int64_t) {}
    virtual void SetCurrentFileName(const std::string&) {}
    // The number of change records in the package, before the first one runs.
    virtual void SetFileCount(int64_t) {}
    virtual void AddProgress(int64_t) {}
    // A record is done (applied or skipped): the changes are worked through
    // up to this position, of the total given to SetTotal.
    virtual void RecordDone(int64_t) {}
    // Called once the package is unpacked and its records are about to run.
    virtual void ShowProgress() {}
};

// The log: each text may hold CR LF pairs.
class IUpdateLog {
public:
    virtual ~IUpdateLog() = default;
    virtual void Add(const std::string& text) = 0;
};

// The log as its file holds it: every text followed by CR LF.
std::string LogFileTextOf(const std::vector<std::string>& texts);

// One change an all-or-nothing package may have to take back.
struct TUndoUpdateInfo {
    std::string ChangedPath; // created folder, or changed/added/deleted file
    std::string BackupPath;  // where the old content was put aside; empty if none
    bool Kept = false;       // the backup is the user's changed file, which stays beside
};
using TUndoList = std::vector<TUndoUpdateInfo>;

// A record name as logs show it: control characters, which no file name
// should hold, as "<XX>" in hex, so that nothing is cut or split.
std::string ShownName(const std::string& name);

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
    // Set from outside (a signal, the console closing) to end the run at the
    // next record: the batch under way takes effect, an all-or-nothing
    // package is taken back, and the package ends with EUpdateIncomplete or
    // EUpdateFileError saying so.
    const std::atomic<int>* StopSignal = nullptr;

    // Reads and applies one package. Raises EUpdateFileError when the package
    // as a whole is rejected or was undone, and EUpdateIncomplete (a kind of
    // it) when it leaves the folder with changes it did not mean to leave:
    // an undo that could not put everything back, or a package of
    // independent files cut short because its journal could not be written.
    // File-level results go to the log.
    // Every change is journaled first, so that a run cut short anywhere is put
    // right by the next one; an interrupted run's journal is resolved first.
    void ProcessUpdateFile(const std::string& fileName);

    // Resolves the journal a run cut short left in the target folder: an
    // all-or-nothing package is undone entirely, otherwise the record that
    // was half done; what that run left behind is removed, and the log says
    // what was recovered. Raises EUpdateFileError when the journal is
    // damaged or foreign (it is then left alone) or another Update holds it,
    // and EUpdateIncomplete, keeping the journal, when an old file cannot be
    // put back (its backup is gone).
    void RecoverInterruptedUpdate();

    // changes is positioned at the record's data block. undo is absent unless
    // the package is all or nothing. Raises EDifferenceError (or its harmless
    // kind) when the file is skipped.
    void ApplyChangeRecord(const TChangeRecord& record, TStream& changes, const std::string& oldVersion,
                           const std::string& newVersion, TUndoList* undo);

    // The handlers: each makes its record's new file (a patch, an addition)
    // or checks the file is there (a deletion) and queues the record; queued
    // records take effect together, once their new files and their journal
    // lines are on the disk (FlushPending). A failure here leaves the folder
    // as it was.
    void PatchFile(const std::string& path, TStream& changes, const TChangeRecord& record,
                   const std::string& oldVersion, const std::string& newVersion, TUndoList* undo);
    void AddFile(const std::string& path, TStream& changes, const TChangeRecord& record, TUndoList* undo);
    void RemoveFile(const std::string& path, TUndoList* undo);
    // Puts every queued record into effect, in order. A record that fails
    // here is logged and taken back; in an all-or-nothing package the whole
    // package is, and EUpdateFileError ends it.
    void FlushPending();

    // dir ends with a separator; every missing folder along it is made.
    // journaled: the folders are in the journal already.
    void CreateDirectories(const std::string& dir, TUndoList* undo, bool journaled = false);
    // A new temporary name in the target folder, free and never given out
    // before in this run; the file does not exist.
    std::string MakeTempName();

    // announce: write the "all or nothing" line first. False when a file
    // could not be put back (a folder that stays does not count).
    bool UndoChanges(TUndoList& undo, bool announce = true);
    void DiscardBackups(TUndoList& undo);

    // TargetDir + the record's name with either separator, refused with
    // EDifferenceError when it is absolute, names a drive, climbs out, holds
    // a control character or names the journal.
    std::string RecordPath(const std::string& fileName) const;
    // False when a folder or file along path (below the target folder) is a
    // link that leads outside it, or nowhere.
    bool StaysInside(const std::string& path);

private:
    // Ends the package where a stop was asked for.
    [[noreturn]] void StopHere(TUndoList* undo);
    void ApplyRecords(TStream& package, const std::string& fileName, TUndoList* undo);
    // After the last record or an error that ends the package: an
    // all-or-nothing package that failed is undone, otherwise what was done
    // is made durable and the backups go; the journal goes last.
    void EndPackage(TUndoList* undo, bool failed);
    void AbortPackage(TUndoList& undo);
    // The journal could not be written: what it does not hold as final is
    // put back from memory, and the package ends with what the folder holds.
    [[noreturn]] void FailJournal(TUndoList* undo, const std::string& reason);
    void ResetPackage();
    void CheckFreeSpace(TStream& package);
    // Refuses a package whose records mostly do not find the files they
    // expect (made for another product), before anything changes. Returns
    // the most disk its records will take beyond the tree and the changes.
    int64_t CheckPackageFits(TStream& changes, int64_t size);
    // False when the file at path is neither the record's old file nor one
    // the package makes there; true when the record names no old file.
    bool IsExpectedFile(const std::string& path, const TChangeRecord& record);
    std::string FreeKeptName(const std::string& path);
    // A record whose new file is ready, waiting for its batch.
    struct TPendingRecord {
        int Id = 0;
        uint8_t Action = caAdd;
        std::string Path;
        std::string NewName; // empty for a deletion
        std::string NewVersion;
        std::string Backup;        // where what is in the way goes; chosen when the batch is flushed
        TUndoList* Undo = nullptr; // the package's list; none: the record's own
        TFileIdentity OldIdentity; // the file in the way, before it was read
        bool Keep = false;         // it is not what the record expected: kept beside
        bool OwnerLost = false;    // the new file could not be given the old one's owner
        // An addition or a replacement, whose folders may have to be made.
        bool AddsFile() const { return Action == caAdd || Action == caReplace; }
    };
    // A batch ends at this many records or bytes of new files.
    static constexpr size_t kBatchRecords = 512;
    static constexpr int64_t kBatchBytes = int64_t{64} << 20;

    void Dispatch(const std::string& path, const TChangeRecord& record, TStream& changes, const std::string& oldVersion,
                  const std::string& newVersion, TUndoList* undo);
    void Queue(TPendingRecord record, int64_t bytes);
    bool ConflictsWithPending(const std::string& path) const;
    void Execute(const TPendingRecord& record, TUndoList& undo);
    std::vector<std::string> MissingFolders(const std::string& dir);
    // Moves what is at path to backup (nothing when backup is empty) and
    // appends the undo entry.
    void SetAsideOldFile(const std::string& path, const std::string& backup, TUndoList& undo);
    // Puts the finished file newName at path, or (when allowed) beside it as
    // "New_" + name; returns where it went.
    std::string MoveIntoPlace(const std::string& newName, const std::string& path, bool mayUseNewName, TUndoList& undo);
    std::string CreateTemp(std::unique_ptr<TFileStream>& file);
    void DeleteTemp(const std::string& name);
    void Discard(const std::string& backup);
    void ChooseToken();
    void SyncJournal();
    // Per path, what each record's aside step found there (record, identity).
    using TOldStates = std::map<std::string, std::vector<std::pair<int, std::string>>>;
    // lost: files whose old version could not be put back.
    void UndoRecord(const TJournalRecord& record, const TOldStates& oldStates, std::vector<std::string>& undone,
                    std::vector<std::string>& lost);
    void ForwardRecord(const TJournalRecord& record);

    std::string targetDir_;
    std::string realTarget_;
    IUpdateLog& log_;
    IUpdateProgress defaultProgress_;
    IUpdateProgress& progress_;
    TFileLayer& files_;
    std::string currentPath_;

    std::unique_ptr<TUpdateJournal> journal_;
    std::string token_;
    unsigned nextTemp_ = 0;
    std::set<std::string> issued_; // temporary names given out in this run
    int recordId_ = 0;             // the record journal lines are about
    int lastRecordId_ = 0;         // the last record read
    TFileMeta recordOldMeta_;
    TFileIdentity recordIdentity_;
    // Per path (upper case), every file the package's records make there.
    std::map<std::string, std::vector<TFileFingerprint>> packageNewFiles_;
    bool recordKeep_ = false;
    std::string keptNote_;
    std::vector<TPendingRecord> pending_;
    int64_t pendingBytes_ = 0;
    std::set<std::string> liveTemps_; // new files not yet in place
    std::set<std::string> touchedDirs_;
    // Records of a package of independent files that took effect but whose
    // "done" line is not yet on the disk, with what takes each back; their
    // backups go once it is.
    std::vector<std::pair<std::string, TUndoList>> unsynced_;
    int durableRecords_ = 0; // and those whose line is
    std::string journalError_;
    bool undoIncomplete_ = false;
};

} // namespace revu
