/*
 * Builds the stream base's checked and looping helpers and two streams with storage: TFileStream
 * over a C runtime or POSIX descriptor, and TMemoryStream over a byte vector. Small per-platform
 * wrappers (OpenFile, ReadHandle, SeekFile and the rest) keep the class itself free of platform
 * code. ReadBuffer, ReadUpTo, WriteBuffer, CopyFrom and Size use only the virtual Read, Write and
 * Seek, so they behave the same on every stream. Free functions for unique new files, deletion and
 * modification times share the same UTF-8 path handling.
 */
#include "base/Stream.h"

#include "base/Errors.h"
#include "base/FsPath.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>

#ifdef _WIN32
#include "base/WidePath.h"

#include <windows.h>

#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace revu {

namespace {

#ifdef _WIN32
// The C runtime's descriptors over wide paths, binary, not inherited by
// programs we start. Links are not followed silently on Windows either way.
constexpr int O_CLOEXEC = _O_NOINHERIT;
constexpr int O_NOFOLLOW = 0;

// Paths arrive as UTF-8 and must become wide names first. A name WideFilePath rejects fails like a
// failed open, with errno set so the constructor's strerror still gives a reason.
int OpenFile(const std::string& name, int flags, bool ownerOnly)
{
    std::wstring wide;
    try {
        wide = WideFilePath(name);
    } catch (const Exception&) {
        errno = name.size() > 32767 ? ENAMETOOLONG : EILSEQ; // too long, or not UTF-8
        return -1;
    }
    int handle = -1;
    const int error = ::_wsopen_s(&handle, wide.c_str(), flags | _O_BINARY, _SH_DENYNO,
                                  ownerOnly ? _S_IREAD | _S_IWRITE : _S_IREAD | _S_IWRITE);
    // _wsopen_s returns its error code instead of setting errno, so errno is set from it for the
    // constructor's message.
    if (error != 0)
        errno = error;
    return error == 0 ? handle : -1;
}
int64_t ReadHandle(int handle, void* buffer, int64_t count)
{
    // The C runtime takes at most an unsigned int count, so larger requests are cut to INT_MAX and
    // TFileStream::Read's loop asks again for the rest.
    return ::_read(handle, buffer, static_cast<unsigned>(std::min<int64_t>(count, INT_MAX)));
}
int64_t WriteHandle(int handle, const void* buffer, int64_t count)
{
    return ::_write(handle, buffer, static_cast<unsigned>(std::min<int64_t>(count, INT_MAX)));
}
int64_t SeekFile(int handle, int64_t offset, int whence)
{
    return ::_lseeki64(handle, offset, whence);
}
bool ResizeFile(int handle, int64_t size)
{
    return ::_chsize_s(handle, size) == 0;
}
bool FlushFile(int handle)
{
    return ::_commit(handle) == 0;
}
void CloseFile(int handle)
{
    ::_close(handle);
}
#else
int OpenFile(const std::string& name, int flags, bool ownerOnly)
{
    // 0600 for fmCreateNew keeps the file its owner's; the process umask can only narrow either
    // mode further.
    return ::open(name.c_str(), flags, ownerOnly ? 0600 : 0666);
}
int64_t ReadHandle(int handle, void* buffer, int64_t count)
{
    return ::read(handle, buffer, static_cast<size_t>(count));
}
int64_t WriteHandle(int handle, const void* buffer, int64_t count)
{
    return ::write(handle, buffer, static_cast<size_t>(count));
}
int64_t SeekFile(int handle, int64_t offset, int whence)
{
    return ::lseek(handle, static_cast<off_t>(offset), whence);
}
bool ResizeFile(int handle, int64_t size)
{
    return ::ftruncate(handle, static_cast<off_t>(size)) == 0;
}
bool FlushFile(int handle)
{
    return ::fsync(handle) == 0;
}
void CloseFile(int handle)
{
    ::close(handle);
}
#endif

} // namespace

void TStream::SetSize(int64_t /*newSize*/)
{
    throw EStreamError("This stream can not change its size.");
}

