#include "update/engine/UpdateMaker.h"

#include "base/Errors.h"
#include "base/FsPath.h"
#include "base/Stream.h"
#include "base/Text8.h"
#include "update/engine/DiffUnit.h"
#include "update/engine/FileLayer.h"
#include "update/engine/TemporaryFileStream.h"
#include "update/engine/UpdatePackage.h"
#include "update/engine/aCRC32.h"

#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>

namespace revu {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kDifferenceInMemory = 16 << 20;
constexpr const char* SCannotReadFolder = "Cannot read the folder\r\n   %s\r\n%s";

struct TTreeFile {
    std::string FullPath;
    int64_t Size = 0;
};

// Relative name (with "/") to file, sorted so packages come out the same
// every time.
void ListFolderTree(const std::string& root, const std::string& relative, std::map<std::string, TTreeFile>& files)
{
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    std::vector<std::string> names;
    std::string why;
    // A folder that cannot be read must not look empty: its files would
    // count as deleted.
    if (!ListFolder(folder, names, why))
        throw Exception(FormatMessage(SCannotReadFolder, {folder, why}));
    TFileLayer& disk = DefaultFileLayer();
    for (const std::string& name : names) {
        const std::string inner = relative.empty() ? name : relative + "/" + name;
        const std::string path = root + "/" + inner;
        if (disk.DirectoryExists(path)) {
            if (!IsLink(path)) // links to folders are not followed
                ListFolderTree(root, inner, files);
        } else if (const int64_t size = FileSizeOf(path); size >= 0) {
            files[inner] = {path, size}; // devices and pipes are no product files
        }
    }
}

// Relative name (with "/") to file, sorted so packages come out the same
// every time.
std::map<std::string, TTreeFile> ListTree(const std::string& root)
{
    if (!DefaultFileLayer().DirectoryExists(root))
        throw Exception(FormatMessage("The folder\r\n   %s\r\ndoes not exist or is not a folder.", root));
    std::map<std::string, TTreeFile> files;
    std::string base = root;
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
    ListFolderTree(base, {}, files);
    return files;
}

TFileFingerprint FingerprintOf(const std::string& path)
{
    TFileFingerprint fingerprint;
    GetFileFingerprint(path, fingerprint);
    return fingerprint;
}

int32_t DosDateOf(const std::string& path)
{
    const int64_t modified = FileModifiedTime(path);
    return modified >= 0 ? static_cast<int32_t>(PackDosDateTime(modified)) : 0;
}

// Record names use the separator and the code page of the platform the
// product came from. Update reads a name that is valid UTF-8 as UTF-8 and
// any other as Windows-1252, so a Windows-1252 name that happens to form
// valid UTF-8 would name another file: such names are refused too.
std::string RecordName(const std::string& relative, bool utf8Names)
{
    std::string name = relative;
    if (!utf8Names) {
        const std::optional<std::string> cp1252 = Utf8ToWindows1252(relative);
        if (!cp1252)
            throw Exception(FormatMessage(
                "The file name\r\n   %s\r\nhas characters that Windows-1252 lacks, the code page Update reads names "
                "in.\r\nRename the file, or write UTF-8 names with --utf8-names (read by Update 1.0 and later only).",
                relative));
        if (*cp1252 != relative && IsValidUtf8(*cp1252))
            throw Exception(FormatMessage(
                "The file name\r\n   %s\r\nwould read as another name in Windows-1252.\r\nRename the file, or write "
                "UTF-8 names with --utf8-names (read by Update 1.0 and later only).",
                relative));
        name = *cp1252;
    }
    for (char& c : name) {
        if (c == '/')
            c = '\\';
    }
    if (name.size() > 255)
        throw Exception(FormatMessage(
            "The file name\r\n   %s\r\nis longer than the 255 characters an update package can hold.", relative));
    return name;
}

} // namespace

