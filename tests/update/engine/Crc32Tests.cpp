/*
 * Unit tests for the update engine's CRC-32 helpers, stream and file checksums, DOS date packing
 * and the temporary file stream. The checksum tests check one-shot, chained and stream forms
 * against the same known values. The stream tests also check that the read position is put back,
 * even when a read throws. The temporary-file tests cover naming, cleanup when the stream is
 * destroyed, and the quiet unusable state when the folder is missing.
 */
#include "base/Errors.h"
#include "support/TestSupport.h"
#include "update/engine/TemporaryFileStream.h"
#include "update/engine/aCRC32.h"

#include <filesystem>

#include <gtest/gtest.h>

using namespace revu;
using revu::test::TTempDir;

TEST(Crc32, StandardCheckValues)
{
    // "123456789" and 0xCBF43926 are the standard CRC-32 check pair, and empty input yields 0.
    const std::pair<std::string, uint32_t> cases[] = {
        {"", 0},
        {"123456789", 0xCBF43926},
        {"a", 0xE8B7BE43},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    for (const auto& [text, crc] : cases)
        EXPECT_EQ(CRC32Of(text.data(), text.size()), crc) << text;
    // The running form composes: preset, update in pieces, invert.
    uint32_t running = 0xFFFFFFFF;
    running = CRC32Update("12345", 5, running);
    running = CRC32Update("6789", 4, running);
    EXPECT_EQ(~running, 0xCBF43926u);
}

TEST(Crc32, StreamChecksumRestoresThePosition)
{
    const std::string data = test::Pattern(200000, 3);
    TMemoryStream s(std::vector<uint8_t>(data.begin(), data.end()));
    s.SetPosition(1000);
    // StreamCRC32 sums only from the current position to the end, so the expected value skips the
    // first 1000 bytes.
    EXPECT_EQ(StreamCRC32(s), CRC32Of(data.data() + 1000, data.size() - 1000));
    EXPECT_EQ(s.Position(), 1000);

    class TFailing : public TMemoryStream {
    public:
        using TMemoryStream::TMemoryStream;
        int64_t Read(void* buffer, int64_t count) override
        {
            // The throw comes only after some reads have already succeeded, so the position check
            // below shows it is restored on the error path as well.
            if (Position() >= 70000)
                throw EReadError(SReadError);
            return TMemoryStream::Read(buffer, count);
        }
    };
    TFailing failing(std::vector<uint8_t>(data.begin(), data.end()));
    failing.SetPosition(5);
    EXPECT_THROW(StreamCRC32(failing), EReadError);
    EXPECT_EQ(failing.Position(), 5);
}

TEST(Crc32, FileFingerprints)
{
    TTempDir dir;
    test::WriteFile(dir / "empty", "");
    TFileFingerprint empty;
    uint32_t date = 0;
    GetFileFingerprint(dir / "empty", empty, &date);
    // The empty file yields an all-zero fingerprint, which matches the CRC of empty input checked
    // earlier.
    EXPECT_EQ(empty, (TFileFingerprint{0, 0, 0}));
    EXPECT_GT(date >> 25, 40u); // a year after 2020
    const std::string data = test::Pattern(70001, 9);
    test::WriteFile(dir / "f", data);
    TFileFingerprint f;
    GetFileFingerprint(dir / "f", f);
    EXPECT_EQ(f, (TFileFingerprint{CRC32Of(data.data(), data.size()), 0, 70001}));
    EXPECT_THROW(GetFileFingerprint(dir / "missing", f), EFOpenError);
    // 2020-02-29 13:45:58 local time packs as DOS date and time.
    std::tm t{};
    t.tm_year = 120;
    t.tm_mon = 1;
    t.tm_mday = 29;
    t.tm_hour = 13;
    t.tm_min = 45;
    t.tm_sec = 58;
    // A value of -1 lets mktime choose daylight saving itself, so the local time converts back
    // unchanged.
    t.tm_isdst = -1;
    const uint32_t packed = PackDosDateTime(std::mktime(&t));
    // 2020 is stored as 40 years after 1980, and tm_mon 1 becomes DOS month 2.
    EXPECT_EQ(packed >> 16, static_cast<uint32_t>((40 << 9) | (2 << 5) | 29));
    // DOS time keeps seconds in two-second units, so 58 becomes 29.
    EXPECT_EQ(packed & 0xFFFF, static_cast<uint32_t>((13 << 11) | (45 << 5) | 29));
}

TEST(TemporaryFileStream, LivesAndDiesWithItsStream)
{
    TTempDir dir;
    std::string name;
    {
        TTemporaryFileStream s(dir.Path(), "Update");
        ASSERT_TRUE(s.Usable());
        name = s.TempFileName();
        EXPECT_EQ(std::filesystem::path(name).parent_path(), std::filesystem::path(dir.Path()));
        // The name begins with only the first three characters of the prefix.
        EXPECT_EQ(std::filesystem::path(name).filename().string().substr(0, 3), "Upd");
        s.WriteBuffer("changes", 7);
        s.SetPosition(0);
        char buffer[8] = {};
        EXPECT_EQ(s.Read(buffer, 8), 7);
        EXPECT_STREQ(buffer, "changes");
        TTemporaryFileStream other(dir.Path(), "Update");
        EXPECT_NE(other.TempFileName(), name);
    }
    // Destroying the stream deletes its file.
    EXPECT_FALSE(std::filesystem::exists(name));
    // An empty folder name means the current folder.
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    {
        TTemporaryFileStream s("");
        EXPECT_TRUE(s.Usable());
        EXPECT_EQ(std::filesystem::path(s.TempFileName()).parent_path(), std::filesystem::current_path());
    }
    // The working folder is put back so later tests are not affected.
    std::filesystem::current_path(here);
    // No folder to make it in: unusable, and quiet about it.
    TTemporaryFileStream nowhere(dir / "missing/folder", "Update");
    EXPECT_FALSE(nowhere.Usable());
    // An unusable stream returns 0 from Write and Read instead of throwing.
    EXPECT_EQ(nowhere.Write("x", 1), 0);
    char c;
    EXPECT_EQ(nowhere.Read(&c, 1), 0);
}
