#include "support/TestSupport.h"
#include "update/engine/FileLayer.h"
#include "update/engine/TemporaryFileStream.h"
#include "update/engine/UpdateTreeSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace revu;
using revu::test::TTempDir;
namespace fs = std::filesystem;

TEST(FileLayer, AFailedWriteSaysTheDiskIsFullOrTheSystemsReason)
{
    struct TCase {
        bool diskFull;
        int64_t needed;
        const char* said;
    } cases[] = {
        {true, 5000, "The disk is full: 5000 more bytes are needed in\r\n   /opt/p/\r\nto write\r\n   /opt/p/a.log"},
        {true, -1, "The disk is full: there is no space left in\r\n   /opt/p/\r\nto write\r\n   /opt/p/a.log"},
        {false, 5000, "Cannot write\r\n   /opt/p/a.log\r\nInput/output error"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(WriteFailureText("/opt/p/a.log", c.diskFull, "Input/output error", c.needed), c.said);
    // A name without a folder is in the current one.
    EXPECT_EQ(WriteFailureText("a.log", true, "", -1),
              "The disk is full: there is no space left in\r\n   ./\r\nto write\r\n   a.log");
}

#ifndef _WIN32

TEST(FileLayer, AWholeFileOnAFullDeviceSaysSoAndLeavesTheDeviceAlone)
{
    // Every write to /dev/full fails as a full disk does.
    if (::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is not there to be written";
    try {
        DefaultFileLayer().WriteWholeFile("/dev/full", std::string(5000, 'x'));
        ADD_FAILURE() << "a write to a full device succeeded";
    } catch (const EDiskFull& e) {
        EXPECT_STREQ(e.what(),
                     "The disk is full: 5000 more bytes are needed in\r\n   /dev/\r\nto write\r\n   /dev/full");
    }
    // Only a file that was left half written is removed.
    EXPECT_TRUE(fs::exists("/dev/full"));
}

namespace {

// What a write of more than the disk holds raised, against what it should.
template <typename TWrite> std::string Expect(const std::string& said, TWrite write)
{
    try {
        write();
        return "a write of more than the disk holds succeeded\n";
    } catch (const EDiskFull& e) {
        return e.what() == said ? std::string()
                                : "said \"" + std::string(e.what()) + "\" instead of \"" + said + "\"\n";
    } catch (const std::exception& e) {
        return "said \"" + std::string(e.what()) + "\", which is no full disk\n";
    }
}

} // namespace

TEST(FileLayer, EveryKindOfNewFileSaysTheDiskIsFullWhenItIs)
{
    TTempDir dir;
    const std::string disk = dir / "disk";
    fs::create_directories(disk);
    const std::optional<std::string> wrong = test::OnASmallDisk(disk, 64 * 1024, [&disk] {
        const std::string big(256 * 1024, 'x');
        const std::string full = "The disk is full: there is no space left in\r\n   " + disk + "/\r\nto write\r\n   ";
        std::string found;
        // A file the handlers make for a record's new content.
        const std::string added = disk + "/added.bin";
        found += Expect(full + added, [&] {
            const std::unique_ptr<TFileStream> file = DefaultFileLayer().CreateNewFile(added);
            file->WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
        });
        fs::remove(added);
        // A temporary stream: the unpacked changes, a difference.
        const std::string changes = disk + "/changes.tmp";
        found += Expect(full + changes, [&] {
            const std::unique_ptr<TTemporaryFileStream> stream = TTemporaryFileStream::Named(changes);
            TMemoryStream source(std::vector<uint8_t>(big.begin(), big.end()));
            stream->CopyFrom(source, source.Size());
        });
        if (fs::exists(changes))
            found += "the temporary file stayed\n";
        // A log written whole: the bytes it needs are known, and no half of it stays.
        const std::string log = disk + "/P001.log";
        found +=
            Expect("The disk is full: 262144 more bytes are needed in\r\n   " + disk + "/\r\nto write\r\n   " + log,
                   [&] { DefaultFileLayer().WriteWholeFile(log, big); });
        if (fs::exists(log))
            found += "a part of the log stayed\n";
        // The journal is told by a false, and the reason stays in errno.
        {
            const std::unique_ptr<TFileStream> journal = DefaultFileLayer().CreateNewFile(disk + "/journal");
            errno = 0;
            if (DefaultFileLayer().AppendDurably(*journal, big) || errno != ENOSPC)
                found += "a journal line that did not fit was not reported as such\n";
        }
        return found;
    });
    if (!wrong)
        GTEST_SKIP() << "a small file system cannot be mounted here (no mount namespace of our own)";
    EXPECT_EQ(*wrong, "");
}

#endif
