/*
 * Turns failed writes into worded errors, opens new files whose short writes raise, and walks
 * folder trees; on POSIX it also holds TFileLayer's system calls. Each TFileLayer method that
 * changes the disk calls BeforeChange first, so a subclass can refuse or stop the run before the
 * change happens. WriteFailure reads errno and the disk-full test together, so it must run before
 * any other call can overwrite errno.
 */
#include "update/engine/FileLayer.h"

#include "base/Errors.h"
#include "update/engine/aCRC32.h"

#include <cerrno>
#include <cstring>

namespace revu {

std::string WriteFailureText(const std::string& path, bool diskFull, const std::string& reason, int64_t needed)
{
    // Only other failures carry the system's reason; a full disk is told by its folder instead.
    if (!diskFull)
        return FormatMessage(SCannotWriteFile, {path, reason});
    // "a.txt" has no folder and gives "./"; "dir/a.txt" gives "dir/".
    const std::string dir = DirectoryOf(path).empty() ? std::string("./") : DirectoryOf(path);
    // A needed of 0 or -1 gives the message without a byte count.
    if (needed > 0)
        return FormatMessage(SDiskFullNeeds, {std::to_string(needed), dir, path});
    return FormatMessage(SDiskFull, {dir, path});
}

std::exception_ptr WriteFailure(const std::string& path, int64_t needed)
{
    // Saved first so that the reason, the disk-full test and the restore at the end all speak of
    // one failure.
    const int error = errno;
    const std::string reason = std::strerror(error);
    const bool full = LastErrorIsNoSpace();
    const std::string text = WriteFailureText(path, full, reason, needed);
    std::exception_ptr failure =
        full ? std::make_exception_ptr(EDiskFull(text)) : std::make_exception_ptr(EWriteError(text));
    // Callers that only report true or false leave the reason in errno.
    errno = error;
    return failure;
}

void RaiseWriteFailure(const std::string& path, int64_t needed)
{
    std::rethrow_exception(WriteFailure(path, needed));
}

namespace {

// A new file whose failed writes say why, instead of the stream's bare
// "write error" that callers would only guess at.
class TNewFileStream : public TFileStream {
public:
    explicit TNewFileStream(const std::string& path) : TFileStream(path, TFileMode::fmCreateNew) {}
    int64_t Write(const void* buffer, int64_t count) override
    {
        // A short count from the base stream becomes the worded error, built from errno and this
        // stream's file name.
        const int64_t done = TFileStream::Write(buffer, count);
        if (done < count)
            RaiseWriteFailure(FileName());
        return done;
    }
};

} // namespace

std::unique_ptr<TFileStream> OpenNewFile(const std::string& path)
{
    try {
        return std::make_unique<TNewFileStream>(path);
    } catch (const EFCreateError& e) {
        // A full disk may have no room left for one more name either.
        if (LastErrorIsNoSpace())
            throw EDiskFull(WriteFailureText(path, true, e.what()));
        throw;
    }
}

std::string DirectoryOf(const std::string& path)
{
    // Only '/' counts as a separator: "a/b/c" gives "a/b/".
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsEmptyTree(const std::string& path)
{
    // A link to a folder answers false, so the walk never leaves the tree through it; a plain file
    // answers false too.
    if (!DefaultFileLayer().DirectoryExists(path) || IsLink(path))
        return false;
    for (const std::string& name : FolderEntries(path)) {
        if (!IsEmptyTree(path + "/" + name))
            return false;
    }
    return true;
}

bool RemoveEmptyTree(TFileLayer& files, const std::string& path)
{
    // Children go first, so each RemoveDir meets an empty folder. The first refusal stops the walk
    // and leaves the rest in place.
    for (const std::string& name : FolderEntries(path)) {
        if (!RemoveEmptyTree(files, path + "/" + name))
            return false;
    }
    return files.RemoveDir(path);
}

std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    std::string why;
    // The reason is dropped: a folder that cannot be opened lists as empty, and names read before
    // an error are kept.
    ListFolder(dir, names, why);
    return names;
}

TFileLayer& DefaultFileLayer()
{
    // Built on first use; one layer for the whole process.
    static TFileLayer layer;
    return layer;
}

} // namespace revu

