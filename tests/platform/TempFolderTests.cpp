/*
 * Tests the Unix private temporary folder: a per-process folder named after the process id below a
 * per-user folder, both mode 0700; a guard that takes back our own folders but refuses links and
 * files; and pruning of folders whose process has ended. Modes are read with lstat so a link shows
 * as itself. A forked child stands in for a second process, and its folder is read back through a
 * pipe. The last test checks that the executable path names this test program.
 */
#include "platform/ExePath.h"
#include "platform/TempFolder.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace revu;
using revu::test::TTempDir;

namespace {

// lstat, not stat, so a symlink reports its own mode; if the call fails the zeroed struct gives
// mode 0 and the failure is recorded.
mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

// The folder a child process gets, read back through a pipe.
std::string TempFolderOfChild()
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Only the child asks for its folder here, so it makes its own, different from the
        // parent's.
        const std::string folder = platform::GetTempFolder();
        (void)!::write(fds[1], folder.data(), folder.size());
        ::close(fds[1]);
        // exit rather than _exit, so the child's static clean-up runs and removes its folder
        // before the parent checks it.
        std::exit(0); // runs the static clean-up of the child's folder
    }
    ::close(fds[1]);
    // The parent closes its write end first; otherwise read would never see end of file once the
    // child exits.
    std::string folder;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        folder.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    // Reaping the child after the read ensures its exit clean-up has finished before the caller
    // tests whether the folder exists.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return folder;
}

} // namespace

TEST(TempFolder, IsPrivateToUserAndProcess)
{
    const std::string folder = platform::GetTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    const mode_t mode = ModeOf(folder);
    EXPECT_TRUE(S_ISDIR(mode));
    EXPECT_EQ(mode & 0777, 0700u);
    // The folder's own name is "p" plus the process id, the form pruning looks for.
    EXPECT_NE(folder.find("/p" + std::to_string(::getpid()) + "/"), std::string::npos) << folder;
    // A second call returns the same folder, so it is made once per process.
    EXPECT_EQ(platform::GetTempFolder(), folder);
    // The per-user folder above it is private as well.
    const std::string parent = fs::path(folder).parent_path().parent_path().string();
    // Two parent_path steps because of the trailing slash: for "/tmp/u/p42/" the first gives
    // "/tmp/u/p42" and the second "/tmp/u".
    EXPECT_EQ(ModeOf(parent) & 0777, 0700u);
}

TEST(TempFolder, TwoProcessesGetTheirOwnFolderAndTheChildsIsRemoved)
{
    const std::string child = TempFolderOfChild();
    ASSERT_FALSE(child.empty());
    EXPECT_NE(child, platform::GetTempFolder());
    EXPECT_FALSE(fs::exists(child)) << child;
}

TEST(TempFolder, EnsurePrivateFolderRefusesWhatIsNotOurs)
{
    TTempDir dir;
    const std::string real = dir / "real";
    ASSERT_TRUE(platform::EnsurePrivateFolder(real));
    EXPECT_EQ(ModeOf(real) & 0777, 0700u);

    // A shared folder of ours is made private.
    const std::string open = dir / "open";
    fs::create_directory(open);
    // perms::all is 0777, so the call must tighten a folder that already exists, not only create
    // one.
    fs::permissions(open, fs::perms::all);
    EXPECT_TRUE(platform::EnsurePrivateFolder(open));
    EXPECT_EQ(ModeOf(open) & 0777, 0700u);

    // A planted link or file is never used.
    const std::string link = dir / "link";
    // The link points at a valid private folder and is still refused because it is a link.
    fs::create_directory_symlink(real, link);
    EXPECT_FALSE(platform::EnsurePrivateFolder(link));
    const std::string file = dir / "file";
    test::WriteFile(file, "x");
    EXPECT_FALSE(platform::EnsurePrivateFolder(file));
}

TEST(TempFolder, PrunesOnlyFoldersOfProcessesThatAreGone)
{
    TTempDir dir;
    // A child that has exited leaves a pid that no process holds.
    const pid_t gone = ::fork();
    // The child exits at once and is reaped, so its process id is no longer held by a running
    // process.
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string stale = dir / ("p" + std::to_string(gone));
    // The test runner's parent is alive while the test runs, so its folder must stay.
    const std::string alive = dir / ("p" + std::to_string(::getppid()));
    const std::string mine = dir / ("p" + std::to_string(::getpid()));
    const std::string other = dir / "keep-me";
    for (const auto& d : {stale, alive, mine, other}) {
        fs::create_directory(d);
        // Every folder holds a file, so pruning must remove folders with contents.
        test::WriteFile(d + "/RevuSlideshow_a.jpg", "x");
    }
    // "keep-me" is not "p" followed by a process id, so it is left alone whatever happens to the
    // others.
    platform::PruneStaleProcessFolders(dir.Path());
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(alive));
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(other));
}

TEST(ExePath, NamesTheRunningProgram)
{
    const std::string path = platform::RunningExecutablePath();
    EXPECT_TRUE(fs::path(path).is_absolute());
    EXPECT_EQ(fs::path(path).filename(), "platform_tests");
    EXPECT_TRUE(fs::is_regular_file(path));
}
