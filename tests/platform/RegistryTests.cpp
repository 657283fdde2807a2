/*
 * Tests the Linux platform layer against the real system: registry values kept in a text file
 * named by REVU_REGISTRY_FILE, starting a program without a shell, and listing top-level X windows
 * through xcb. The registry test changes that variable between calls and expects each call to
 * follow the change. It checks which lines survive a rewrite and that a store that cannot be
 * written throws. The window tests save and restore DISPLAY by hand; the last one makes a real
 * window, so it needs a display and skips without one.
 */
#include "base/Errors.h"
#include "platform/Registry.h"
#include "platform/StartProgram.h"
#include "platform/TopWindows.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <xcb/xcb.h>

using namespace revu;
namespace fs = std::filesystem;

TEST(Registry, SplitRegistryPath)
{
    // The key keeps everything up to and including the last backslash, and the value name is the
    // rest. A path with no backslash is all value name, and one ending in a backslash has an empty
    // value name.
    const struct {
        const char* path;
        const char* key;
        const char* value;
    } cases[] = {
        {"SOFTWARE\\Revu\\Update\\Counter", "SOFTWARE\\Revu\\Update\\", "Counter"},
        {"Counter", "", "Counter"},
        {"SOFTWARE\\", "SOFTWARE\\", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const platform::TRegistryPath split = platform::SplitRegistryPath(c.path);
        EXPECT_EQ(split.Key, c.key) << c.path;
        EXPECT_EQ(split.Value, c.value) << c.path;
    }
}

TEST(Registry, ValuesLiveInOneTextFileThatKeepsItsOtherLines)
{
    test::TTempDir dir;
    const std::string file = dir / "cfg/registry";
    ::setenv("REVU_REGISTRY_FILE", file.c_str(), 1);
    EXPECT_EQ(platform::RegistryFileName(), file);
    // Reading before the store file exists gives an empty text rather than an error.
    EXPECT_EQ(platform::ReadRegistryValue("SOFTWARE\\Revu\\Update\\Counter"), ""); // no file yet

    // The first write creates the file below the cfg folder; the create_directories call after it
    // only ensures the folder before lines are appended by hand.
    platform::WriteRegistryValue("SOFTWARE\\Revu\\Update\\Counter", "007");
    fs::create_directories(dir / "cfg");
    // Lines the store did not write itself, a comment and a value whose text holds a further '=',
    // so the rewrite below can show that they are kept.
    test::WriteFile(file, test::ReadFile(file) + "# a comment someone wrote\nSOFTWARE\\Other=x=y\n");
    EXPECT_EQ(platform::ReadRegistryValue("software\\revu\\UPDATE\\counter"), "007"); // letter case ignored
    // Only the first '=' divides name from value, so "x=y" comes back whole.
    EXPECT_EQ(platform::ReadRegistryValue("SOFTWARE\\Other"), "x=y");

    // A write under different letter case replaces the existing line in its place and takes the
    // new spelling; the hand-written lines follow unchanged.
    platform::WriteRegistryValue("Software\\Revu\\Update\\Counter", "008");
    EXPECT_EQ(test::ReadFile(file),
              "Software\\Revu\\Update\\Counter=008\n# a comment someone wrote\nSOFTWARE\\Other=x=y\n");
    // The cfg folder holds only the store file, so the rewrite leaves nothing beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "cfg"), fs::directory_iterator()), 1); // no temporary left

    // A store that cannot be written is an error, not a silent loss.
    const std::string blocked = dir / "file-not-folder";
    // A regular file where a folder is needed, so the store path below it can never be created.
    test::WriteFile(blocked, "");
    ::setenv("REVU_REGISTRY_FILE", (blocked + "/registry").c_str(), 1);
    EXPECT_THROW(platform::WriteRegistryValue("A", "1"), Exception);
    ::unsetenv("REVU_REGISTRY_FILE");
}

TEST(StartProgram, StartsExactlyTheNamedFileWithoutAShell)
{
    test::TTempDir dir;
    // A name with blanks and shell characters: only this file may run.
    const std::string program = dir / "my app; touch INJECTED";
    const std::string marker = dir / "started";
    // The script writes its argument count into the marker, so "0\n" shows both that it ran and
    // that it got no arguments.
    test::WriteFile(program, "#!/bin/sh\necho \"$#\" > '" + marker + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    // The marker is read right after this call, so with these flags the call must not return
    // before the script has written it.
    ASSERT_TRUE(platform::StartProgram(program, false, true, true));
    EXPECT_EQ(test::ReadFile(marker), "0\n"); // no arguments
    // A shell that split or ran the name would create INJECTED either beside the program or in the
    // test's working folder.
    EXPECT_FALSE(fs::exists(dir / "INJECTED"));
    EXPECT_FALSE(fs::exists("INJECTED"));
    // A path that does not exist gives false rather than an exception.
    EXPECT_FALSE(platform::StartProgram(dir / "missing", false, false, false));
}

TEST(TopWindows, NoWindowSystemListsNothing)
{
    const char* display = std::getenv("DISPLAY");
    // DISPLAY is saved by hand because gtest does not undo environment changes; an empty value is
    // restored as unset.
    const std::string saved = display != nullptr ? display : "";
    ::unsetenv("DISPLAY");
    EXPECT_TRUE(platform::EnumTopLevelWindows().empty());
    ::setenv("DISPLAY", ":98765", 1); // nobody there
    // A display that no server answers must also give an empty list rather than an error.
    EXPECT_TRUE(platform::EnumTopLevelWindows().empty());
    if (!saved.empty())
        ::setenv("DISPLAY", saved.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

// Needs a display: ctest runs it once more under xvfb-run.
TEST(TopWindows, FindsAWindowByItsClassAndId)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        GTEST_SKIP() << "no display";
    // A null display name makes xcb use DISPLAY, the same server the code under test connects to.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    // WM_CLASS holds the instance and class names as two NUL-terminated strings; sizeof counts the
    // final NUL, and the code under test reports the second string as ClassName.
    const char wmClass[] = "caller\0RevuTestCaller";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass,
                        wmClass);
    xcb_map_window(c, window);
    xcb_flush(c);
    // xcb queues requests; waiting for this reply means the server has handled the create,
    // property and map requests before the listing looks.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // a round trip: the server has it all

    const auto windows = platform::EnumTopLevelWindows();
    const auto found = std::find_if(windows.begin(), windows.end(),
                                    [](const platform::TTopWindow& w) { return w.ClassName == "RevuTestCaller"; });
    ASSERT_NE(found, windows.end());
    EXPECT_EQ(found->Handle, window);
    // Closing the connection makes the server destroy its windows, so the second listing must no
    // longer hold the class.
    xcb_disconnect(c);

    const auto after = platform::EnumTopLevelWindows();
    EXPECT_TRUE(std::none_of(after.begin(), after.end(),
                             [](const platform::TTopWindow& w) { return w.ClassName == "RevuTestCaller"; }));
}