TUpdateMakeSummary MakeUpdatePackage(const std::string& oldDir, const std::string& newDir, const std::string& outFile,
                                     const TUpdateMakeOptions& options)
{
    for (const std::string* version : {&options.OldVersion, &options.NewVersion}) {
        if (version->size() > 31)
            throw Exception(FormatMessage("The version name \"%s\" is longer than 31 characters.", *version));
    }
    const auto oldFiles = ListTree(oldDir);
    const auto newFiles = ListTree(newDir);

    int64_t total = 0;
    for (const auto& [name, file] : oldFiles)
        total += file.Size;
    for (const auto& [name, file] : newFiles)
        total += file.Size;
    int64_t done = 0;
    const auto report = [&](const std::string& name, int64_t bytes) {
        done += bytes;
        if (options.Progress)
            options.Progress(done, total, name);
    };

    TUpdateMakeSummary summary;
    const fs::path outFolder = fs::absolute(FsPath(outFile)).parent_path();
    std::unique_ptr<TUpdatePackageWriter> scratch;
    try {
        scratch = std::make_unique<TUpdatePackageWriter>(PathText(outFolder));
    } catch (const Exception& e) {
        throw Exception(FormatMessage("Cannot write the update package\r\n   %s\r\n%s", {outFile, e.what()}));
    }
    TUpdatePackageWriter& writer = *scratch;
    writer.BeginSection(options.OldVersion, options.NewVersion);
    // Per record, when asked: its sizes, and what LH5 makes of its bytes.
    int64_t recordStart = 0;
    auto noteStart = [&] { recordStart = writer.ChangesSize(); };
    auto note = [&](const TChangeRecord& record, int64_t oldSize, int64_t newSize, int64_t copied, int64_t literal) {
        if (!options.Stats)
            return;
        const int64_t end = writer.ChangesSize();
        summary.Records.push_back(
            {record.FileName, record.Action, oldSize, newSize, copied, literal, writer.PackedSize(recordStart, end)});
    };
    // Deletions go first: a folder that became a file, a file that became a
    // folder and a name that changed only in letter case (one file on a disk
    // that ignores case) all need the old path gone before the new one comes.
    for (const auto& [name, file] : oldFiles) {
        if (newFiles.count(name) != 0)
            continue;
        TChangeRecord record;
        record.FileName = RecordName(name, options.Utf8Names);
        record.OldFile = FingerprintOf(file.FullPath);
        record.Action = caDelete;
        noteStart();
        writer.AddDelete(record);
        note(record, file.Size, 0, 0, 0);
        ++summary.Deleted;
        report(name, file.Size);
    }
    for (const auto& [name, file] : newFiles) {
        TChangeRecord record;
        record.FileName = RecordName(name, options.Utf8Names);
        record.FileDate = DosDateOf(file.FullPath);
        record.NewFile = FingerprintOf(file.FullPath);
        const int64_t newSize = record.NewFile.Size();
        TFileStream newStream(file.FullPath, TFileMode::fmOpenRead);
        const auto old = oldFiles.find(name);
        noteStart();
        if (old == oldFiles.end()) {
            record.Action = caAdd;
            writer.AddFile(record, newStream, newSize);
            note(record, 0, newSize, 0, newSize);
            ++summary.Added;
            report(name, file.Size);
            continue;
        }
        record.OldFile = FingerprintOf(old->second.FullPath);
        const int64_t oldSize = record.OldFile.Size();
        if (record.OldFile == record.NewFile) {
            ++summary.Unchanged;
            report(name, file.Size + old->second.Size);
            continue;
        }
        TFileStream oldStream(old->second.FullPath, TFileMode::fmOpenRead);
        // A difference worth sending is smaller than the new file: small ones
        // stay in memory, big ones go to a temporary file.
        std::unique_ptr<TStream> differenceStream;
        if (newSize <= kDifferenceInMemory) {
            differenceStream = std::make_unique<TMemoryStream>();
        } else {
            auto temporary = std::make_unique<TTemporaryFileStream>(PathText(outFolder), "revu-mkupdate");
            if (!temporary->Usable())
                throw Exception(FormatMessage("Cannot make a temporary file in\r\n   %s", PathText(outFolder)));
            differenceStream = std::move(temporary);
        }
        TStream& difference = *differenceStream;
        const TDifferenceStats made = MakeDifference(oldStream, newStream, difference);
        // A patch carries its length and CRC besides the difference.
        if (difference.Size() + 8 < newSize) {
            record.Action = caPatch;
            difference.Seek(0, TSeekOrigin::soBeginning);
            writer.AddPatch(record, difference, made.Seams);
            note(record, oldSize, newSize, made.Copied, made.Literal);
            ++summary.Patched;
        } else {
            record.Action = caReplace;
            newStream.Seek(0, TSeekOrigin::soBeginning);
            writer.AddFile(record, newStream, newSize);
            note(record, oldSize, newSize, 0, newSize);
            ++summary.Replaced;
        }
        report(name, file.Size + old->second.Size);
    }
    if (writer.ChangesSize() > std::numeric_limits<int32_t>::max())
        throw Exception("The changes do not fit in one update package: it holds at most 2 GB unpacked.");
    writer.Write(outFile, {options.AllOrNothing, options.AllowNewName});
    std::error_code ec;
    summary.PackageSize = static_cast<int64_t>(fs::file_size(FsPath(outFile), ec));
    return summary;
}

} // namespace revu
