#include "support/TestSupport.h"
#include "update/engine/UpdatePackage.h"
#include "update/engine/UpdateRun.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace revu;
using revu::test::TTempDir;
namespace fs = std::filesystem;

namespace {

class TLog : public IUpdateLog {
public:
    void Add(const std::string& text) override { Text += text; }
    std::string Text;
};

} // namespace

TEST(RevuMkupdate, MakesAPackageUpdateApplies)
{
    TTempDir dir;
    fs::create_directories(dir / "old/bin");
    fs::create_directories(dir / "new/bin");
    const std::string program = test::Pattern(200000, 5);
    test::WriteFile(dir / "old/bin/app.exe", program);
    test::WriteFile(dir / "new/bin/app.exe", program.substr(0, 150000) + "patched" + program.substr(150000));
    test::WriteFile(dir / "old/obsolete.dll", "old library");
    test::WriteFile(dir / "new/readme.txt", "new readme");

    const auto made = test::RunProcess({test::BinPath("revu-mkupdate"), dir / "old", dir / "new", "-o",
                                        dir / "u.Upd", "--old-version", "5.0", "--new-version", "5.1",
                                        "--all-or-nothing"});
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    EXPECT_NE(made.Out.find("1 patched, 0 replaced, 1 added, 1 deleted, 0 unchanged"), std::string::npos) << made.Out;

    auto package = OpenPackage(dir / "u.Upd");
    EXPECT_TRUE(CheckPackageHeader(*package, dir / "u.Upd").AllOrNothing);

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
    for (const auto& c : cases) {
        std::vector<std::string> argv = {test::BinPath("revu-mkupdate")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto result = test::RunProcess(argv);
        EXPECT_NE(result.ExitCode, 0) << c.error;
        EXPECT_NE(result.Err.find(c.error), std::string::npos) << result.Err;
    }
    EXPECT_FALSE(fs::exists(dir / "u.Upd"));
}
