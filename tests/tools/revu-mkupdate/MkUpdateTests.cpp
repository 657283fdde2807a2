/*
 * Runs the built revu-mkupdate tool on two product folders in a scratch directory and checks its
 * package against the update engine. The package must turn a copy of the old folder into the new
 * one. Bad arguments must fail with a message and leave no package. The --stats table must add up
 * for every record.
 */
#include "support/TestSupport.h"
#include "update/engine/UpdatePackage.h"
#include "update/engine/UpdateRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

using namespace revu;
using revu::test::TTempDir;
namespace fs = std::filesystem;

namespace {

// Collects everything the update run logs, so a failure can print it and the version message can
// be searched for.
class TLog : public IUpdateLog {
public:
    void Add(const std::string& text) override { Text += text; }
    std::string Text;
};

// Two versions of a product: a program patched, a library gone, a file added.
void PlantProduct(const TTempDir& dir)
{
    fs::create_directories(dir / "old/bin");
    fs::create_directories(dir / "new/bin");
    const std::string program = test::Pattern(200000, 5);
    test::WriteFile(dir / "old/bin/app.exe", program);
    // The new program is the old 200000 bytes with 7 bytes inserted at offset 150000, so it is
    // 200007 bytes long and differs only at that point.
    test::WriteFile(dir / "new/bin/app.exe", program.substr(0, 150000) + "patched" + program.substr(150000));
    test::WriteFile(dir / "old/obsolete.dll", "old library");
    test::WriteFile(dir / "new/readme.txt", "new readme");
}

} // namespace

TEST(RevuMkupdate, MakesAPackageUpdateApplies)
{
    TTempDir dir;
    PlantProduct(dir);

    const auto made = test::RunProcess({test::BinPath("revu-mkupdate"), dir / "old", dir / "new", "-o", dir / "u.Upd",
                                        "--old-version", "5.0", "--new-version", "5.1", "--all-or-nothing"});
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    EXPECT_NE(made.Out.find("1 patched, 0 replaced, 1 added, 1 deleted, 0 unchanged"), std::string::npos) << made.Out;

    auto package = OpenPackage(dir / "u.Upd");
    // The --all-or-nothing option must reach the package header.
    EXPECT_TRUE(CheckPackageHeader(*package, dir / "u.Upd").AllOrNothing);

    // The update is applied to a copy, so the old and new folders stay as references for the
    // comparisons.
    fs::copy(dir / "old", dir / "T", fs::copy_options::recursive);
    TLog log;
    TUpdateRun run(dir / "T", log);
    run.ProcessUpdateFile(dir / "u.Upd");
    EXPECT_FALSE(run.ErrorOccurred) << log.Text;
    EXPECT_EQ(test::ReadFile(dir / "T/bin/app.exe"), test::ReadFile(dir / "new/bin/app.exe"));
    EXPECT_EQ(test::ReadFile(dir / "T/readme.txt"), "new readme");
    EXPECT_FALSE(fs::exists(dir / "T/obsolete.dll"));
    EXPECT_NE(log.Text.find("Updated file to version \"5.1\""), std::string::npos);
}

TEST(RevuMkupdate, RefusesWhatItCannotUse)
{
    TTempDir dir;
    fs::create_directories(dir / "old");
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{dir / "missing", dir / "old", "-o", dir / "u.Upd"}, "does not exist or is not a folder."},
        {{dir / "old", dir / "old", "-o", dir / "u.Upd", "--new-version", std::string(40, '9')},
         "is longer than 31 characters."},
        {{dir / "old", dir / "old", "-o", dir / "no/such/folder/u.Upd"}, "u.Upd"},
        {{dir / "old", dir / "old"}, "--output is required"},
    };
    // Each case must fail with its own message. None of them may leave u.Upd behind, which the
    // check after the loop covers for all of them at once.
    for (const auto& c : cases) {
        std::vector<std::string> argv = {test::BinPath("revu-mkupdate")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto result = test::RunProcess(argv);
        EXPECT_NE(result.ExitCode, 0) << c.error;
        EXPECT_NE(result.Err.find(c.error), std::string::npos) << result.Err;
    }
    EXPECT_FALSE(fs::exists(dir / "u.Upd"));
}

TEST(RevuMkupdate, StatsGiveTheFiguresOfEveryRecord)
{
    TTempDir dir;
    PlantProduct(dir);
    test::WriteFile(dir / "old/small.txt", "abc");
    test::WriteFile(dir / "new/small.txt", "xyz123");
    test::WriteFile(dir / "old/same.txt", "unchanged");
    test::WriteFile(dir / "new/same.txt", "unchanged");

    const auto made =
        test::RunProcess({test::BinPath("revu-mkupdate"), dir / "old", dir / "new", "-o", dir / "u.Upd", "--stats"});
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    struct TRow {
        std::string action;
        long long oldSize, newSize, copied, literal, packed;
    };
    std::map<std::string, TRow> rows;
    std::istringstream lines(made.Out);
    // Lines that do not read as an action, five numbers and a name are skipped as headers or other
    // text.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        TRow row;
        std::string name;
        if (fields >> row.action >> row.oldSize >> row.newSize >> row.copied >> row.literal >> row.packed >> name)
            rows[name] = row;
    }
    ASSERT_EQ(rows.size(), 5u) << made.Out; // four records and the total; the unchanged file has none
    // Record names use backslash separators, as the tool prints them.
    const TRow& patch = rows["bin\\app.exe"];
    EXPECT_EQ(patch.action, "patch");
    EXPECT_EQ(patch.oldSize, 200000);
    EXPECT_EQ(patch.newSize, 200007);
    // Every byte of the new file is either copied from the old one or given literally, and only
    // about the 7 inserted bytes should be literal.
    EXPECT_EQ(patch.copied + patch.literal, 200007);
    EXPECT_LT(patch.literal, 100);
    EXPECT_GT(patch.packed, 0);
    EXPECT_LT(patch.packed, 1000);
    const struct {
        const char* name;
        const char* action;
        long long oldSize, newSize, literal;
    } whole[] = {
        {"readme.txt", "add", 0, 10, 10},
        {"obsolete.dll", "delete", 11, 0, 0},
        {"small.txt", "replace", 3, 6, 6},
    };
    // Whole-file records copy nothing from the old file. Their literal bytes are the whole new
    // file, and a delete has none.
    for (const auto& w : whole) {
        const TRow& row = rows[w.name];
        EXPECT_EQ(row.action, w.action) << w.name;
        EXPECT_EQ(row.oldSize, w.oldSize) << w.name;
        EXPECT_EQ(row.newSize, w.newSize) << w.name;
        EXPECT_EQ(row.copied, 0) << w.name;
        EXPECT_EQ(row.literal, w.literal) << w.name;
        EXPECT_GT(row.packed, 0) << w.name; // the record itself
    }
    const TRow& total = rows["4"]; // "total ... 4 files"
    EXPECT_EQ(total.action, "total");
    // The total new size is 200007 for the patched program, 10 for readme.txt and 6 for small.txt;
    // the deleted file adds nothing.
    EXPECT_EQ(total.newSize, 200007 + 10 + 6);
    EXPECT_EQ(total.packed,
              patch.packed + rows["readme.txt"].packed + rows["obsolete.dll"].packed + rows["small.txt"].packed);
}
