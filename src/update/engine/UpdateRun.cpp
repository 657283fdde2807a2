#include "update/engine/UpdateRun.h"

#include "base/Errors.h"
#include "base/LittleEndian.h"
#include "base/Text8.h"
#include "players/common/SelectiveStream.h"
#include "update/engine/DiffUnit.h"
#include "update/engine/Lh5Unit.h"
#include "update/engine/TemporaryFileStream.h"
#include "update/engine/UpdateErrors.h"
#include "update/engine/aCRC32.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>

namespace revu {

namespace {

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// Names Windows does not give to a file in the folder: devices (CON, NUL,
// COM1 and the like, with any extension) and names ending in a dot or a
// blank, which it trims into another name.
bool IsWindowsUnsafePart(const std::string& part)
{
    if (part.back() == '.' || part.back() == ' ')
        return true;
    std::string stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char& c : stem)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$")
        return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9';
}

// Where a record's data block ends, however far its handler read; nullopt
// when its length field is negative. A length field cut short ends the stream.
std::optional<int64_t> DataBlockEnd(const TChangeRecord& record, TStream& changes, int64_t dataStart, int64_t size)
{
    switch (record.Action) {
    case caAdd:
    case caReplace:
        return dataStart + record.NewFile.SizeLow;
    case caDelete:
        return dataStart;
    default: {
        changes.SetPosition(dataStart);
        uint8_t field[4];
        if (changes.ReadUpTo(field, 4) < 4)
            return size;
        const auto length = LoadLE<int32_t>(field);
        if (length < 0)
            return std::nullopt;
        return dataStart + 4 + int64_t{length};
    }
    }
}

// The number of change records, counted the way the reader walks them;
// each is shown to look.
int64_t CountRecords(TStream& changes, int64_t size, const std::function<void(const TChangeRecord&)>& look)
{
    int64_t count = 0;
    while (changes.Position() < size) {
        const int64_t sectionStart = changes.Position();
        TSectionHeader section;
        if (!section.Read(changes))
            break;
        const int64_t sectionEnd = sectionStart + section.SectionLength;
        while (changes.Position() < sectionEnd && changes.Position() < size) {
            TChangeRecord record;
            if (!record.Read(changes))
                break;
            ++count;
            look(record);
            const std::optional<int64_t> next = DataBlockEnd(record, changes, changes.Position(), size);
            if (!next)
                return count;
            changes.SetPosition(std::min(*next, size));
        }
    }
    return count;
}

} // namespace

std::string LogFileTextOf(const std::vector<std::string>& texts)
{
    std::string file;
    for (const std::string& text : texts) {
        file += text;
        file += "\r\n";
    }
    return file;
}

std::string ShownName(const std::string& name)
{
    std::string shown;
    for (const char c : DisplayText(name)) {
        if (IsControl(c)) {
            char code[8];
            std::snprintf(code, sizeof code, "<%02X>", static_cast<unsigned>(static_cast<unsigned char>(c)));
            shown += code;
        } else {
            shown += c;
        }
    }
    return shown;
}

TUpdateRun::TUpdateRun(const std::string& targetDir, IUpdateLog& log, IUpdateProgress* progress, TFileLayer* files)
    : targetDir_(targetDir), log_(log), progress_(progress != nullptr ? *progress : defaultProgress_),
      files_(files != nullptr ? *files : DefaultFileLayer())
{
    if (targetDir_.empty())
        targetDir_ = "./";
    else if (targetDir_.back() != '/')
        targetDir_ += '/';
}

std::string TUpdateRun::RecordPath(const std::string& fileName) const
{
    // Names were written by programs that used 8-bit text: UTF-8 where it is
    // valid, else Windows-1252; the file system takes UTF-8 from us.
    std::string name = DisplayText(fileName);
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }
    const bool absolute = !name.empty() && name.front() == '/';
    const bool drive = name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':';
    const bool control = std::any_of(name.begin(), name.end(), IsControl);
    std::string relative;
    bool climbs = false;
    for (const std::string& part : SplitAt(name, '/')) {
        if (part == ".." || (!part.empty() && part != "." && IsWindowsUnsafePart(part)))
            climbs = true;
        else if (!part.empty() && part != ".")
            relative += (relative.empty() ? "" : "/") + part;
    }
    if (absolute || drive || climbs || control || relative.empty() || name.back() == '/')
        throw EDifferenceError(FormatMessage(SPathOutsideTarget, ShownName(fileName)));
    if (SameTextAscii(relative, kJournalFileName))
        throw EDifferenceError(FormatMessage(SReservedName, ShownName(fileName)));
    return targetDir_ + relative;
}

bool TUpdateRun::StaysInside(const std::string& path)
{
    if (realTarget_.empty()) {
        realTarget_ = ResolvedPath(targetDir_);
        if (realTarget_.empty())
            return false;
    }
    if (path.compare(0, targetDir_.size(), targetDir_) != 0)
        return false;
    for (size_t at = targetDir_.size(); at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/')
            continue;
        const std::string prefix = path.substr(0, at);
        if (!DefaultFileLayer().PathExists(prefix))
            return true; // from here on nothing exists: whatever is made is made inside
        if (!IsLink(prefix))
            continue;
        const std::string resolved = ResolvedPath(prefix);
        if (resolved.empty())
            return false; // a link to nowhere: what it would make is not ours to decide
        const bool inside =
            resolved == realTarget_ ||
            (resolved.size() > realTarget_.size() && resolved.compare(0, realTarget_.size(), realTarget_) == 0 &&
             (realTarget_.back() == '/' || resolved[realTarget_.size()] == '/'));
        if (!inside)
            return false;
    }
    return true;
}

