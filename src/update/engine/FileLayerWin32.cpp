// The file layer's system calls on Windows, every path as UTF-16. Windows
// keeps no permission bits, owner or group that a replaced file would need
// again: a new file takes its folder's rights, as any copy does.
#ifdef _WIN32

#include "update/engine/FileLayer.h"

#include "base/Errors.h"
#include "base/WidePath.h"
#include "update/engine/aCRC32.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <io.h>

// The layer has a DeleteFile of its own; the system's is called by its wide name.
#undef DeleteFile

namespace revu {

namespace {

DWORD Attributes(const std::string& path)
{
    try {
        return ::GetFileAttributesW(WideFilePath(path).c_str());
    } catch (const Exception&) {
        return INVALID_FILE_ATTRIBUTES;
    }
}

// A system call's success on the wide form of path; false for a path that
// has none (not UTF-8, or longer than the system takes).
template <typename TCall> bool Succeeds(const std::string& path, TCall call)
{
    try {
        return call(WideFilePath(path).c_str()) != 0;
    } catch (const Exception&) {
        return false;
    }
}

std::wstring Wide(const std::string& path)
{
    return WideFilePath(path.empty() ? std::string(".") : path);
}

std::string LastErrorText()
{
    wchar_t* text = nullptr;
    const DWORD code = ::GetLastError();
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = text != nullptr ? Narrow(text) : "Windows error " + std::to_string(code);
    ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

// Seconds since 1970 as a file time (100 ns steps since 1601).
FILETIME FileTimeOf(int64_t unixTime)
{
    const uint64_t ticks = static_cast<uint64_t>(unixTime + 11644473600LL) * 10000000ULL;
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

} // namespace

std::string FolderRefusalReason()
{
    // Access denied here is as often a read-only or busy file, which the
    // messages that follow a failure already name.
    return {};
}

bool LastErrorIsNoSpace()
{
    // The C runtime maps the system's codes it does not know to EINVAL and
    // keeps the code itself beside errno: a full disk behind a handle is one.
    return errno == ENOSPC || (errno == EINVAL && _doserrno == ERROR_HANDLE_DISK_FULL);
}

bool TFileLayer::FileExists(const std::string& path)
{
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool TFileLayer::DirectoryExists(const std::string& path)
{
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool TFileLayer::PathExists(const std::string& path)
{
    return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool TFileLayer::RenameFile(const std::string& from, const std::string& to)
{
    BeforeChange("rename", from);
    // A file another program holds open fails here (sharing violation), as
    // a rename that is refused does elsewhere.
    return Succeeds(from, [&](const wchar_t* source) {
        return Succeeds(to, [&](const wchar_t* target) {
            return ::MoveFileExW(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        });
    });
}

bool TFileLayer::DeleteFile(const std::string& path)
{
    BeforeChange("delete", path);
    return Succeeds(path, ::DeleteFileW);
}

bool TFileLayer::CreateDir(const std::string& path)
{
    BeforeChange("mkdir", path);
    if (Succeeds(path, [](const wchar_t* wide) { return ::CreateDirectoryW(wide, nullptr); }))
        return true;
    // The caller tells a full disk and the system's reason by errno, as the
    // C runtime leaves it on every other failure.
    switch (::GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_ACCESS_DENIED:
        errno = EACCES;
        break;
    case ERROR_WRITE_PROTECT:
        errno = EROFS;
        break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        errno = EEXIST;
        break;
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    default:
        errno = EIO;
        break;
    }
    return false;
}

bool TFileLayer::RemoveDir(const std::string& path)
{
    BeforeChange("rmdir", path);
    return Succeeds(path, ::RemoveDirectoryW);
}

void TFileLayer::ClearReadOnly(const std::string& path)
{
    const DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0)
        return;
    BeforeChange("chmod", path);
    ::SetFileAttributesW(WideFilePath(path).c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

std::unique_ptr<TFileStream> TFileLayer::CreateNewFile(const std::string& path)
{
    BeforeChange("create", path);
    return OpenNewFile(path);
}

bool TFileLayer::FinishNewFile(TFileStream& file, const TFileMeta& /*meta*/, uint32_t dosDateTime)
{
    BeforeChange("finish", file.FileName());
    const FILETIME when = FileTimeOf(UnpackDosDateTime(dosDateTime));
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file.Handle()));
    if (handle != INVALID_HANDLE_VALUE)
        ::SetFileTime(handle, nullptr, &when, &when);
    return true; // owners are not carried over here
}

void TFileLayer::FlushNewFiles(const std::string& dir, const std::vector<std::string>& files)
{
    if (files.empty())
        return;
    BeforeChange("flush", dir);
    for (const std::string& name : files) {
        const HANDLE handle = ::CreateFileW(WideFilePath(name).c_str(), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const bool flushed = handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle) != 0;
        const DWORD code = flushed ? 0 : ::GetLastError();
        const std::string reason = flushed ? std::string() : LastErrorText();
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
        if (!flushed) {
            const bool full = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
            const std::string text = WriteFailureText(name, full, reason);
            if (full)
                throw EDiskFull(text);
            throw EWriteError(text);
        }
    }
}

bool TFileLayer::AppendDurably(TFileStream& file, const std::string& text)
{
    BeforeChange("journal", file.FileName());
    const auto size = static_cast<int64_t>(text.size());
    try {
        return file.Write(text.data(), size) == size && file.Flush();
    } catch (const EStreamError&) {
        return false; // errno still says why
    }
}

void TFileLayer::SyncDirectory(const std::string& /*dir*/)
{
    // NTFS journals its folders; renames are written through (MoveFileEx above).
}

TFileMeta TFileLayer::ReadMeta(const std::string& /*path*/)
{
    return {};
}

void TFileLayer::WriteWholeFile(const std::string& path, const std::string& content)
{
    BeforeChange("write", path);
    const auto size = static_cast<int64_t>(content.size());
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(path, TFileMode::fmCreate);
    } catch (const EFCreateError& e) {
        if (LastErrorIsNoSpace())
            throw EDiskFull(WriteFailureText(path, true, e.what(), size));
        throw;
    }
    if (file->Write(content.data(), size) != size) {
        const std::exception_ptr failure = WriteFailure(path, size);
        // Half a file would read as the whole of it.
        file.reset();
        Succeeds(path, ::DeleteFileW);
        std::rethrow_exception(failure);
    }
}

int64_t TFileLayer::FreeSpace(const std::string& dir)
{
    ULARGE_INTEGER available{};
    try {
        if (::GetDiskFreeSpaceExW(Wide(dir).c_str(), &available, nullptr, nullptr) == 0)
            return -1;
    } catch (const Exception&) {
        return -1;
    }
    return static_cast<int64_t>(available.QuadPart);
}

bool ListFolder(const std::string& dir, std::vector<std::string>& names, std::string& why)
{
    names.clear();
    WIN32_FIND_DATAW found{};
    HANDLE search = INVALID_HANDLE_VALUE;
    try {
        std::string pattern = dir.empty() ? std::string(".") : dir;
        if (pattern.back() != '/' && pattern.back() != '\\')
            pattern += '/';
        search = ::FindFirstFileW(WideFilePath(pattern + "*").c_str(), &found);
    } catch (const Exception& e) {
        why = e.what();
        return false;
    }
    if (search == INVALID_HANDLE_VALUE) {
        why = LastErrorText();
        return false;
    }
    do {
        const std::string name = Narrow(found.cFileName);
        if (name != "." && name != "..")
            names.push_back(name);
    } while (::FindNextFileW(search, &found) != 0);
    const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
    if (!complete)
        why = LastErrorText();
    ::FindClose(search);
    return complete;
}

int64_t FileSizeOf(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    try {
        if (::GetFileAttributesExW(WideFilePath(path).c_str(), GetFileExInfoStandard, &data) == 0 ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return -1;
    } catch (const Exception&) {
        return -1;
    }
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

bool IsLink(const std::string& path)
{
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::string ResolvedPath(const std::string& path)
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    try {
        // Backup semantics: folders open too.
        handle = ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    } catch (const Exception&) {
        return {};
    }
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    std::wstring resolved(1024, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(handle, resolved.data(), static_cast<DWORD>(resolved.size()), 0);
    if (length >= resolved.size()) {
        resolved.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(handle, resolved.data(), static_cast<DWORD>(resolved.size()), 0);
    }
    ::CloseHandle(handle);
    if (length == 0 || length >= resolved.size())
        return {};
    resolved.resize(length);
    if (resolved.starts_with(L"\\\\?\\UNC\\"))
        resolved = L"\\\\" + resolved.substr(8);
    else if (resolved.starts_with(L"\\\\?\\"))
        resolved = resolved.substr(4);
    ::CharUpperBuffW(resolved.data(), static_cast<DWORD>(resolved.size()));
    for (wchar_t& c : resolved)
        if (c == L'\\')
            c = L'/';
    return Narrow(resolved);
}

uint32_t NewFileMode(const uint8_t* /*head*/, size_t /*size*/)
{
    return 0666u;
}

} // namespace revu

#endif
