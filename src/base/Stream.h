#pragma once
// The small stream base every format reader and writer works on. Read and Write
// return what was actually moved; ReadBuffer and WriteBuffer are the checked
// forms that raise when fewer bytes move than asked.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace revu {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream() = default;

protected:
    TStream(TStream&&) = default;
    TStream& operator=(TStream&&) = default;

public:
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    // Streams of a fixed size raise here.
    virtual void SetSize(int64_t newSize);

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    // Computed from seeks, so a stream's own idea of its end is what counts.
    int64_t Size();

    void ReadBuffer(void* buffer, int64_t count);
    // Reads until count bytes arrived or the stream has no more; returns how many.
    int64_t ReadUpTo(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source's current position; all of it must arrive.
    int64_t CopyFrom(TStream& source, int64_t count);
};

// fmCreateNew makes a file that must not exist yet, readable by its owner
// only, and never through a link planted at its name.
enum class TFileMode { fmOpenRead, fmOpenReadWrite, fmCreate, fmCreateNew };

class TFileStream : public TStream {
public:
    // Raises EFOpenError or EFCreateError with the reason when the file can't be had.
    TFileStream(const std::string& fileName, TFileMode mode);
    ~TFileStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;

    const std::string& FileName() const { return fileName_; }
    // Flushes written data to the device; false when the device refused.
    bool Flush();
    // Takes this process's lock on the file without waiting, held until the
    // stream closes; false when another holder has it. Advisory: it keeps
    // other lockers out, not readers.
    bool TryLock();
    // The system's handle, for the metadata calls streams don't cover.
    int Handle() const { return handle_; }

private:
    std::string fileName_;
    int handle_ = -1;
};

// A new file, ours alone, in folder, named prefix + six random letters +
// suffix: a name that exists already is never opened, another is tried.
// Sets path to its full name; null when the folder takes no new file.
std::unique_ptr<TFileStream> CreateUniqueFile(const std::string& folder, const std::string& prefix,
                                              const std::string& suffix, std::string& path);

// Deletes a file; false when it could not (or there was none).
bool RemoveFileAt(const std::string& path);
// When the file was last written, in seconds since 1970; -1 when there is no such file.
int64_t FileModifiedTime(const std::string& path);

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;

    const std::vector<uint8_t>& Bytes() const { return data_; }
    std::vector<uint8_t>& Bytes() { return data_; }

private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

} // namespace revu
