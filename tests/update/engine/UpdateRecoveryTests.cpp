// A run cut short anywhere, and the next start that puts the folder right;
// what a replaced file keeps; links and journals that must not be trusted.

#include "support/TestSupport.h"
#include "update/engine/UpdateErrors.h"
#include "update/engine/UpdateJournal.h"
#include "update/engine/UpdateRun.h"
#include "update/engine/UpdateTreeSupport.h"
#include "update/engine/aCRC32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace revu;
using namespace revu::test;
namespace fs = std::filesystem;

namespace {

// A and B share their first 7000 and last 2000 characters and differ only between them. P2 inserts
// text at offset 9000 of P1, and B3 inserts text at offset 5000 of B, so each pair reaches Patch
// with a small change in the middle.
const std::string A = Pattern(7000, 1) + "first version" + Pattern(2000, 2);
const std::string B = Pattern(7000, 1) + "second, longer version" + Pattern(2000, 2);
const std::string P1 = Pattern(20000, 3);
const std::string P2 = P1.substr(0, 9000) + "patched in the middle" + P1.substr(9000);
const std::string B3 = B.substr(0, 5000) + "a third version" + B.substr(5000);

// An old tree and a package that turns it into the new one with every kind
// of change: folders made, files added, patched, deleted and replaced, and a
// second section that patches a file of the first again, so that the run
// takes effect in two batches.
const TTree kOld = {{"a.txt", A},    {"keep.txt", "keep"},    {"old.txt", "old"},  {"d", kDir},
                    {"d/p.bin", P1}, {"r.txt", "replace me"}, {"over.txt", "over"}};
// over.txt takes the added text although the old tree already holds the file, and n and n/m appear
// as the folders the new file needs.
const TTree kNew = {{"a.txt", B3},
                    {"keep.txt", "keep"},
                    {"d", kDir},
                    {"d/p.bin", P2},
                    {"r.txt", Pattern(3000, 4)},
                    {"over.txt", "added over"},
                    {"n", kDir},
                    {"n/m", kDir},
                    {"n/m/new.txt", "brand new"}};

// After the first section.
TTree Between()
{
    // a.txt is as the first section leaves it: B, before the second section patches it to B3.
    // Every other path is already final.
    TTree tree = kNew;
    tree["a.txt"] = B;
    return tree;
}
const TTree kBetween = Between();

// The backslashed record paths end up as folders in the snapshot: n\m\new.txt becomes n/m/new.txt.
// over.txt is added over an existing file. a.txt is patched in both sections, the second time from
// B to B3.
void WriteFixturePackage(const std::string& file, bool allOrNothing)
{
    TUpdatePackageWriter w;
    w.BeginSection("1.0", "2.0");
    w.AddFile(Rec("n\\m\\new.txt", "", "brand new", caAdd), "brand new");
    Patch(w, "a.txt", A, B);
    w.AddDelete(Rec("old.txt", "old", "", caDelete));
    w.AddFile(Rec("r.txt", "replace me", Pattern(3000, 4), caReplace), Pattern(3000, 4));
    Patch(w, "d\\p.bin", P1, P2);
    w.AddFile(Rec("over.txt", "over", "added over", caAdd), "added over");
    w.BeginSection("2.0", "3.0");
    Patch(w, "a.txt", B, B3);
    w.Write(file, {allOrNothing, false});
}

// Counts the changes a run makes to the disk and, when asked, ends the
// process at the N-th as a power cut would: nothing after it happens, no
// destructor runs.
class TCuttingLayer : public TFileLayer {
public:
    // A cutAt of 0 never matches, because Steps is already 1 at the first check. Such a layer only
    // counts changes and records each one's kind.
    explicit TCuttingLayer(int cutAt) : cutAt_(cutAt) {}
    void BeforeChange(const char* what, const std::string&) override
    {
        Kinds.emplace_back(what);
        // _exit skips destructors and atexit handlers, so nothing of the run tidies the folder.
        // Status 0 marks the cut, apart from the 3 that callers use when a run ends uncut.
        if (++Steps == cutAt_)
            ::_exit(0);
    }
    int Steps = 0;
    std::vector<std::string> Kinds;

private:
    int cutAt_;
};

// Looks only at the target's top level. It picks the names that start with "Upd" or equal the
// journal's, which these tests count as a run's leftovers; an empty set means the folder was
// tidied.
std::set<std::string> Leftovers(const std::string& target)
{
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(target)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Upd", 0) == 0 || name == kJournalFileName)
            found.insert(name);
    }
    return found;
}

// Every path is as one of the versions has it (absent counts): each file
// whole, whichever version it is at.
std::string FirstMixedPath(const TTree& now, const std::vector<TTree>& versions)
{
    std::set<std::string> names;
    for (const auto& [name, content] : now)
        names.insert(name);
    for (const TTree& tree : versions) {
        for (const auto& [name, content] : tree)
            names.insert(name);
    }
    for (const std::string& name : names) {
        const auto state = [&](const TTree& tree) {
            const auto found = tree.find(name);
            return found == tree.end() ? std::string("<absent>") : found->second;
        };
        if (std::none_of(versions.begin(), versions.end(), [&](const TTree& v) { return state(v) == state(now); }))
            return name;
    }
    return {};
}

// A journal line as Update writes it: its CRC-32 in hex, a blank, the text.
std::string JournalLine(const std::string& text)
{
    // Eight uppercase hex digits plus the terminating NUL fill the 9 chars. TOrderCheckingLayer
    // skips 9 characters, the digits and the blank, when it reads lines back.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", CRC32Of(text.data(), text.size()));
    return std::string(crc) + " " + text + "\n";
}

} // namespace