int64_t TStream::Size()
{
    // Seek returns the new position. Seeking by 0 from the current place reads the position, from
    // the end it reads the size, and the third seek puts the stream back where the caller had it.
    const int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    // Loops because one Read may move fewer bytes than asked. A Read of zero means the stream
    // ended early and raises EReadError, so either the whole buffer is filled or an exception
    // leaves it partly written.
    if (count <= 0)
        return;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t got = Read(out + done, count - done);
        if (got <= 0)
            throw EReadError(SReadError);
        done += got;
    }
}

int64_t TStream::ReadUpTo(void* buffer, int64_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    // The unchecked twin of ReadBuffer: end of stream simply stops the loop, and a count of zero
    // or less returns 0 without reading.
    int64_t done = 0;
    while (done < count) {
        const int64_t got = Read(out + done, count - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count <= 0)
        return;
    // Write implementations here already loop until done or failing, so one call suffices and any
    // short count raises.
    if (Write(buffer, count) != count)
        throw EWriteError(SWriteError);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    constexpr int64_t blockSize = 1 << 16;
    // The block is never larger than the copy: a count of 100 allocates 100 bytes, a count of 1
    // MiB allocates 64 KiB and takes 16 rounds. A count of zero or less allocates one byte, copies
    // nothing and returns count as given.
    std::vector<uint8_t> block(static_cast<size_t>(std::min(std::max<int64_t>(count, 1), blockSize)));
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(block.size()));
        source.ReadBuffer(block.data(), n);
        WriteBuffer(block.data(), n);
        left -= n;
    }
    return count;
}

// --- TFileStream ---------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : fileName_(fileName)
{
    // Every mode adds close-on-exec (no-inherit on Windows), so programs this process starts never
    // receive the descriptor.
    int flags = O_CLOEXEC;
    switch (mode) {
    case TFileMode::fmOpenRead:
        flags |= O_RDONLY;
        break;
    case TFileMode::fmOpenReadWrite:
        flags |= O_RDWR;
        break;
    case TFileMode::fmCreate:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    case TFileMode::fmCreateNew:
        // O_EXCL fails the open when anything already has the name, and O_NOFOLLOW, where the
        // platform has it, refuses a final symbolic link.
        flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    }
    // A name with an embedded NUL would silently name another file.
    if (fileName.find('\0') == std::string::npos)
        handle_ = OpenFile(fileName, flags, mode == TFileMode::fmCreateNew);
    else
        errno = EINVAL;
    if (handle_ < 0) {
        // The reason is taken from errno straight after the failed open, before building strings
        // that could change errno.
        const std::string reason = std::strerror(errno);
        if (mode == TFileMode::fmCreate || mode == TFileMode::fmCreateNew)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
    }
}

TFileStream::~TFileStream()
{
    if (handle_ >= 0)
        CloseFile(handle_);
}

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        // Reads until count arrives or end of file, retrying interrupted calls. An error after
        // some bytes returns the part already read, so the caller sees a short count; only an
        // error before any byte raises.
        const int64_t got = ReadHandle(handle_, out + done, count - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (done == 0)
                throw EReadError(SReadError);
            break;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        // Interrupted writes are retried; any other error stops with the count so far, which
        // WriteBuffer turns into EWriteError.
        const int64_t put = WriteHandle(handle_, in + done, count - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        done += put;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int whence = SEEK_SET;
    if (origin == TSeekOrigin::soCurrent)
        whence = SEEK_CUR;
    else if (origin == TSeekOrigin::soEnd)
        whence = SEEK_END;
    // A negative result is the failure sign on both platforms, and errno then holds the reason.
    const int64_t result = SeekFile(handle_, offset, whence);
    if (result < 0)
        throw EStreamError("Seek error in \"" + fileName_ + "\". " + std::strerror(errno));
    return result;
}

void TFileStream::SetSize(int64_t newSize)
{
    // A negative size is refused before reaching the system call.
    if (newSize < 0 || !ResizeFile(handle_, newSize))
        throw EStreamError("Cannot change the size of \"" + fileName_ + "\".");
}

bool TFileStream::Flush()
{
    return FlushFile(handle_);
}

bool TFileStream::TryLock()
{
#ifdef _WIN32
    // One byte far past any real end: locking data itself would keep
    // readers out, which Windows locks do.
    OVERLAPPED place{};
    place.OffsetHigh = 0x7FFFFFFF;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(handle_));
    return handle != INVALID_HANDLE_VALUE &&
           ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place) != 0;
