#pragma once
// A stream over a temporary file of its own: created empty in a folder, with
// a unique name, and deleted when the stream goes.

#include "base/Stream.h"

#include <memory>
#include <string>

namespace revu {

class TTemporaryFileStream : public TStream {
public:
    // directory empty: the current folder. The name starts with the first
    // three characters of the program's file name. When no file can be made,
    // the stream is unusable: reads give nothing and writes store nothing. A
    // write that fails raises EDiskFull or EWriteError with the reason.
    explicit TTemporaryFileStream(const std::string& directory, const std::string& programName = {});
    ~TTemporaryFileStream() override;
    // A temporary file under exactly this name, which must not exist yet;
    // unusable when it cannot be made.
    static std::unique_ptr<TTemporaryFileStream> Named(const std::string& fileName);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;

    const std::string& TempFileName() const { return tempFileName_; }
    bool Usable() const { return file_ != nullptr; }

private:
    TTemporaryFileStream() = default;

    std::string tempFileName_;
    std::unique_ptr<TFileStream> file_;
};

} // namespace revu