void TUpdateRun::ChooseToken()
{
    // The run's temporary files are "Upd" + token + a counter + ".tmp". A
    // token no name in the folder starts with lets a later start find every
    // file this run made, journaled or not, and nothing else.
    std::vector<std::string> taken;
    for (const std::string& name : FolderEntries(targetDir_)) {
        if (name.size() >= 7 && SameTextAscii(name.substr(0, 3), "Upd"))
            taken.push_back(UpperCaseAscii(name.substr(3, 4)));
    }
    std::random_device random;
    for (int attempt = 0; attempt < 256; ++attempt) {
        char token[8];
        std::snprintf(token, sizeof token, "%04X", static_cast<unsigned>(random() & 0xFFFFu));
        if (std::find(taken.begin(), taken.end(), token) == taken.end() || attempt == 255) {
            token_ = token;
            break;
        }
    }
    nextTemp_ = 0;
}

std::string TUpdateRun::MakeTempName()
{
    if (token_.empty())
        ChooseToken();
    for (int attempt = 0; attempt < 65536; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "Upd%s%04X.tmp", token_.c_str(), nextTemp_++ & 0xFFFFu);
        const std::string path = targetDir_ + name;
        if (issued_.count(path) != 0 || files_.PathExists(path))
            continue;
        issued_.insert(path);
        return path;
    }
    throw EDifferenceError(SNoUniqueName);
}

void TUpdateRun::SyncJournal()
{
    if (!journal_)
        return;
    journal_->Sync();
    // Their "done" lines went with it: those records are final, and what
    // they set aside goes now rather than when the package ends, so that
    // the old and the new files of the whole package never need the disk
    // at once. Their renames reach the disk before any backup leaves it.
    if (std::any_of(unsynced_.begin(), unsynced_.end(), [](const auto& record) {
            return std::any_of(record.second.begin(), record.second.end(),
                               [](const TUndoUpdateInfo& entry) { return !entry.BackupPath.empty() && !entry.Kept; });
        })) {
        for (const std::string& dir : touchedDirs_)
            files_.SyncDirectory(dir);
        for (auto& record : unsynced_)
            DiscardBackups(record.second);
    }
    durableRecords_ += static_cast<int>(unsynced_.size());
    unsynced_.clear();
}

std::vector<std::string> TUpdateRun::MissingFolders(const std::string& dir)
{
    std::vector<std::string> missing;
    for (size_t i = 1; i < dir.size(); ++i) {
        if (dir[i] == '/' && !files_.DirectoryExists(dir.substr(0, i)))
            missing.push_back(dir.substr(0, i));
    }
    return missing;
}

void TUpdateRun::CreateDirectories(const std::string& dir, TUndoList* undo, bool journaled)
{
    const std::vector<std::string> missing = MissingFolders(dir);
    if (missing.empty())
        return;
    if (journal_ && !journaled) {
        for (const std::string& prefix : missing)
            journal_->Mkdir(recordId_, prefix);
        SyncJournal();
    }
    for (const std::string& prefix : missing) {
        if (files_.DirectoryExists(prefix))
            continue;
        errno = 0;
        const bool made = files_.CreateDir(prefix);
        const int error = errno;
        if (!files_.DirectoryExists(prefix)) {
            const std::string text = FormatMessage(SCannotCreateDirectory, prefix);
            if (made || error == 0)
                throw Exception(text); // the system gave no reason
            errno = error;
            if (LastErrorIsNoSpace())
                throw EDiskFull(WriteFailureText(prefix, true, std::strerror(error)));
            throw EWriteError(text + "\r\n" + std::strerror(error));
        }
        // Only a folder made here is taken back: whatever stood in its way
        // (a file of the user's) is not.
        if (undo != nullptr)
            undo->push_back({prefix, {}});
        touchedDirs_.insert(DirectoryOf(prefix));
    }
}

void TUpdateRun::SetAsideOldFile(const std::string& path, const std::string& backup, TUndoList& undo)
{
    undo.push_back({});
    if (backup.empty())
        return; // nothing in the way
    touchedDirs_.insert(DirectoryOf(path));
    if (!files_.RenameFile(path, backup)) {
        if (const std::string refused = FolderRefusalReason(); !refused.empty())
            throw EDifferenceError(FormatMessage(SFolderRefused, {DirectoryOf(path), refused}));
        throw EDifferenceError(SCannotDeleteOld);
    }
    undo.back() = {path, backup};
}

std::string TUpdateRun::MoveIntoPlace(const std::string& newName, const std::string& path, bool mayUseNewName,
                                      TUndoList& undo)
{
    touchedDirs_.insert(DirectoryOf(path));
    if (files_.RenameFile(newName, path)) {
        liveTemps_.erase(newName);
        return path;
    }
    const std::string refused = FolderRefusalReason();
    if (mayUseNewName && AllowNewName) {
        const std::string final = DirectoryOf(path) + "New_" + NameOf(path);
        TUndoUpdateInfo* setAside = undo.empty() ? nullptr : &undo.back();
        const bool putBack = setAside != nullptr && !setAside->BackupPath.empty();
        if (journal_) {
            journal_->Place(recordId_, newName, final);
            if (putBack)
                journal_->Restore(recordId_, setAside->BackupPath, path);
            SyncJournal();
        }
        if (files_.RenameFile(newName, final)) {
            liveTemps_.erase(newName);
            // The old file is the one still in use: it goes back under its own
            // name, and only the "New_" file is this record's change.
            if (putBack && files_.RenameFile(setAside->BackupPath, path))
                *setAside = {};
            undo.push_back({final, {}});
            log_.Add(FormatMessage(SGaveNewName, {path, final}));
            return final;
        }
    }
    DeleteTemp(newName);
    if (!refused.empty())
        throw EDifferenceError(FormatMessage(SFolderRefused, {DirectoryOf(path), refused}));
    throw EDifferenceError(SCannotReplace);
}

