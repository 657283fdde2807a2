#include "update/engine/UpdateRun.h"

#include "base/Errors.h"
#include "base/LittleEndian.h"
#include "update/engine/DiffUnit.h"
#include "update/engine/Lh5Unit.h"
#include "update/engine/TemporaryFileStream.h"
#include "update/engine/UpdateErrors.h"
#include "update/engine/aCRC32.h"

#include <array>
#include <memory>

namespace revu {

namespace {

std::string DirectoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Runs one change with a list of its own, so that a file is never lost when
// a later step of its record fails: what was set aside is put back, and on
// success the set-aside copies go.
template <typename Change>
void RunWithOwnUndo(TUpdateRun& run, Change&& change)
{
    TUndoList own;
    try {
        change(&own);
    } catch (...) {
        run.UndoChanges(own, false);
        throw;
    }
    run.DiscardBackups(own);
}

} // namespace

TUpdateRun::TUpdateRun(const std::string& targetDir, IUpdateLog& log, IUpdateProgress* progress, TFileLayer* files)
    : targetDir_(targetDir),
      log_(log),
      progress_(progress != nullptr ? *progress : defaultProgress_),
      files_(files != nullptr ? *files : DefaultFileLayer())
{
    if (targetDir_.empty())
        targetDir_ = "./";
    else if (targetDir_.back() != '/')
        targetDir_ += '/';
}

std::string TUpdateRun::RecordPath(const std::string& fileName) const
{
    std::string name = fileName;
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }
    const bool absolute = !name.empty() && name.front() == '/';
    const bool drive = name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':';
    std::string relative;
    bool climbs = false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..")
            climbs = true;
        else if (!part.empty() && part != ".")
            relative += (relative.empty() ? "" : "/") + part;
        start = end + 1;
    }
    if (absolute || drive || climbs || relative.empty() || name.back() == '/')
        throw EDifferenceError(FormatMessage(SPathOutsideTarget, fileName));
    return targetDir_ + relative;
}

std::string TUpdateRun::MakeTempName()
{
    std::string name = files_.MakeUniqueName(targetDir_, "Update");
    if (name.empty())
        throw EDifferenceError(SNoUniqueName);
    return name;
}

std::string TUpdateRun::SetAsideOldFile(const std::string& path, TUndoList* undo)
{
    if (undo == nullptr) {
        if (files_.FileExists(path) && !files_.DeleteFile(path))
            throw EDifferenceError(SCannotDeleteOld);
        return {};
    }
    undo->push_back({});
    if (!files_.FileExists(path))
        return {};
    std::string backup = MakeTempName();
    if (!files_.RenameFile(path, backup))
        throw EDifferenceError(SCannotDeleteOld);
    undo->back() = {path, backup};
    return backup;
}

void TUpdateRun::CreateDirectories(const std::string& dir, TUndoList* undo)
{
    for (size_t i = 1; i < dir.size(); ++i) {
        if (dir[i] != '/')
            continue;
        const std::string prefix = dir.substr(0, i);
        if (files_.DirectoryExists(prefix))
            continue;
        if (undo != nullptr)
            undo->push_back({prefix, {}});
        files_.CreateDir(prefix);
        if (!files_.DirectoryExists(prefix))
            throw Exception(FormatMessage(SCannotCreateDirectory, prefix));
    }
}

std::string TUpdateRun::MoveIntoPlace(const std::string& newName, const std::string& path, bool mayUseNewName,
                                      TUndoList* undo)
{
    if (files_.RenameFile(newName, path))
        return path;
    if (mayUseNewName && AllowNewName) {
        const std::string final = DirectoryOf(path) + "New_" + NameOf(path);
        if (files_.RenameFile(newName, final)) {
            // The old file is the one still in use: it goes back under its own
            // name, and only the "New_" file is this record's change.
            if (undo != nullptr && !undo->empty()) {
                TUndoUpdateInfo& setAside = undo->back();
                if (!setAside.BackupPath.empty() && files_.RenameFile(setAside.BackupPath, path))
                    setAside = {};
                undo->push_back({final, {}});
            }
            log_.Add(FormatMessage(SGaveNewName, {path, final}));
            return final;
        }
    }
    files_.DeleteFile(newName);
    throw EDifferenceError(SCannotReplace);
}

