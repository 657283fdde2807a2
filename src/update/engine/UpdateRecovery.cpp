// Putting right what a run cut short left in the folder, from its journal.

#include "update/engine/UpdateRun.h"

#include "base/Errors.h"
#include "update/engine/UpdateErrors.h"

#include <algorithm>
#include <set>

namespace revu {

namespace {

bool SetsAside(const TJournalStep& step)
{
    return step.Kind == TJournalStep::Aside || step.Kind == TJournalStep::Keep;
}

// The step of a journaled record that set aside the file at path, if any.
const TJournalStep* AsideOf(const TJournalRecord& record, const std::string& path)
{
    const TJournalStep* found = nullptr;
    for (const TJournalStep& step : record.Steps) {
        if (SetsAside(step) && step.From == path)
            found = &step;
    }
    return found;
}

} // namespace

void TUpdateRun::UndoRecord(const TJournalRecord& record, const TOldStates& oldStates, std::vector<std::string>& undone,
                            std::vector<std::string>& lost)
{
    std::set<std::string> restored;
    const auto restore = [&](const std::string& backup, const std::string& path) {
        if (files_.RenameFile(backup, path)) {
            restored.insert(backup);
            undone.push_back(path);
        } else {
            log_.Add(FormatMessage(SCannotRestore, {path, backup}));
            lost.push_back(path);
        }
    };
    // A backup that is not there: either the file never left (or is back
    // already, as this or an earlier record found it), or something removed
    // the backup. What the journal noted of the file tells which; journals
    // that noted nothing only know whether something stands there.
    const auto neverLeft = [&](const TJournalStep& aside) {
        if (aside.Identity.empty())
            return files_.PathExists(aside.From);
        const auto found = oldStates.find(aside.From);
        const std::string now = FileIdentityOf(aside.From).Text();
        return found != oldStates.end() &&
               std::any_of(found->second.begin(), found->second.end(),
                           [&](const auto& state) { return state.first <= record.Id && state.second == now; });
    };
    for (auto step = record.Steps.rbegin(); step != record.Steps.rend(); ++step) {
        switch (step->Kind) {
        case TJournalStep::Place: {
            if (files_.PathExists(step->From)) {
                files_.DeleteFile(step->From); // never put in place
                break;
            }
            const TJournalStep* aside = AsideOf(record, step->To);
            if (aside == nullptr) {
                // There was no old file: the new one goes.
                if (files_.FileExists(step->To) && files_.DeleteFile(step->To))
                    undone.push_back(step->To);
            } else if (restored.count(aside->To) == 0 && files_.PathExists(aside->To)) {
                // A rename puts the old file back over the new one in one step.
                restore(aside->To, step->To);
            }
            // Otherwise its aside step finds out where the old file is.
            break;
        }
        case TJournalStep::Aside:
        case TJournalStep::Keep:
            if (restored.count(step->To) != 0)
                break;
            if (files_.PathExists(step->To)) {
                restore(step->To, step->From);
            } else if (!neverLeft(*step)) {
                log_.Add(FormatMessage(SBackupGone, {step->From, step->To}));
                lost.push_back(step->From);
            }
            break;
        case TJournalStep::Mkdir:
            if (IsEmptyTree(step->From) && files_.RemoveDir(step->From))
                undone.push_back(step->From);
            break;
        case TJournalStep::Restore:
            break; // its aside step puts the old file back if it is still aside
        }
    }
}

void TUpdateRun::ForwardRecord(const TJournalRecord& record)
{
    // A kept file stays where it is.
    for (const TJournalStep& step : record.Steps) {
        if (step.Kind == TJournalStep::Aside && files_.PathExists(step.To))
            Discard(step.To);
        else if (step.Kind == TJournalStep::Place && files_.PathExists(step.From))
            files_.DeleteFile(step.From);
    }
}

void TUpdateRun::RecoverInterruptedUpdate()
{
    const std::string journalPath = targetDir_ + kJournalFileName;
    if (!files_.PathExists(journalPath))
        return;
    TJournalContents contents;
    std::shared_ptr<void> lock;
    switch (TUpdateJournal::Load(targetDir_, contents, lock)) {
    case TUpdateJournal::TLoad::Busy:
        throw EUpdateFileError(FormatMessage(SJournalBusy, targetDir_));
    case TUpdateJournal::TLoad::Damaged:
        throw EUpdateFileError(FormatMessage(SJournalDamaged, journalPath));
    case TUpdateJournal::TLoad::Loaded:
        break;
    }
    // The names were confined when they were written; the folders along
    // them must still be where they were.
    for (const TJournalRecord& record : contents.Records) {
        for (const TJournalStep& step : record.Steps) {
            if (!StaysInside(step.From) || (!step.To.empty() && !StaysInside(step.To)))
                throw EUpdateFileError(FormatMessage(SJournalDamaged, journalPath));
        }
    }

    TOldStates oldStates;
    for (const TJournalRecord& record : contents.Records) {
        for (const TJournalStep& step : record.Steps) {
            if (SetsAside(step) && !step.Identity.empty())
                oldStates[step.From].emplace_back(record.Id, step.Identity);
        }
    }
    std::vector<std::string> undone;
    std::vector<std::string> lost; // files whose old version could not be put back
    std::set<std::string> keep;    // backups that could not be put back
    for (auto record = contents.Records.rbegin(); record != contents.Records.rend(); ++record) {
        const bool final = contents.Committed || (!contents.AllOrNothing && record->Done);
        if (final) {
            ForwardRecord(*record);
        } else if (!contents.AllOrNothing && record->Undone) {
            // Taken back while the run went on: only its unused new files remain.
            for (const TJournalStep& step : record->Steps) {
                if (step.Kind == TJournalStep::Place && files_.PathExists(step.From))
                    files_.DeleteFile(step.From);
            }
        } else {
            UndoRecord(*record, oldStates, undone, lost);
        }
        if (!final) {
            for (const TJournalStep& step : record->Steps) {
                if (SetsAside(step) && files_.PathExists(step.To))
                    keep.insert(step.To);
            }
        }
    }
    // Every other file the run made: the unpacked changes, difference data,
    // new files not yet in place.
    bool cleaned = false;
    if (!contents.Token.empty()) {
        for (const std::string& name : FolderEntries(targetDir_)) {
            const bool ours = IsRunTemporary(name, contents.Token);
            const std::string path = targetDir_ + name;
            if (ours && keep.count(path) == 0 && files_.FileExists(path) && files_.DeleteFile(path))
                cleaned = true;
        }
    }
    std::set<std::string> dirs = {targetDir_};
    for (const std::string& path : undone)
        dirs.insert(DirectoryOf(path));
    for (const std::string& dir : dirs)
        files_.SyncDirectory(dir);
    if (!lost.empty()) {
        // The journal stays, for support to see and for a later start to
        // try again; what could be restored now is.
        if (!undone.empty()) {
            std::string text = SInterruptedPartlyUndone;
            for (const std::string& path : std::set<std::string>(undone.begin(), undone.end()))
                text += "\r\n   " + path;
            log_.Add(text);
        }
        throw EUpdateIncomplete(FormatMessage(SInterruptedNotUndone, journalPath));
    }
#ifdef _WIN32
    // Windows deletes no file that is open without delete sharing, and the
    // lock is such a handle: everything is put right by now, so it goes first.
    lock.reset();
#endif
    if (!files_.DeleteFile(journalPath))
        throw EUpdateFileError(FormatMessage(SJournalDamaged, journalPath));
    files_.SyncDirectory(targetDir_);

    if (!undone.empty()) {
        std::string text = SInterruptedUndone;
        std::set<std::string> told;
        for (const std::string& path : undone) {
            if (told.insert(path).second)
                text += "\r\n   " + path;
        }
        log_.Add(text);
    } else if (cleaned || !contents.Records.empty()) {
        log_.Add(SInterruptedCleaned);
    }
}

} // namespace revu
