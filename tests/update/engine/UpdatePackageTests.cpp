/*
 * Writes update packages with TUpdatePackageWriter and reads them back. OpenPackage and
 * CheckPackageHeader check the label, checksum and flags. DecodeLh5 unpacks the body into the
 * changes stream, which is then walked section by section and record by record. Broken headers are
 * judged by their full messages, field limits by the EWriteError they throw, and FormatMessage by
 * how it fills placeholders.
 */
#include "base/Errors.h"
#include "base/LittleEndian.h"
#include "support/TestSupport.h"
#include "update/engine/DiffUnit.h"
#include "update/engine/Lh5Unit.h"
#include "update/engine/UpdateErrors.h"
#include "update/engine/UpdatePackage.h"

#include <gtest/gtest.h>

using namespace revu;
using revu::test::TTempDir;

namespace {

// Every record gets the same fingerprints and date, so records differ only in name and action.
// AddFile then sets the new size from its data: the 20 here reads back as 5 for "hello".
TChangeRecord Record(const std::string& name, uint8_t action)
{
    TChangeRecord r;
    r.FileName = name;
    r.OldFile = {0x11111111, 0, 10};
    r.NewFile = {0x22222222, 0, 20};
    r.FileDate = 0x51234567;
    r.Action = action;
    return r;
}

// Opens and checks a package in one call and turns the outcome into text: "ok", an update-file
// error's message, or a read error's message after "read error: ". Other exceptions reach the
// test, and flags is written only on success.
std::string Check(const std::string& path, TPackageFlags* flags = nullptr)
{
    try {
        auto package = OpenPackage(path);
        const TPackageFlags f = CheckPackageHeader(*package, path);
        if (flags != nullptr)
            *flags = f;
        return "ok";
    } catch (const EUpdateFileError& e) {
        return e.what();
    } catch (const EReadError& e) {
        return std::string("read error: ") + e.what();
    }
}

} // namespace

TEST(UpdatePackage, WrittenPackagesReadBackSectionByRecord)
{
    TTempDir dir;
    TUpdatePackageWriter writer;
    writer.BeginSection("1.0", "1.1");
    writer.AddPatch(Record("bin\\REVU.exe", caPatch), "difference bytes");
    writer.AddFile(Record("docs/readme.txt", caAdd), "hello");
    writer.AddDelete(Record("old.dll", caDelete));
    writer.BeginSection("1.1", "1.2");
    writer.AddUnknown(Record("future.bin", 0), 9, "skip me");
    TChangeRecord replace = Record("data.pak", caReplace);
    writer.AddFile(replace, "new data");
    const std::string path = dir / "u.Upd";
    // {true, false} turns AllOrNothing on and AllowNewName off, as the checks below read back.
    writer.Write(path, {true, false});

    TPackageFlags flags;
    ASSERT_EQ(Check(path, &flags), "ok");
    EXPECT_TRUE(flags.AllOrNothing);
    EXPECT_FALSE(flags.AllowNewName);

    auto package = OpenPackage(path);
    CheckPackageHeader(*package, path);
    TMemoryStream changes;
    DecodeLh5(*package, changes);
    EXPECT_EQ(changes.Bytes(), writer.ChangesStream());
    changes.SetPosition(0);

    TSectionHeader section;
    ASSERT_TRUE(section.Read(changes));
    EXPECT_EQ(section.OldVersion, "1.0");
    EXPECT_EQ(section.NewVersion, "1.1");
    // The first section starts at offset 0, so its length is also the offset where the second
    // section's header begins, as the delete record shows.
    const int64_t firstEnd = section.SectionLength;
    TChangeRecord r;
    ASSERT_TRUE(r.Read(changes));
    EXPECT_EQ(r.FileName, "bin\\REVU.exe");
    EXPECT_EQ(r.Action, caPatch);
    EXPECT_EQ(r.OldFile, (TFileFingerprint{0x11111111, 0, 10}));
    EXPECT_EQ(r.FileDate, 0x51234567);
    // A patch record is followed by a 32-bit little-endian length and that many bytes. Here it is
    // 20: the 16 bytes of "difference bytes" plus 4 more.
    const int32_t n = ReadLE<int32_t>(changes);
    EXPECT_EQ(n, 16 + 4);
    changes.Seek(n, TSeekOrigin::soCurrent);
    ASSERT_TRUE(r.Read(changes));
    EXPECT_EQ(r.Action, caAdd);
    EXPECT_EQ(r.NewFile.SizeLow, 5u);
    // Added data has no length prefix: NewFile.SizeLow bytes follow, 5 for "hello".
    changes.Seek(5, TSeekOrigin::soCurrent);
    ASSERT_TRUE(r.Read(changes));
    EXPECT_EQ(r.Action, caDelete);
    EXPECT_EQ(changes.Position(), firstEnd);
    ASSERT_TRUE(section.Read(changes));
    EXPECT_EQ(section.NewVersion, "1.2");
    ASSERT_TRUE(r.Read(changes));
    EXPECT_EQ(r.Action, 9);
    // A record of unknown action 9 still carries a length, 7 for "skip me" with nothing added, so
    // a reader can step over it.
    EXPECT_EQ(ReadLE<int32_t>(changes), 7);
    changes.Seek(7, TSeekOrigin::soCurrent);
    ASSERT_TRUE(r.Read(changes));
    EXPECT_EQ(r.Action, caReplace);
    EXPECT_EQ(r.NewFile.SizeLow, 8u);
    changes.Seek(8, TSeekOrigin::soCurrent);
    EXPECT_FALSE(TChangeRecord().Read(changes)); // the stream ends after the last data block
}

