/*
 * Exercises the base layer's byte tools: MD5 digests against the RFC 1321 suite and against
 * piecewise feeding, little-endian field writers and readers over a memory stream, short reads and
 * oversized lengths, and file streams with seeking. It also covers open failures, non-ASCII and
 * very long paths, and memory-stream seek clamping. Read failures surface as EReadError, and file
 * failures as EFOpenError or EFCreateError whose messages name the path.
 */
#include "base/Errors.h"
#include "base/FsPath.h"
#include "base/LittleEndian.h"
#include "base/MD5.h"
#include "base/Stream.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace revu;
using revu::test::TTempDir;

TEST(MD5, Rfc1321TestSuite)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, hex] : cases)
        EXPECT_EQ(DigestToHex(TMD5::Of(input)), hex) << input;
}

TEST(MD5, FedInPiecesEqualsWhole)
{
    // 100000 bytes in 32768-byte chunks gives three full chunks and a last one of 100000 - 98304 =
    // 1696 bytes, which is not a multiple of MD5's 64-byte block, so Final must also handle a
    // partial block.
    const std::string data = test::Pattern(100000, 3);
    TMD5 md5;
    for (size_t at = 0; at < data.size(); at += 32768)
        md5.Update(data.data() + at, std::min<size_t>(32768, data.size() - at));
    EXPECT_EQ(md5.Final(), TMD5::Of(data));
}

TEST(LittleEndian, FieldsRoundTripInByteOrder)
{
    TMemoryStream s;
    WriteLE<uint8_t>(s, 0xAB);
    WriteLE<uint16_t>(s, 0x1234);
    WriteLE<int32_t>(s, -2);
    WriteLE<uint32_t>(s, 0x06B10903);
    WriteLE<int64_t>(s, 0x0102030405060708LL);
    WriteDoubleLE(s, 1.5);
    // Each value is stored least significant byte first, and -2 as int32 is FE FF FF FF in two's
    // complement. Only these first 19 bytes are compared; the double follows them.
    const std::vector<uint8_t> expected = {0xAB, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x03, 0x09, 0xB1, 0x06,
                                           0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    ASSERT_GE(s.Bytes().size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(s.Bytes().begin(), s.Bytes().begin() + 19), expected);
    s.SetPosition(0);
    EXPECT_EQ(ReadLE<uint8_t>(s), 0xAB);
    EXPECT_EQ(ReadLE<uint16_t>(s), 0x1234);
    EXPECT_EQ(ReadLE<int32_t>(s), -2);
    EXPECT_EQ(ReadLE<uint32_t>(s), 0x06B10903u);
    EXPECT_EQ(ReadLE<int64_t>(s), 0x0102030405060708LL);
    EXPECT_EQ(ReadDoubleLE(s), 1.5);
    // Every field has been read back and the stream is at its end, so one more byte must throw
    // rather than return a default.
    EXPECT_THROW(ReadLE<uint8_t>(s), EReadError);
}

TEST(Stream, ReadBufferShortRaisesStreamReadError)
{
    TMemoryStream s(std::vector<uint8_t>{1, 2, 3});
    char buffer[4];
    try {
        // Only three bytes exist, so asking for four throws instead of filling part of the buffer.
        s.ReadBuffer(buffer, 4);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
}

TEST(Stream, ReadBytesDoesNotTrustTheLength)
{
    TMemoryStream s(std::vector<uint8_t>(10, 7));
    // A length of 2^40 far exceeds the 10 bytes present and must fail. After rewinding, normal
    // reads still work, and zero or negative lengths give an empty string rather than an error.
    EXPECT_THROW(ReadBytes(s, int64_t{1} << 40), EReadError);
    s.SetPosition(0);
    EXPECT_EQ(ReadBytes(s, 10), std::string(10, '\7'));
    EXPECT_EQ(ReadBytes(s, 0), "");
    EXPECT_EQ(ReadBytes(s, -5), "");
}

TEST(FileStream, WriteSeekReadAndSize)
{
    TTempDir dir;
    const std::string path = dir / "f.bin";
    {
        TFileStream f(path, TFileMode::fmCreate);
        f.WriteBuffer("hello world", 11);
        EXPECT_EQ(f.Size(), 11);
        // Seeking 5 back from the end of 11 bytes lands at 6, so the next write overwrites the
        // last five bytes in place and the size stays 11.
        EXPECT_EQ(f.Seek(-5, TSeekOrigin::soEnd), 6);
        f.WriteBuffer("WORLD", 5);
        EXPECT_EQ(f.Position(), 11);
    }
    TFileStream f(path, TFileMode::fmOpenRead);
    char buffer[16] = {};
    EXPECT_EQ(f.Read(buffer, 16), 11);
    EXPECT_STREQ(buffer, "hello WORLD");
    // A read at end of file returns 0 rather than throwing.
    EXPECT_EQ(f.Read(buffer, 16), 0);
}

TEST(FileStream, OpenErrorsNameTheFile)
{
    TTempDir dir;
    const std::string missing = dir / "missing.bin";
    try {
        TFileStream f(missing, TFileMode::fmOpenRead);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot open file \"" + missing + "\""), std::string::npos) << e.what();
    }
    // A missing parent folder and an embedded NUL both fail creation. The NUL name is built with
    // an explicit length of 3 so that the byte after the NUL is kept.
    EXPECT_THROW(TFileStream(dir / "no/such/folder/x", TFileMode::fmCreate), EFCreateError);
    EXPECT_THROW(TFileStream(std::string("a\0b", 3), TFileMode::fmCreate), EFCreateError);
}

