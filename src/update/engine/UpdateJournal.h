#pragma once
// The journal of one package's run over a target folder: every step that
// changes the folder is written here, and flushed to the disk, before it
// takes effect, so that a run cut short by a crash or a power cut can be put
// right at the next start. One text line per step, each with its own CRC-32;
// paths are relative to the target folder.

#include "base/Stream.h"
#include "update/engine/FileLayer.h"

#include <memory>
#include <string>
#include <vector>

namespace revu {

inline constexpr const char* kJournalFileName = ".revu-update-journal";
// A file that was not the version a deletion or replacement expected stays
// beside, under its name with this added (and "-2", "-3" ... when taken).
inline constexpr const char* kKeptSuffix = ".user-changed";
inline constexpr const char* SJournalBusy = "Another Update is working on the folder\r\n   %s";

struct TJournalStep {
    // Keep: an Aside whose file is kept after the run, under a name beside it.
    enum TKind { Mkdir, Aside, Place, Restore, Keep };
    TKind Kind = Mkdir;
    std::string From;     // Mkdir: the folder; Aside, Keep: the file; Place, Restore: what is moved
    std::string To;       // Aside: the backup; Keep: the kept name; Place, Restore: where it goes
    std::string Identity; // Aside, Keep: the file's TFileIdentity::Text() before it was moved; may be empty
};

struct TJournalRecord {
    int Id = 0;
    std::vector<TJournalStep> Steps;
    bool Done = false;   // every step took effect
    bool Undone = false; // taken back while the run went on
};

// What a journal says, its paths already made full (target folder + name).
struct TJournalContents {
    std::string Token; // the run's temporary files are "Upd" + Token + 4 hex digits + ".tmp"
    bool AllOrNothing = false;
    std::string Package;
    std::vector<TJournalRecord> Records;
    bool Aborted = false;   // an all-or-nothing package began its undo
    bool Committed = false; // every record is final; only backups remain to go
};

// A name the run with this token gave one of its temporary files:
// "Upd" + token + 4 hex digits + ".tmp".
bool IsRunTemporary(const std::string& name, const std::string& token);

// The name a changed file is kept under: path + kKeptSuffix, and from the
// second attempt on "-" + attempt after it.
std::string KeptName(const std::string& path, int attempt);
bool IsKeptName(const std::string& path, const std::string& kept);

class TUpdateJournal {
public:
    // targetDir ends with a separator.
    TUpdateJournal(TFileLayer& files, std::string targetDir);
    ~TUpdateJournal();
    TUpdateJournal(const TUpdateJournal&) = delete;
    TUpdateJournal& operator=(const TUpdateJournal&) = delete;

    std::string Path() const { return targetDir_ + kJournalFileName; }

    // Creates the journal (it must not exist) and makes its first lines
    // durable. Raises EUpdateFileError when it cannot, or when another run
    // holds the folder.
    void Begin(const std::string& token, bool allOrNothing, const std::string& package);

    // Buffered until the next Sync. Paths are full paths inside the target.
    void Mkdir(int record, const std::string& dir);
    // identity: the file's TFileIdentity::Text(), which tells later whether
    // what is at path is still the file that was to be set aside.
    void Aside(int record, const std::string& path, const std::string& backup, const std::string& identity);
    void Keep(int record, const std::string& path, const std::string& kept, const std::string& identity);
    void Place(int record, const std::string& from, const std::string& to);
    void Restore(int record, const std::string& backup, const std::string& path);
    void Done(int record);
    void Undone(int record);
    void Abort();
    void Commit();

    // Writes what is buffered and flushes it to the disk. Raises
    // EJournalWriteError when the disk refuses.
    void Sync();
    // Removes the journal: the run is over and the folder is consistent.
    void End();

    enum class TLoad { Loaded, Busy, Damaged };
    // Reads a journal left in targetDir. A line cut short at the end (the
    // write the crash interrupted) is ignored. Busy while another process
    // still runs under it (it holds a lock on the file for as long as it
    // runs); Damaged when it is not Update's, a line is corrupt, a path
    // leads outside the folder, or a step moves a product file where only
    // the run's own temporary files can be. When loaded, the returned lock keeps
    // another Update out until it is released.
    static TLoad Load(const std::string& targetDir, TJournalContents& contents, std::shared_ptr<void>& lock);

private:
    void Note(const std::string& line);
    std::string Relative(const std::string& path) const;

    TFileLayer& files_;
    std::string targetDir_;
    std::unique_ptr<TFileStream> file_;
    std::string pending_;
};

} // namespace revu
