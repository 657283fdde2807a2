/*
 * Checks how TUpdateRun applies packages built with TUpdatePackageWriter to a target folder "T"
 * inside a temporary directory, and how MakeUpdatePackage builds packages that turn one tree into
 * another. Most tests plant a tree with Plant, write and apply a package through Apply, then
 * compare Snapshot of the folder, the log lines and ErrorOccurred with what each case expects.
 * Failures the file system would cause are injected by small TFileLayer subclasses that override
 * one or two calls (rename, folder removal, journal append, flush, free space). Those layers are
 * passed to the run, and a stop flag can be passed with them. The UpdateMaker tests feed the
 * maker's own packages back through TUpdateRun to check the round trip.
 */
#include "base/Errors.h"
#include "base/LittleEndian.h"
#include "support/TestSupport.h"
#include "update/engine/DiffUnit.h"
#include "update/engine/UpdateErrors.h"
#include "update/engine/UpdateJournal.h"
#include "update/engine/UpdateMaker.h"
#include "update/engine/UpdatePackage.h"
#include "update/engine/UpdateRun.h"
#include "update/engine/UpdateTreeSupport.h"
#include "update/engine/aCRC32.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "base/WidePath.h"

#include <windows.h>
#else
#include <sys/statvfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

using namespace revu;
using namespace revu::test;
namespace fs = std::filesystem;

namespace {

// Serializes a change record into a memory stream and returns the bytes as a string, so a test can
// splice a record with a hand-built data block and pass both to AddRaw.
std::string RecordBytes(const TChangeRecord& record)
{
    TMemoryStream s;
    record.Write(s);
    return {s.Bytes().begin(), s.Bytes().end()};
}

// Encodes a 32-bit signed value as four little-endian bytes. Tests use it for hand-written block
// lengths and trailing check values. Le32(-300), for example, gives a length that runs backwards.
std::string Le32(int32_t v)
{
    uint8_t b[4];
    StoreLE<int32_t>(b, v);
    // The length is passed explicitly because the four bytes may hold zeros, which a char-pointer
    // constructor would stop at.
    return {reinterpret_cast<char*>(b), 4};
}

// A and B share the same 6000-byte pattern in front and 3000-byte pattern behind and differ only
// in the middle text, so a difference between them is small. C is built from another pattern seed
// and is used as wholly different content.
const std::string A = test::Pattern(6000, 1) + "first version of the text" + test::Pattern(3000, 2);
const std::string B = test::Pattern(6000, 1) + "second, longer version of the text" + test::Pattern(3000, 2);
const std::string C = test::Pattern(9000, 3);

// A rename that fails a given number of times for one destination, as when
// the file there is locked by a running program.
class TLockingLayer : public TFileLayer {
public:
    // A destination listed in FailRenameTo fails while its count is above zero, and each failure
    // uses up one count, so a value of 1 refuses only the first move into that path. A source
    // listed in FailRenameFrom fails every time. Any other rename goes to the base layer.
    bool RenameFile(const std::string& from, const std::string& to) override
    {
        if (auto left = FailRenameTo.find(to); left != FailRenameTo.end() && left->second > 0) {
            // Counting down in place lets a later rename to the same destination succeed, as a
            // lock that is released would.
            --left->second;
            return false;
        }
        if (FailRenameFrom.count(from) != 0)
            return false;
        return TFileLayer::RenameFile(from, to);
    }
    bool RemoveDir(const std::string& path) override
    {
        // A listed folder is reported as not removed without calling the base layer, so the folder
        // really stays on disk.
        return FailRemoveDir.count(path) == 0 && TFileLayer::RemoveDir(path);
    }
    // Keys are full path strings as the run passes them; they are compared exactly, not as paths.
    std::map<std::string, int> FailRenameTo;
    std::set<std::string> FailRenameFrom;
    std::set<std::string> FailRemoveDir;
};

// Raised starts as "none" so a run that threw nothing can be told apart from one that threw an
// EUpdateFileError with an empty message, which the all-or-nothing tests expect as "".
struct TOutcome {
    std::string Raised = "none"; // EUpdateFileError's message, if one left the run
    bool Incomplete = false;     // it was EUpdateIncomplete: the folder is not as before
    // Copied from the run after ProcessUpdateFile returns or throws, so it holds for both endings.
    bool ErrorOccurred = false;
    std::vector<std::string> Log;
};

// Writes the package beside the target folder, applies it, and returns what
// happened with the target path written as "T/".
TOutcome Apply(const TTempDir& dir, const std::function<void(TUpdatePackageWriter&)>& records,
               TPackageFlags flags = {}, TFileLayer* files = nullptr, const std::atomic<int>* stop = nullptr)
{
    // One section from "1.0" to "2.0" is opened before the callback so its records land there. The
    // callback may open further sections of its own.
    TUpdatePackageWriter writer;
    writer.BeginSection("1.0", "2.0");
    records(writer);
    writer.Write(dir / "p.Upd", flags);
    TLog log;
    // The files layer and stop flag are optional; tests that pass none leave both null.
    TUpdateRun run(dir / "T", log, nullptr, files);
    run.StopSignal = stop;
    TOutcome outcome;
    try {
        run.ProcessUpdateFile(dir / "p.Upd");
    } catch (const EUpdateFileError& e) {
        outcome.Raised = e.what();
        // The dynamic_cast tells whether the error is the EUpdateIncomplete kind, which tests
        // check apart from the message.
        outcome.Incomplete = dynamic_cast<const EUpdateIncomplete*>(&e) != nullptr;
    }
    outcome.ErrorOccurred = run.ErrorOccurred;
    // The target with its trailing slash is what the run writes in front of each path, so
    // replacing it turns "<temp>/T/a.txt" into "T/a.txt" and expected messages stay free of the
    // temporary path.
    const std::string target = dir / "T/";
    const auto shorten = [&](std::string line) {
        // The search restarts from the front after each replacement. Every replacement shortens
        // the line, because the target is longer than "T/", so the loop ends.
        for (size_t at; (at = line.find(target)) != std::string::npos;)
            line.replace(at, target.size(), "T/");
        return line;
    };
    for (const std::string& line : log.Lines)
        outcome.Log.push_back(shorten(line));
    // The raised message is shortened the same way, so expected error texts can name "T/" too.
    outcome.Raised = shorten(outcome.Raised);
    return outcome;
}

using TLines = std::vector<std::string>;

} // namespace