TEST(UpdatePackage, HeaderChecksAndTheirMessages)
{
    TTempDir dir;
    TUpdatePackageWriter writer;
    writer.BeginSection("1", "2");
    writer.AddDelete(Record("x", caDelete));
    const std::string good = dir / "good.Upd";
    writer.Write(good, {});
    const std::string bytes = test::ReadFile(good);

    struct Case {
        const char* what;
        std::string content; // empty: the file is missing
        std::string message;
    };
    const std::string missing = dir / "missing.Upd";
    const std::string path = dir / "case.Upd";
    // The label is the first 15 bytes and is matched exactly, letter case and blanks included. The
    // checksum takes the next 4 bytes and covers byte 19 onward, so a changed flag fails like a
    // changed body byte. 9 bytes fail while the label is read; 17 or 18 bytes are too short for
    // the header.
    const Case cases[] = {
        {"intact", bytes, "ok"},
        {"one body byte changed", bytes.substr(0, 30) + static_cast<char>(bytes[30] ^ 1) + bytes.substr(31),
         "Invalid changes. The Update File may be corrupt."},
        {"a flag changed", bytes.substr(0, 19) + "\x01" + bytes.substr(20), "Invalid changes. The Update File may be corrupt."},
        {"label in other letter case", "UPDATE-32  1.04" + bytes.substr(15),
         "The file\r\n   " + path + "\r\nis not an Update File supported by this version of Update.\r\n"
         "Expecting ID label \"Update-32  1.04\" but found \"UPDATE-32  1.04\" instead."},
        {"label with one blank", "Update-32 1.04 " + bytes.substr(15),
         "The file\r\n   " + path + "\r\nis not an Update File supported by this version of Update.\r\n"
         "Expecting ID label \"Update-32  1.04\" but found \"Update-32 1.04 \" instead."},
        {"shorter than the label", "Update-32", "Error reading the changes in file\r\n   " + path},
        {"label with half its checksum", "Update-32  1.04" + std::string("\x01\x02", 2),
         "The file\r\n   " + path + "\r\nis too short to be an Update File: it ends within its header."},
        {"label with three bytes of its checksum", "Update-32  1.04" + std::string("\x01\x02\x03", 3),
         "The file\r\n   " + path + "\r\nis too short to be an Update File: it ends within its header."},
    };
    for (const Case& c : cases) {
        test::WriteFile(path, c.content);
        EXPECT_EQ(Check(path), c.message) << c.what;
    }
    EXPECT_EQ(Check(missing), "Can't find file containing changes\r\n   " + missing);
}

TEST(UpdatePackage, FieldsRefuseTextsThatDoNotFit)
{
    TUpdatePackageWriter writer;
    // A version may hold up to 31 characters and a file name up to 255; one more throws
    // EWriteError.
    EXPECT_THROW(writer.BeginSection(std::string(32, 'v'), "2"), EWriteError);
    writer.BeginSection(std::string(31, 'v'), "2");
    EXPECT_THROW(writer.AddDelete(Record(std::string(256, 'f'), caDelete)), EWriteError);
    EXPECT_NO_THROW(writer.AddDelete(Record(std::string(255, 'f'), caDelete)));
}

TEST(Errors, MessagesFillEachPlaceholderOnce)
{
    // Each %s takes the next argument, and inserted text is not searched again, so the "%s"
    // argument stays literal. Spare arguments are dropped, and unfilled placeholders stay as they
    // are.
    EXPECT_EQ(FormatMessage("a %s b %s c %s", {"%s", "2", "3"}), "a %s b 2 c 3");
    EXPECT_EQ(FormatMessage("only %s", {"1", "2"}), "only 1");
    EXPECT_EQ(FormatMessage("%s and %s", {"x"}), "x and %s");
}
