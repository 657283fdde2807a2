// Pieces of bench/update-engine that need our engine or lhasa's decoder:
//   update_engine_bench lh5 MB                 decode time, ours against lhasa, same stream
//   update_engine_bench lh5-encode IN OUT      our LH5 stream of a file (size + body)
//   update_engine_bench files OLD NEW MB PERMILLE   an old file and a changed copy
//   update_engine_bench libraries OLD NEW MB   shared libraries joined several times with
//                                              random blocks between, and a copy with 1 %
//                                              changed by overwrites, insertions and deletions
//   update_engine_bench diff OLD NEW DIFF      our difference
//   update_engine_bench apply OLD DIFF NEW     apply it
//   update_engine_bench small-files OLD NEW COUNT [BIG]   a product of COUNT small files in
//                                              folders of 100, each changed in NEW; BIG files
//                                              of 256 KB among them are patched
//   update_engine_bench process PACKAGE TARGET the engine alone applying a package

#include "base/Stream.h"
#include "support/LhasaDecode.h"
#include "update/engine/DiffUnit.h"
#include "update/engine/Lh5Unit.h"
#include "update/engine/UpdateRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace revu;

namespace {

// Text and binary runs, like a program folder: compressible, not trivially.
std::vector<uint8_t> MixedData(size_t size, uint32_t seed)
{
    static const char* words[] = {"slide ", "show ", "picture ", "update ",  "REVU ", "the ",
                                  "of ",    "and\n", "window ",  "package ", "file ", "version "};
    std::vector<uint8_t> out;
    out.reserve(size);
    uint32_t x = seed;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        if ((x >> 27) != 0) {
            const char* w = words[(x >> 16) % 12];
            out.insert(out.end(), w, w + std::strlen(w));
        } else {
            for (int i = 0; i < 32; ++i) {
                x = x * 1103515245u + 12345u;
                out.push_back(static_cast<uint8_t>(x >> 24));
            }
        }
    }
    out.resize(size);
    return out;
}

double Seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<uint8_t> DecodeWithLhasa(const std::vector<uint8_t>& stream, size_t size)
{
    std::vector<uint8_t> out(size);
    out.resize(test::DecodeLh5WithLhasa(stream.data() + 4, stream.size() - 4, out.data(), size));
    return out;
}

int Lh5(size_t megabytes)
{
    const std::vector<uint8_t> data = MixedData(megabytes << 20, 7);
    TMemoryStream in(data);
    TMemoryStream packed;
    EncodeLh5(in, packed);
    const std::vector<uint8_t>& stream = packed.Bytes();
    double ours = 1e9, theirs = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto start = std::chrono::steady_clock::now();
        TMemoryStream source(stream);
        TMemoryStream out;
        out.Bytes().reserve(data.size());
        DecodeLh5(source, out);
        ours = std::min(ours, Seconds(start));
        if (out.Bytes() != data)
            return std::fprintf(stderr, "our decoder got it wrong\n"), 1;
        start = std::chrono::steady_clock::now();
        const std::vector<uint8_t> other = DecodeWithLhasa(stream, data.size());
        theirs = std::min(theirs, Seconds(start));
        if (other != data)
            return std::fprintf(stderr, "lhasa got a different result\n"), 1;
    }
    std::printf("LH5 decode of %zu MB (stream %zu bytes): ours %.3f s, lhasa %.3f s, ratio %.2f (goal: at most 1.0)\n",
                megabytes, stream.size(), ours, theirs, ours / theirs);
    return 0;
}

int Files(const char* oldPath, const char* newPath, size_t megabytes, int permille)
{
    std::vector<uint8_t> bytes = MixedData(megabytes << 20, 11);
    {
        TFileStream out(oldPath, TFileMode::fmCreate);
        out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    // Scattered edits of 64 to 575 bytes until permille of the file changed.
    uint32_t x = 99;
    size_t changed = 0;
    const size_t goal = bytes.size() / 1000 * static_cast<size_t>(permille);
    while (changed < goal) {
        x = x * 1103515245u + 12345u;
        const size_t at = (static_cast<size_t>(x) * 2654435761u) % (bytes.size() - 1024);
        const size_t length = 64 + (x >> 23) % 512;
        for (size_t i = 0; i < length; ++i)
            bytes[at + i] = static_cast<uint8_t>(bytes[at + i] ^ 0x5A);
        changed += length;
    }
    TFileStream out(newPath, TFileMode::fmCreate);
    out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return 0;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TFileStream out(path, TFileMode::fmCreate);
    out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// A program folder: many small files (200 B to 4 KB) whose new versions
// differ a little, and a few big ones that travel as patches.
int SmallFiles(const std::string& oldRoot, const std::string& newRoot, unsigned count, unsigned big)
{
    uint32_t x = 7;
    for (unsigned i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        const bool isBig = i < big;
        const size_t size = isBig ? 262144 : 200 + (x >> 16) % 3900;
        std::vector<uint8_t> bytes = MixedData(size, i + 1);
        char name[64];
        std::snprintf(name, sizeof name, "/dir%03u/file%05u.%s", i / 100, i, isBig ? "dll" : "txt");
        WriteBytes(oldRoot + name, bytes);
        const size_t at = (x >> 8) % (bytes.size() - 16);
        for (size_t j = 0; j < 16; ++j)
            bytes[at + j] = static_cast<uint8_t>(bytes[at + j] ^ 0x21);
        WriteBytes(newRoot + name, bytes);
    }
    return 0;
}

// This machine's shared libraries joined in name order until size bytes: real
// code and data, which repeat across a product's files.
std::vector<uint8_t> SharedLibraries(size_t size)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/x86_64-linux-gnu", ec)) {
        if (entry.is_regular_file(ec) && !entry.is_symlink(ec) &&
            entry.path().filename().string().find(".so") != std::string::npos)
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<uint8_t> out;
    out.reserve(size);
    for (const fs::path& file : files) {
        if (out.size() >= size)
            break;
        TFileStream in(file.string(), TFileMode::fmOpenRead);
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(in.Size()));
        in.ReadBuffer(out.data() + at, static_cast<int64_t>(out.size() - at));
    }
    if (out.size() < size)
        throw std::runtime_error("not enough shared libraries on this machine");
    out.resize(size);
    return out;
}