void TUpdateRun::DeleteTemp(const std::string& name)
{
    if (!name.empty() && files_.DeleteFile(name))
        liveTemps_.erase(name);
}

std::string TUpdateRun::CreateTemp(std::unique_ptr<TFileStream>& file)
{
    const std::string name = MakeTempName();
    file = files_.CreateNewFile(name);
    liveTemps_.insert(name);
    return name;
}

void TUpdateRun::PatchFile(const std::string& path, TStream& changes, const TChangeRecord& record,
                           const std::string& oldVersion, const std::string& newVersion, TUndoList* undo)
{
    if (files_.DirectoryExists(path))
        throw EDifferenceError(SFolderInTheWay);
    if (!files_.FileExists(path))
        throw EDifferenceError(SFileNotFound);

    std::string newName;
    std::unique_ptr<TFileStream> oldFile;
    std::unique_ptr<TFileStream> newFile;
    bool applied = false;
    bool ownerKept = true;
    const auto release = [&] {
        if (newFile) {
            newFile.reset();
            if (!applied)
                DeleteTemp(newName);
        }
        oldFile.reset();
    };
    try {
        TFileFingerprint found;
        try {
            GetFileFingerprint(path, found);
            oldFile = std::make_unique<TFileStream>(path, TFileMode::fmOpenRead);
            newName = CreateTemp(newFile);
        } catch (const EDiskFull& e) {
            throw EDifferenceError(e.what());
        } catch (const Exception& e) {
            throw EDifferenceError(FormatMessage(SFileInUse, e.what()));
        }
        if (found == record.NewFile)
            throw EDifferenceError(FormatMessage(SAlreadyUpdated, newVersion));
        if (found != record.OldFile)
            throw EDifferenceError(FormatMessage(SNotExpectedVersion, oldVersion));

        uint32_t expectedCrc = 0;
        int64_t differenceStart = 0;
        int64_t differenceSize = 0;
        try {
            const int32_t length = ReadLE<int32_t>(changes);
            progress_.SetCurrentTotal(length);
            differenceStart = changes.Position();
            differenceSize = int64_t{length} - 4;
            if (length < 4 || changes.Size() - differenceStart < length)
                throw EDifferenceError(SInvalidChanges);
            changes.SetPosition(differenceStart + differenceSize);
            expectedCrc = ReadLE<uint32_t>(changes);
        } catch (const Exception&) {
            throw EDifferenceError(SInvalidChanges);
        }
        // Read where it lies in the unpacked changes: a copy of it would need
        // its room on the disk a second time.
        TSelectiveStream difference(&changes, differenceStart, differenceStart + differenceSize);
        if (StreamCRC32(difference) != expectedCrc)
            throw EDifferenceError(SInvalidChanges);
        difference.SetPosition(0);
        try {
            ApplyDifference(difference, *oldFile, *newFile, [this](int64_t bytes) { progress_.AddProgress(bytes); });
        } catch (const EWriteError& e) {
            throw EDifferenceError(e.what()); // a full disk, or the system's reason: not the changes' fault
        } catch (const std::exception&) {
            throw EDifferenceError(SErrorApplyingChanges);
        }
        // The patched file keeps what the old one had beyond its content.
        try {
            ownerKept = files_.FinishNewFile(*newFile, recordOldMeta_.Known ? recordOldMeta_ : files_.ReadMeta(path),
                                             static_cast<uint32_t>(record.FileDate));
        } catch (const Exception& e) {
            throw EDifferenceError(FormatMessage(SFileInUse, e.what()));
        }
        applied = true;
    } catch (...) {
        release();
        throw;
    }
    release();

    TFileFingerprint made;
    try {
        GetFileFingerprint(newName, made);
    } catch (const Exception& e) {
        DeleteTemp(newName);
        throw EDifferenceError(FormatMessage(SFileInUse, e.what()));
    }
    if (made != record.NewFile) {
        DeleteTemp(newName);
        throw EDifferenceError(SUpdatedFailsCrc);
    }
    Queue({recordId_, caPatch, path, newName, newVersion, {}, undo, recordIdentity_, false, !ownerKept},
          static_cast<int64_t>(made.SizeLow));
}

