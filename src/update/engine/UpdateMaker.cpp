#include "update/engine/UpdateMaker.h"

#include "base/Errors.h"
#include "base/Stream.h"
#include "update/engine/DiffUnit.h"
#include "update/engine/UpdatePackage.h"
#include "update/engine/aCRC32.h"

#include <filesystem>
#include <limits>
#include <map>
#include <sys/stat.h>

namespace revu {

namespace fs = std::filesystem;

namespace {

constexpr const char* SCannotReadFolder = "Cannot read the folder\r\n   %s\r\n%s";

struct TTreeFile {
    std::string FullPath;
    int64_t Size = 0;
};

// Relative name (with "/") to file, sorted so packages come out the same
// every time.
std::map<std::string, TTreeFile> ListTree(const std::string& root)
{
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        throw Exception(FormatMessage("The folder\r\n   %s\r\ndoes not exist or is not a folder.", root));
    std::map<std::string, TTreeFile> files;
    fs::recursive_directory_iterator walk(root, ec);
    if (ec)
        throw Exception(FormatMessage(SCannotReadFolder, {root, ec.message()}));
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(ec)) {
        if (ec)
            throw Exception(FormatMessage(SCannotReadFolder, {root, ec.message()}));
        if (!walk->is_regular_file(ec))
            continue;
        const std::string relative = fs::relative(walk->path(), root).generic_string();
        files[relative] = {walk->path().string(), static_cast<int64_t>(walk->file_size(ec))};
    }
    if (ec)
        throw Exception(FormatMessage(SCannotReadFolder, {root, ec.message()}));
    return files;
}

std::vector<uint8_t> ReadWhole(const std::string& path)
{
    TFileStream file(path, TFileMode::fmOpenRead);
    std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
    file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

TFileFingerprint FingerprintOf(const std::vector<uint8_t>& bytes)
{
    const auto size = static_cast<uint64_t>(bytes.size());
    return {CRC32Of(bytes.data(), bytes.size()), static_cast<uint32_t>(size >> 32), static_cast<uint32_t>(size)};
}

int32_t DosDateOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int32_t>(PackDosDateTime(info.st_mtime)) : 0;
}

// Record names use the separator of the platform the product came from.
std::string RecordName(const std::string& relative)
{
    std::string name = relative;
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
    TUpdatePackageWriter writer;
    writer.BeginSection(options.OldVersion, options.NewVersion);
    // Deletions go first: a folder that became a file, a file that became a
    // folder and a name that changed only in letter case (one file on a disk
    // that ignores case) all need the old path gone before the new one comes.
    for (const auto& [name, file] : oldFiles) {
        if (newFiles.count(name) != 0)
            continue;
        TChangeRecord record;
        record.FileName = RecordName(name);
        GetFileFingerprint(file.FullPath, record.OldFile);
        record.Action = caDelete;
        writer.AddDelete(record);
        ++summary.Deleted;
        report(name, file.Size);
    }
    for (const auto& [name, file] : newFiles) {
        TChangeRecord record;
        record.FileName = RecordName(name);
        record.FileDate = DosDateOf(file.FullPath);
        std::vector<uint8_t> newBytes = ReadWhole(file.FullPath);
        record.NewFile = FingerprintOf(newBytes);
        const auto old = oldFiles.find(name);
        if (old == oldFiles.end()) {
            record.Action = caAdd;
            writer.AddFile(record, std::string(newBytes.begin(), newBytes.end()));
            ++summary.Added;
            report(name, file.Size);
            continue;
        }
        std::vector<uint8_t> oldBytes = ReadWhole(old->second.FullPath);
        record.OldFile = FingerprintOf(oldBytes);
        if (record.OldFile == record.NewFile) {
            ++summary.Unchanged;
            report(name, file.Size + old->second.Size);
            continue;
        }
        TMemoryStream oldStream(std::move(oldBytes));
        TMemoryStream newStream(std::move(newBytes));
        TMemoryStream difference;
        MakeDifference(oldStream, newStream, difference);
        // A patch carries its length and CRC besides the difference.
        const std::vector<uint8_t>& newContent = newStream.Bytes();
        if (difference.Size() + 8 < static_cast<int64_t>(newContent.size())) {
            const auto& bytes = difference.Bytes();
            writer.AddPatch(record, std::string(bytes.begin(), bytes.end()));
            ++summary.Patched;
        } else {
            record.Action = caReplace;
            writer.AddFile(record, std::string(newContent.begin(), newContent.end()));
            ++summary.Replaced;
        }
        report(name, file.Size + old->second.Size);
    }
    if (writer.ChangesStream().size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw Exception("The changes do not fit in one update package: it holds at most 2 GB unpacked.");
    writer.Write(outFile, {options.AllOrNothing, options.AllowNewName});
    std::error_code ec;
    summary.PackageSize = static_cast<int64_t>(fs::file_size(outFile, ec));
    return summary;
}

} // namespace revu
