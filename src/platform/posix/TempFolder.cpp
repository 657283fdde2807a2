/*
 * Gives each process a private temporary folder below a per-user root, made on the first
 * GetTempFolder call and removed with its contents when the static holder is destroyed at exit.
 * CreateProcessFolder tries the per-user root under TMPDIR or /tmp and falls back to the user's
 * cache folder, prunes folders left by dead processes, then makes "p" plus the process id.
 * EnsurePrivateFolder is the check each step depends on: a real directory owned by the user with
 * no group or other access. The recorded owner process id makes a forked child create its own
 * folder rather than use or remove its parent's.
 */
#include "platform/TempFolder.h"

#include "base/Errors.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace revu::platform {

namespace {

std::string SharedTempBase()
{
    const char* tmpdir = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored in favour of /tmp.
    if (tmpdir != nullptr && tmpdir[0] == '/')
        return tmpdir;
    return "/tmp";
}

std::string CacheBase()
{
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
        return cache;
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::string(home) + "/.cache";
    // Empty means no fallback exists, and CreateProcessFolder then throws.
    return {};
}

std::string WithoutTrailingSlash(std::string path)
{
    // Stops at one character so "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string CreateProcessFolder()
{
    std::string root = UserTempRoot(SharedTempBase());
    if (!EnsurePrivateFolder(root)) {
        // Someone else holds the shared name: fall back to our own cache folder.
        const std::string cache = CacheBase();
        root.clear();
        if (!cache.empty()) {
            std::error_code ec;
            fs::create_directories(cache + "/revu", ec);
            if (EnsurePrivateFolder(cache + "/revu/tmp"))
                root = cache + "/revu/tmp";
        }
    }
    if (root.empty())
        throw Exception("No private temporary folder could be created for this user.");
    PruneStaleProcessFolders(root);
    // For example user 1000 and process 4321 give ".../revu-1000/p4321", returned with a trailing
    // "/".
    const std::string folder = root + "/p" + std::to_string(::getpid());
    if (!EnsurePrivateFolder(folder))
        throw Exception("The temporary folder \"" + folder + "\" could not be created.");
    return folder + '/';
}

// Owned by the process that made it: a forked child makes its own folder and
// never removes its parent's.
struct TProcessFolder {
    std::mutex mutex;
    std::string folder;
    pid_t owner = 0;

    ~TProcessFolder()
    {
        // Only the process that created the folder removes it.
        if (owner == ::getpid() && !folder.empty()) {
            std::error_code ec;
            fs::remove_all(WithoutTrailingSlash(folder), ec);
        }
    }
};

} // namespace

std::string UserTempRoot(const std::string& parent)
{
    return WithoutTrailingSlash(parent) + "/revu-" + std::to_string(::getuid());
}

bool EnsurePrivateFolder(const std::string& folder)
{
    const std::string path = WithoutTrailingSlash(folder);
    // An existing path (EEXIST) is accepted here and checked below; lstat does not follow a
    // symbolic link, so a link fails the directory test.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    // An existing folder with group or other bits is tightened to 0700 and checked again.
    if ((info.st_mode & 0077) != 0) {
        if (::chmod(path.c_str(), 0700) != 0 || ::lstat(path.c_str(), &info) != 0 ||
            (info.st_mode & 0077) != 0)
            return false;
    }
    return true;
}

void PruneStaleProcessFolders(const std::string& userRoot)
{
    std::error_code ec;
    for (fs::directory_iterator it(userRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only names of "p" followed by digits count, such as "p123"; "p" or "p12x" are skipped.
        if (name.size() < 2 || name[0] != 'p' || name.find_first_not_of("0123456789", 1) != std::string::npos)
            continue;
        const long pid = std::strtol(name.c_str() + 1, nullptr, 10);
        if (pid <= 0 || pid == ::getpid())
            continue;
        // Only ESRCH, no such process, removes the folder; a process that exists but belongs to
        // someone else (EPERM) keeps it.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            std::error_code removeError;
            fs::remove_all(it->path(), removeError);
        }
    }
}

std::string GetTempFolder()
{
    static TProcessFolder process;
    const std::lock_guard lock(process.mutex);
    // True on the first call and in a forked child, which then gets its own folder.
    if (process.owner != ::getpid()) {
        process.folder = CreateProcessFolder();
        process.owner = ::getpid();
    }
    return process.folder;
}

} // namespace revu::platform
