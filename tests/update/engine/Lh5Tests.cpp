#include "base/Errors.h"
#include "support/TestSupport.h"
#include "update/engine/Lh5Unit.h"
#include "update/engine/UpdateErrors.h"

// The independent decoder and encoder are Linux programs; a Windows build
// checks our own round trip only.
#ifndef _WIN32
#include "support/LhasaDecode.h"
#define REVU_HAVE_LHASA 1
#endif

#include <gtest/gtest.h>

#include <map>

using namespace revu;

namespace {

std::string Encode(const std::string& data, const std::vector<int64_t>& seams = {})
{
    TMemoryStream in(std::vector<uint8_t>(data.begin(), data.end()));
    TMemoryStream out;
    EncodeLh5(in, out, seams);
    return {out.Bytes().begin(), out.Bytes().end()};
}

std::string Decode(const std::string& stream)
{
    TMemoryStream in(std::vector<uint8_t>(stream.begin(), stream.end()));
    TMemoryStream out;
    DecodeLh5(in, out);
    return {out.Bytes().begin(), out.Bytes().end()};
}

#ifdef REVU_HAVE_LHASA
// An independent decoder of the same method: lhasa's.
std::string DecodeWithLhasa(const std::string& stream, size_t size)
{
    std::string out(size, '\0');
    const auto* body = reinterpret_cast<const uint8_t*>(stream.data()) + 4;
    out.resize(test::DecodeLh5WithLhasa(body, stream.size() - 4, reinterpret_cast<uint8_t*>(out.data()), size));
    return out;
}
#endif

std::string Text(size_t size, uint32_t seed)
{
    static const char* words[] = {"slide ", "show ", "picture ", "update ", "REVU ",
                                  "the ",   "of ",   "and\n",    "window ", "package "};
    std::string out;
    uint32_t x = seed;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        out += words[(x >> 16) % 10];
    }
    out.resize(size);
    return out;
}

// Copy records as differences hold them: a length, and a source and a target
// that are equal, both inside a 2 MB chunk.
std::string CopyRecords(uint32_t count)
{
    std::string records;
    for (uint32_t i = 0, at = 1; i < count; ++i) {
        at = (at + 300 + (i * 2654435761u) % 20000) & 0x1FFFFF;
        const uint32_t length = 100 + (i * 40503u) % 30000;
        const char record[10] = {static_cast<char>(length),   static_cast<char>(length >> 8),
                                 static_cast<char>(at),       static_cast<char>(at >> 8),
                                 static_cast<char>(at >> 16), 0,
                                 static_cast<char>(at),       static_cast<char>(at >> 8),
                                 static_cast<char>(at >> 16), 0};
        records.append(record, 10);
    }
    return records;
}

} // namespace

TEST(Lh5, RoundTripsThroughOurEncoderAndBothDecoders)
{
    std::string boundary = test::Pattern(8000, 1) + "a match that spans the chunk boundary";
    boundary += test::Pattern(300, 2) + "a match that spans the chunk boundary" + Text(2000, 3);
    // Copy records: short matches everywhere, which a block may give back as
    // literals; it must still fit its count.
    const std::string records = CopyRecords(40000);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"two bytes", "xy"},
        {"8191 bytes of text", Text(8191, 1)},
        {"8192 bytes of text", Text(8192, 2)},
        {"8193 bytes of text", Text(8193, 3)},
        {"a match across the chunk boundary", boundary},
        {"repetitive 100 KB", std::string(100000, 'a')},
        {"mixed 100 KB", Text(60000, 4) + test::Pattern(20000, 5) + Text(20000, 6)},
        {"random 50 KB", test::Pattern(50000, 7)},
        {"random 300 KB: full blocks of literals", test::Pattern(300000, 10)},
        {"long text, many blocks", Text(300000, 8)},
        {"400 KB of copy records", records},
    };
    for (const auto& [what, data] : cases) {
        const std::string stream = Encode(data);
        EXPECT_EQ(Decode(stream), data) << what;
#ifdef REVU_HAVE_LHASA
        EXPECT_EQ(DecodeWithLhasa(stream, data.size()), data) << what;
#endif
    }
    EXPECT_LT(Encode(Text(100000, 9)).size(), 40000u); // text shrinks
}

// Random bytes with a table of copy records between them, as a difference
// holds them: the table packs better in a block of codes of its own.
TEST(Lh5, SeamsStartBlocksWhereTheDataChangesKind)
{
    const std::string table = CopyRecords(1000);
    const std::string data = test::Pattern(40000, 11) + table + test::Pattern(40000, 12);
    const std::string plain = Encode(data);
    const std::string seamed = Encode(data, {40000, 40000 + static_cast<int64_t>(table.size())});
    EXPECT_EQ(Decode(seamed), data);
#ifdef REVU_HAVE_LHASA
    EXPECT_EQ(DecodeWithLhasa(seamed, data.size()), data);
#endif
    EXPECT_LT(seamed.size(), plain.size());
    // Seams past the end, or closer than a block is worth, change nothing that matters.
    const std::string odd = Encode(data, {3, 4, 5, 1 << 30});
    EXPECT_EQ(Decode(odd), data);
}

