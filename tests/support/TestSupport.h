#pragma once
// Small helpers the tests share: scratch folders, files, child processes and
// a stream that counts what is read through it.

#include "base/Stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace revu::test {

// A fresh folder, removed with everything in it at the end of the scope.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Deterministic filler bytes.
std::string Pattern(size_t size, uint32_t seed);

// A stand-in player executable: an image of the given size, no trailer.
std::string MakeFakePlayer(const std::string& path, size_t imageSize = 4096);

struct TProcessResult {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};
// Runs a program directly (no shell) and collects its output.
TProcessResult RunProcess(const std::vector<std::string>& argv);

// Path of a built program in build/bin (REVU_BIN_DIR).
std::string BinPath(const std::string& program);

// Passes everything through and counts the bytes read.
class TCountingStream : public TStream {
public:
    TCountingStream(std::unique_ptr<TStream> inner, int64_t* counter) : inner_(std::move(inner)), counter_(counter) {}
    int64_t Read(void* buffer, int64_t count) override
    {
        const int64_t got = inner_->Read(buffer, count);
        if (got > 0)
            *counter_ += got;
        return got;
    }
    int64_t Write(const void* buffer, int64_t count) override { return inner_->Write(buffer, count); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return inner_->Seek(offset, origin); }

private:
    std::unique_ptr<TStream> inner_;
    int64_t* counter_;
};

} // namespace revu::test
