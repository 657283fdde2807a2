/*
 * Helpers for the engine's tests. Snapshot and Plant turn a directory into a name-to-content map
 * and back, and Summary shrinks contents to size and CRC for readable comparisons. Fp, Difference,
 * Rec and Patch build change records and their differences for a one-section package written by
 * WritePackage. Off Windows, InAChildProcess runs work in a forked child and reads its answer from
 * a pipe; OnASmallDisk uses it to mount a sized tmpfs in the child's own mount namespace, and
 * ResizeSmallDisk is meant to be called from within that check.
 */
#include "update/engine/UpdateTreeSupport.h"

#include "support/TestSupport.h"
#include "update/engine/DiffUnit.h"
#include "update/engine/aCRC32.h"

#include <cstdio>
#include <filesystem>

#ifndef _WIN32
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace revu::test {

namespace fs = std::filesystem;

TTree Snapshot(const std::string& root)
{
    TTree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).generic_string();
        // A symlink is never recorded as kDir, even when it points to a folder, and the iterator
        // does not descend into such links by default.
        tree[name] = entry.is_directory() && !entry.is_symlink() ? kDir : ReadFile(entry.path().string());
    }
    return tree;
}

void Plant(const std::string& root, const TTree& tree)
{
    for (const auto& [name, content] : tree) {
        // Any content exactly equal to kDir becomes a folder, so a planted file cannot hold that
        // text.
        if (content == kDir) {
            fs::create_directories(root + "/" + name);
        } else {
            // Parents are created first, so entries need no particular order in the map.
            fs::create_directories(fs::path(root + "/" + name).parent_path());
            WriteFile(root + "/" + name, content);
        }
    }
}

TTree Summary(const TTree& tree)
{
    TTree summary;
    for (const auto& [name, content] : tree) {
        // The longest text is 20 digits, 12 characters of wording, 8 hex digits and the
        // terminator, 41 bytes in all.
        char text[48];
        std::snprintf(text, sizeof text, "%zu bytes, CRC %08X", content.size(),
                      CRC32Of(content.data(), content.size()));
        // Folders keep kDir; the text formatted for them is discarded.
        summary[name] = content == kDir ? content : std::string(text);
    }
    return summary;
}

TFileFingerprint Fp(const std::string& bytes)
{
    // The size is truncated to 32 bits, and the middle field is always 0.
    return {CRC32Of(bytes.data(), bytes.size()), 0, static_cast<uint32_t>(bytes.size())};
}

std::string Difference(const std::string& from, const std::string& to)
{
    TMemoryStream oldFile(std::vector<uint8_t>(from.begin(), from.end()));
    TMemoryStream newFile(std::vector<uint8_t>(to.begin(), to.end()));
    TMemoryStream difference;
    MakeDifference(oldFile, newFile, difference);
    return {difference.Bytes().begin(), difference.Bytes().end()};
}

TChangeRecord Rec(const std::string& name, const std::string& from, const std::string& to, uint8_t action)
{
    TChangeRecord r;
    r.FileName = name;
    r.OldFile = Fp(from);
    r.NewFile = Fp(to);
    // A fixed time, so every record carries the same date on every run.
    r.FileDate = static_cast<int32_t>(PackDosDateTime(1700000000));
    r.Action = action;
    return r;
}

void Patch(TUpdatePackageWriter& w, const std::string& name, const std::string& from, const std::string& to)
{
    // Rec's default action, caPatch, applies here.
    w.AddPatch(Rec(name, from, to), Difference(from, to));
}

} // namespace revu::test

namespace revu::test {

void WritePackage(const std::string& file, const std::function<void(TUpdatePackageWriter&)>& records,
                  TPackageFlags flags)
{
    TUpdatePackageWriter writer;
    writer.BeginSection("1.0", "2.0");
    records(writer);
    writer.Write(file, flags);
}

#ifndef _WIN32

std::optional<std::string> InAChildProcess(const std::function<std::optional<std::string>()>& work)
{
    // The exit code that tells the parent that work returned nullopt.
    constexpr int kCannot = 77;
    int report[2];
    if (::pipe(report) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        std::optional<std::string> said;
        try {
            said = work();
        } catch (const std::exception& e) {
            said = std::string("unexpected error: ") + e.what();
        }
        // _exit skips the atexit handlers and static destructors the child shares with the parent.
        if (!said)
            ::_exit(kCannot);
        [[maybe_unused]] const ssize_t put = ::write(report[1], said->data(), said->size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string said;
    char buffer[4096];
    // Read returns 0 only when no write end stays open, which is why the parent closes its own
    // copy first.
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(got));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Death by a signal or exit code 77 gives nullopt; any other exit returns whatever text
    // arrived.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == kCannot)
        return std::nullopt;
    return said;
}

std::optional<std::string> OnASmallDisk(const std::string& dir, int64_t bytes,
                                        const std::function<std::string()>& check)
{
    return InAChildProcess([&]() -> std::optional<std::string> {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        // A bare mount namespace needs privileges; failing that, a new user namespace grants them
        // inside it.
        bool own = ::unshare(CLONE_NEWNS) == 0;
        if (!own && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
            // Without privileges: be root in a user namespace of our own.
            WriteFile("/proc/self/setgroups", "deny");
            WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
            own = true;
        }
        const std::string size = "size=" + std::to_string(bytes);
        // Making every mount private keeps the tmpfs from propagating back to the parent's
        // namespace.
        if (!own || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) != 0)
            return std::nullopt;
        return check();
    });
}

bool ResizeSmallDisk(const std::string& dir, int64_t bytes)
{
    const std::string size = "size=" + std::to_string(bytes);
    // MS_REMOUNT only changes an existing mount, so this works only inside OnASmallDisk's check.
    return ::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT, size.c_str()) == 0;
}

#endif

} // namespace revu::test