TEST(UpdateRecovery, APowerCutAfterAnyStepIsPutRightAndTheSameRunThenFinishes)
{
    for (const bool allOrNothing : {true, false}) {
        // How many changes a whole run makes.
        int total = 0;
        std::vector<std::string> kinds;
        {
            TTempDir dir;
            Plant(dir / "T", kOld);
            WriteFixturePackage(dir / "p.Upd", allOrNothing);
            TCuttingLayer counter(0);
            TLog log;
            TUpdateRun run(dir / "T", log, nullptr, &counter);
            run.ProcessUpdateFile(dir / "p.Upd");
            ASSERT_FALSE(run.ErrorOccurred);
            ASSERT_EQ(Snapshot(dir / "T"), kNew);
            total = counter.Steps;
            kinds = counter.Kinds;
        }
        // An uncut run of this fixture makes more than 20 disk changes, so the cuts below land at
        // many different points.
        ASSERT_GT(total, 20);
        // Up to the commit an all-or-nothing package is undone; after it, finished.
        int commit = 0;
        // The last "journal" step is the commit's flush. BeforeChange fires before a change
        // reaches the disk, so a cut at step commit leaves the commit unwritten; that is why cut
        // <= commit expects the old tree.
        for (size_t i = 0; i < kinds.size(); ++i) {
            if (kinds[i] == "journal")
                commit = static_cast<int>(i) + 1;
        }
        for (int cut = 1; cut <= total; ++cut) {
            const std::string what = std::string(allOrNothing ? "all or nothing" : "each file") + ", cut at step " +
                                     std::to_string(cut) + " of " + std::to_string(total);
            TTempDir dir;
            Plant(dir / "T", kOld);
            WriteFixturePackage(dir / "p.Upd", allOrNothing);
            // The run goes into a child so the cut can end its process outright. The parent then
            // plays the next start.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                TCuttingLayer layer(cut);
                TLog log;
                TUpdateRun run(dir / "T", log, nullptr, &layer);
                try {
                    run.ProcessUpdateFile(dir / "p.Upd");
                } catch (...) {
                }
                ::_exit(3); // the cut never came
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            // Exit 0 proves the cut was reached. Exit 3 means the run finished before step cut,
            // and any other status means it ended another way.
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;

            TLog log;
            // Recovery uses the plain layer, with nothing cut, as a fresh start would.
            TUpdateRun recovery(dir / "T", log);
            try {
                recovery.RecoverInterruptedUpdate();
            } catch (const std::exception& e) {
                ADD_FAILURE() << what << ": " << e.what();
                continue;
            }
            const TTree recovered = Snapshot(dir / "T");
            // All or nothing must be wholly old before the commit and wholly new after it. Each
            // file may leave a mix, but every path must be whole at one of the three versions.
            if (allOrNothing)
                EXPECT_EQ(Summary(recovered), Summary(cut <= commit ? kOld : kNew)) << what;
            else
                EXPECT_EQ(FirstMixedPath(recovered, {kOld, kBetween, kNew}), "") << what;
            EXPECT_TRUE(Leftovers(dir / "T").empty()) << what;

            // Running the same package again must finish the job from wherever recovery left the
            // folder.
            TUpdateRun again(dir / "T", log);
            try {
                again.ProcessUpdateFile(dir / "p.Upd");
            } catch (const EUpdateFileError&) {
                // finished already: an all-or-nothing package refuses files already updated
            } catch (const std::exception& e) {
                ADD_FAILURE() << what << ": " << e.what();
            }
            EXPECT_EQ(Summary(Snapshot(dir / "T")), Summary(kNew)) << what;
        }
    }
}

namespace {

// The steps a whole run of the package makes, and the last journal flush
// among them (the commit's).
std::pair<int, int> StepsOfARun(const std::function<void(const std::string&)>& plant, const std::string& package)
{
    TTempDir count;
    plant(count / "T");
    TCuttingLayer counter(0);
    TLog log;
    TUpdateRun(count / "T", log, nullptr, &counter).ProcessUpdateFile(package);
    int commit = 0;
    for (size_t i = 0; i < counter.Kinds.size(); ++i) {
        if (counter.Kinds[i] == "journal")
            commit = static_cast<int>(i) + 1;
    }
    return {counter.Steps, commit};
}

// Runs the package in a child that is cut at the given step.
void CutAt(int cut, const std::string& target, const std::string& package)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TCuttingLayer layer(cut);
        TLog log;
        try {
            TUpdateRun(target, log, nullptr, &layer).ProcessUpdateFile(package);
        } catch (...) {
        }
        ::_exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "cut at " << cut;
}

} // namespace