void TUpdateRun::AddFile(const std::string& path, TStream& changes, const TChangeRecord& record, TUndoList* undo)
{
    std::string newName;
    TFileFingerprint written;
    bool ownerKept = true;
    try {
        const uint32_t size = record.NewFile.SizeLow;
        progress_.SetCurrentTotal(size);
        std::unique_ptr<TFileStream> out;
        newName = CreateTemp(out);
        // A short data block leaves a short file, which the CRC check then names.
        std::array<uint8_t, 65536> buffer{};
        std::array<uint8_t, 4> head{};
        size_t headSize = 0;
        uint32_t crc = 0xFFFFFFFFu;
        int64_t left = size;
        while (left > 0) {
            const int64_t got = changes.ReadUpTo(buffer.data(), std::min<int64_t>(left, buffer.size()));
            if (got <= 0)
                break;
            for (int64_t i = 0; i < got && headSize < head.size(); ++i)
                head[headSize++] = buffer[static_cast<size_t>(i)];
            out->WriteBuffer(buffer.data(), got);
            crc = CRC32Update(buffer.data(), static_cast<size_t>(got), crc);
            left -= got;
        }
        progress_.AddProgress(size);
        const auto length = static_cast<uint64_t>(out->Size());
        written = {~crc, static_cast<uint32_t>(length >> 32), static_cast<uint32_t>(length)};
        // A file that replaces another keeps its modes; a new one gets the
        // usual ones, runnable when it is a program.
        TFileMeta meta = recordOldMeta_;
        if (!meta.Known)
            meta = {true, NewFileMode(head.data(), headSize), false, 0, 0};
        ownerKept = files_.FinishNewFile(*out, meta, static_cast<uint32_t>(record.FileDate));
    } catch (const EWriteError& e) {
        // The file could not be written: no one else holds it.
        DeleteTemp(newName);
        throw EDifferenceError(e.what());
    } catch (const Exception& e) {
        DeleteTemp(newName);
        throw EDifferenceError(FormatMessage(SFileInUse, e.what()));
    }
    if (written != record.NewFile) {
        DeleteTemp(newName);
        throw EDifferenceError(SAddedFailsCrc);
    }
    const uint8_t action = record.Action == caReplace ? caReplace : caAdd;
    Queue({recordId_, action, path, newName, {}, {}, undo, recordIdentity_, recordKeep_, !ownerKept},
          static_cast<int64_t>(written.SizeLow));
}

void TUpdateRun::RemoveFile(const std::string& path, TUndoList* undo)
{
    if (files_.DirectoryExists(path))
        throw EHarmlessDifferenceError(SFolderInTheWay);
    if (!files_.FileExists(path))
        throw EHarmlessDifferenceError(SFileNotFound);
    Queue({recordId_, caDelete, path, {}, {}, {}, undo, recordIdentity_, recordKeep_}, 0);
}

void TUpdateRun::Queue(TPendingRecord record, int64_t bytes)
{
    pending_.push_back(std::move(record));
    pendingBytes_ += bytes;
    // Outside a package (a handler called on its own) it takes effect at once.
    if (!journal_ || pending_.size() >= kBatchRecords || pendingBytes_ >= kBatchBytes)
        FlushPending();
}

bool TUpdateRun::ConflictsWithPending(const std::string& path) const
{
    // A later record must see the folder as the earlier ones leave it: the
    // same path, or one inside the other, ends the batch first. Letter case
    // is ignored, as a disk that ignores it would.
    const std::string upper = UpperCaseAscii(path);
    for (const TPendingRecord& p : pending_) {
        const std::string other = UpperCaseAscii(p.Path);
        const size_t shorter = std::min(upper.size(), other.size());
        if (upper.compare(0, shorter, other, 0, shorter) == 0 &&
            (upper.size() == other.size() || (upper.size() > shorter ? upper[shorter] : other[shorter]) == '/'))
            return true;
    }
    return false;
}

void TUpdateRun::FlushPending()
{
    if (pending_.empty())
        return;
    std::vector<TPendingRecord> batch = std::move(pending_);
    pending_.clear();
    pendingBytes_ = 0;
    std::vector<std::string> newFiles;
    for (const TPendingRecord& p : batch) {
        if (!p.NewName.empty())
            newFiles.push_back(p.NewName);
    }
    // Every new file whole on the disk, then every step of the batch in the
    // journal, before the first of them takes effect: two flushes a batch.
    try {
        files_.FlushNewFiles(targetDir_, newFiles);
    } catch (const Exception& e) {
        for (const std::string& name : newFiles)
            DeleteTemp(name);
        throw EUpdateFileError(e.what());
    }
    for (TPendingRecord& p : batch) {
        const bool inTheWay = files_.FileExists(p.Path) || (p.Action == caAdd && IsEmptyTree(p.Path));
        p.Keep = p.Keep && inTheWay;
        if (inTheWay) {
            p.Backup = p.Keep ? FreeKeptName(p.Path) : MakeTempName();
            if (!p.OldIdentity.Known)
                p.OldIdentity = FileIdentityOf(p.Path);
        }
        if (journal_) {
            if (p.AddsFile()) {
                for (const std::string& dir : MissingFolders(DirectoryOf(p.Path)))
                    journal_->Mkdir(p.Id, dir);
            }
            if (inTheWay && p.Keep)
                journal_->Keep(p.Id, p.Path, p.Backup, p.OldIdentity.Text());
            else if (inTheWay)
                journal_->Aside(p.Id, p.Path, p.Backup, p.OldIdentity.Text());
            if (!p.NewName.empty())
                journal_->Place(p.Id, p.NewName, p.Path);
        }
    }
    SyncJournal();

    for (size_t i = 0; i < batch.size(); ++i) {
        TPendingRecord& p = batch[i];
        currentPath_ = p.Path;
        recordId_ = p.Id;
        bool putBack = true;
        try {
            if (p.Undo != nullptr) {
                Execute(p, *p.Undo);
            } else {
                TUndoList own;
                try {
                    Execute(p, own);
                } catch (...) {
                    // Not put back: the journal must send the next start to try again.
                    putBack = UndoChanges(own, false);
                    undoIncomplete_ = undoIncomplete_ || !putBack;
                    throw;
                }
                // Its backups go once its "done" line is on the disk (SyncJournal);
                // without a journal nothing could take their place after a crash anyway.
                if (journal_)
                    unsynced_.emplace_back(p.Path, std::move(own));
                else
                    DiscardBackups(own);
            }
            if (journal_)
                journal_->Done(p.Id);
        } catch (const EDifferenceError& e) {
            if (journal_ && p.Undo == nullptr && putBack)
                journal_->Undone(p.Id);
            ErrorOccurred = true;
            log_.Add(FormatMessage(SSkippingFile, {p.Path, e.what()}));
            if (p.Action == caReplace && files_.FileExists(p.Path) && p.Undo == nullptr)
                log_.Add(FormatMessage(SKeptOldFile, p.Path));
            if (p.Undo != nullptr) {
                for (size_t j = i + 1; j < batch.size(); ++j)
                    DeleteTemp(batch[j].NewName);
                AbortPackage(*p.Undo);
                throw EUpdateFileError("");
            }
        } catch (...) {
            for (size_t j = i + 1; j < batch.size(); ++j)
                DeleteTemp(batch[j].NewName);
            throw;
        }
    }
    // A batch of independent files that set old files aside is made final
    // at once, which lets their backups go before the next batch is written.
    if (journal_ && std::any_of(batch.begin(), batch.end(), [](const TPendingRecord& p) {
            return p.Undo == nullptr && !p.Backup.empty() && !p.Keep;
        }))
        SyncJournal();
}