TEST(Lh5, StreamsThatRunOutEarlyAreRefused)
{
    const std::string data = Text(20000, 11);
    const std::string stream = Encode(data);
    // A missing last byte is within the zero bits the reader may look ahead by.
    EXPECT_EQ(Decode(stream.substr(0, stream.size() - 1)).size(), data.size());
    for (const size_t keep : {size_t{40}, stream.size() / 2})
        EXPECT_THROW(Decode(stream.substr(0, keep)), EUpdateFileError) << keep;

    // Four zero bytes announcing 2 GiB: zero bits decode as blocks of a single
    // symbol, 64 KB each, for ever. Refused after a few blocks, not 2 GiB.
    TMemoryStream in(std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0});
    TMemoryStream out;
    EXPECT_THROW(DecodeLh5(in, out), EUpdateFileError);
    EXPECT_LT(out.Size(), 1 << 20);
}

TEST(Lh5, InconsistentCodeTableIsAPackageError)
{
    // Size 10; a block of one symbol whose code-length code has a single
    // code of length 1: half the code space is missing.
    std::vector<uint8_t> bits;
    uint32_t acc = 0;
    int used = 0;
    auto put = [&](int n, uint32_t v) {
        for (int i = n - 1; i >= 0; --i) {
            acc = (acc << 1) | ((v >> i) & 1);
            if (++used == 8) {
                bits.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                used = 0;
            }
        }
    };
    put(16, 1); // block size
    put(5, 1);  // one code-length length
    put(3, 1);  // of length 1
    put(2, 0);  // (the zero-run count after the third is not reached)
    for (int i = 0; i < 8; ++i)
        put(8, 0);
    std::string stream("\x0A\0\0\0", 4);
    stream.append(bits.begin(), bits.end());
    try {
        Decode(stream);
        FAIL() << "no exception";
    } catch (const EUpdateFileError& e) {
        EXPECT_STREQ(e.what(), "Invalid changes. The Update File may be corrupt.");
    }
}

TEST(Lh5, SizeZeroWritesNothing)
{
    EXPECT_EQ(Decode(std::string("\0\0\0\0", 4)), "");
    EXPECT_EQ(Encode("").size(), 4u);
}

#ifdef REVU_HAVE_LHASA
namespace {

// The -lh5- members of an archive that jlha wrote (level 2 headers): name to
// the compressed bytes prefixed by the 4-byte unpacked size, as packages hold them.
std::map<std::string, std::string> Lh5MembersOf(const std::string& archive)
{
    std::map<std::string, std::string> members;
    size_t at = 0;
    while (at + 24 <= archive.size() && archive[at] != 0) {
        const auto* h = reinterpret_cast<const uint8_t*>(archive.data() + at);
        EXPECT_EQ(h[20], 2) << "only level 2 headers are expected from jlha";
        const size_t headerSize = h[0] | (h[1] << 8);
        const std::string method(archive, at + 2, 5);
        const uint32_t packed = h[7] | (h[8] << 8) | (h[9] << 16) | (uint32_t(h[10]) << 24);
        const std::string unpackedField(archive, at + 11, 4);
        // The file name is the extended header of type 1.
        std::string name;
        for (size_t ext = at + 24; ext + 3 <= at + headerSize;) {
            const auto* e = reinterpret_cast<const uint8_t*>(archive.data() + ext);
            const size_t length = e[0] | (e[1] << 8);
            if (length == 0)
                break;
            if (e[2] == 1)
                name.assign(archive, ext + 3, length - 3);
            ext += length;
        }
        if (method == "-lh5-")
            members[name] = unpackedField + archive.substr(at + headerSize, packed);
        else
            members[name] = "stored as " + method;
        at += headerSize + packed;
    }
    return members;
}

} // namespace

TEST(Lh5, StreamsMadeByAnIndependentEncoderDecodeExactly)
{
    test::TTempDir dir;
    std::string boundary = Text(8150, 21) + "a match that spans the 8192-byte chunk boundary of the window";
    boundary += Text(4000, 22) + "a match that spans the 8192-byte chunk boundary of the window" + Text(9000, 23);
    const std::map<std::string, std::string> inputs = {
        {"text8192.txt", Text(8192, 24)},
        {"text8193.txt", Text(8193, 25)},
        {"repetitive.txt", std::string(100000, 'r')},
        {"mixed.bin", Text(50000, 26) + test::Pattern(10000, 27) + Text(40000, 28)},
        {"boundary.txt", boundary},
    };
    std::vector<std::string> argv = {"jlha", "a", dir / "made.lzh"};
    for (const auto& [name, data] : inputs) {
        test::WriteFile(dir / name, data);
        argv.push_back(name);
    }
    // jlha stores names as given, so run it inside the folder.
    std::vector<std::string> shell = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.Path()};
    shell.insert(shell.end(), argv.begin(), argv.end());
    const test::TProcessResult made = test::RunProcess(shell);
    ASSERT_EQ(made.ExitCode, 0) << made.Err;

    const auto members = Lh5MembersOf(test::ReadFile(dir / "made.lzh"));
    ASSERT_EQ(members.size(), inputs.size());
    for (const auto& [name, data] : inputs) {
        ASSERT_EQ(members.count(name), 1u) << name;
        const std::string& stream = members.at(name);
        ASSERT_NE(stream.rfind("stored as", 0), 0u) << name << " was " << stream;
        EXPECT_EQ(Decode(stream), data) << name;
    }
}

#endif