TEST(UpdateRun, EachKindOfRecordOnItsOwn)
{
    // Shared by the cases where the named file is absent: a delete of a missing file logs it as
    // harmless, while a patch of a missing file logs it and counts as an error.
    const std::string skipMissing = "Skipping file: T/a.txt\r\n   File not found.\r\n";
    TChangeRecord wrongNew = Rec("a.txt", A, B);
    // Flipping the low bit of the recorded new-file CRC leaves the difference valid, so the patch
    // applies, but its result fails the fingerprint check.
    wrongNew.NewFile.CRC32 ^= 1;
    // The added file goes into a folder that does not yet exist, so the case also checks that the
    // folder "new" made for it is taken away again when the file is refused.
    TChangeRecord wrongAdded = Rec("new\\c.txt", "", "cee", caAdd);
    wrongAdded.NewFile.CRC32 ^= 1;
    // These two are assembled by hand in one case below, where the block's trailing check value is
    // written separately from the record.
    const TChangeRecord badBlock = Rec("a.txt", A, B);
    const std::string badDifference = Difference(A, B);

    // Each case plants before, writes its records, and expects the after tree, the exact log lines
    // and the ErrorOccurred value. A delete of a missing file and a delete where a folder stands
    // are not errors, while a patch or add that cannot be done is.
    struct TCase {
        const char* what;
        TTree before;
        std::function<void(TUpdatePackageWriter&)> records;
        TTree after;
        TLines log;
        bool error;
    } cases[] = {
        {"patch", {{"a.txt", A}}, [](auto& w) { Patch(w, "a.txt", A, B); }, {{"a.txt", B}},
         {"Updated file to version \"2.0\":\r\n   T/a.txt\r\n"}, false},
        {"patch in a subfolder named with backslashes", {{"d", kDir}, {"d/a.txt", A}},
         [](auto& w) { Patch(w, "d\\a.txt", A, B); }, {{"d", kDir}, {"d/a.txt", B}},
         {"Updated file to version \"2.0\":\r\n   T/d/a.txt\r\n"}, false},
        {"add into new folders", {}, [](auto& w) { w.AddFile(Rec("sub\\deep/b.txt", "", "bee", caAdd), "bee"); },
         {{"sub", kDir}, {"sub/deep", kDir}, {"sub/deep/b.txt", "bee"}}, {"Added new file:\r\n   T/sub/deep/b.txt\r\n"}, false},
        {"add over an existing file", {{"a.txt", A}}, [](auto& w) { w.AddFile(Rec("a.txt", A, C, caAdd), C); },
         {{"a.txt", C}}, {"Added new file:\r\n   T/a.txt\r\n"}, false},
        {"delete", {{"a.txt", A}, {"b", "stays"}}, [](auto& w) { w.AddDelete(Rec("a.txt", A, "", caDelete)); },
         {{"b", "stays"}}, {"Deleted obsolete file:\r\n   T/a.txt\r\n"}, false},
        {"replace", {{"a.txt", A}}, [](auto& w) { w.AddFile(Rec("a.txt", A, C, caReplace), C); }, {{"a.txt", C}},
         {"Deleted obsolete file:\r\n   T/a.txt\r\n", "Added new file:\r\n   T/a.txt\r\n"}, false},
        // Names as the programs that wrote packages stored them: Windows-1252
        // ("gr\xFCn.txt" is grün.txt), or UTF-8.
        {"patch of a Windows-1252 name", {{"grün.txt", A}}, [](auto& w) { Patch(w, "gr\xFCn.txt", A, B); },
         {{"grün.txt", B}}, {"Updated file to version \"2.0\":\r\n   T/grün.txt\r\n"}, false},
        {"delete of a Windows-1252 name", {{"grün.txt", A}},
         [](auto& w) { w.AddDelete(Rec("gr\xFCn.txt", A, "", caDelete)); }, {},
         {"Deleted obsolete file:\r\n   T/grün.txt\r\n"}, false},
        {"add into a folder with a Windows-1252 name", {},
         [](auto& w) { w.AddFile(Rec("M\xFCnchen\\gr\xFCn.txt", "", C, caAdd), C); },
         {{"München", kDir}, {"München/grün.txt", C}}, {"Added new file:\r\n   T/München/grün.txt\r\n"}, false},
        {"patch of a UTF-8 name", {{"grün.txt", A}}, [](auto& w) { Patch(w, "grün.txt", A, B); }, {{"grün.txt", B}},
         {"Updated file to version \"2.0\":\r\n   T/grün.txt\r\n"}, false},
        {"delete of a missing file is harmless", {}, [](auto& w) { w.AddDelete(Rec("a.txt", A, "", caDelete)); }, {},
         {skipMissing}, false},
        // The record carries the whole new file: a missing old one is no reason to go without it.
        {"replace of a missing file adds the new one", {},
         [](auto& w) {
             // A second record follows the replace so the case also shows that the run goes on
             // after adding the file it could not replace.
             w.AddFile(Rec("sub\\a.txt", A, C, caReplace), C);
             w.AddFile(Rec("next.txt", "", "n", caAdd), "n");
         },
         {{"sub", kDir}, {"sub/a.txt", C}, {"next.txt", "n"}},
         {"Added new file (there was none to replace):\r\n   T/sub/a.txt\r\n", "Added new file:\r\n   T/next.txt\r\n"},
         false},
        {"replace where a folder stands", {{"a.txt", kDir}, {"a.txt/mine", "mine"}},
         [](auto& w) { w.AddFile(Rec("a.txt", A, C, caReplace), C); }, {{"a.txt", kDir}, {"a.txt/mine", "mine"}},
         {"Skipping file: T/a.txt\r\n   A folder stands where the file should be. It was left alone.\r\n"}, true},
        {"delete where a folder stands", {{"a.txt", kDir}}, [](auto& w) { w.AddDelete(Rec("a.txt", A, "", caDelete)); },
         {{"a.txt", kDir}},
         {"Skipping file: T/a.txt\r\n   A folder stands where the file should be. It was left alone.\r\n"}, false},
        {"add where a folder stands", {{"a.txt", kDir}, {"a.txt/mine", "mine"}},
         [](auto& w) { w.AddFile(Rec("a.txt", "", C, caAdd), C); }, {{"a.txt", kDir}, {"a.txt/mine", "mine"}},
         {"Skipping file: T/a.txt\r\n   A folder stands where the file should be. It was left alone.\r\n"}, true},
        // The system's own reason, on Windows as elsewhere.
        {"add below a file where its folder should be", {{"sub", "a file"}},
         [](auto& w) { w.AddFile(Rec("sub\\b.txt", "", C, caAdd), C); }, {{"sub", "a file"}},
         {"Skipping file: T/sub/b.txt\r\n   Cannot create Directory:\r\n   T/sub\r\nFile exists\r\n"}, true},
        {"patch where a folder stands", {{"a.txt", kDir}}, [](auto& w) { Patch(w, "a.txt", A, B); }, {{"a.txt", kDir}},
         {"Skipping file: T/a.txt\r\n   A folder stands where the file should be. It was left alone.\r\n"}, true},
        {"patch of a missing file", {}, [](auto& w) { Patch(w, "a.txt", A, B); }, {}, {skipMissing}, true},
        {"patch of a file already updated", {{"a.txt", B}}, [](auto& w) { Patch(w, "a.txt", A, B); }, {{"a.txt", B}},
         {"Skipping file: T/a.txt\r\n   File already updated to version \"2.0\"\r\n"}, true},
        {"patch of another version", {{"a.txt", C}}, [](auto& w) { Patch(w, "a.txt", A, B); }, {{"a.txt", C}},
         {"Skipping file: T/a.txt\r\n   File is not expected version \"1.0\"\r\n"}, true},
        {"patch whose data block fails its CRC", {{"a.txt", A}},
         [&](auto& w) {
             // The data block is built by hand: the record's bytes, then a length covering the
             // difference plus four bytes, then the difference, then the value 12345 in the
             // trailing four-byte check slot. For a difference of n bytes the length written is n
             // + 4, so the length includes the check field.
             w.AddRaw(RecordBytes(badBlock) + Le32(static_cast<int32_t>(badDifference.size() + 4)) + badDifference +
                      Le32(12345));
         },
         {{"a.txt", A}}, {"Skipping file: T/a.txt\r\n   Invalid changes. The Update File may be corrupt.\r\n"}, true},
        {"patch whose difference does not fit the old file", {{"a.txt", A}},
         [](auto& w) { w.AddPatch(Rec("a.txt", A, B), Difference("X" + A.substr(1), B)); }, {{"a.txt", A}},
         {"Skipping file: T/a.txt\r\n   Error applying changes.\r\n"}, true},
        {"patch whose result fails its fingerprint", {{"a.txt", A}},
         [&](auto& w) { w.AddPatch(wrongNew, Difference(A, B)); }, {{"a.txt", A}},
         {"Skipping file: T/a.txt\r\n   Updated file fails CRC check.\r\n"}, true},
        {"added file that fails its fingerprint leaves no folder behind", {},
         [&](auto& w) { w.AddFile(wrongAdded, "cee"); }, {},
         {"Skipping file: T/new/c.txt\r\n   Added file fails CRC check.\r\n"}, true},
        {"replace whose new content fails keeps the old file", {{"a.txt", A}},
         [&](auto& w) {
             // With the CRC bit flipped the new content is refused, and the old file, already set
             // aside for the replace, is put back, which the second log line reports.
             TChangeRecord r = Rec("a.txt", A, C, caReplace);
             r.NewFile.CRC32 ^= 1;
             w.AddFile(r, C);
         },
         {{"a.txt", A}},
         {"Skipping file: T/a.txt\r\n   Added file fails CRC check.\r\n", "Kept the old file:\r\n   T/a.txt\r\n"}, true},
        {"unknown action skipped by its length", {},
         [](auto& w) {
             // A record with an action the run does not know, followed by a 300-byte block. The
             // run must step over the block by its length, which the following b.txt addition
             // proves by being added.
             w.AddUnknown(Rec("future.bin", "", "x"), 9, std::string(300, '\x02'));
             w.AddFile(Rec("b.txt", "", "bee", caAdd), "bee");
         },
         {{"b.txt", "bee"}}, {"Added new file:\r\n   T/b.txt\r\n"}, false},
    };
    // Each case gets a fresh temporary directory so no state carries from one case to the next.
    // Apply is called without flags, so records are applied as independent files.
    for (const TCase& c : cases) {
        TTempDir dir;
        fs::create_directory(dir / "T");
        Plant(dir / "T", c.before);
        const TOutcome outcome = Apply(dir, c.records);
        EXPECT_EQ(outcome.Raised, "none") << c.what;
        EXPECT_EQ(Snapshot(dir / "T"), c.after) << c.what; // also: no temporary file left
        EXPECT_EQ(outcome.Log, c.log) << c.what;
        EXPECT_EQ(outcome.ErrorOccurred, c.error) << c.what;
    }
}

// Checks that an added file's modification time is taken from the record's packed date.
TEST(UpdateRun, AddedFilesTakeTheRecordsDate)
{
    TTempDir dir;
    fs::create_directory(dir / "T");
    TChangeRecord r = Rec("b.txt", "", "bee", caAdd);
    r.FileDate = static_cast<int32_t>(PackDosDateTime(1600000000)); // an even second
    Apply(dir, [&](auto& w) { w.AddFile(r, "bee"); });
    // The packed date is built from the same value that is expected back from the file's
    // modification time.
    EXPECT_EQ(FileModifiedTime(dir / "T/b.txt"), 1600000000);
}