void TUpdateRun::Execute(const TPendingRecord& p, TUndoList& undo)
{
    try {
        if (p.AddsFile())
            CreateDirectories(DirectoryOf(p.Path), &undo, true);
    } catch (const EWriteError& e) {
        DeleteTemp(p.NewName);
        throw EDifferenceError(e.what()); // its reason is known: no guess at a file in use
    } catch (const Exception& e) {
        DeleteTemp(p.NewName);
        throw EDifferenceError(FormatMessage(SFileInUse, e.what()));
    }
    try {
        // A last look just before it goes: what another program wrote into
        // it since it was read would go with it.
        if (!p.Backup.empty() && p.OldIdentity.Known) {
            const TFileIdentity now = FileIdentityOf(p.Path);
            if (now.Known && now != p.OldIdentity)
                throw EDifferenceError(SChangedMeanwhile);
        }
        SetAsideOldFile(p.Path, p.Backup, undo);
    } catch (...) {
        DeleteTemp(p.NewName);
        throw;
    }
    undo.back().Kept = p.Keep;
    const std::string removed =
        p.Keep ? FormatMessage(SKeptChangedFile, {p.Path, p.Backup}) : FormatMessage(SDeletedFile, p.Path);
    switch (p.Action) {
    case caDelete:
        undo.back().ChangedPath = p.Path;
        log_.Add(removed);
        break;
    case caReplace:
        if (p.Backup.empty()) {
            // Nothing to replace: the record carries the whole file.
            MoveIntoPlace(p.NewName, p.Path, false, undo);
            undo.back().ChangedPath = p.Path;
            log_.Add(FormatMessage(SAddedInsteadOfReplaced, p.Path));
            break;
        }
        undo.back().ChangedPath = p.Path;
        undo.push_back({}); // the new file's own entry: nothing else is in its way
        MoveIntoPlace(p.NewName, p.Path, false, undo);
        undo.back().ChangedPath = p.Path;
        log_.Add(removed);
        log_.Add(FormatMessage(SAddedFile, p.Path));
        break;
    case caAdd:
        MoveIntoPlace(p.NewName, p.Path, false, undo);
        undo.back().ChangedPath = p.Path;
        log_.Add(FormatMessage(SAddedFile, p.Path));
        break;
    default: {
        const std::string final = MoveIntoPlace(p.NewName, p.Path, true, undo);
        undo.back().ChangedPath = final;
        log_.Add(FormatMessage(SUpdatedFile, {p.NewVersion, p.Path}));
        break;
    }
    }
    if (p.OwnerLost)
        log_.Add(FormatMessage(SOwnerNotKept, p.Path));
}

bool TUpdateRun::UndoChanges(TUndoList& undo, bool announce)
{
    if (announce)
        log_.Add(SUndoing);
    bool whole = true;
    for (auto entry = undo.rbegin(); entry != undo.rend(); ++entry) {
        if (!entry->ChangedPath.empty()) {
            if (files_.DirectoryExists(entry->ChangedPath) && entry->BackupPath.empty()) {
                if (!files_.RemoveDir(entry->ChangedPath))
                    log_.Add(FormatMessage(SCannotRemoveDirectory, entry->ChangedPath));
            } else if (files_.FileExists(entry->ChangedPath) && !files_.DeleteFile(entry->ChangedPath)) {
                log_.Add(FormatMessage(SCannotDeleteChanged, entry->ChangedPath));
                whole = false;
            }
        }
        if (!entry->BackupPath.empty() && !files_.RenameFile(entry->BackupPath, entry->ChangedPath)) {
            log_.Add(FormatMessage(SCannotRestore, {entry->ChangedPath, entry->BackupPath}));
            whole = false;
        }
    }
    // Taken back once; nothing here may be undone or discarded again.
    undo.clear();
    return whole;
}

void TUpdateRun::Discard(const std::string& backup)
{
    if (files_.DirectoryExists(backup)) {
        RemoveEmptyTree(files_, backup);
        return;
    }
    files_.ClearReadOnly(backup);
    files_.DeleteFile(backup);
}

void TUpdateRun::DiscardBackups(TUndoList& undo)
{
    for (const TUndoUpdateInfo& entry : undo) {
        if (!entry.BackupPath.empty() && !entry.Kept)
            Discard(entry.BackupPath);
    }
}

