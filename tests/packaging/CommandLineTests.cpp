// Every program as users start it from a terminal: --version and --help
// answer on standard output and exit 0, with no display and no window system.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using revu::test::BinPath;
using revu::test::RunProcess;

namespace {

struct TProgram {
    const char* Name;
    bool Window; // answers before its application object exists
};

const TProgram kPrograms[] = {
    {"Lanterne", true},       {"Carouselle", true},        {"Update", true}, {"ExitSurvey", true}, {"revu-pack", false},
    {"revu-mkupdate", false}, {"revu-transitions", false}, {"revu-demo", true},
};

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "REVU_UNATTENDED"})
            ::unsetenv(name);
    }
};

} // namespace

TEST_F(CommandLine, EveryProgramPrintsTheProjectVersionWithoutADisplay)
{
    for (const TProgram& program : kPrograms) {
        const auto r = RunProcess({BinPath(program.Name), "--version"});
        EXPECT_EQ(r.ExitCode, 0) << program.Name << ": " << r.Err;
        EXPECT_EQ(r.Out, std::string(program.Name) + " " + REVU_PROJECT_VERSION + "\n");
        EXPECT_EQ(r.Err, "") << program.Name;
    }
}

TEST_F(CommandLine, EveryProgramHelpsOnStandardOutputWithoutADisplay)
{
    for (const TProgram& program : kPrograms) {
        const auto r = RunProcess({BinPath(program.Name), "--help"});
        EXPECT_EQ(r.ExitCode, 0) << program.Name << ": " << r.Err;
        EXPECT_EQ(r.Err, "") << program.Name;
        EXPECT_NE(r.Out.find("--version"), std::string::npos) << program.Name << ":\n" << r.Out;
        if (program.Window) {
            EXPECT_EQ(r.Out.rfind(std::string("Usage: ") + program.Name, 0), 0u) << r.Out;
        }
    }
}

TEST_F(CommandLine, TheDemoMakerWritesNothingForAnOptionItDoesNotKnow)
{
    const auto r = RunProcess({BinPath("revu-demo"), "--out"});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find("revu-demo: unknown option --out"), std::string::npos) << r.Err;
    EXPECT_FALSE(std::filesystem::exists("--out")); // in the folder it ran in
}

TEST_F(CommandLine, UpdateKeepsItsPositionalParameters)
{
    revu::test::TTempDir dir;
    ::setenv("REVU_UNATTENDED", "1", 1);
    ::setenv("REVU_REGISTRY_FILE", (dir / "registry").c_str(), 1);

    // Among other parameters "--version" is the update file, and is refused as
    // one: the command line is checked as it always was.
    auto r = RunProcess({BinPath("Update"), "--version", dir.Path()});
    EXPECT_EQ(r.ExitCode, 3) << r.Err;
    EXPECT_NE(r.Err.find("--version\nis not an .Upd-file."), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out.find(REVU_PROJECT_VERSION), std::string::npos);

    // A package whose path only looks like the option is applied, and is not
    // found here.
    r = RunProcess({BinPath("Update"), "./--version"});
    EXPECT_EQ(r.ExitCode, 2) << r.Err;
    EXPECT_NE((r.Out + r.Err).find("Can't find file containing changes\n   ./--version"), std::string::npos)
        << r.Out << r.Err;
    EXPECT_EQ(r.Out.find(REVU_PROJECT_VERSION), std::string::npos) << r.Out;
}