// Each name either climbs out of T, is absolute or drive-relative, is empty or only a folder, or
// is one that Windows reads as a device or trims. Every one must be refused on every platform.
TEST(UpdateRun, RecordPathsNeverLeaveTheTargetFolder)
{
    for (const char* name :
         {"..\\escape.txt", "../escape.txt", "sub/../../escape.txt", "/tmp/escape.txt", "\\escape.txt",
          "C:\\escape.txt", "c:escape.txt", "", ".", "sub\\",
          // what Windows takes for a device or trims into another name
          "CON", "sub\\nul.txt", "Aux.log", "com1", "LPT9.txt", "conout$", "trailing.", "sub.\\x.txt", "blank "}) {
        TTempDir dir;
        fs::create_directories(dir / "T/sub");
        // Both an addition and a deletion are tried for each name, since either could reach
        // outside the folder.
        for (const uint8_t action : {caAdd, caDelete}) {
            const TOutcome outcome = Apply(dir, [&](auto& w) {
                if (action == caAdd)
                    w.AddFile(Rec(name, "", "x", caAdd), "x");
                else
                    w.AddDelete(Rec(name, "x", "", caDelete));
            });
            // The snapshot covers the whole temporary directory, including the package's own
            // bytes, so it shows that nothing was written or removed anywhere beyond the planted T
            // and T/sub.
            EXPECT_EQ(Snapshot(dir.Path()), (TTree{{"T", kDir}, {"T/sub", kDir}, {"p.Upd", test::ReadFile(dir / "p.Upd")}}))
                << name;
            // Exactly one log line per refused record; its text must name the escape.
            ASSERT_EQ(outcome.Log.size(), 1u) << name;
            EXPECT_NE(outcome.Log[0].find("leads outside the folder being updated"), std::string::npos) << outcome.Log[0];
            EXPECT_TRUE(outcome.ErrorOccurred) << name;
        }
    }
    // The absolute name is also checked at its real place on the host, in case a run wrote there.
    EXPECT_FALSE(fs::exists("/tmp/escape.txt"));
}

// Names that resemble device names or trimmed names but are ordinary files must be added as asked.
TEST(UpdateRun, NamesThatOnlyLookLikeDevicesAreFiles)
{
    for (const char* name : {"console.txt", "com10.txt", "nul_file", "lpt.txt", "a.b.c", "sub\\.hidden"}) {
        TTempDir dir;
        fs::create_directories(dir / "T/sub");
        const TOutcome outcome = Apply(dir, [&](auto& w) { w.AddFile(Rec(name, "", "x", caAdd), "x"); });
        EXPECT_FALSE(outcome.ErrorOccurred) << name;
        std::string path = name;
        // Record names use backslashes as separators, so they are turned into slashes to find the
        // file on disk.
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(test::ReadFile(dir / ("T/" + path)), "x") << name;
    }
}

TEST(UpdateRun, AllOrNothingUndoesEverythingOnTheFirstRealError)
{
    const TTree before = {{"a.txt", A}, {"keep.txt", "keep"}, {"old.txt", "old"}, {"d", kDir}};
    // The records add a file into two new folders, patch, delete, replace, and delete a missing
    // file, which is harmless and needs no undo. With failAtEnd, a last patch of a missing file is
    // a real error and sets off the undo.
    const auto records = [](TUpdatePackageWriter& w, bool failAtEnd) {
        w.AddFile(Rec("newdir\\sub\\n.txt", "", "new", caAdd), "new");
        Patch(w, "a.txt", A, B);
        w.AddDelete(Rec("old.txt", "old", "", caDelete));
        w.AddFile(Rec("keep.txt", "keep", C, caReplace), C);
        w.AddDelete(Rec("missing.txt", "m", "", caDelete)); // harmless: no undo
        if (failAtEnd)
            Patch(w, "gone.txt", A, B);
    };
    {
        TTempDir dir;
        fs::create_directory(dir / "T");
        Plant(dir / "T", before);
        // The first flag is all or nothing and the second allows the "New_" name, as the other
        // tests pass them.
        const TOutcome outcome = Apply(dir, [&](auto& w) { records(w, true); }, {true, false});
        // An empty message is what an undone all-or-nothing package raises; the reason is in the
        // log instead.
        EXPECT_EQ(outcome.Raised, "");
        EXPECT_TRUE(outcome.ErrorOccurred);
        EXPECT_EQ(Snapshot(dir / "T"), before); // byte for byte, created folders gone
        ASSERT_GE(outcome.Log.size(), 3u);
        // The last three lines come in order: the harmless missing delete, the failing patch, then
        // the undo notice.
        EXPECT_EQ(outcome.Log[outcome.Log.size() - 3], "Skipping file: T/missing.txt\r\n   File not found.\r\n");
        EXPECT_EQ(outcome.Log[outcome.Log.size() - 2], "Skipping file: T/gone.txt\r\n   File not found.\r\n");
        EXPECT_EQ(outcome.Log.back(), "Undoing changes because this update must be \"all or nothing.\"");
    }
    {
        TTempDir dir;
        fs::create_directory(dir / "T");
        Plant(dir / "T", before);
        // Without the failing record the same package is applied whole.
        const TOutcome outcome = Apply(dir, [&](auto& w) { records(w, false); }, {true, false});
        EXPECT_EQ(outcome.Raised, "none");
        EXPECT_FALSE(outcome.ErrorOccurred);
        // Applied whole, and the set-aside originals are gone.
        EXPECT_EQ(Snapshot(dir / "T"), (TTree{{"a.txt", B}, {"keep.txt", C}, {"d", kDir}, {"newdir", kDir},
                                              {"newdir/sub", kDir}, {"newdir/sub/n.txt", "new"}}));
    }
}

// Checks that an undo which cannot remove a folder it created says so rather than going quiet.
TEST(UpdateRun, UndoLogsWhatItCannotTakeBack)
{
    TTempDir dir;
    fs::create_directory(dir / "T");
    TLockingLayer layer;
    // Removing the created folder is refused, so after the undo takes the added file back, the
    // empty newdir stays and the last log line names it.
    layer.FailRemoveDir.insert(dir / "T/newdir");
    const TOutcome outcome = Apply(
        dir,
        [](auto& w) {
            w.AddFile(Rec("newdir\\n.txt", "", "new", caAdd), "new");
            Patch(w, "gone.txt", A, B);
        },
        {true, false}, &layer);
    EXPECT_EQ(outcome.Raised, "");
    EXPECT_EQ(Snapshot(dir / "T"), (TTree{{"newdir", kDir}}));
    EXPECT_EQ(outcome.Log.back(), "Cannot remove created directory\r\n   T/newdir");
}

// Each case refuses the first move of the patched file into a.txt. The cases differ in whether the
// "New_" name is allowed and whether a later failure undoes an all-or-nothing package.
TEST(UpdateRun, ATargetThatCannotBeReplaced)
{
    struct TCase {
        const char* what;
        bool allowNewName;
        bool allOrNothing;
        bool failLater;
        TTree after;
        TLines log;
        bool error;
    } cases[] = {
        {"refused", false, false, false, {{"a.txt", A}},
         {"Skipping file: T/a.txt\r\n   Cannot replace file. The file may be read-only. If so, change the attribute and "
          "try again.\r\n"},
         true},
        {"given the New_ name", true, false, false, {{"a.txt", A}, {"New_a.txt", B}},
         {"Gave updated file\r\n   T/a.txt\r\na new, temporary name because it appears to be in use:\r\n   "
          "T/New_a.txt\r\n",
          "Updated file to version \"2.0\":\r\n   T/a.txt\r\n"},
         false},
        {"New_ file taken back by an all-or-nothing undo", true, true, true, {{"a.txt", A}}, {}, true},
    };
    for (const TCase& c : cases) {
        TTempDir dir;
        fs::create_directory(dir / "T");
        Plant(dir / "T", {{"a.txt", A}});
        TLockingLayer layer;
        layer.FailRenameTo[dir / "T/a.txt"] = 1; // the new file's move into place
        const TOutcome outcome = Apply(
            dir,
            [&](auto& w) {
                Patch(w, "a.txt", A, B);
                if (c.failLater)
                    Patch(w, "gone.txt", A, B);
            },
            {c.allOrNothing, c.allowNewName}, &layer);
        // In the undo case both the original and the "New_" file are expected back to just the
        // original a.txt.
        EXPECT_EQ(Snapshot(dir / "T"), c.after) << c.what;
        // An empty expected log means the case does not compare log lines.
        if (!c.log.empty()) {
            EXPECT_EQ(outcome.Log, c.log) << c.what;
        }
        EXPECT_EQ(outcome.ErrorOccurred, c.error) << c.what;
    }
}