void TUpdateRun::Dispatch(const std::string& path, const TChangeRecord& record, TStream& changes,
                          const std::string& oldVersion, const std::string& newVersion, TUndoList* undo)
{
    switch (record.Action) {
    case caPatch:
        PatchFile(path, changes, record, oldVersion, newVersion, undo);
        break;
    case caAdd:
        // An empty folder there is what a package that turns a folder into a
        // file leaves once its files are deleted: it is set aside. Any other
        // stays, and the file with it.
        if (files_.DirectoryExists(path) && !IsEmptyTree(path))
            throw EDifferenceError(SFolderInTheWay);
        AddFile(path, changes, record, undo);
        break;
    case caDelete:
        if (files_.FileExists(path))
            recordKeep_ = !IsExpectedFile(path, record);
        RemoveFile(path, undo);
        break;
    case caReplace:
        // The old file goes and the new one comes in one step: when the new
        // content fails, the old file has not been touched. A missing old
        // file is no reason to go without the new one.
        if (files_.DirectoryExists(path))
            throw EDifferenceError(SFolderInTheWay);
        if (files_.FileExists(path))
            recordKeep_ = !IsExpectedFile(path, record);
        AddFile(path, changes, record, undo);
        break;
    default:
        break;
    }
}

void TUpdateRun::ApplyChangeRecord(const TChangeRecord& record, TStream& changes, const std::string& oldVersion,
                                   const std::string& newVersion, TUndoList* undo)
{
    keptNote_.clear();
    currentPath_ = targetDir_ + ShownName(record.FileName); // what the log names if the path is refused
    const std::string path = RecordPath(record.FileName);
    if (ConflictsWithPending(path))
        FlushPending();
    if (!StaysInside(path))
        throw EDifferenceError(FormatMessage(SPathOutsideTarget, ShownName(record.FileName)));
    currentPath_ = path;
    progress_.SetCurrentFileName(path);
    recordId_ = ++lastRecordId_;
    recordOldMeta_ = files_.ReadMeta(path);
    // Before anything reads it: a write from here on shows when it is set aside.
    recordIdentity_ = FileIdentityOf(path);
    recordKeep_ = false;
    try {
        Dispatch(path, record, changes, oldVersion, newVersion, undo);
    } catch (const EDifferenceError&) {
        if (record.Action == caReplace && files_.FileExists(path))
            keptNote_ = FormatMessage(SKeptOldFile, path);
        throw;
    }
}

void TUpdateRun::CheckFreeSpace(TStream& package)
{
    const int64_t at = package.Position();
    uint8_t field[4] = {};
    const int64_t got = package.ReadUpTo(field, 4);
    package.SetPosition(at);
    const int64_t announced = got == 4 ? LoadLE<int32_t>(field) : 0;
    const int64_t free = files_.FreeSpace(targetDir_);
    if (announced > 0 && free >= 0 && announced > free)
        throw EUpdateFileError(FormatMessage(SNotEnoughSpace, {targetDir_, std::to_string(announced)}));
}

bool TUpdateRun::IsExpectedFile(const std::string& path, const TChangeRecord& record)
{
    if (record.OldFile == TFileFingerprint{})
        return true; // the record names no old file to hold it against
    TFileFingerprint found;
    try {
        GetFileFingerprint(path, found);
    } catch (const Exception& e) {
        throw EDifferenceError(FormatMessage(SFileInUse, e.what()));
    }
    if (found == record.OldFile)
        return true;
    // What the package makes of the file (here or in a later section): it
    // was applied already, and nothing of the user's is in the way.
    const auto made = packageNewFiles_.find(UpperCaseAscii(path));
    return made != packageNewFiles_.end() &&
           std::find(made->second.begin(), made->second.end(), found) != made->second.end();
}

std::string TUpdateRun::FreeKeptName(const std::string& path)
{
    for (int attempt = 1; attempt < 100000; ++attempt) {
        const std::string name = KeptName(path, attempt);
        if (issued_.count(name) == 0 && !files_.PathExists(name)) {
            issued_.insert(name);
            return name;
        }
    }
    throw EUpdateFileError(SNoUniqueName);
}