// The system calls: POSIX here, Win32 in FileLayerWin32.cpp.
#ifndef _WIN32

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace revu {

namespace {

uint32_t ProcessUmask()
{
    // Read once: umask can only be read by setting it.
    static const uint32_t mask = [] {
        // Setting a mask and putting the old one back is the only way to read it; the static makes
        // this happen once.
        const mode_t old = ::umask(022);
        ::umask(old);
        return static_cast<uint32_t>(old);
    }();
    return mask;
}

} // namespace

std::string FolderRefusalReason()
{
    // Any other errno gives an empty string, which callers test for.
    return errno == EACCES || errno == EPERM || errno == EROFS ? std::strerror(errno) : std::string();
}

bool LastErrorIsNoSpace()
{
#ifdef EDQUOT
    // A user's quota is as full a disk as any for what that user writes.
    if (errno == EDQUOT)
        return true;
#endif
    return errno == ENOSPC;
}

bool TFileLayer::FileExists(const std::string& path)
{
    struct stat info {};
    // stat follows links, so a link to a file counts as a file.
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool TFileLayer::DirectoryExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool TFileLayer::PathExists(const std::string& path)
{
    struct stat info {};
    // lstat does not follow, so a dangling link counts.
    return ::lstat(path.c_str(), &info) == 0;
}

bool TFileLayer::RenameFile(const std::string& from, const std::string& to)
{
    BeforeChange("rename", from);
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool TFileLayer::DeleteFile(const std::string& path)
{
    BeforeChange("delete", path);
    return ::unlink(path.c_str()) == 0;
}

bool TFileLayer::CreateDir(const std::string& path)
{
    BeforeChange("mkdir", path);
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool TFileLayer::RemoveDir(const std::string& path)
{
    BeforeChange("rmdir", path);
    return ::rmdir(path.c_str()) == 0;
}

void TFileLayer::ClearReadOnly(const std::string& path)
{
    struct stat info {};
    // lstat and S_ISREG leave links and folders alone, so the mode never changes through a link.
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        BeforeChange("chmod", path);
        ::chmod(path.c_str(), info.st_mode | S_IWUSR);
    }
}

std::unique_ptr<TFileStream> TFileLayer::CreateNewFile(const std::string& path)
{
    BeforeChange("create", path);
    return OpenNewFile(path);
}

bool TFileLayer::FinishNewFile(TFileStream& file, const TFileMeta& meta, uint32_t dosDateTime)
{
    BeforeChange("finish", file.FileName());
    // The open handle is used, so the attributes land on the written file whatever its name now
    // points at.
    const int handle = file.Handle();
    bool kept = true;
    if (meta.HasOwner) {
        // Only a process with the right may give a file away; without it the
        // file stays ours (with the group when we are in it), and the caller
        // says so. The owner goes first: a change of owner clears set-id bits.
        kept = ::fchown(handle, meta.Owner, meta.Group) == 0;
        // Giving it away failed: -1 keeps us as owner and still tries the group, which succeeds
        // only when we belong to it.
        if (!kept)
            ::fchown(handle, static_cast<uid_t>(-1), meta.Group);
    }
    if (meta.Known)
        ::fchmod(handle, static_cast<mode_t>(meta.Mode & 07777));
    const int64_t when = UnpackDosDateTime(dosDateTime);
    // Access and modification both get the unpacked time, with 0 nanoseconds.
    const struct timespec times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
    ::futimens(handle, times);
    return kept;
}

void TFileLayer::FlushNewFiles(const std::string& dir, const std::vector<std::string>& files)
{
    if (files.empty())
        return;
    BeforeChange("flush", dir);
    // One flush of the file system costs what one file's flush does; each
    // file's own would make an update of many small files crawl.
    const int folder = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // syncfs flushes the whole file system at once; when the folder cannot be opened or syncfs
    // fails, each file is flushed on its own.
    if (folder >= 0 && ::syncfs(folder) == 0) {
        ::close(folder);
        return;
    }
    if (folder >= 0)
        ::close(folder);
    for (const std::string& name : files) {
        // O_NOFOLLOW makes a link at the name fail to open, and so raise, instead of flushing its
        // target.
        const int handle = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const bool flushed = handle >= 0 && ::fsync(handle) == 0;
        if (handle >= 0)
            ::close(handle);
        // The first file that fails raises; the files after it are not flushed.
        if (!flushed)
            RaiseWriteFailure(name);
    }
}

bool TFileLayer::AppendDurably(TFileStream& file, const std::string& text)
{
    BeforeChange("journal", file.FileName());
    const auto size = static_cast<int64_t>(text.size());
    try {
        // A short count or a raised stream error both give false.
        return file.Write(text.data(), size) == size && file.Flush();
    } catch (const EStreamError&) {
        return false; // errno still says why
    }
}

void TFileLayer::SyncDirectory(const std::string& dir)
{
    const int handle = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is skipped without a word, as is a failed fsync.
    if (handle < 0)
        return;
    ::fsync(handle);
    ::close(handle);
}

TFileMeta TFileLayer::ReadMeta(const std::string& path)
{
    struct stat info {};
    // Anything that is not a regular file, or nothing at all, gives Known false.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    // Order: Known, Mode, HasOwner, Owner, Group.
    return {true, static_cast<uint32_t>(info.st_mode & 07777), true, static_cast<uint32_t>(info.st_uid),
            static_cast<uint32_t>(info.st_gid)};
}

void TFileLayer::WriteWholeFile(const std::string& path, const std::string& content)
{
    BeforeChange("write", path);
    constexpr int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    int handle = ::open(path.c_str(), flags | O_TRUNC, 0666);
    // A link at path makes O_NOFOLLOW fail with ELOOP. The link itself is removed, and O_EXCL then
    // fails if another name appeared in between.
    if (handle < 0 && errno == ELOOP && ::unlink(path.c_str()) == 0)
        handle = ::open(path.c_str(), flags | O_EXCL, 0666);
    if (handle < 0) {
        const std::string reason = std::strerror(errno);
        if (LastErrorIsNoSpace())
            throw EDiskFull(WriteFailureText(path, true, reason, static_cast<int64_t>(content.size())));
        throw EFCreateError("Cannot create file \"" + path + "\". " + reason);
    }
    size_t done = 0;
    while (done < content.size()) {
        // write may take only part; the loop goes on from done.
        const ssize_t put = ::write(handle, content.data() + done, content.size() - done);
        // Interrupted by a signal before writing: try again.
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC; // nothing taken and no error: no room
            // Built before fstat, close and unlink can overwrite errno.
            const std::exception_ptr failure = WriteFailure(path, static_cast<int64_t>(content.size()));
            // Half a file would read as the whole of it.
            struct stat info {};
            // Only a regular file is removed; a device or pipe at the name stays.
            const bool regular = ::fstat(handle, &info) == 0 && S_ISREG(info.st_mode);
            ::close(handle);
            if (regular)
                ::unlink(path.c_str());
            std::rethrow_exception(failure);
        }
        done += static_cast<size_t>(put);
    }
    ::close(handle);
}

int64_t TFileLayer::FreeSpace(const std::string& dir)
{
    struct statvfs info {};
    if (::statvfs(dir.empty() ? "." : dir.c_str(), &info) != 0)
        return -1;
    // Blocks free to unprivileged users times the fragment size: 1000 × 4096 gives 4096000.
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

bool ListFolder(const std::string& dir, std::vector<std::string>& names, std::string& why)
{
    names.clear();
    DIR* folder = ::opendir(dir.empty() ? "." : dir.c_str());
    if (folder == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    // readdir returns null both at the end and on an error; errno cleared first tells the two
    // apart.
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // Kept before closedir can change errno.
    const int error = errno;
    ::closedir(folder);
    if (error != 0) {
        why = std::strerror(error);
        return false;
    }
    return true;
}

int64_t FileSizeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : -1;
}

bool IsLink(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string ResolvedPath(const std::string& path)
{
    // With a null buffer realpath allocates the result, which is freed here.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return {};
    std::string resolved = real;
    std::free(real);
    return resolved;
}

uint32_t NewFileMode(const uint8_t* head, size_t size)
{
    // A umask of 022 gives 0644.
    uint32_t mode = 0666u & ~ProcessUmask();
    const bool script = size >= 2 && head[0] == '#' && head[1] == '!';
    const bool elf = size >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
    if (script || elf)
        mode |= (mode & 0444u) >> 2;
    return mode;
}

} // namespace revu

#endif