void TUpdateRun::PatchFile(const std::string& path, TStream& changes, const TChangeRecord& record,
                           const std::string& oldVersion, const std::string& newVersion, TUndoList* undo)
{
    if (undo == nullptr) {
        RunWithOwnUndo(*this, [&](TUndoList* own) { PatchFile(path, changes, record, oldVersion, newVersion, own); });
        return;
    }
    if (!files_.FileExists(path))
        throw EDifferenceError(SFileNotFound);

    std::string newName;
    std::unique_ptr<TFileStream> oldFile;
    std::unique_ptr<TFileStream> newFile;
    std::unique_ptr<TTemporaryFileStream> difference;
    bool applied = false;
    const auto release = [&] {
        difference.reset();
        if (newFile) {
            newFile.reset();
            files_.SetFileDate(newName, static_cast<uint32_t>(record.FileDate));
            if (!applied)
                files_.DeleteFile(newName);
        }
        oldFile.reset();
    };
    try {
        TFileFingerprint found;
        try {
            GetFileFingerprint(path, found);
            oldFile = std::make_unique<TFileStream>(path, TFileMode::fmOpenRead);
            newName = MakeTempName();
            newFile = std::make_unique<TFileStream>(newName, TFileMode::fmCreate);
        } catch (const Exception& e) {
            throw EDifferenceError(FormatMessage(SFileInUse, e.what()));
        }
        if (found == record.NewFile)
            throw EDifferenceError(FormatMessage(SAlreadyUpdated, newVersion));
        if (found != record.OldFile)
            throw EDifferenceError(FormatMessage(SNotExpectedVersion, oldVersion));

        uint32_t expectedCrc = 0;
        difference = std::make_unique<TTemporaryFileStream>(targetDir_, "Update");
        if (!difference->Usable())
            throw EDifferenceError(FormatMessage(SNoTemporaryFile, targetDir_));
        try {
            const int32_t length = ReadLE<int32_t>(changes);
            progress_.SetCurrentTotal(length);
            if (length < 4)
                throw EDifferenceError(SInvalidChanges);
            difference->CopyFrom(changes, length - 4);
            expectedCrc = ReadLE<uint32_t>(changes);
        } catch (const Exception&) {
            throw EDifferenceError(SInvalidChanges);
        }
        difference->SetPosition(0);
        if (StreamCRC32(*difference) != expectedCrc)
            throw EDifferenceError(SInvalidChanges);
        try {
            ApplyDifference(*difference, *oldFile, *newFile, [this](int64_t bytes) { progress_.AddProgress(bytes); });
        } catch (const std::exception&) {
            throw EDifferenceError(SErrorApplyingChanges);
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
        files_.DeleteFile(newName);
        throw EDifferenceError(FormatMessage(SFileInUse, e.what()));
    }
    if (made != record.NewFile) {
        files_.DeleteFile(newName);
        throw EDifferenceError(SUpdatedFailsCrc);
    }
    try {
        SetAsideOldFile(path, undo);
    } catch (...) {
        files_.DeleteFile(newName);
        throw;
    }
    const std::string final = MoveIntoPlace(newName, path, true, undo);
    undo->back().ChangedPath = final;
    log_.Add(FormatMessage(SUpdatedFile, {newVersion, path}));
}

void TUpdateRun::AddFile(const std::string& path, TStream& changes, const TChangeRecord& record, TUndoList* undo)
{
    if (undo == nullptr) {
        RunWithOwnUndo(*this, [&](TUndoList* own) { AddFile(path, changes, record, own); });
        return;
    }
    std::string newName;
    TFileFingerprint written;
    try {
        CreateDirectories(DirectoryOf(path), undo);
        const uint32_t size = record.NewFile.SizeLow;
        progress_.SetCurrentTotal(size);
        newName = MakeTempName();
        TFileStream out(newName, TFileMode::fmCreate);
        // A short data block leaves a short file, which the CRC check then names.
        std::array<uint8_t, 65536> buffer{};
        uint32_t crc = 0xFFFFFFFFu;
        int64_t left = size;
        while (left > 0) {
            const int64_t got = changes.ReadUpTo(buffer.data(), std::min<int64_t>(left, buffer.size()));
            if (got <= 0)
                break;
            out.WriteBuffer(buffer.data(), got);
            crc = CRC32Update(buffer.data(), static_cast<size_t>(got), crc);
            left -= got;
        }
        progress_.AddProgress(size);
        const auto length = static_cast<uint64_t>(out.Size());
        written = {~crc, static_cast<uint32_t>(length >> 32), static_cast<uint32_t>(length)};
    } catch (const Exception& e) {
        if (!newName.empty())
            files_.DeleteFile(newName);
        throw EDifferenceError(FormatMessage(SFileInUse, e.what()));
    }
    files_.SetFileDate(newName, static_cast<uint32_t>(record.FileDate));
    if (written != record.NewFile) {
        files_.DeleteFile(newName);
        throw EDifferenceError(SAddedFailsCrc);
    }
    try {
        SetAsideOldFile(path, undo);
    } catch (...) {
        files_.DeleteFile(newName);
        throw;
    }
    MoveIntoPlace(newName, path, false, undo);
    undo->back().ChangedPath = path;
    log_.Add(FormatMessage(SAddedFile, path));
}

void TUpdateRun::RemoveFile(const std::string& path, TUndoList* undo)
{
    if (undo == nullptr) {
        RunWithOwnUndo(*this, [&](TUndoList* own) { RemoveFile(path, own); });
        return;
    }
    if (!files_.FileExists(path))
        throw EHarmlessDifferenceError(SFileNotFound);
    SetAsideOldFile(path, undo);
    undo->back().ChangedPath = path;
    log_.Add(FormatMessage(SDeletedFile, path));
}

void TUpdateRun::UndoChanges(TUndoList& undo, bool announce)
{
    if (announce)
        log_.Add(SUndoing);
    for (auto entry = undo.rbegin(); entry != undo.rend(); ++entry) {
        if (!entry->ChangedPath.empty()) {
            if (files_.DirectoryExists(entry->ChangedPath)) {
                if (!files_.RemoveDir(entry->ChangedPath))
                    log_.Add(FormatMessage(SCannotRemoveDirectory, entry->ChangedPath));
            } else if (files_.FileExists(entry->ChangedPath) && !files_.DeleteFile(entry->ChangedPath)) {
                log_.Add(FormatMessage(SCannotDeleteChanged, entry->ChangedPath));
            }
        }
        if (!entry->BackupPath.empty() && !files_.RenameFile(entry->BackupPath, entry->ChangedPath))
            log_.Add(FormatMessage(SCannotRestore, {entry->ChangedPath, entry->BackupPath}));
    }
    // Taken back once; nothing here may be undone or discarded again.
    undo.clear();
}

void TUpdateRun::DiscardBackups(TUndoList& undo)
{
    for (const TUndoUpdateInfo& entry : undo) {
        if (entry.BackupPath.empty())
            continue;
        files_.ClearReadOnly(entry.BackupPath);
        files_.DeleteFile(entry.BackupPath);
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
        AddFile(path, changes, record, undo);
        break;
    case caDelete:
        RemoveFile(path, undo);
        break;
    case caReplace:
        RemoveFile(path, undo);
        AddFile(path, changes, record, undo);
        break;
    default:
        break;
    }
}

void TUpdateRun::ApplyChangeRecord(const TChangeRecord& record, TStream& changes, const std::string& oldVersion,
                                   const std::string& newVersion, TUndoList* undo)
{
    currentPath_ = targetDir_ + record.FileName; // what the log names if the path is refused
    const std::string path = RecordPath(record.FileName);
    currentPath_ = path;
    progress_.SetCurrentFileName(path);
    if (undo != nullptr) {
        Dispatch(path, record, changes, oldVersion, newVersion, undo);
        return;
    }
    // A replace without a package-wide list still must not lose the old file
    // when its new content fails: both steps share one list.
    RunWithOwnUndo(*this, [&](TUndoList* own) { Dispatch(path, record, changes, oldVersion, newVersion, own); });
}

void TUpdateRun::ProcessUpdateFile(const std::string& fileName)
{
    const std::unique_ptr<TStream> package = OpenPackage(fileName);
    const TPackageFlags flags = CheckPackageHeader(*package, fileName);
    AllOrNothing = flags.AllOrNothing;
    AllowNewName = flags.AllowNewName;

    TTemporaryFileStream changes(targetDir_, "Update");
    if (!changes.Usable())
        throw EUpdateFileError(FormatMessage(SNoTemporaryFile, targetDir_));
    DecodeLh5(*package, changes);
    changes.SetPosition(0);

    std::unique_ptr<TUndoList> undo = AllOrNothing ? std::make_unique<TUndoList>() : nullptr;
    const int64_t size = changes.Size();
    progress_.SetTotal(size);
    progress_.ShowProgress();
    currentPath_.clear();

    try {
        while (changes.Position() < size) {
            const int64_t sectionStart = changes.Position();
            TSectionHeader section;
            if (!section.Read(changes))
                throw EUpdateFileError(FormatMessage(SErrorReadingChanges, fileName));
            const int64_t sectionEnd = sectionStart + section.SectionLength;
            while (changes.Position() < sectionEnd && changes.Position() < size) {
                TChangeRecord record;
                const bool whole = record.Read(changes);
                const int64_t dataStart = changes.Position();
                try {
                    if (!whole)
                        throw EDifferenceError(FormatMessage(SErrorReadingChanges, fileName));
                    ApplyChangeRecord(record, changes, section.OldVersion, section.NewVersion, undo.get());
                } catch (const EDifferenceError& e) {
                    const bool harmless = dynamic_cast<const EHarmlessDifferenceError*>(&e) != nullptr;
                    if (!harmless)
                        ErrorOccurred = true;
                    log_.Add(FormatMessage(SSkippingFile, {currentPath_, e.what()}));
                    if (undo && !harmless) {
                        UndoChanges(*undo);
                        throw EUpdateFileError("");
                    }
                }
                if (!whole)
                    break;
                // The next record starts after this one's data block, however
                // far its handler read.
                int64_t next = dataStart;
                switch (record.Action) {
                case caAdd:
                case caReplace:
                    next = dataStart + record.NewFile.SizeLow;
                    break;
                case caDelete:
                    break;
                default: {
                    changes.SetPosition(dataStart);
                    uint8_t field[4];
                    if (changes.ReadUpTo(field, 4) < 4) {
                        next = size;
                        break;
                    }
                    const auto length = LoadLE<int32_t>(field);
                    if (length < 0)
                        throw EUpdateFileError(SInvalidChanges);
                    next = dataStart + 4 + length;
                    break;
                }
                }
                changes.SetPosition(next);
            }
        }
    } catch (...) {
        // An all-or-nothing package never stays half applied, whatever ended it.
        if (undo && !undo->empty())
            UndoChanges(*undo);
        throw;
    }
    if (undo)
        DiscardBackups(*undo);
}

} // namespace revu