// Names outside ASCII and paths longer than Windows' classic 260 characters
// reach the system intact, through our streams and through the standard
// library alike, both ways.
TEST(FileStream, EightBitNamesAndLongPathsRoundTrip)
{
    TTempDir dir;
    const std::string folder = dir / "Grüße ça va";
    // Paths go into std::filesystem through FsPath and come back through PathText. The listed name
    // must equal the UTF-8 text it was created with.
    std::filesystem::create_directory(FsPath(folder));
    const std::string name = folder + "/日本語 ½.txt";
    {
        TFileStream f(name, TFileMode::fmCreateNew);
        f.WriteBuffer("ok", 2);
    }
    EXPECT_TRUE(std::filesystem::exists(FsPath(name)));
    std::vector<std::string> seen;
    for (const auto& entry : std::filesystem::directory_iterator(FsPath(folder)))
        seen.push_back(PathText(entry.path().filename()));
    EXPECT_EQ(seen, std::vector<std::string>{"日本語 ½.txt"});
    EXPECT_EQ(FileModifiedTime(name) > 0, true);

    std::string deep = dir.Path();
    // Folders of 50 characters are added until the path reaches 400 characters, and a
    // 104-character file name then goes beyond that.
    while (deep.size() < 400)
        deep += "/" + std::string(50, 'd');
    std::filesystem::create_directories(FsPath(deep));
    const std::string longName = deep + "/" + std::string(100, 'f') + ".bin";
    {
        TFileStream f(longName, TFileMode::fmCreate);
        f.WriteBuffer("long", 4);
    }
    {
        TFileStream back(longName, TFileMode::fmOpenRead);
        EXPECT_EQ(back.Size(), 4);
    }
    // Removal reports true the first time and false once the file is gone.
    EXPECT_TRUE(RemoveFileAt(longName));
    EXPECT_FALSE(RemoveFileAt(longName));

    // Longer than any system takes: a clear refusal that names the file.
    const std::string tooLong = dir / std::string(40000, 'x');
    try {
        TFileStream f(tooLong, TFileMode::fmCreate);
        ADD_FAILURE() << "a 40,000-character name was created";
    } catch (const EFCreateError& e) {
        const std::string message = e.what();
        // rfind at position 0 tests that the message starts with the prefix. Only slices of the
        // message are printed on failure, which keeps the 40000-character name out of the output.
        EXPECT_EQ(message.rfind("Cannot create file \"" + dir.Path(), 0), 0u) << message.substr(0, 200);
        EXPECT_NE(message.find("too long"), std::string::npos) << message.substr(message.size() - 100);
    }
}

TEST(MemoryStream, SeekClampsAtZeroAndExtremes)
{
    TMemoryStream s(std::vector<uint8_t>(4, 0));
    // Seeks clamp instead of wrapping or throwing: a target below zero gives 0, and INT64_MAX from
    // the end stays INT64_MAX without overflowing 4 + INT64_MAX. INT64_MIN from that position
    // returns to 0.
    EXPECT_EQ(s.Seek(-10, TSeekOrigin::soBeginning), 0);
    EXPECT_EQ(s.Seek(INT64_MAX, TSeekOrigin::soEnd), INT64_MAX);
    EXPECT_EQ(s.Seek(INT64_MIN, TSeekOrigin::soCurrent), 0);
    char c = 0;
    // After the clamp back to 0, a one-byte read succeeds, so the position is a real one.
    EXPECT_EQ(s.Read(&c, 1), 1);
}