// An old file of the same libraries (a third of it, at most 32 MB) several
// times, with a random 50 KB block after each copy; the new one has about 1 %
// overwritten in pieces of 1 to 256 bytes and, for every 24 MB, five
// insertions and five deletions of 1 to 40 KB.
int Libraries(const char* oldPath, const char* newPath, size_t megabytes)
{
    const size_t size = megabytes << 20;
    const std::vector<uint8_t> libraries = SharedLibraries(std::min<size_t>(size / 3, 32u << 20));
    std::mt19937_64 rng(megabytes);
    auto random = [&](size_t n) {
        std::vector<uint8_t> bytes(n);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(rng());
        return bytes;
    };
    auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    std::vector<uint8_t> old;
    old.reserve(size + libraries.size());
    while (old.size() < size) {
        old.insert(old.end(), libraries.begin(), libraries.end());
        const std::vector<uint8_t> block = random(50 << 10);
        old.insert(old.end(), block.begin(), block.end());
    }
    old.resize(size);
    WriteBytes(oldPath, old);

    std::vector<uint8_t> edited = old;
    size_t overwritten = 0, overwrites = 0;
    while (overwritten < size / 100) {
        const size_t length = 1 + below(256), at = below(size - length);
        const std::vector<uint8_t> bytes = random(length);
        std::copy(bytes.begin(), bytes.end(), edited.begin() + static_cast<std::ptrdiff_t>(at));
        overwritten += length;
        ++overwrites;
    }
    struct TEdit {
        size_t at, length;
        bool insert;
    };
    std::vector<TEdit> edits;
    const size_t pairs = std::max<size_t>(5, megabytes * 5 / 24);
    for (size_t i = 0; i < 2 * pairs; ++i)
        edits.push_back({below(size - (40 << 10)), 1 + below(40 << 10), i % 2 == 0});
    std::sort(edits.begin(), edits.end(), [](const TEdit& a, const TEdit& b) { return a.at < b.at; });
    std::vector<uint8_t> changed;
    changed.reserve(size + pairs * (40 << 10));
    size_t from = 0;
    for (const TEdit& e : edits) {
        if (e.at < from)
            continue; // inside the previous deletion
        changed.insert(changed.end(), edited.begin() + static_cast<std::ptrdiff_t>(from),
                       edited.begin() + static_cast<std::ptrdiff_t>(e.at));
        if (e.insert) {
            const std::vector<uint8_t> bytes = random(e.length);
            changed.insert(changed.end(), bytes.begin(), bytes.end());
            from = e.at;
        } else {
            from = e.at + e.length;
        }
    }
    changed.insert(changed.end(), edited.begin() + static_cast<std::ptrdiff_t>(from), edited.end());
    WriteBytes(newPath, changed);
    std::printf("%zu MB of libraries joined: %zu overwrites (%zu bytes), %zu insertions and %zu deletions of 1-40 KB\n",
                megabytes, overwrites, overwritten, pairs, pairs);
    return 0;
}

class TNoLog : public IUpdateLog {
public:
    void Add(const std::string&) override {}
};

} // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    try {
        if (what == "lh5" && argc == 3)
            return Lh5(std::stoul(argv[2]));
        if (what == "lh5-encode" && argc == 4) {
            TFileStream in(argv[2], TFileMode::fmOpenRead);
            TFileStream out(argv[3], TFileMode::fmCreate);
            EncodeLh5(in, out);
            return 0;
        }
        if (what == "files" && argc == 6)
            return Files(argv[2], argv[3], std::stoul(argv[4]), std::stoi(argv[5]));
        if (what == "diff" && argc == 5) {
            TFileStream oldFile(argv[2], TFileMode::fmOpenRead);
            TFileStream newFile(argv[3], TFileMode::fmOpenRead);
            TFileStream difference(argv[4], TFileMode::fmCreate);
            const TDifferenceStats stats = MakeDifference(oldFile, newFile, difference);
            std::printf("difference %lld bytes: %lld copied, %lld literal\n", static_cast<long long>(difference.Size()),
                        static_cast<long long>(stats.Copied), static_cast<long long>(stats.Literal));
            return 0;
        }
        if (what == "libraries" && argc == 5)
            return Libraries(argv[2], argv[3], std::stoul(argv[4]));
        if (what == "small-files" && (argc == 5 || argc == 6))
            return SmallFiles(argv[2], argv[3], std::stoul(argv[4]), argc == 6 ? std::stoul(argv[5]) : 0);
        if (what == "process" && argc == 4) {
            TNoLog log;
            TUpdateRun run(argv[3], log);
            run.ProcessUpdateFile(argv[2]);
            return run.ErrorOccurred ? 2 : 0;
        }
        if (what == "apply" && argc == 5) {
            TFileStream oldFile(argv[2], TFileMode::fmOpenRead);
            TFileStream difference(argv[3], TFileMode::fmOpenRead);
            TFileStream newFile(argv[4], TFileMode::fmCreate);
            ApplyDifference(difference, oldFile, newFile);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: see the top of UpdateEngine.cpp\n");
    return 2;
}