TEST(UpdateRecovery, BackupsRemovedAfterACrashAreToldAndTheJournalIsKept)
{
    for (const bool allOrNothing : {true, false}) {
        TTempDir packages;
        WriteFixturePackage(packages / "p.Upd", allOrNothing);
        const auto [total, commit] = StepsOfARun([](const std::string& t) { Plant(t, kOld); }, packages / "p.Upd");
        int told = 0;
        for (int cut = 1; cut <= total; ++cut) {
            const std::string what = std::string(allOrNothing ? "all or nothing" : "each file") + ", cut at step " +
                                     std::to_string(cut) + " of " + std::to_string(total);
            TTempDir dir;
            Plant(dir / "T", kOld);
            CutAt(cut, dir / "T", packages / "p.Upd");
            // A cleaner of temporary files comes by.
            for (const std::string& name : Leftovers(dir / "T")) {
                if (name != kJournalFileName)
                    fs::remove(dir / ("T/" + name));
            }
            // Twice: a journal that is kept gives the same answer again.
            std::set<std::string> named[2];
            bool incomplete[2] = {false, false};
            // Recovery runs twice: a kept journal must lead to the same outcome, naming the same
            // files, the second time.
            for (int attempt = 0; attempt < 2; ++attempt) {
                TLog log;
                try {
                    TUpdateRun(dir / "T", log).RecoverInterruptedUpdate();
                } catch (const EUpdateIncomplete& e) {
                    incomplete[attempt] = true;
                    EXPECT_EQ(std::string(e.what()),
                              "An interrupted update could not be undone completely: the files named above could not "
                              "be restored. Its journal\r\n   " +
                                  (dir / "T/.revu-update-journal") +
                                  "\r\nwas kept, so that support can see it and a later start tries again. Nothing "
                                  "else was changed.")
                        << what;
                } catch (const std::exception& e) {
                    ADD_FAILURE() << what << ": " << e.what();
                }
                // Each "Cannot restore" line names one file: the text between the target prefix
                // and the next carriage return is collected as a relative path.
                const std::string prefix = "Cannot restore\r\n   " + (dir / "T/");
                for (const std::string& line : log.Lines) {
                    if (line.rfind(prefix, 0) == 0)
                        named[attempt].insert(
                            line.substr(prefix.size(), line.find('\r', prefix.size()) - prefix.size()));
                }
                // The journal survives exactly when recovery reports it incomplete, and that
                // happens exactly when some file was named.
                EXPECT_EQ(fs::exists(dir / "T/.revu-update-journal"), incomplete[attempt]) << what;
                EXPECT_EQ(incomplete[attempt], !named[attempt].empty()) << what;
            }
            EXPECT_EQ(named[0], named[1]) << what;
            EXPECT_EQ(incomplete[0], incomplete[1]) << what;
            // Counts the cuts whose recovery was incomplete; below, that count must be neither
            // zero nor every cut.
            told += incomplete[0] ? 1 : 0;

            // Exactly the files whose old version is gone are named; every other is whole.
            TTree now = Snapshot(dir / "T");
            now.erase(kJournalFileName);
            TTree rest = now;
            for (const std::string& path : named[0]) {
                const auto found = now.find(path);
                const std::string state = found == now.end() ? "<absent>" : found->second;
                EXPECT_NE(state, kOld.at(path)) << what << ": " << path << " is named but old";
                rest.erase(path);
            }
            // After the commit nothing needs restoring, so no file may be named and the tree must
            // be new. Before it, everything not named must be old.
            if (allOrNothing && cut > commit) {
                EXPECT_TRUE(named[0].empty()) << what;
                EXPECT_EQ(Summary(now), Summary(kNew)) << what;
            } else if (allOrNothing) {
                TTree oldRest = kOld;
                for (const std::string& path : named[0])
                    oldRest.erase(path);
                EXPECT_EQ(Summary(rest), Summary(oldRest)) << what;
            } else {
                TTree versions[3] = {kOld, kBetween, kNew};
                for (TTree& version : versions) {
                    for (const std::string& path : named[0])
                        version.erase(path);
                }
                EXPECT_EQ(FirstMixedPath(rest, {versions[0], versions[1], versions[2]}), "") << what;
            }
        }
        // Both answers were seen: backups gone told, and cuts the journal shows nothing was moved at.
        EXPECT_GT(told, 0);
        EXPECT_LT(told, total);
    }
}

TEST(UpdateRecovery, AFileKeptBesideIsPutRightAfterACutAnywhere)
{
    // a.txt holds "mine", not the "expected" old content the replace record names. So, as after
    // shows, the user's file is kept beside as a.txt.user-changed and B3 takes its place.
    const TTree before = {{"a.txt", "mine"}, {"b.txt", A}, {"c.txt", P1}};
    const TTree after = {{"a.txt", B3}, {"a.txt.user-changed", "mine"}, {"b.txt", B}, {"c.txt", P2}};
    for (const bool allOrNothing : {true, false}) {
        TTempDir packages;
        WritePackage(packages / "p.Upd",
                     [](auto& w) {
                         w.AddFile(Rec("a.txt", "expected", B3, caReplace), B3);
                         Patch(w, "b.txt", A, B);
                         Patch(w, "c.txt", P1, P2);
                     },
                     {allOrNothing, false});
        const auto [total, commit] = StepsOfARun([&](const std::string& t) { Plant(t, before); }, packages / "p.Upd");
        for (int cut = 1; cut <= total; ++cut) {
            const std::string what = std::string(allOrNothing ? "all or nothing" : "each file") + ", cut at step " +
                                     std::to_string(cut) + " of " + std::to_string(total);
            TTempDir dir;
            Plant(dir / "T", before);
            CutAt(cut, dir / "T", packages / "p.Upd");
            TLog log;
            TUpdateRun(dir / "T", log).RecoverInterruptedUpdate();
            const TTree now = Snapshot(dir / "T");
            if (allOrNothing) {
                EXPECT_EQ(Summary(now), Summary(cut <= commit ? before : after)) << what;
            } else {
                // The user's file is under one of its two names, never both or neither.
                const bool replaced = now.count("a.txt.user-changed") != 0;
                EXPECT_EQ(now.at(replaced ? "a.txt.user-changed" : "a.txt"), "mine") << what;
                EXPECT_EQ(FirstMixedPath(now, {before, after}), "") << what;
            }
            EXPECT_TRUE(Leftovers(dir / "T").empty()) << what;
        }
    }
}