int64_t TUpdateRun::CheckPackageFits(TStream& changes, int64_t size)
{
    // The disk the records take, batch by batch as FlushPending takes them:
    // a batch's new files stand beside the old ones until the batch is
    // final; then a package of independent files lets the old ones go, an
    // all-or-nothing one only once it is committed. Files take whole
    // blocks; the journal and the log a few lines per record.
    constexpr int64_t kBlock = 4096;
    constexpr int64_t kLinesPerRecord = 256;
    const auto blocks = [](int64_t bytes) { return (std::max<int64_t>(bytes, 0) + kBlock - 1) / kBlock * kBlock; };
    int64_t need = 0;
    int64_t settled = 0; // what the batches made final added to the disk
    int64_t lines = 0;
    int64_t batchNew = 0;
    int64_t batchFreed = 0;
    int64_t batchBytes = 0;
    size_t batchRecords = 0;
    const auto count = [&](const TChangeRecord& record, const std::string& path) {
        if (record.Action != caDelete) {
            batchNew += blocks(record.NewFile.Size());
            batchBytes += record.NewFile.SizeLow;
        }
        if (record.Action != caAdd)
            batchFreed += blocks(FileSizeOf(path));
        lines += kLinesPerRecord;
        need = std::max(need, settled + batchNew + lines);
        if (++batchRecords >= kBatchRecords || batchBytes >= kBatchBytes) {
            settled += batchNew - (AllOrNothing ? 0 : batchFreed);
            batchNew = batchFreed = batchBytes = 0;
            batchRecords = 0;
        }
    };

    // Sizes only: another product's files are missing or of other sizes,
    // and reading every file twice would cost what the update itself does.
    // A path met again was changed by an earlier record, so only its first
    // record is held against the folder. A deletion whose file is gone may
    // have been done already: it counts for neither side.
    struct TExpected {
        std::string Path;
        bool Checked = false;     // its first record names the old file
        bool ExpectsFile = false; // and needs it (a patch or a replacement)
        int64_t OldSize = 0;
        std::set<int64_t> NewSizes; // what any of its records makes of it: the package applied already
    };
    std::map<std::string, TExpected> expected;
    const auto look = [&](const TChangeRecord& record) {
        const bool expectsFile = record.Action == caPatch || record.Action == caReplace;
        if (!expectsFile && record.Action != caDelete && record.Action != caAdd)
            return;
        std::string path;
        try {
            path = RecordPath(record.FileName);
        } catch (const EDifferenceError&) {
            return; // refused on its own when its turn comes
        }
        auto [entry, first] = expected.try_emplace(UpperCaseAscii(path));
        if (first) {
            entry->second.Path = path;
            entry->second.Checked = record.Action != caAdd && record.OldFile != TFileFingerprint{};
            entry->second.ExpectsFile = expectsFile;
            entry->second.OldSize = record.OldFile.Size();
        }
        if (record.Action != caDelete) {
            entry->second.NewSizes.insert(record.NewFile.Size());
            packageNewFiles_[entry->first].push_back(record.NewFile);
        }
        count(record, path);
    };
    packageNewFiles_.clear();
    progress_.SetFileCount(CountRecords(changes, size, look));
    int64_t checked = 0;
    int64_t differ = 0;
    for (const auto& [key, e] : expected) {
        if (!e.Checked)
            continue;
        const int64_t found = FileSizeOf(e.Path);
        if (found < 0 && !e.ExpectsFile && !files_.PathExists(e.Path))
            continue;
        ++checked;
        if (found != e.OldSize && (found < 0 || e.NewSizes.count(found) == 0))
            ++differ;
    }
    if (differ >= 2 && differ * 2 > checked)
        throw EUpdateFileError(
            FormatMessage(SPackageDoesNotFit, {targetDir_, std::to_string(differ), std::to_string(checked)}));
    return need;
}

void TUpdateRun::AbortPackage(TUndoList& undo)
{
    if (journal_) {
        // The undo needs only renames: it never waits on a journal line
        // that the disk refuses. Without that line the next start undoes
        // the package too, as it does every all-or-nothing one not committed.
        try {
            journal_->Abort();
            journal_->Sync();
        } catch (const EJournalWriteError& e) {
            if (journalError_.empty())
                journalError_ = e.what();
        }
    }
    if (!UndoChanges(undo))
        undoIncomplete_ = true;
}

void TUpdateRun::ResetPackage()
{
    pending_.clear();
    pendingBytes_ = 0;
    for (const std::string& name : std::set<std::string>(liveTemps_))
        DeleteTemp(name);
    journal_.reset();
    touchedDirs_.clear();
    unsynced_.clear();
    durableRecords_ = 0;
    journalError_.clear();
    undoIncomplete_ = false;
}

void TUpdateRun::FailJournal(TUndoList* undo, const std::string& reason)
{
    // The journal stops short of what was done. What it does not hold as
    // final is put back from memory (renames need no space), so that the
    // folder is what the next start would make of it anyway.
    pending_.clear();
    pendingBytes_ = 0;
    for (const std::string& name : std::set<std::string>(liveTemps_))
        DeleteTemp(name);
    bool whole = !undoIncomplete_;
    if (undo != nullptr) {
        if (!undo->empty())
            whole = UndoChanges(*undo) && whole;
    } else if (!unsynced_.empty()) {
        std::string text = STakenBack;
        for (auto record = unsynced_.rbegin(); record != unsynced_.rend(); ++record) {
            whole = UndoChanges(record->second, false) && whole;
            text += "\r\n   " + record->first;
        }
        log_.Add(text);
    }
    unsynced_.clear();
    const bool partly = undo == nullptr && durableRecords_ > 0;
    const std::string journalPath = journal_ ? journal_->Path() : targetDir_ + kJournalFileName;
    if (whole && journal_) {
        // The records the journal holds as final keep their new files; their
        // backups went when it did.
        try {
            journal_->End();
        } catch (const Exception&) {
            // left for the next start, which finds nothing more to do
        }
    }
    ResetPackage();
    if (!whole)
        throw EUpdateIncomplete(reason + "\r\n" + FormatMessage(SNotAllPutBack, journalPath));
    if (partly)
        throw EUpdateIncomplete(reason + "\r\n" + SStoppedPartWay);
    throw EUpdateFileError(reason + "\r\n" + SChangesPutBack);
}

void TUpdateRun::StopHere(TUndoList* undo)
{
    // Between records the folder is as the journal says: the batch under
    // way takes effect first, then the package ends as a failure would.
    FlushPending();
    ErrorOccurred = true;
    if (undo != nullptr) {
        AbortPackage(*undo);
        throw EUpdateFileError(SStopRequestedUndone);
    }
    throw EUpdateIncomplete(std::string(SStopRequested) + "\r\n" + SStoppedPartWay);
}

