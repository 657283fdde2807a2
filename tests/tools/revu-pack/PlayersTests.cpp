// Which executable "--player lanterne" and "--player carouselle" name: the one
// beside revu-pack, else the installed one, found from revu-pack's folder.

#include "base/Errors.h"
#include "support/TestSupport.h"
#include "tools/revu-pack/Players.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace revu;
using revu::test::TTempDir;

namespace {

// Builds a fake install in the temp folder: the tool's folder is prefix/bin, and the installed
// players' folder is reached from it through InstalledPlayerDir. That layout needs a relative
// setting, so an absolute one skips these tests.
class Players : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (fs::path(pack::InstalledPlayerDir()).is_absolute())
            GTEST_SKIP() << "configured with an absolute players' folder";
        fs::create_directories(toolDir);
        fs::create_directories(installedDir);
    }

    TTempDir temp;
    const fs::path toolDir = fs::path(temp.Path()) / "prefix" / "bin";
    // The path is normalised so that expected paths compare equal to what ResolvePlayer returns.
    const fs::path installedDir = (toolDir / pack::InstalledPlayerDir()).lexically_normal();
};

struct TName {
    const char* Given;
    const char* File;
};
// Given names match regardless of case, and Classic and CoverFlow are other names for the same two
// players.
const TName kNames[] = {{"lanterne", "Lanterne"},
                        {"LANTERNE", "Lanterne"},
                        {"Classic", "Lanterne"},
                        {"carouselle", "Carouselle"},
                        {"CoverFlow", "Carouselle"}};

} // namespace

TEST_F(Players, TheInstalledFolderIsBelowTheSamePrefix)
{
    // The usual layout: bin/ and the players' folder side by side.
    EXPECT_EQ(pack::InstalledPlayerDir().rfind("../", 0), 0u) << pack::InstalledPlayerDir();
    // The normalised folder must stay below the temporary prefix rather than climb out of it.
    EXPECT_EQ(installedDir.string().rfind(temp.Path() + "/prefix/", 0), 0u) << installedDir;
}

TEST_F(Players, NamesFindTheInstalledPlayerThenPreferTheOneBeside)
{
    // At first only the installed copy exists. Then a copy beside the tool is added, and that copy
    // must win for every name.
    for (const TName& name : kNames) {
        test::MakeFakePlayer(installedDir / name.File);
        EXPECT_EQ(pack::ResolvePlayer(name.Given, toolDir), (installedDir / name.File).string()) << name.Given;
    }
    for (const TName& name : kNames) {
        test::MakeFakePlayer(toolDir / name.File);
        EXPECT_EQ(pack::ResolvePlayer(name.Given, toolDir), (toolDir / name.File).string()) << name.Given;
    }
}

TEST_F(Players, AFolderInThePlayersPlaceIsNotAPlayer)
{
    fs::create_directories(toolDir / "Lanterne");
    test::MakeFakePlayer(installedDir / "Lanterne");
    EXPECT_EQ(pack::ResolvePlayer("lanterne", toolDir), (installedDir / "Lanterne").string());
}

TEST_F(Players, AMissingPlayerNamesEveryPlaceLookedAt)
{
    for (const TName& name : kNames) {
        try {
            pack::ResolvePlayer(name.Given, toolDir);
            ADD_FAILURE() << name.Given << " resolved without a player";
        } catch (const Exception& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find((toolDir / name.File).string()), std::string::npos) << message;
            EXPECT_NE(message.find((installedDir / name.File).string()), std::string::npos) << message;
            EXPECT_NE(message.find("--player PATH"), std::string::npos) << message;
        }
    }
}

TEST_F(Players, AnythingElseIsAPathAsGiven)
{
    test::MakeFakePlayer(installedDir / "Lanterne");
    // Only the known names are looked up. Any other text, even an empty string or one close to a
    // name, comes back unchanged, although an installed Lanterne exists.
    for (const std::string given : {"./lanterne", "lanterne2", "/opt/show/Lanterne", "players/Carouselle", ""})
        EXPECT_EQ(pack::ResolvePlayer(given, toolDir), given);
}

TEST(PlayerIdentity, FromTheHeaderAndTheMarkElseTheName)
{
    const std::string mark = std::string("REVU player: Carouselle") + '\0';
    // Long enough that the mark is cut by the reader's 1 MiB blocks.
    std::string split(1024 * 1024 - 7, 'x');
    split += mark;
    // The platform comes from the first bytes: MZ for Windows, 0x7F ELF for Linux. The name must
    // end at the NUL right after it, so Lanterne2 does not count. With no mark the file name
    // decides, and a file of neither kind gets no platform.
    struct TCase {
        const char* what;
        std::string name;
        std::string content;
        const char* described;
    } cases[] = {
        {"a Windows cover-flow player", "show.exe", "MZ\x90" + std::string(100, '\0') + mark, "Carouselle (Windows)"},
        {"a Linux classic player", "show", "\x7F" "ELF" + std::string("REVU player: Lanterne") + '\0',
         "Lanterne (Linux)"},
        {"a mark cut by a block edge", "s.exe", "MZ" + split, "Carouselle (Windows)"},
        {"a longer name is no mark", "s.exe", "MZ REVU player: Lanterne2" + std::string(1, '\0'), "unknown player (Windows)"},
        {"no mark: the file name tells", "MyCarouselle.exe", "MZ", "Carouselle (Windows)"},
        {"nothing to tell", "stub", "#!/bin/sh\n", "unknown player"},
    };
    for (const TCase& c : cases) {
        TTempDir dir;
        const std::string path = dir / c.name;
        test::WriteFile(path, c.content);
        EXPECT_EQ(pack::PlayerDescription(pack::IdentifyPlayer(path)), c.described) << c.what;
    }
    TTempDir dir;
    // A missing file gives "unknown player" with no platform, rather than throwing.
    EXPECT_EQ(pack::PlayerDescription(pack::IdentifyPlayer(dir / "missing")), "unknown player");
}