// Checks that a file which cannot be moved aside before its replacement keeps its old content.
TEST(UpdateRun, AnOldFileThatCannotBeMovedAsideStaysAndNoTemporaryFileIsLeft)
{
    TTempDir dir;
    fs::create_directory(dir / "T");
    Plant(dir / "T", {{"a.txt", A}});
    TLockingLayer layer;
    // Every rename out of a.txt fails, so the old file cannot be set aside before the new one
    // takes its place.
    layer.FailRenameFrom.insert(dir / "T/a.txt");
    const TOutcome outcome = Apply(dir, [](auto& w) { Patch(w, "a.txt", A, B); }, {}, &layer);
    // Only the untouched a.txt remains, so the already-made new file was removed.
    EXPECT_EQ(Snapshot(dir / "T"), (TTree{{"a.txt", A}}));
    EXPECT_EQ(outcome.Log, (TLines{"Skipping file: T/a.txt\r\n   Cannot delete old file. The file may be read-only. "
                                   "If so, change the attribute and try again.\r\n"}));
}

#ifdef _WIN32
// On Windows a file another program holds open (without sharing its
// deletion) cannot even be moved aside: the real lock goes the way of a
// refused move, whether or not a "New_" name is allowed, and nothing is lost.
TEST(UpdateRun, AFileOpenInAnotherProgramIsNotReplaced)
{
    // The same lock is tried with and without the "New_" name allowed; both must end the same way.
    for (const bool allowNewName : {false, true}) {
        TTempDir dir;
        fs::create_directory(dir / "T");
        Plant(dir / "T", {{"a.txt", A}});
        // The handle shares reading only, not deletion, so while it is open Windows refuses to
        // rename or delete the file.
        const HANDLE held = ::CreateFileW(WideFilePath(dir / "T/a.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const TOutcome outcome = Apply(dir, [](auto& w) { Patch(w, "a.txt", A, B); }, {false, allowNewName});
        ::CloseHandle(held);
        EXPECT_EQ(Snapshot(dir / "T"), (TTree{{"a.txt", A}})) << allowNewName; // no temporary file left
        EXPECT_TRUE(outcome.ErrorOccurred);
        EXPECT_EQ(outcome.Log, (TLines{"Skipping file: T/a.txt\r\n   Cannot delete old file. The file may be read-only. "
                                       "If so, change the attribute and try again.\r\n"}))
            << allowNewName;
    }
}
#endif

TEST(UpdateRun, AFileThatIsNotTheVersionExpectedIsKeptBesideWhenDeletedOrReplaced)
{
    // Builds the expected "kept beside" message; the suffix is "" for the plain name and "-2" when
    // that name is taken already.
    const auto kept = [](const std::string& suffix) {
        return "Kept the file\r\n   T/a.txt\r\nas\r\n   T/a.txt.user-changed" + suffix +
               "\r\nbecause it is not the version this update expected (it may have been changed).\r\n";
    };
    // Clearing OldFile gives a record that names no old file, so the run has nothing to compare
    // with and deletes as before.
    TChangeRecord unchecked = Rec("a.txt", A, "", caDelete);
    unchecked.OldFile = {};
    struct TCase {
        const char* what;
        TTree before;
        std::function<void(TUpdatePackageWriter&)> records;
        TTree after;
        TLines log;
    } cases[] = {
        {"delete", {{"a.txt", "mine"}}, [](auto& w) { w.AddDelete(Rec("a.txt", A, "", caDelete)); },
         {{"a.txt.user-changed", "mine"}}, {kept("")}},
        {"replace", {{"a.txt", "mine"}}, [](auto& w) { w.AddFile(Rec("a.txt", A, C, caReplace), C); },
         {{"a.txt", C}, {"a.txt.user-changed", "mine"}},
         {kept(""), "Added new file:\r\n   T/a.txt\r\n"}},
        {"the name beside taken already", {{"a.txt", "mine"}, {"a.txt.user-changed", "older"}},
         [](auto& w) { w.AddDelete(Rec("a.txt", A, "", caDelete)); },
         {{"a.txt.user-changed", "older"}, {"a.txt.user-changed-2", "mine"}}, {kept("-2")}},
        // Nothing of the user's is lost in these: the file goes as before.
        {"replace of a file already at the new version", {{"a.txt", C}},
         [](auto& w) { w.AddFile(Rec("a.txt", A, C, caReplace), C); }, {{"a.txt", C}},
         {"Deleted obsolete file:\r\n   T/a.txt\r\n", "Added new file:\r\n   T/a.txt\r\n"}},
        {"a record that names no old file", {{"a.txt", "mine"}}, [&](auto& w) { w.AddDelete(unchecked); }, {},
         {"Deleted obsolete file:\r\n   T/a.txt\r\n"}},
    };
    for (const TCase& c : cases) {
        // Each case must come out the same whether or not the package is all or nothing.
        for (const bool allOrNothing : {false, true}) {
            TTempDir dir;
            fs::create_directory(dir / "T");
            Plant(dir / "T", c.before);
            const TOutcome outcome = Apply(dir, c.records, {allOrNothing, false});
            EXPECT_EQ(outcome.Raised, "none") << c.what;
            EXPECT_EQ(Snapshot(dir / "T"), c.after) << c.what << allOrNothing;
            EXPECT_EQ(outcome.Log, c.log) << c.what;
            EXPECT_FALSE(outcome.ErrorOccurred) << c.what;
        }
    }
    // An all-or-nothing package undone later puts the kept file back under its own name.
    TTempDir dir;
    fs::create_directory(dir / "T");
    const TTree before = {{"a.txt", "mine"}, {"b.txt", A}, {"c.txt", A}};
    Plant(dir / "T", before);
    const TOutcome outcome = Apply(
        dir,
        [](auto& w) {
            w.AddFile(Rec("a.txt", A, C, caReplace), C);
            Patch(w, "b.txt", A, B);
            w.AddDelete(Rec("c.txt", A, "", caDelete));
            Patch(w, "gone.txt", A, B);
        },
        {true, false});
    EXPECT_EQ(outcome.Raised, "");
    EXPECT_EQ(Snapshot(dir / "T"), before);
}

TEST(UpdateRun, APackageThatDoesNotFitTheFolderIsRefusedBeforeAnythingChanges)
{
    // Another product's folder: its own files, two of the same names.
    const TTree other = {{"readme.txt", "another product"}, {"a.txt", "theirs"}, {"b.txt", "theirs too"}};
    // Two additions expect nothing. The deletes of a.txt and b.txt expect A and B but find
    // "theirs", the delete of gone.txt counts for neither side, and the patch of c.txt finds no
    // file. That makes 3 of 3 expected files missing or different: a.txt, b.txt and c.txt.
    const auto foreign = [](TUpdatePackageWriter& w) {
        w.AddFile(Rec("x1.txt", "", "x1", caAdd), "x1");
        w.AddFile(Rec("x2.txt", "", "x2", caAdd), "x2");
        w.AddDelete(Rec("a.txt", A, "", caDelete));
        w.AddDelete(Rec("b.txt", B, "", caDelete));
        w.AddDelete(Rec("gone.txt", B, "", caDelete)); // gone: counts for neither side
        Patch(w, "c.txt", A, B);
    };
    for (const bool allOrNothing : {false, true}) {
        TTempDir dir;
        fs::create_directory(dir / "T");
        Plant(dir / "T", other);
        const TOutcome outcome = Apply(dir, foreign, {allOrNothing, false});
        EXPECT_EQ(outcome.Raised, "This update does not fit the files in\r\n   T/\r\n3 of the 3 files it expects there "
                                  "are missing or different: it is probably meant for another product or version. "
                                  "Nothing was changed.")
            << allOrNothing;
        // Both modes are refused before the first record runs.
        EXPECT_EQ(Snapshot(dir / "T"), other) << allOrNothing; // no journal, no temporary file either
        // The refusal is raised, not logged, so no line was written.
        EXPECT_TRUE(outcome.Log.empty());
    }

    // Folders the package is meant for, in states a real one is found in.
    const std::string B3 = B.substr(0, 5000) + "a third version" + B.substr(5000);
    // The second section patches a.txt from B on to B3 and replaces r.txt again, so the expected
    // files count across both sections.
    const auto twoSections = [&](TUpdatePackageWriter& w) {
        Patch(w, "a.txt", A, B);
        w.AddFile(Rec("r.txt", "old r", C, caReplace), C);
        w.AddDelete(Rec("d.txt", "old d", "", caDelete));
        w.BeginSection("2.0", "3.0");
        Patch(w, "a.txt", B, B3);
        w.AddFile(Rec("r.txt", C, "r3", caReplace), "r3");
    };
    struct TCase {
        const char* what;
        TTree before;
        TTree after;
    } fits[] = {
        {"as expected, a file patched in two sections", {{"a.txt", A}, {"r.txt", "old r"}, {"d.txt", "old d"}},
         {{"a.txt", B3}, {"r.txt", "r3"}}},
        {"applied already", {{"a.txt", B3}, {"r.txt", "r3"}}, {{"a.txt", B3}, {"r.txt", "r3"}}},
        {"one file changed by the user, one deleted", {{"a.txt", A}, {"r.txt", "mine, longer"}},
         {{"a.txt", B3}, {"r.txt", "r3"}, {"r.txt.user-changed", "mine, longer"}}},
    };
    for (const TCase& c : fits) {
        TTempDir dir;
        fs::create_directory(dir / "T");
        Plant(dir / "T", c.before);
        const TOutcome outcome = Apply(dir, twoSections);
        EXPECT_EQ(outcome.Raised, "none") << c.what;
        // Trees are compared through Summary, as the other multi-section tests do.
        EXPECT_EQ(Summary(Snapshot(dir / "T")), Summary(c.after)) << c.what;
    }
}

namespace {

// Another program that writes into the folder once the run has read what it
// changes and made its new files, before they take their places.
class TMeddlingLayer : public TFileLayer {
public:
    // The base flush runs first, then Meddle is called once and cleared, so another program's
    // write happens a single time per run, after the new files exist and before they take their
    // places.
    void FlushNewFiles(const std::string& dir, const std::vector<std::string>& files) override
    {
        TFileLayer::FlushNewFiles(dir, files);
        if (Meddle) {
            Meddle();
            Meddle = nullptr;
        }
    }
    std::function<void()> Meddle;
};

} // namespace

TEST(UpdateRun, AFileAnotherProgramWritesMeanwhileIsLeftAsItWrote)
{
    // Returns the file's modification time so a meddle can put it back after writing.
    const auto modified = [](const std::string& path) { return fs::last_write_time(path); };
    struct TMeddle {
        const char* what;
        std::function<void(const std::string& path)> write;
    } meddles[] = {
        {"appended to", [](const std::string& path) { WriteFile(path, ReadFile(path) + "theirs"); }},
#ifndef _WIN32
        // The same size and modification time: only the change time tells,
        // which Windows does not keep apart.
        {"rewritten in place, its time put back",
         [&](const std::string& path) {
             const auto time = modified(path);
             std::string bytes = ReadFile(path);
             // Flipping one bit of the first byte changes the content but keeps the size, so
             // neither size nor restored time shows the write.
             bytes[0] = static_cast<char>(bytes[0] ^ 1);
             WriteFile(path, bytes);
             fs::last_write_time(path, time);
         }},
#endif
        // Another file in its place, of the same size and time: only its id tells.
        {"replaced by another file",
         [&](const std::string& path) {
             const auto time = modified(path);
             std::string bytes = ReadFile(path);
             bytes[0] = static_cast<char>(bytes[0] ^ 1);
             // The other file is written beside, given the same time, and renamed over the
             // original, so only the file's identity differs.
             WriteFile(path + ".new", bytes);
             fs::last_write_time(path + ".new", time);
             fs::rename(path + ".new", path);
         }},
    };
    struct TRecord {
        const char* what;
        std::function<void(TUpdatePackageWriter&)> write;
    } records[] = {
        {"patch", [](auto& w) { Patch(w, "a.txt", A, B); }},
        {"replace", [](auto& w) { w.AddFile(Rec("a.txt", A, C, caReplace), C); }},
        {"delete", [](auto& w) { w.AddDelete(Rec("a.txt", A, "", caDelete)); }},
    };
    for (const TMeddle& m : meddles) {
        for (const TRecord& r : records) {
            for (const bool allOrNothing : {false, true}) {
                // Combines the meddle, record and mode into one label for failure messages.
                const std::string what = std::string(m.what) + ", " + r.what + (allOrNothing ? ", all or nothing" : "");
                TTempDir dir;
                fs::create_directory(dir / "T");
                Plant(dir / "T", {{"a.txt", A}});
                std::string theirs;
                TMeddlingLayer layer;
                // The meddle writes to a.txt and records what a.txt then holds, which is what the
                // run must leave in place.
                layer.Meddle = [&] {
                    m.write(dir / "T/a.txt");
                    theirs = ReadFile(dir / "T/a.txt");
                };
                const TOutcome outcome = Apply(
                    dir,
                    [&](auto& w) {
                        // b.txt is added before the a.txt record, so an independent-files run
                        // keeps it while an all-or-nothing run takes it back.
                        w.AddFile(Rec("b.txt", "", "bee", caAdd), "bee");
                        r.write(w);
                    },
                    {allOrNothing, false}, &layer);
                // A non-empty result proves the meddle ran during this run.
                ASSERT_FALSE(theirs.empty()) << what;
                EXPECT_EQ(Snapshot(dir / "T"),
                          (allOrNothing ? TTree{{"a.txt", theirs}} : TTree{{"a.txt", theirs}, {"b.txt", "bee"}}))
                    << what;
                EXPECT_TRUE(outcome.ErrorOccurred) << what;
                const std::string skipped = "Skipping file: T/a.txt\r\n   Another program wrote to the file while it "
                                            "was being updated. It was left as that program left it.\r\n";
                // The skip message may come among other lines, so it is searched for rather than
                // compared by position.
                EXPECT_NE(std::find(outcome.Log.begin(), outcome.Log.end(), skipped), outcome.Log.end()) << what;
            }
        }
    }
}

namespace {

// A disk that refuses journal lines holding a given step, as when another
// program fills it up at that moment, and optionally a rename back.
std::string ThirdVersion()
{
    // Inserts text at offset 5000 of B, inside its shared front pattern, giving a third version
    // only slightly different from B.
    return B.substr(0, 5000) + "a third version" + B.substr(5000);
}

// Over a.txt (A) and old.txt: an addition into a new folder, a patch and a
// deletion, then a.txt patched again (a second batch) and an addition.
void TwoBatches(TUpdatePackageWriter& w)
{
    w.AddFile(Rec("n\\n.txt", "", "new", caAdd), "new");
    Patch(w, "a.txt", A, B);
    w.AddDelete(Rec("old.txt", "old", "", caDelete));
    w.BeginSection("2.0", "3.0");
    Patch(w, "a.txt", B, ThirdVersion());
    w.AddFile(Rec("m.txt", "", "em", caAdd), "em");
}

class TJournalFailingLayer : public TFileLayer {
public:
    // Any appended text containing a space, the RefuseLine word and a newline is refused with
    // ENOSPC. RefuseLine "commit" refuses text holding " commit\n", and "done 5" refuses " done
    // 5\n". Other text is appended by the base layer.
    bool AppendDurably(TFileStream& file, const std::string& text) override
    {
        if (text.find(" " + RefuseLine + "\n") != std::string::npos) {
            // errno is set before returning false so the run can report the refusal as a full
            // disk.
            errno = ENOSPC;
            return false;
        }
        return TFileLayer::AppendDurably(file, text);
    }
    bool RenameFile(const std::string& from, const std::string& to) override
    {
        // Only a rename from a path containing "/Upd" into the named destination is refused, so
        // the run cannot put that one backup back while other renames still work.
        if (to == RefuseRenameTo && from.find("/Upd") != std::string::npos)
            return false;
        return TFileLayer::RenameFile(from, to);
    }
    std::string RefuseLine;
    std::string RefuseRenameTo;
};

} // namespace

TEST(UpdateRun, AJournalLineTheDiskRefusesNeverLeavesTheFolderHalfUpdatedUnsaid)
{
    const std::string B3 = ThirdVersion();
    const TTree before = {{"a.txt", A}, {"old.txt", "old"}};
    const auto records = [&](TUpdatePackageWriter& w, bool failing) {
        TwoBatches(w);
        if (failing)
            Patch(w, "gone.txt", A, B);
    };
    // The message the run gives when the journal line cannot be written; each raised text below
    // begins with it.
    const std::string refused =
        "The disk is full: there is no space left in\r\n   T/\r\nto write\r\n   T/.revu-update-journal";
    struct TCase {
        const char* what;
        bool allOrNothing;
        bool failing;
        const char* line;
        const char* renameRefused;
        TTree after;
        bool incomplete;
        std::string raised;
    } cases[] = {
        {"the abort line", true, true, "abort", "", before, false, ""},
        {"the commit line", true, false, "commit", "", before, false,
         refused + "\r\nWhat the update had changed was put back."},
        {"the abort line, and a file cannot be put back", true, true, "abort", "old.txt",
         {{"a.txt", A}, {".revu-update-journal", "?"}, {"Upd?", "old"}}, true,
         refused + "\r\nNot everything could be put back: the folder holds old and new files, as the lines above "
                   "say. The journal\r\n   T/.revu-update-journal\r\nwas kept, so that the next start of Update "
                   "tries again."},
        // Independent files: a batch whose "done" lines were on the disk stays;
        // each batch's lines are written as it ends.
        {"the last batch's done lines, independent files", false, false, "done 5", "",
         {{"a.txt", B}, {"n", kDir}, {"n/n.txt", "new"}}, true,
         refused + "\r\nThe update stopped part-way: the files named above as updated, added or deleted are so, "
                   "the others are as they were. Apply the update again once the cause is put right."},
        {"the commit line, independent files", false, false, "commit", "",
         {{"a.txt", B3}, {"m.txt", "em"}, {"n", kDir}, {"n/n.txt", "new"}}, true,
         refused + "\r\nThe update stopped part-way: the files named above as updated, added or deleted are so, "
                   "the others are as they were. Apply the update again once the cause is put right."},
    };
    for (const TCase& c : cases) {
        TTempDir dir;
        fs::create_directory(dir / "T");
        Plant(dir / "T", before);
        TJournalFailingLayer layer;
        layer.RefuseLine = c.line;
        // Without a name, the rename target stays empty; with one it becomes the full path in T.
        layer.RefuseRenameTo = c.renameRefused[0] != '\0' ? dir / ("T/" + std::string(c.renameRefused)) : std::string();
        const TOutcome outcome = Apply(
            dir, [&](auto& w) { records(w, c.failing); }, {c.allOrNothing, false}, &layer);
        EXPECT_EQ(outcome.Incomplete, c.incomplete) << c.what;
        // When a record's own failure ends the package and nothing is left half done, the raised
        // message is empty and the journal failure is the last log line.
        if (c.failing && !c.incomplete) {
            // The record's own failure ends the package; the log says the journal failed.
            EXPECT_EQ(outcome.Raised, "") << c.what;
            EXPECT_EQ(outcome.Log.back(), refused) << c.what;
        } else {
            EXPECT_EQ(outcome.Raised, c.raised) << c.what;
        }
        // Journals and backups shown by kind: their contents are the run's.
        TTree after;
        // Journal and backup names vary from run to run, so they are shown only by kind: the
        // journal as "?", and any name starting with "Upd" under "Upd?" with its content.
        for (const auto& [name, content] : Snapshot(dir / "T")) {
            if (name == kJournalFileName)
                after[name] = "?";
            else if (name.rfind("Upd", 0) == 0)
                after["Upd?"] = content;
            else
                after[name] = content;
        }
        EXPECT_EQ(Summary(after), Summary(c.after)) << c.what;
        // A run left incomplete in all-or-nothing mode kept its journal, so a new run recovering
        // from it must bring back the original tree.
        if (c.incomplete && c.allOrNothing) {
            // The next start puts back what this one could not.
            TLog log;
            TUpdateRun(dir / "T", log).RecoverInterruptedUpdate();
            EXPECT_EQ(Summary(Snapshot(dir / "T")), Summary(before)) << c.what;
        }
    }
}

namespace {

// Asks the run to stop once a file has been moved into its place, as a
// signal arriving while a batch is under way would.
class TStopAfterLayer : public TFileLayer {
public:
    // The rename is done first; only when it succeeds and went into StopAfterRenameTo is Stop set
    // to 15. The test passes the same atomic to the run as its StopSignal, so the request arrives
    // in the middle of the package.
    bool RenameFile(const std::string& from, const std::string& to) override
    {
        const bool renamed = TFileLayer::RenameFile(from, to);
        if (renamed && to == StopAfterRenameTo)
            Stop = 15;
        return renamed;
    }
    std::string StopAfterRenameTo;
    std::atomic<int> Stop{0};
};

} // namespace

// Asked to stop half-way, the run finishes the batch it is in (or, all or
// nothing, takes the package back), says so, and leaves no journal behind.
TEST(UpdateRun, AStopAskedForEndsThePackageAtABatchsEnd)
{
    const std::string B3 = ThirdVersion();
    const TTree before = {{"a.txt", A}, {"old.txt", "old"}};
    // z.txt is added after the two batches, so records remain when the stop comes.
    const auto records = [&](TUpdatePackageWriter& w) {
        // The second batch is under way when the stop comes.
        TwoBatches(w);
        w.AddFile(Rec("z.txt", "", "zed", caAdd), "zed");
    };
    const struct {
        bool allOrNothing;
        TTree after;
        bool incomplete;
        std::string raised;
    } cases[] = {
        {true, before, false, SStopRequestedUndone},
        {false, {{"a.txt", B3}, {"n", kDir}, {"n/n.txt", "new"}}, true,
         std::string(SStopRequested) + "\r\n" + SStoppedPartWay},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        fs::create_directory(dir / "T");
        Plant(dir / "T", before);
        TStopAfterLayer layer;
        layer.StopAfterRenameTo = dir / "T/a.txt";
        const TOutcome outcome = Apply(dir, records, {c.allOrNothing, false}, &layer, &layer.Stop);
        // The value is still 15 after the run, so the run read the flag without clearing it.
        EXPECT_EQ(layer.Stop.load(), 15) << c.allOrNothing;
        EXPECT_EQ(outcome.Raised, c.raised) << c.allOrNothing;
        EXPECT_EQ(outcome.Incomplete, c.incomplete) << c.allOrNothing;
        EXPECT_TRUE(outcome.ErrorOccurred) << c.allOrNothing;
        // Nothing of the run is left: no journal, no backups, no new files out of place.
        EXPECT_EQ(Summary(Snapshot(dir / "T")), Summary(c.after)) << c.allOrNothing;
    }
}

#ifndef _WIN32

namespace {

// A disk that says it has room for anything, so that a run goes on until
// the room really ends.
class TRoomyLayer : public TFileLayer {
public:
    // Reports 2^50 bytes free, so the run's own free-space check always passes and a real shortage
    // shows as full-disk errors.
    int64_t FreeSpace(const std::string&) override { return int64_t{1} << 50; }
};

// Space in use on the file system holding dir: blocks in use times fragment size. For 1000 blocks
// in use of 4096 bytes it gives 4,096,000.
int64_t UsedSpace(const std::string& dir)
{
    struct statvfs info {};
    ::statvfs(dir.c_str(), &info);
    return static_cast<int64_t>(info.f_blocks - info.f_bfree) * static_cast<int64_t>(info.f_frsize);
}

} // namespace

TEST(UpdateRun, TheFreeSpaceCheckAsksForWhatTheRunTakesAboutOneBatchBeyondTheChanges)
{
    // 1100 files replaced (three batches of independent files) and, last in
    // the first batch, one large file patched by a difference as large.
    TTree before;
    TTree after;
    TTempDir dir;
    TUpdatePackageWriter w;
    w.BeginSection("1.0", "2.0");
    // File i is replaced by pattern i + 5000, and right after file 510 the 1 MiB big.bin gets its
    // patch, so it lands inside the first batch of independent files.
    for (int i = 0; i < 1100; ++i) {
        const std::string name = "f" + std::to_string(1000 + i) + ".bin";
        before[name] = Pattern(8192, static_cast<uint32_t>(i));
        after[name] = Pattern(8192, static_cast<uint32_t>(i + 5000));
        w.AddFile(Rec(name, before[name], after[name], caReplace), after[name]);
        if (i == 510) {
            before["big.bin"] = Pattern(1 << 20, 1);
            after["big.bin"] = Pattern(1 << 20, 2);
            Patch(w, "big.bin", before["big.bin"], after["big.bin"]);
        }
    }
    w.Write(dir / "p.Upd", {});
    // The size of the unpacked changes is the baseline; the run's demand is measured beyond it.
    const auto changes = static_cast<int64_t>(w.ChangesStream().size());
    const std::string disk = dir / "disk";
    const std::string target = disk + "/T";
    fs::create_directories(disk);
    // The whole check runs on a small disk of 64 MiB. When no such disk can be mounted, the
    // callback does not run and the result is empty, which skips the test.
    const std::optional<std::string> wrong = OnASmallDisk(disk, int64_t{64} << 20, [&]() -> std::string {
        // The tree afresh on a disk with room for it and room beyond it;
        // returns what the run raised.
        const auto run = [&](const std::function<int64_t(int64_t)>& room, TFileLayer* files, TLog& log) {
            // The disk is grown back before planting so the tree always fits, then shrunk to what
            // the tree uses plus the room asked for.
            if (!ResizeSmallDisk(disk, int64_t{64} << 20))
                throw std::runtime_error("the small disk cannot be resized");
            fs::remove_all(target);
            Plant(target, before);
            const int64_t used = UsedSpace(disk);
            if (!ResizeSmallDisk(disk, used + room(used)))
                throw std::runtime_error("the small disk cannot be resized");
            TUpdateRun update(target, log, nullptr, files);
            try {
                update.ProcessUpdateFile(dir / "p.Upd");
            } catch (const EUpdateFileError& e) {
                return std::string(e.what());
            }
            return std::string();
        };
        std::string found;
        // Room for the changes, not for the rest: refused once they are
        // unpacked, with what the whole run needs.
        TLog refusedLog;
        // Room for the changes plus 64 KiB must be refused, and the refusal must name the whole
        // run's need.
        const std::string refused = run([&](int64_t) { return changes + (64 << 10); }, nullptr, refusedLog);
        const std::string head = "There is not enough free space in\r\n   " + target + "/\r\nto apply the changes: ";
        if (refused.rfind(head, 0) != 0)
            return "refused with \"" + refused + "\"\n";
        // The number after the message head is what the run asked for; subtracting the changes
        // gives what it wants beyond them. A request for 9,000,000 with 3,000,000 of changes gives
        // 6,000,000.
        const int64_t needed = std::stoll(refused.substr(head.size())) - changes;
        if (Snapshot(target) != before)
            found += "the refused run changed the folder\n";
        // With what it asked for, the run goes through.
        TLog fitsLog;
        // With what the check asked for, plus 16 KiB of slack, the run must produce the new tree.
        const std::string fits = run([&](int64_t) { return changes + needed + (16 << 10); }, nullptr, fitsLog);
        if (!fits.empty() || Snapshot(target) != after)
            found += "with the room the check asked for, the run ended \"" + fits + "\" and did not make the new tree\n";
        // A tenth less, and the disk fills up: the check asks for no more
        // than the run takes.
        TRoomyLayer roomy;
        TLog fullLog;
        // With nine tenths of the asked room and a layer that hides the shortage, the run must
        // meet a full disk, showing the check asks for no more than is used.
        run([&](int64_t) { return changes + needed * 9 / 10; }, &roomy, fullLog);
        if (std::none_of(fullLog.Lines.begin(), fullLog.Lines.end(),
                         [](const std::string& line) { return line.find("The disk is full") != std::string::npos; }))
            found += "with a tenth less room than the check asked for, no file failed for lack of space\n";
        // More than 6 MiB beyond the changes counts as asking too much.
        if (needed > (6 << 20))
            found += "the check asked for " + std::to_string(needed) + " bytes beyond the changes\n";
        // Each failed check appends one line; an empty string means every check held.
        return found;
    });
    if (!wrong)
        GTEST_SKIP() << "a small file system cannot be mounted here (no mount namespace of our own)";
    EXPECT_EQ(*wrong, "");
}

namespace {

// A folder another user owns and does not let this one change: every rename
// out of it or into it is refused as the system refuses it.
class TLockedFolderLayer : public TFileLayer {
public:
    // Any rename whose source or destination starts with the Locked prefix fails with EACCES, as
    // the system refuses changes to a folder this user may not alter.
    bool RenameFile(const std::string& from, const std::string& to) override
    {
        if (from.rfind(Locked, 0) == 0 || to.rfind(Locked, 0) == 0) {
            errno = EACCES;
            return false;
        }
        return TFileLayer::RenameFile(from, to);
    }
    std::string Locked;
};

} // namespace

// Such a folder is named as what stands in the way, not a read-only file.
TEST(UpdateRun, AFolderThatMayNotBeChangedIsSaidToBeSo)
{
    const TTree before = {{"a.txt", A}, {"locked", kDir}, {"locked/b.txt", "bee"}, {"locked/c.txt", "sea"}};
    for (const bool allOrNothing : {false, true}) {
        TTempDir dir;
        fs::create_directory(dir / "T");
        Plant(dir / "T", before);
        TLockedFolderLayer layer;
        // The trailing slash makes the prefix match only paths inside the folder, not a sibling
        // such as "locked2".
        layer.Locked = dir / "T/locked/";
        const TOutcome outcome = Apply(
            dir,
            [](TUpdatePackageWriter& w) {
                w.AddFile(Rec("locked\\b.txt", "bee", "new bee", caReplace), "new bee");
                w.AddDelete(Rec("locked\\c.txt", "sea", "", caDelete));
            },
            {allOrNothing, false}, &layer);
        // The reason text comes from strerror, so the expected message matches the platform's own
        // wording.
        const std::string told = "Cannot change the folder\r\n   T/locked/\r\n" + std::string(std::strerror(EACCES)) +
                                 ": it is read-only, or belongs to another user who does not let this one change it.";
        const long named = std::count_if(outcome.Log.begin(), outcome.Log.end(),
                                         [&](const std::string& line) { return line.find(told) != std::string::npos; });
        // Independent files: each record says so; all or nothing: the first ends the package.
        EXPECT_EQ(named, allOrNothing ? 1 : 2) << allOrNothing;
        for (const std::string& line : outcome.Log)
            EXPECT_EQ(line.find("may be read-only"), std::string::npos) << line;
        EXPECT_EQ(Snapshot(dir / "T"), before) << allOrNothing;
    }
}

#endif

TEST(UpdateRun, PackageLevelFailures)
{
    // A damaged body is found before anything is written in the target.
    {
        TTempDir dir;
        fs::create_directory(dir / "T");
        Plant(dir / "T", {{"a.txt", A}});
        TUpdatePackageWriter writer;
        writer.BeginSection("1.0", "2.0");
        writer.AddFile(Rec("b.txt", "", "bee", caAdd), "bee");
        writer.Write(dir / "p.Upd", {});
        std::string bytes = test::ReadFile(dir / "p.Upd");
        // One bit of an early byte of the written package is flipped, damaging it before any
        // record is read.
        bytes[30] = static_cast<char>(bytes[30] ^ 0x40);
        test::WriteFile(dir / "p.Upd", bytes);
        TLog log;
        TUpdateRun run(dir / "T", log);
        try {
            run.ProcessUpdateFile(dir / "p.Upd");
            ADD_FAILURE() << "a damaged package was applied";
        } catch (const EUpdateFileError& e) {
            EXPECT_STREQ(e.what(), "Invalid changes. The Update File may be corrupt.");
        }
        // The target holds only what was planted, so nothing was written before the damage was
        // found.
        EXPECT_EQ(Snapshot(dir / "T"), (TTree{{"a.txt", A}}));
    }
    // A package that unpacks to nothing changes nothing and says nothing.
    {
        TTempDir dir;
        fs::create_directory(dir / "T");
        // The callback adds no records, so the package holds only its empty opening section.
        const TOutcome outcome = Apply(dir, [](auto&) {});
        EXPECT_EQ(outcome.Raised, "none");
        EXPECT_TRUE(outcome.Log.empty());
    }
    // A cut section header after changes: the package ends with the read
    // error; an all-or-nothing one is also taken back.
    for (const bool allOrNothing : {false, true}) {
        TTempDir dir;
        fs::create_directory(dir / "T");
        const TOutcome outcome = Apply(
            dir,
            [](TUpdatePackageWriter& w) {
                w.AddFile(Rec("b.txt", "", "bee", caAdd), "bee");
                w.BeginSection("2.0", "3.0");
                // Calling ChangesStream closes the second section, as in the test below, so the
                // byte written next lands after that section.
                w.ChangesStream();
                w.AddRaw("\x05");
            },
            {allOrNothing, false});
        // The raw byte lands after the second (empty) section.
        EXPECT_EQ(outcome.Raised, "Error reading the changes in file\r\n   " + (dir / "p.Upd"));
        // The addition was applied before the read error; only an all-or-nothing package takes it
        // back.
        EXPECT_EQ(Snapshot(dir / "T"), (allOrNothing ? TTree{} : TTree{{"b.txt", "bee"}}));
    }
    // A data block whose length runs backwards cannot make the reader loop.
    {
        TTempDir dir;
        fs::create_directory(dir / "T");
        const TOutcome outcome = Apply(dir, [](TUpdatePackageWriter& w) {
            // A record followed by a length of -300. The reader must refuse the block rather than
            // step backwards through the changes.
            w.AddRaw(RecordBytes(Rec("x", "", "", 7)) + Le32(-300));
        });
        EXPECT_EQ(outcome.Raised, "Invalid changes. The Update File may be corrupt.");
    }
}

TEST(UpdateRun, SectionsShorterThanTheirHeaderHoldNoRecords)
{
    TTempDir dir;
    fs::create_directory(dir / "T");
    const TOutcome outcome = Apply(dir, [](TUpdatePackageWriter& w) {
        w.ChangesStream(); // closes the opening section, which stays empty
        TSectionHeader empty;
        // The header declares a length of 10, shorter than itself, so the reader must treat the
        // section as holding no records and still find the section after it.
        empty.SectionLength = 10;
        empty.OldVersion = "x";
        empty.NewVersion = "y";
        TMemoryStream s;
        empty.Write(s);
        w.AddRaw({s.Bytes().begin(), s.Bytes().end()});
        w.BeginSection("1.0", "2.0");
        w.AddFile(Rec("b.txt", "", "bee", caAdd), "bee");
    });
    EXPECT_EQ(outcome.Raised, "none");
    EXPECT_EQ(Snapshot(dir / "T"), (TTree{{"b.txt", "bee"}}));
}

TEST(UpdateMaker, PackagesTurnTheOldTreeIntoTheNewOne)
{
    const std::string big = test::Pattern(3 * 1024 * 1024 + 777, 40);
    std::string bigChanged = big;
    // Overwrites 50 bytes with 'z' every 400000 bytes from offset 1000, while at least 100 bytes
    // remain, spreading small changes over the 3 MiB file.
    for (size_t at = 1000; at + 100 < bigChanged.size(); at += 400000)
        bigChanged.replace(at, 50, std::string(50, 'z'));
    bigChanged.insert(2500000, "an insertion in the middle");
    const std::string text = test::Pattern(40000, 41);
    // The same text rotated by 20000 bytes, so a difference must copy blocks out of order.
    std::string moved = text.substr(20000) + text.substr(0, 20000);

    const TTree oldTree = {
        {"same.txt", "unchanged"},      {"bin/big.dat", big},           {"doc/text.txt", text},
        {"doc/moved.txt", text},        {"appended.log", text},        {"gone.txt", "bye"},
        {"gone/deeper/x.txt", "bye too"}, {"emptied.txt", text},       {"was-empty.txt", ""},
        {"random.bin", test::Pattern(5000, 42)},
    };
    const TTree newTree = {
        {"same.txt", "unchanged"},
        {"bin/big.dat", bigChanged},
        {"doc/text.txt", text.substr(0, 10000) + "inserted words" + text.substr(10000, 15000) + text.substr(26000)},
        {"doc/moved.txt", moved},
        {"appended.log", text + "more lines at the end"},
        {"emptied.txt", ""},
        {"was-empty.txt", "now has content"},
        {"random.bin", test::Pattern(5000, 43)},
        {"fresh/new folder/n.txt", "brand new"},
    };
    TTempDir dir;
    Plant(dir / "old", oldTree);
    Plant(dir / "new", newTree);
    fs::copy(dir / "old", dir / "T", fs::copy_options::recursive);

    std::vector<int64_t> progress;
    TUpdateMakeOptions options;
    options.OldVersion = "4.1";
    options.NewVersion = "4.2";
    options.Progress = [&](int64_t done, int64_t total, const std::string&) {
        EXPECT_LE(done, total);
        progress.push_back(done);
    };
    const TUpdateMakeSummary summary = MakeUpdatePackage(dir / "old", dir / "new", dir / "p.Upd", options);
    EXPECT_EQ(summary.Unchanged, 1);
    EXPECT_EQ(summary.Added, 1);
    // Of the ten old files, gone.txt and gone/deeper/x.txt go, fresh/new folder/n.txt is added,
    // same.txt is unchanged, and the other seven change by patch or replacement.
    EXPECT_EQ(summary.Deleted, 2);
    EXPECT_GE(summary.Patched, 4); // big, text, moved, appended
    EXPECT_EQ(summary.Patched + summary.Replaced, 7);
    EXPECT_LT(summary.PackageSize, 200000); // the 3 MB file travels as a patch
    // Progress values must never go backwards.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    TLog log;
    TUpdateRun run(dir / "T", log);
    run.ProcessUpdateFile(dir / "p.Upd");
    EXPECT_FALSE(run.ErrorOccurred);
    TTree files;
    // Folders are left out, so only files are compared with the new tree.
    for (const auto& [name, content] : Snapshot(dir / "T")) {
        if (content != kDir)
            files[name] = content;
    }
    EXPECT_EQ(files, newTree);

    // The same package again finds every file already updated.
    TLog second;
    TUpdateRun again(dir / "T", second);
    again.ProcessUpdateFile(dir / "p.Upd");
    // A second run finds each file already changed, so it errs. The first line comes from a delete
    // whose file is gone, which is harmless.
    EXPECT_TRUE(again.ErrorOccurred);
    EXPECT_NE(second.Lines.front().find("File not found."), std::string::npos); // a delete, harmless
}

TEST(UpdateMaker, PathsThatChangeKindOrLetterCase)
{
    struct TCase {
        const char* what;
        TTree before;
        TTree after;
    } cases[] = {
        {"a folder became a file", {{"x/a.txt", "a"}, {"x/b.txt", "b"}}, {{"x", "now a file"}}},
        {"a folder of folders became a file", {{"x/y/z/a.txt", "a"}}, {{"x", "now a file"}}},
        {"a file became a folder", {{"x", "a file"}}, {{"x/a.txt", "a"}, {"x/sub/b.txt", "b"}}},
        {"a name changed only in letter case", {{"Readme.txt", "read me"}}, {{"README.txt", "read me"}}},
        {"and its content too", {{"dir/Notes.txt", A}}, {{"dir/NOTES.txt", B}}},
    };
    for (const TCase& c : cases) {
        TTempDir dir;
        Plant(dir / "old", c.before);
        Plant(dir / "new", c.after);
        Plant(dir / "T", c.before);
        for (const bool allOrNothing : {false, true}) {
            TUpdateMakeOptions options;
            options.AllOrNothing = allOrNothing;
            MakeUpdatePackage(dir / "old", dir / "new", dir / "p.Upd", options);
            fs::remove_all(dir / "T");
            Plant(dir / "T", c.before);
            TLog log;
            TUpdateRun run(dir / "T", log);
            run.ProcessUpdateFile(dir / "p.Upd");
            EXPECT_FALSE(run.ErrorOccurred) << c.what;
            TTree files;
            for (const auto& [name, content] : Snapshot(dir / "T")) {
                // A folder entry is kept only if the expected tree names it, so folders left over
                // from the old tree do not count.
                if (content != kDir || c.after.count(name) != 0)
                    files[name] = content;
            }
            EXPECT_EQ(files, c.after) << c.what;
            // The old name goes before the new one comes, so that a disk
            // that ignores letter case never deletes what was just added.
            ASSERT_FALSE(log.Lines.empty()) << c.what;
            // The first log line must be a deletion, so the old name is gone before the new one is
            // made.
            EXPECT_EQ(log.Lines.front().rfind("Deleted obsolete file:", 0), 0u) << c.what;
        }
    }
}

TEST(UpdateMaker, RecordNamesAreWrittenInWindows1252)
{
    struct TCase {
        const char* what;
        std::string name;     // as the file system has it (UTF-8)
        bool utf8Names;
        // An empty recorded name means the maker must refuse the file, with the reason in because.
        std::string recorded; // the record's bytes; empty: refused
        const char* because = "";
    } cases[] = {
        {"ASCII", "plain.txt", false, "plain.txt"},
        {"Latin letters", "Fotos/grün.txt", false, "Fotos\\gr\xFCn.txt"},
        {"the euro sign and typographic quotes", "€ “x”.txt", false, "\x80 \x93x\x94.txt"},
        {"letters Windows-1252 lacks", "日本.txt", false, "", "has characters that Windows-1252 lacks"},
        {"letters Windows-1252 lacks, as UTF-8 on request", "日本.txt", true, "日本.txt"},
        {"a name whose Windows-1252 bytes read as other UTF-8", "Ã©.txt", false, "",
         "would read as another name in Windows-1252"},
    };
    for (const TCase& c : cases) {
        TTempDir dir;
        Plant(dir / "old", {{"keep", "k"}});
        Plant(dir / "new", {{"keep", "k"}, {c.name, "content"}});
        TUpdateMakeOptions options;
        options.Stats = true;
        // Names the maker cannot write in Windows-1252 are written as UTF-8 only when Utf8Names is
        // set.
        options.Utf8Names = c.utf8Names;
        try {
            const TUpdateMakeSummary summary = MakeUpdatePackage(dir / "old", dir / "new", dir / "p.Upd", options);
            ASSERT_EQ(summary.Records.size(), 1u) << c.what;
            EXPECT_EQ(summary.Records[0].Name, c.recorded) << c.what;
            // What Update makes of it: the same file again.
            fs::copy(dir / "old", dir / "T", fs::copy_options::recursive);
            TLog log;
            TUpdateRun run(dir / "T", log);
            run.ProcessUpdateFile(dir / "p.Upd");
            EXPECT_FALSE(run.ErrorOccurred) << c.what;
            // The updated copy of the old tree must equal the new tree, folders included.
            EXPECT_EQ(Snapshot(dir / "T"), Snapshot(dir / "new")) << c.what;
        } catch (const Exception& e) {
            // A refused name must come with an error that names both the reason and the file, and
            // no package may be left behind.
            EXPECT_TRUE(c.recorded.empty()) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.because), std::string::npos) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << c.what << ": " << e.what();
            EXPECT_FALSE(fs::exists(dir / "p.Upd")) << c.what;
        }
    }
}