#else
    // LOCK_NB makes flock return at once instead of waiting; the lock goes when the descriptor
    // closes.
    return ::flock(handle_, LOCK_EX | LOCK_NB) == 0;
#endif
}

std::unique_ptr<TFileStream> CreateUniqueFile(const std::string& folder, const std::string& prefix,
                                              const std::string& suffix, std::string& path)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    // The upper bound leaves out the literal's terminating NUL: 62 characters, indices 0 to 61, so
    // six picks give 62^6 possible names.
    std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
    // An empty folder means the current directory, and absolute makes path a full name even then.
    const std::filesystem::path where = std::filesystem::absolute(FsPath(folder.empty() ? "." : folder));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i)
            name += kLetters[letter(random)];
        // lexically_normal tidies "." and ".." parts as text, without touching the file system.
        path = PathText((where / FsPath(name + suffix)).lexically_normal());
        try {
            // fmCreateNew refuses an existing name, so a clash raises and the next random name is
            // tried, up to 100 times.
            return std::make_unique<TFileStream>(path, TFileMode::fmCreateNew);
        } catch (const EStreamError&) {
            // The error_code overload keeps exists from throwing; a name that cannot be checked
            // counts as not existing.
            std::error_code ec;
            if (!std::filesystem::exists(FsPath(path), ec))
                break; // not a clash: the folder refuses new files
        }
    }
    // On giving up, path is emptied so callers never hold the name of a file that was not created.
    path.clear();
    return nullptr;
}

bool RemoveFileAt(const std::string& path)
{
#ifdef _WIN32
    try {
        // A path that cannot become a wide name reports false instead of raising.
        return ::_wunlink(WideFilePath(path).c_str()) == 0;
    } catch (const Exception&) {
        return false;
    }
#else
    return ::unlink(path.c_str()) == 0;
#endif
}

int64_t FileModifiedTime(const std::string& path)
{
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data{};
    try {
        if (::GetFileAttributesExW(WideFilePath(path).c_str(), GetFileExInfoStandard, &data) == 0)
            return -1;
    } catch (const Exception&) {
        return -1;
    }
    // FILETIME keeps its tick count in two 32-bit halves; joined into one 64-bit value and divided
    // by ten million it gives seconds, from which 11644473600, the seconds between 1601 and 1970,
    // are taken.
    const uint64_t ticks = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                           data.ftLastWriteTime.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL; // from 1601 in 100 ns steps
#else
    struct stat info {};
    // st_mtime is already seconds since 1970.
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_mtime) : -1;
#endif
}

// --- TMemoryStream -------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    const int64_t size = static_cast<int64_t>(data_.size());
    // A position at or past the end reads nothing, so Read returns 0 as at end of file.
    if (count <= 0 || position_ >= size)
        return 0;
    // Reads what remains if fewer bytes than asked: size 10, position 7, count 5 gives n = 3.
    const int64_t n = std::min(count, size - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const auto end = static_cast<size_t>(position_ + count);
    // Writing past the end grows the vector, and resize fills any gap with zero bytes: size 4,
    // position 8, writing 2 gives size 10 with bytes 4 to 7 zero.
    if (end > data_.size())
        data_.resize(end);
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t from = 0;
    if (origin == TSeekOrigin::soCurrent)
        from = position_;
    else if (origin == TSeekOrigin::soEnd)
        from = static_cast<int64_t>(data_.size());
    int64_t target = 0;
    // A sum that does not fit int64_t saturates to 0 or INT64_MAX, and any negative target becomes
    // 0, so the position is never negative: Seek(-20, soEnd) on 10 bytes gives 0. A position past
    // the end is kept.
    if (__builtin_add_overflow(from, offset, &target))
        target = offset < 0 ? 0 : INT64_MAX;
    position_ = std::max<int64_t>(target, 0);
    return position_;
}

void TMemoryStream::SetSize(int64_t newSize)
{
    data_.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
    // When the data shrinks below the position, the position is pulled back to the new end.
    position_ = std::min(position_, static_cast<int64_t>(data_.size()));
}

} // namespace revu