void TUpdateRun::ApplyRecords(TStream& package, const std::string& fileName, TUndoList* undo)
{
    const std::string changesName = MakeTempName();
    files_.BeforeChange("create", changesName);
    const std::unique_ptr<TTemporaryFileStream> changesFile = TTemporaryFileStream::Named(changesName);
    TTemporaryFileStream& changes = *changesFile;
    if (!changes.Usable())
        throw EUpdateFileError(FormatMessage(SNoTemporaryFile, targetDir_));
    try {
        DecodeLh5(package, changes);
    } catch (const EWriteError& e) {
        throw EUpdateFileError(FormatMessage(SCannotWriteChanges, {targetDir_, e.what()}));
    }
    const int64_t size = changes.Size();
    changes.SetPosition(0);
    const int64_t need = CheckPackageFits(changes, size);
    // The changes are unpacked now: what is free must hold the rest.
    const int64_t free = files_.FreeSpace(targetDir_);
    if (free >= 0 && need > free)
        throw EUpdateFileError(FormatMessage(SNotEnoughSpaceToApply, {targetDir_, std::to_string(size + need)}));
    changes.SetPosition(0);

    progress_.SetTotal(size);
    progress_.ShowProgress();
    currentPath_.clear();

    while (changes.Position() < size) {
        const int64_t sectionStart = changes.Position();
        TSectionHeader section;
        if (!section.Read(changes))
            throw EUpdateFileError(FormatMessage(SErrorReadingChanges, fileName));
        const int64_t sectionEnd = sectionStart + section.SectionLength;
        while (changes.Position() < sectionEnd && changes.Position() < size) {
            if (StopSignal != nullptr && StopSignal->load() != 0)
                StopHere(undo);
            TChangeRecord record;
            const bool whole = record.Read(changes);
            const int64_t dataStart = changes.Position();
            try {
                if (!whole)
                    throw EDifferenceError(FormatMessage(SErrorReadingChanges, fileName));
                ApplyChangeRecord(record, changes, section.OldVersion, section.NewVersion, undo);
            } catch (const EDifferenceError& e) {
                const bool harmless = dynamic_cast<const EHarmlessDifferenceError*>(&e) != nullptr;
                const std::string failed = currentPath_;
                const std::string kept = keptNote_;
                // The records before it take effect (and are told) first.
                FlushPending();
                if (!harmless)
                    ErrorOccurred = true;
                log_.Add(FormatMessage(SSkippingFile, {failed, e.what()}));
                if (!kept.empty())
                    log_.Add(kept);
                if (undo != nullptr && !harmless) {
                    AbortPackage(*undo);
                    throw EUpdateFileError("");
                }
            }
            if (!whole)
                break;
            const std::optional<int64_t> next = DataBlockEnd(record, changes, dataStart, size);
            if (!next)
                throw EUpdateFileError(SInvalidChanges);
            changes.SetPosition(*next);
            progress_.RecordDone(*next);
        }
    }
    FlushPending();
}

void TUpdateRun::EndPackage(TUndoList* undo, bool failed)
{
    // Records read before an error that ends a package of independent files
    // still take effect; an all-or-nothing package's never do.
    if (undo == nullptr && failed) {
        try {
            FlushPending();
        } catch (const EJournalWriteError& e) {
            FailJournal(undo, e.what());
        } catch (const Exception&) {
            // what could not take effect is taken back with the rest below
        }
    }
    // New files that never took their place.
    pending_.clear();
    pendingBytes_ = 0;
    for (const std::string& name : std::set<std::string>(liveTemps_))
        DeleteTemp(name);
    const bool abort = undo != nullptr && failed;
    try {
        if (abort && !undo->empty())
            AbortPackage(*undo);
        if (undoIncomplete_) {
            // The journal stays: the next start tries again what could not
            // be put back now. Records done so far are final there.
            SyncJournal();
            const std::string text =
                (journalError_.empty() ? "" : journalError_ + "\r\n") + FormatMessage(SNotAllPutBack, journal_->Path());
            ResetPackage();
            throw EUpdateIncomplete(text);
        }
        if (!abort) {
            // What was done stays: its renames are made durable before the
            // journal lets the backups go.
            for (const std::string& dir : touchedDirs_)
                files_.SyncDirectory(dir);
            journal_->Commit();
            SyncJournal();
            if (undo != nullptr)
                DiscardBackups(*undo);
        }
    } catch (const EJournalWriteError& e) {
        FailJournal(undo, e.what());
    }
    if (!journalError_.empty())
        log_.Add(journalError_);
    try {
        journal_->End();
    } catch (const Exception& e) {
        // A journal that cannot be removed stays for the next start, which
        // finds the package either committed or undone, as it is.
        if (!abort)
            log_.Add(e.what());
    }
    ResetPackage();
}

void TUpdateRun::ProcessUpdateFile(const std::string& fileName)
{
    RecoverInterruptedUpdate();
    const std::unique_ptr<TStream> package = OpenPackage(fileName);
    const TPackageFlags flags = CheckPackageHeader(*package, fileName);
    AllOrNothing = flags.AllOrNothing;
    AllowNewName = flags.AllowNewName;
    CheckFreeSpace(*package);

    ChooseToken();
    journal_ = std::make_unique<TUpdateJournal>(files_, targetDir_);
    try {
        journal_->Begin(token_, AllOrNothing, fileName);
    } catch (...) {
        journal_.reset();
        throw;
    }
    lastRecordId_ = 0;
    const std::unique_ptr<TUndoList> undo = AllOrNothing ? std::make_unique<TUndoList>() : nullptr;
    try {
        ApplyRecords(*package, fileName, undo.get());
    } catch (const EJournalWriteError& e) {
        FailJournal(undo.get(), e.what());
    } catch (...) {
        EndPackage(undo.get(), true);
        throw;
    }
    EndPackage(undo.get(), false);
}

} // namespace revu
