#pragma once
// The file-system operations Update's handlers use, behind one object so
// that a run can be given a layer whose rename or delete fails on purpose (a
// locked file cannot be made by permissions alone when running as root), or
// one that cuts the power after the N-th change to the disk.

#include "base/Errors.h"
#include "base/Stream.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace revu {

// Writing failed for lack of space: the disk, or this user's share of it, is
// full. A kind of EWriteError, so that callers that only know that one still
// catch it.
class EDiskFull : public EWriteError {
public:
    using EWriteError::EWriteError;
};

inline constexpr const char* SDiskFull = "The disk is full: there is no space left in\r\n   %s\r\nto write\r\n   %s";
inline constexpr const char* SDiskFullNeeds =
    "The disk is full: %s more bytes are needed in\r\n   %s\r\nto write\r\n   %s";
inline constexpr const char* SCannotWriteFile = "Cannot write\r\n   %s\r\n%s";

// Whether the failure the system reported last was for lack of space.
bool LastErrorIsNoSpace();
// The system's reason when the failure it reported last was a folder this
// user may not change (a read-only file system, another user's folder);
// empty for any other failure.
std::string FolderRefusalReason();
// What a failed write of path says: that the disk is full (with the bytes
// still to be written when needed is not negative), or the system's reason.
std::string WriteFailureText(const std::string& path, bool diskFull, const std::string& reason, int64_t needed = -1);
// The failure of writing path that the system just reported, as the error to
// raise: EDiskFull when space ran out, else EWriteError with its reason.
std::exception_ptr WriteFailure(const std::string& path, int64_t needed = -1);
[[noreturn]] void RaiseWriteFailure(const std::string& path, int64_t needed = -1);
// A file that must not exist yet, owner-only, whose failed writes raise as
// above. Raises EFCreateError, or EDiskFull when there is no room for it.
std::unique_ptr<TFileStream> OpenNewFile(const std::string& path);

// What a replaced file keeps: its permission bits, owner and group.
struct TFileMeta {
    bool Known = false;
    uint32_t Mode = 0; // permission bits only
    bool HasOwner = false;
    uint32_t Owner = 0;
    uint32_t Group = 0;
};

class TFileLayer {
public:
    virtual ~TFileLayer() = default;

    // Called before every change this layer makes to the disk, and by the
    // handlers before the changes they make themselves (writing a file).
    virtual void BeforeChange(const char* /*what*/, const std::string& /*path*/) {}

    // A file that is not a directory (a link is followed).
    virtual bool FileExists(const std::string& path);
    virtual bool DirectoryExists(const std::string& path);
    // Anything at all at path, a dangling link included.
    virtual bool PathExists(const std::string& path);
    // Within one file system; false when it did not happen.
    virtual bool RenameFile(const std::string& from, const std::string& to);
    virtual bool DeleteFile(const std::string& path);
    virtual bool CreateDir(const std::string& path);
    // Only an empty directory goes.
    virtual bool RemoveDir(const std::string& path);
    // Makes the file writable for its owner when its attributes can be read.
    virtual void ClearReadOnly(const std::string& path);

    // A file that must not exist yet, owner-only until FinishNewFile; see
    // OpenNewFile.
    virtual std::unique_ptr<TFileStream> CreateNewFile(const std::string& path);
    // Gives a written file its metadata and date (DOS-packed local time).
    // False when the owner or group it was given could not be kept (only a
    // privileged process may give a file away): the file is then ours.
    virtual bool FinishNewFile(TFileStream& file, const TFileMeta& meta, uint32_t dosDateTime);
    // Makes the written files in dir whole on the device before any of them
    // takes a place: one flush for many. Raises EWriteError when refused.
    virtual void FlushNewFiles(const std::string& dir, const std::vector<std::string>& files);
    // Appends text to a journal and flushes it to the device; false when
    // either is refused.
    virtual bool AppendDurably(TFileStream& file, const std::string& text);
    // Makes the renames and deletions in a directory durable.
    virtual void SyncDirectory(const std::string& dir);

    // Writes a file whole. A link planted at its name is replaced, never
    // written through. Raises EFCreateError or EWriteError (EDiskFull when
    // space ran out); a file that could not be written whole is removed.
    virtual void WriteWholeFile(const std::string& path, const std::string& content);

    // Bytes free for this process in the folder's file system; -1 when unknown.
    virtual int64_t FreeSpace(const std::string& dir);

    // The permission bits, owner and group of the file at path (links
    // followed); Known is false when there is no such file.
    virtual TFileMeta ReadMeta(const std::string& path);
};

// The layer every run uses unless it is given another.
TFileLayer& DefaultFileLayer();

// A symbolic link (on Windows any reparse point: links and junctions).
bool IsLink(const std::string& path);
// The path with every link resolved, "/" between its parts; empty when it
// cannot be resolved. On Windows letter case is folded, as the system
// compares names that way.
std::string ResolvedPath(const std::string& path);

// The folder part of a path, with its "/"; empty when there is none.
std::string DirectoryOf(const std::string& path);
// The names in a folder, "." and ".." left out.
std::vector<std::string> FolderEntries(const std::string& dir);
// The same; false, with the system's reason, when the folder cannot be read.
bool ListFolder(const std::string& dir, std::vector<std::string>& names, std::string& why);
// Bytes in a regular file (links followed); -1 for anything else or nothing.
int64_t FileSizeOf(const std::string& path);
// A real folder (not a link) below which there are only folders.
bool IsEmptyTree(const std::string& path);
// Removes such a folder, deepest first; false when something stays.
bool RemoveEmptyTree(TFileLayer& files, const std::string& path);

// The mode the system gives a new file (0666 less the process's umask), with
// the execute bits added where read bits are set when the content is a
// program: an ELF executable or a script starting with "#!".
uint32_t NewFileMode(const uint8_t* head, size_t size);

} // namespace revu