TEST(UpdateMaker, ClearErrorsForInputsThatCannotBeUsed)
{
    TTempDir dir;
    Plant(dir / "old", {{"a", "1"}});
    std::string longName;
    // Five levels of 60 characters and a slash make 305 characters before "file" is appended, well
    // over the 255 allowed.
    for (int level = 0; level < 5; ++level)
        longName += std::string(60, 'n') + "/";
    Plant(dir / "new", {{longName + "file", "long name"}});
    const auto message = [&](const std::string& from, const std::string& to, TUpdateMakeOptions options = {}) {
        try {
            MakeUpdatePackage(from, to, dir / "p.Upd", options);
            return std::string("made");
        } catch (const Exception& e) {
            return std::string(e.what());
        }
    };
    EXPECT_EQ(message(dir / "missing", dir / "new"),
              "The folder\r\n   " + (dir / "missing") + "\r\ndoes not exist or is not a folder.");
    EXPECT_NE(message(dir / "old", dir / "new").find("is longer than the 255 characters"), std::string::npos)
        << message(dir / "old", dir / "new");
    TUpdateMakeOptions longVersion;
    // 32 characters, one more than the 31 the maker allows.
    longVersion.NewVersion = std::string(32, 'v');
    EXPECT_EQ(message(dir / "old", dir / "old", longVersion),
              "The version name \"" + longVersion.NewVersion + "\" is longer than 31 characters.");
    // None of the refused attempts left a package file behind.
    EXPECT_FALSE(fs::exists(dir / "p.Upd"));
}