TEST(UpdateRecovery, TheLogSaysWhatWasUndone)
{
    TTempDir dir;
    Plant(dir / "T", kOld);
    WriteFixturePackage(dir / "p.Upd", true);
    int commit = 0;
    {
        TTempDir count;
        Plant(count / "T", kOld);
        TCuttingLayer counter(0);
        TLog log;
        TUpdateRun(count / "T", log, nullptr, &counter).ProcessUpdateFile(dir / "p.Upd");
        // The last flush of the journal is the commit's.
        for (size_t i = 0; i < counter.Kinds.size(); ++i) {
            if (counter.Kinds[i] == "journal")
                commit = static_cast<int>(i) + 1;
        }
    }
    // Cut as the commit is written: every record is done, none committed.
    const pid_t child = ::fork();
    if (child == 0) {
        // The child stops at the commit's own step, so recovery has every record to undo.
        TCuttingLayer layer(commit);
        TLog log;
        TUpdateRun(dir / "T", log, nullptr, &layer).ProcessUpdateFile(dir / "p.Upd");
        ::_exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit 0 means the cut was reached; 3 means the run ended first.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    TLog log;
    TUpdateRun(dir / "T", log).RecoverInterruptedUpdate();
    // All the undoing is reported in one log line. It starts with the heading and names each
    // changed path, the added folder n and the deleted old.txt included.
    ASSERT_EQ(log.Lines.size(), 1u);
    const std::string& text = log.Lines[0];
    EXPECT_EQ(text.rfind("An interrupted update was undone:\r\n   ", 0), 0u) << text;
    for (const char* path : {"T/a.txt", "T/r.txt", "T/d/p.bin", "T/n/m/new.txt", "T/n", "T/old.txt", "T/over.txt"})
        EXPECT_NE(text.find((dir / "") + path), std::string::npos) << path << " in " << text;
    EXPECT_EQ(Summary(Snapshot(dir / "T")), Summary(kOld));
}

namespace {

// Checks the order of a run's changes as they reach the disk: a rename or a
// new folder only after a flushed journal line names it, a new file flushed
// before it takes a place, a backup deleted only once its record is final:
// after the commit, or with independent files after its "done" line.
class TOrderCheckingLayer : public TFileLayer {
public:
    // target_ carries its trailing slash, since journal paths are appended to it directly.
    explicit TOrderCheckingLayer(std::string target) : target_(std::move(target)) {}

    // After each durable append to the journal, rereads the whole file and rebuilds steps_ from
    // it, so the checks below see exactly what has been flushed. Appends to other files pass
    // through unchecked.
    bool AppendDurably(TFileStream& file, const std::string& text) override
    {
        const bool synced = TFileLayer::AppendDurably(file, text);
        if (file.FileName() != target_ + kJournalFileName)
            return synced;
        steps_.clear();
        const std::string journal = ReadFile(file.FileName());
        for (size_t start = 0, end; (end = journal.find('\n', start)) != std::string::npos; start = end + 1) {
            std::vector<std::string> fields;
            // Skips the 8 hex digits and the blank, then splits on blanks: "run 1A2B each-file"
            // becomes run, 1A2B and each-file. A trailing blank would add an empty last field.
            std::string line = journal.substr(start + 9, end - start - 9);
            for (size_t at = 0, blank; at <= line.size(); at = blank + 1) {
                blank = line.find(' ', at);
                if (blank == std::string::npos)
                    blank = line.size();
                fields.push_back(line.substr(at, blank - at));
            }
            steps_.push_back(fields);
            // An aside line maps the backup's full path (fields[3]) to its record id (fields[1]).
            // For example, "aside 1 a.txt Upd1A2B0000.tmp" maps target+"Upd1A2B0000.tmp" to "1".
            // These maps and flags only grow, so reading the same lines again changes nothing.
            if (fields[0] == "aside")
                backups_[target_ + fields[3]] = fields[1];
            if (fields[0] == "done")
                done_.insert(fields[1]);
            eachFile_ = eachFile_ || (fields[0] == "run" && fields[2] == "each-file");
            committed_ = committed_ || fields[0] == "commit";
        }
        return synced;
    }
    // Remembers every file the run flushed, so a later rename can tell whether a new file reached
    // the disk first.
    void FlushNewFiles(const std::string& dir, const std::vector<std::string>& files) override
    {
        TFileLayer::FlushNewFiles(dir, files);
        flushed_.insert(files.begin(), files.end());
    }
    bool RenameFile(const std::string& from, const std::string& to) override
    {
        // A rename passes only if a flushed step names it. That is an aside step in either
        // direction, so a backup moved back counts, or a place or restore step from one path to
        // the other. A file put in place must have been flushed or be a known backup.
        const bool aside = Named("aside", from, to) || Named("aside", to, from);
        const bool place = Named("place", from, to) || Named("restore", from, to);
        if (!aside && !place)
            Faults.push_back("rename " + from + " -> " + to + " before the journal named it");
        if (place && flushed_.count(from) == 0 && backups_.count(from) == 0)
            Faults.push_back("new file " + from + " put in place unflushed");
        return TFileLayer::RenameFile(from, to);
    }
    bool CreateDir(const std::string& path) override
    {
        // CreateDir passes no second path, so any mkdir step naming the folder is enough.
        if (!Named("mkdir", path, {}))
            Faults.push_back("mkdir " + path + " before the journal named it");
        return TFileLayer::CreateDir(path);
    }
    bool DeleteFile(const std::string& path) override
    {
        const auto backup = backups_.find(path);
        // A backup may go only once its record is final: after the commit, or in each-file runs
        // after its record's done line.
        if (backup != backups_.end() && !committed_ && !(eachFile_ && done_.count(backup->second) != 0))
            Faults.push_back("backup " + path + " deleted before its record was final");
        return TFileLayer::DeleteFile(path);
    }
    std::vector<std::string> Faults;

private:
    // A flushed step of this kind names a (and b, when given) as its paths.
    bool Named(const std::string& kind, const std::string& a, const std::string& b) const
    {
        // The kind is compared first, and fields.size() is checked before fields[2] and fields[3]
        // are read, so short lines of other kinds are skipped.
        for (const auto& fields : steps_) {
            if (fields[0] != kind || fields.size() < 3 || target_ + fields[2] != a)
                continue;
            if (b.empty() || (fields.size() > 3 && target_ + fields[3] == b))
                return true;
        }
        return false;
    }

    std::string target_;
    std::vector<std::vector<std::string>> steps_;
    std::map<std::string, std::string> backups_; // and the record that set it aside
    std::set<std::string> done_;
    std::set<std::string> flushed_;
    bool eachFile_ = false;
    bool committed_ = false;
};

} // namespace

TEST(UpdateRecovery, EveryChangeIsJournaledAndFlushedBeforeItTakesEffect)
{
    for (const bool allOrNothing : {true, false}) {
        // With failAtEnd, a patch of a file that does not exist ends the package. Only an
        // all-or-nothing run may throw for it, and either way the order checks and a tidy folder
        // must hold.
        for (const bool failAtEnd : {false, true}) {
            TTempDir dir;
            Plant(dir / "T", kOld);
            TUpdatePackageWriter w;
            w.BeginSection("1.0", "2.0");
            w.AddFile(Rec("n\\m\\new.txt", "", "brand new", caAdd), "brand new");
            Patch(w, "a.txt", A, B);
            w.AddDelete(Rec("old.txt", "old", "", caDelete));
            w.AddFile(Rec("r.txt", "replace me", "new r", caReplace), "new r");
            if (failAtEnd)
                Patch(w, "missing.txt", A, B);
            w.Write(dir / "p.Upd", {allOrNothing, false});
            TOrderCheckingLayer layer(dir / "T/");
            TLog log;
            TUpdateRun run(dir / "T", log, nullptr, &layer);
            try {
                run.ProcessUpdateFile(dir / "p.Upd");
            } catch (const EUpdateFileError&) {
                EXPECT_TRUE(allOrNothing && failAtEnd);
            }
            // Faults collects each change made out of order; the two flags are printed to tell the
            // four runs apart.
            EXPECT_EQ(layer.Faults, std::vector<std::string>()) << allOrNothing << failAtEnd;
            EXPECT_TRUE(Leftovers(dir / "T").empty());
        }
    }
}

TEST(UpdateRecovery, JournalsThatCannotBeTrustedAreLeftAloneAndNothingIsChanged)
{
    const auto line = JournalLine;
    // Every line built with line carries a valid checksum, so each case fails on its content. The
    // exception is the case whose first step line has a wrong checksum field.
    const std::string header = line("REVU-UPDATE-JOURNAL 1") + line("run 1A2B each-file");
    struct TCase {
        const char* what;
        std::string journal;
    } cases[] = {
        {"foreign text", "just some notes\nof somebody else\n"},
        {"a corrupt line before others", header + "0000000 aside 1 a.txt b\n" + line("done 1")},
        {"a path that climbs out", header + line("aside 1 ../outside.txt Upd1A2B0000.tmp")},
        {"an absolute path", header + line("place 1 Upd1A2B0000.tmp /etc/passwd")},
        {"an unknown step", header + line("format 1 everything")},
        {"no run line", line("REVU-UPDATE-JOURNAL 1") + line("done 1")},
    };
    for (const TCase& c : cases) {
        TTempDir dir;
        Plant(dir / "T", {{"a.txt", A}});
        WriteFile(dir / "T/.revu-update-journal", c.journal);
        WritePackage(dir / "p.Upd", [](auto& w) { Patch(w, "a.txt", A, B); });
        TLog log;
        TUpdateRun run(dir / "T", log);
        // The run must throw before touching anything; reaching the next line means it went on.
        try {
            run.ProcessUpdateFile(dir / "p.Upd");
            ADD_FAILURE() << c.what << ": applied over a journal it cannot trust";
        } catch (const EUpdateFileError& e) {
            EXPECT_EQ(std::string(e.what()), "The journal of an interrupted update\r\n   " +
                                                 (dir / "T/.revu-update-journal") +
                                                 "\r\nis damaged or was not written by Update. It was left alone, and "
                                                 "nothing was changed.")
                << c.what;
        }
        // The tree is unchanged, and the journal stays byte for byte.
        EXPECT_EQ(Snapshot(dir / "T"), (TTree{{"a.txt", A}, {".revu-update-journal", c.journal}})) << c.what;
    }

    // A link planted at the journal's name is not followed.
    TTempDir dir;
    Plant(dir / "T", {{"a.txt", A}});
    WriteFile(dir / "elsewhere", "not a journal");
    // The journal's name is a symbolic link to a file outside the target. Recovery must throw and
    // leave the linked file as it was.
    fs::create_symlink(dir / "elsewhere", dir / "T/.revu-update-journal");
    TLog log;
    EXPECT_THROW(TUpdateRun(dir / "T", log).RecoverInterruptedUpdate(), EUpdateFileError);
    EXPECT_EQ(ReadFile(dir / "elsewhere"), "not a journal");
}

TEST(UpdateRecovery, AJournalInUseByAnotherRunIsNotRecovered)
{
    TTempDir dir;
    Plant(dir / "T", {{"a.txt", A}});
    // A run that is still going holds a lock on its journal.
    TFileLayer files;
    // running stays alive through the recovery attempt below, so its journal is in use then; End
    // releases it.
    TUpdateJournal running(files, dir / "T/");
    running.Begin("1A2B", false, "p.Upd");
    TLog log;
    try {
        TUpdateRun(dir / "T", log).RecoverInterruptedUpdate();
        ADD_FAILURE() << "recovered a journal in use";
    } catch (const EUpdateFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Another Update is working on the folder\r\n   " + (dir / "T/"));
    }
    EXPECT_TRUE(fs::exists(dir / "T/.revu-update-journal"));
    // A journal cut short in its first line changed nothing, and simply goes.
    running.End();
    // The 17 characters are the 8-digit checksum, its blank and eight characters of the header
    // text, with no line end, so not one line of the journal is complete.
    WriteFile(dir / "T/.revu-update-journal", JournalLine("REVU-UPDATE-JOURNAL 1").substr(0, 17));
    TUpdateRun(dir / "T", log).RecoverInterruptedUpdate();
    EXPECT_EQ(Snapshot(dir / "T"), (TTree{{"a.txt", A}}));
}

namespace {

// Another run that starts at the same moment and makes its journal just
// before this one does.
class TRacedLayer : public TFileLayer {
public:
    // plain_ is declared before other_, so it is built first and other_ can use it. other_ writes
    // through plain_, not this layer, so its journal creation does not re-enter CreateNewFile
    // here.
    explicit TRacedLayer(const std::string& target) : other_(plain_, target) {}
    std::unique_ptr<TFileStream> CreateNewFile(const std::string& path) override
    {
        // When the run first creates its journal, the rival begins its own just before, so the
        // rival's journal already exists when the run's is made.
        if (path.ends_with(kJournalFileName) && !raced_) {
            raced_ = true;
            other_.Begin("1A2B", false, "other.Upd");
        }
        return TFileLayer::CreateNewFile(path);
    }

private:
    TFileLayer plain_;
    TUpdateJournal other_;
    bool raced_ = false;
};

} // namespace

TEST(UpdateRecovery, OfTwoRunsStartedAtOnceTheLoserSaysAnotherIsWorking)
{
    TTempDir dir;
    Plant(dir / "T", {{"a.txt", A}});
    WritePackage(dir / "p.Upd", [](TUpdatePackageWriter& w) { w.AddDelete(Rec("a.txt", A, "", caDelete)); });
    TRacedLayer raced(dir / "T/");
    TLog log;
    try {
        TUpdateRun(dir / "T", log, nullptr, &raced).ProcessUpdateFile(dir / "p.Upd");
        ADD_FAILURE() << "a second run went on";
    } catch (const EUpdateFileError& e) {
        EXPECT_EQ(std::string(e.what()), "Another Update is working on the folder\r\n   " + (dir / "T/"));
    }
    // The losing run deleted nothing: a.txt still holds A.
    EXPECT_EQ(ReadFile(dir / "T/a.txt"), A);
}

namespace {

struct TModes {
    mode_t Mode;
    uid_t Owner;
    gid_t Group;
};

// Keeps the permission bits together with the set-id and sticky bits (07777) and drops the file
// type. A failed stat leaves all three as zero.
TModes ModesOf(const std::string& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return {info.st_mode & 07777, info.st_uid, info.st_gid};
}

} // namespace

TEST(UpdateRun, ReplacedFilesKeepTheirModesAndNewProgramsCanRun)
{
    TTempDir dir;
    Plant(dir / "T",
          {{"tool.sh", "#!/bin/sh\necho 1\n"}, {"data.bin", A}, {"r.txt", "old r"}, {"keep.sh", "#!/bin/sh\n"}});
    ::chmod((dir / "T/tool.sh").c_str(), 0750);
    ::chmod((dir / "T/data.bin").c_str(), 0604);
    ::chmod((dir / "T/r.txt").c_str(), 0640);
    // Only root may give a file to another owner, so the owner is set and checked only as root.
    const bool root = ::geteuid() == 0;
    if (root)
        ::chown((dir / "T/data.bin").c_str(), 1234, 5678);
    // umask can be read only by setting it, so it is set and at once put back.
    const mode_t mask = ::umask(022);
    ::umask(mask);

    TUpdatePackageWriter w;
    w.BeginSection("1.0", "2.0");
    w.AddFile(Rec("tool.sh", "#!/bin/sh\necho 1\n", "#!/bin/sh\necho 2\n", caReplace), "#!/bin/sh\necho 2\n");
    Patch(w, "data.bin", A, B);
    w.AddFile(Rec("r.txt", "old r", "new r", caAdd), "new r");
    w.AddFile(Rec("bin/helper", "", "#!/bin/sh\necho helped\n", caAdd), "#!/bin/sh\necho helped\n");
    const std::string elf = std::string("\x7F"
                                        "ELF",
                                        4) +
                            Pattern(100, 5);
    w.AddFile(Rec("bin/program", "", elf, caAdd), elf);
    w.AddFile(Rec("notes.txt", "", "plain text", caAdd), "plain text");
    // Fails: its set-aside original comes back with its modes.
    TChangeRecord bad = Rec("keep.sh", "#!/bin/sh\n", "x", caReplace);
    // Flipping a bit of the expected CRC-32 makes the new file fail its check, so keep.sh must
    // come back as it was. The chmod to 0700 after writing gives it modes that differ from the
    // default.
    bad.NewFile.CRC32 ^= 1;
    w.AddFile(bad, "x");
    w.Write(dir / "p.Upd", {});
    ::chmod((dir / "T/keep.sh").c_str(), 0700);

    TLog log;
    TUpdateRun run(dir / "T", log);
    run.ProcessUpdateFile(dir / "p.Upd");

    // New files start from 0666 less the umask. The two that begin as a script or an ELF program
    // also get execute bits wherever read bits are set: with umask 022, 0644 | 0111 = 0755.
    // notes.txt stays 0644.
    const mode_t usual = 0666 & ~mask;
    struct TCase {
        const char* file;
        mode_t mode;
    } cases[] = {
        {"tool.sh", 0750},
        {"data.bin", 0604},
        {"r.txt", 0640},
        {"keep.sh", 0700},
        {"bin/helper", static_cast<mode_t>(usual | ((usual & 0444) >> 2))},
        {"bin/program", static_cast<mode_t>(usual | ((usual & 0444) >> 2))},
        {"notes.txt", usual},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ModesOf(dir / "T/" + c.file).Mode, c.mode) << c.file;
    EXPECT_EQ(ReadFile(dir / "T/data.bin"), B);
    EXPECT_EQ(ReadFile(dir / "T/keep.sh"), "#!/bin/sh\n");
    if (root) {
        EXPECT_EQ(ModesOf(dir / "T/data.bin").Owner, 1234u);
        EXPECT_EQ(ModesOf(dir / "T/data.bin").Group, 5678u);
    }
    // The patched program runs.
    EXPECT_EQ(::system((dir / "T/tool.sh > " + (dir / "out")).c_str()), 0);
    EXPECT_EQ(ReadFile(dir / "out"), "2\n");
    EXPECT_EQ(::system((dir / "T/bin/helper > " + (dir / "out")).c_str()), 0);
}

TEST(UpdateRun, AReplacedFileWhoseOwnerCannotBeKeptIsSaidToChangeOwner)
{
    // Run as a user who may not give files away (nobody), over a folder
    // that user may write, holding a file of root's and one of its own.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a file of another user's and then run as someone else";
    constexpr uid_t kNobody = 65534;
    TTempDir dir;
    Plant(dir / "T", {{"roots.txt", A}, {"own.txt", A}});
    ::chmod(dir.Path().c_str(), 0755);
    ::chown((dir / "T").c_str(), kNobody, kNobody);
    ::chown((dir / "T/own.txt").c_str(), kNobody, kNobody);
    ::chmod((dir / "T/roots.txt").c_str(), 0644);
    // roots.txt stays root's with 0644 and is replaced; own.txt is nobody's and is patched. The
    // package is then made readable to nobody.
    WritePackage(dir / "p.Upd", [](TUpdatePackageWriter& w) {
        w.AddFile(Rec("roots.txt", A, P1, caReplace), P1);
        Patch(w, "own.txt", A, B);
    });
    ::chmod((dir / "p.Upd").c_str(), 0644);
    const std::optional<std::string> said = InAChildProcess([&]() -> std::optional<std::string> {
        // The group is dropped first, because once setuid gives up root the process can no longer
        // change its group.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            return "cannot become nobody";
        TLog log;
        try {
            TUpdateRun(dir / "T", log).ProcessUpdateFile(dir / "p.Upd");
        } catch (const std::exception& e) {
            log.Lines.push_back(e.what());
        }
        // Log lines and any error are joined with "|", so one comparison checks both order and
        // wording.
        std::string lines;
        for (const std::string& line : log.Lines)
            lines += line + "|";
        return lines;
    });
    ASSERT_TRUE(said.has_value());
    const std::string target = dir / "T/";
    // A replace whose owner cannot be kept is logged as a delete, an add and an owner note. The
    // patch of nobody's own file is logged as an ordinary update.
    EXPECT_EQ(*said,
              "Deleted obsolete file:\r\n   " + target + "roots.txt\r\n|Added new file:\r\n   " + target +
                  "roots.txt\r\n|The file\r\n   " + target +
                  "roots.txt\r\nnow belongs to the user who ran Update: its owner could not be kept, as only "
                  "an administrator may give a file to another user.\r\n|Updated file to version \"2.0\":\r\n   " +
                  target + "own.txt\r\n|");
    EXPECT_EQ(ReadFile(dir / "T/roots.txt"), P1);
    // The replacement belongs to nobody but keeps 0644.
    EXPECT_EQ(ModesOf(dir / "T/roots.txt").Owner, kNobody);
    EXPECT_EQ(ModesOf(dir / "T/roots.txt").Mode, 0644u);
}

TEST(UpdateRun, LinksThatLeadOutsideTheTargetAreRefused)
{
    const std::string outside = "outside content";
    // Each case holds one record that reaches outside T through a link: a linked folder, a linked
    // file, or a link to a folder that does not exist.
    struct TCase {
        const char* what;
        std::function<void(TUpdatePackageWriter&)> records;
    } cases[] = {
        {"add through a linked folder", [](auto& w) { w.AddFile(Rec("link\\new.txt", "", "x", caAdd), "x"); }},
        {"add into a folder below a linked one",
         [](auto& w) { w.AddFile(Rec("link\\deeper\\new.txt", "", "x", caAdd), "x"); }},
        {"delete through a linked folder",
         [&](auto& w) { w.AddDelete(Rec("link\\victim.txt", outside, "", caDelete)); }},
        {"replace through a linked folder",
         [&](auto& w) { w.AddFile(Rec("link\\victim.txt", outside, "x", caReplace), "x"); }},
        {"patch through a linked folder", [&](auto& w) { Patch(w, "link\\victim.txt", outside, outside + "!"); }},
        {"patch of a linked file", [&](auto& w) { Patch(w, "filelink", outside, outside + "!"); }},
        {"a dangling link", [](auto& w) { w.AddFile(Rec("nowhere\\new.txt", "", "x", caAdd), "x"); }},
    };
    for (const TCase& c : cases) {
        TTempDir dir;
        Plant(dir / "outside", {{"victim.txt", outside}});
        Plant(dir / "T", {{"inside", kDir}, {"inside/mine.txt", "mine"}});
        // link and filelink point into outside, and nowhere points at a folder that is never made;
        // all three are relative to T.
        fs::create_directory_symlink("../outside", dir / "T/link");
        fs::create_symlink("../outside/victim.txt", dir / "T/filelink");
        fs::create_directory_symlink("../gone", dir / "T/nowhere");
        WritePackage(dir / "p.Upd", c.records);
        TLog log;
        TUpdateRun run(dir / "T", log);
        run.ProcessUpdateFile(dir / "p.Upd");
        // The run skips the record but goes on. outside stays untouched, gone is not created, one
        // log line names the refusal and ErrorOccurred is set.
        EXPECT_EQ(Snapshot(dir / "outside"), (TTree{{"victim.txt", outside}})) << c.what;
        EXPECT_FALSE(fs::exists(dir / "gone")) << c.what;
        ASSERT_EQ(log.Lines.size(), 1u) << c.what;
        EXPECT_NE(log.Lines[0].find("leads outside the folder being updated and is refused."), std::string::npos)
            << log.Lines[0];
        EXPECT_TRUE(run.ErrorOccurred) << c.what;
    }
    // A link that stays inside the folder is followed as before.
    TTempDir dir;
    Plant(dir / "T", {{"inside", kDir}, {"inside/mine.txt", A}});
    // alias resolves inside T, so a patch through it changes inside/mine.txt.
    fs::create_directory_symlink("inside", dir / "T/alias");
    WritePackage(dir / "p.Upd", [](auto& w) { Patch(w, "alias\\mine.txt", A, B); });
    TLog log;
    TUpdateRun run(dir / "T", log);
    run.ProcessUpdateFile(dir / "p.Upd");
    EXPECT_FALSE(run.ErrorOccurred);
    EXPECT_EQ(ReadFile(dir / "T/inside/mine.txt"), B);
}

namespace {

class TSmallDiskLayer : public TFileLayer {
public:
    // Reports 1000 free bytes whatever the path.
    int64_t FreeSpace(const std::string&) override { return 1000; }
};

} // namespace

TEST(UpdateRun, PackagesThatCannotBeUnpackedTouchNothing)
{
    // Announces 2 GiB, holds four zero bytes: refused once they run out.
    {
        TTempDir dir;
        fs::create_directory(dir / "T");
        std::string body = std::string("\0\0", 2) + std::string("\xFF\xFF\xFF\x7F", 4) + std::string(4, '\0');
        // The checksum is taken over the body, so the header check passes and only unpacking can
        // fail.
        const uint32_t crc = CRC32Of(body.data(), body.size());
        std::string package = "Update-32  1.04";
        // The checksum follows the 15-character label, least significant byte first: 15 + 4 + 10
        // body bytes make 29.
        for (int i = 0; i < 4; ++i)
            package += static_cast<char>((crc >> (8 * i)) & 0xFF);
        package += body;
        ASSERT_EQ(package.size(), 29u);
        WriteFile(dir / "bomb.Upd", package);
        TLog log;
        TUpdateRun run(dir / "T", log);
        EXPECT_THROW(run.ProcessUpdateFile(dir / "bomb.Upd"), EUpdateFileError);
        // Nothing was written into T.
        EXPECT_TRUE(fs::is_empty(dir / "T"));
    }
    // More than the disk can hold: said before anything is unpacked.
    {
        TTempDir dir;
        fs::create_directory(dir / "T");
        TUpdatePackageWriter w;
        w.BeginSection("1.0", "2.0");
        w.AddFile(Rec("big.bin", "", Pattern(5000, 9), caAdd), Pattern(5000, 9));
        w.Write(dir / "p.Upd", {});
        TSmallDiskLayer small;
        TLog log;
        TUpdateRun run(dir / "T", log, nullptr, &small);
        try {
            run.ProcessUpdateFile(dir / "p.Upd");
            ADD_FAILURE() << "unpacked onto a full disk";
        } catch (const EUpdateFileError& e) {
            // The message gives the size of the changes stream as the space needed; the 5000-byte
            // file alone is more than the 1000 reported.
            EXPECT_EQ(std::string(e.what()), "There is not enough free space in\r\n   " + (dir / "T/") +
                                                 "\r\nto unpack the changes: " +
                                                 std::to_string(w.ChangesStream().size()) + " bytes are needed.");
        }
        EXPECT_TRUE(fs::is_empty(dir / "T"));
    }
}

TEST(UpdateRun, NamesWithControlCharactersAreShownWholeAndRefused)
{
    TTempDir dir;
    fs::create_directory(dir / "T");
    TUpdatePackageWriter w;
    w.BeginSection("1.0", "2.0");
    // The length 13 keeps the NUL inside the name; the literal alone would end at it.
    w.AddFile(Rec(std::string("evil\0name.txt", 13), "", "x", caAdd), "x");
    w.AddFile(Rec("line\r\nbreak.txt", "", "x", caAdd), "x");
    // Differs from the journal's name only in letter case, yet is refused as the journal's name.
    w.AddFile(Rec(".Revu-Update-Journal", "", "x", caAdd), "x");
    w.Write(dir / "p.Upd", {});
    TLog log;
    TUpdateRun run(dir / "T", log);
    run.ProcessUpdateFile(dir / "p.Upd");
    const std::string target = dir / "T/";
    // Control characters appear in messages as their hex code in angle brackets: NUL as <00>, CR
    // LF as <0D><0A>.
    EXPECT_EQ(log.Lines,
              (std::vector<std::string>{"Skipping file: " + target +
                                            "evil<00>name.txt\r\n   The path\r\n   evil<00>name.txt\r\nleads outside "
                                            "the folder being updated and is refused.\r\n",
                                        "Skipping file: " + target +
                                            "line<0D><0A>break.txt\r\n   The path\r\n   line<0D><0A>break.txt\r\nleads "
                                            "outside the folder being updated and is refused.\r\n",
                                        "Skipping file: " + target +
                                            ".Revu-Update-Journal\r\n   The path\r\n   .Revu-Update-Journal\r\nis the "
                                            "name of Update's own journal and is refused.\r\n"}));
    EXPECT_TRUE(fs::is_empty(dir / "T"));
}
