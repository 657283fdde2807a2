/*
 * Tests the update flow TUpdateProgram and its console front end TConsoleUi through fakes instead
 * of windows and a real system. TRecordingUi records the errors, log texts and wait counts the
 * flow sends. It also turns each ProcessMessages call into one tick of the wait timer, which calls
 * the program's Timer1Timer back. TFakeSystem supplies registry values, the window list and
 * program starts from plain containers. TRun ties them together and must link the UI to the
 * program before RunCommandLine, since the wait calls back through that link. The console tests
 * replace the clock and sleep, so waits and progress timing take no real time.
 */
#include "base/Errors.h"
#include "base/FsPath.h"
#include "support/TestSupport.h"
#include "update/app/ConsoleUi.h"
#include "update/app/UpdateFlow.h"
#include "update/engine/UpdatePackage.h"
#include "update/engine/aCRC32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace revu;
using revu::test::TTempDir;
namespace fs = std::filesystem;

namespace {

// The windows as the flow sees them, recording what it asked for. Each round
// of message processing is one tick of the wait timer while it is enabled.
class TRecordingUi : public IUpdateUi, public IUpdateLog {
public:
    void ShowError(const std::string& message) override { Errors.push_back(message); }
    IUpdateLog& Log() override { return *this; }
    void Add(const std::string& text) override { LogTexts.push_back(text); }
    void ClearLog() override { LogTexts.clear(); }
    bool LogEmpty() const override { return LogTexts.empty(); }
    // Formats the recorded texts with LogFileTextOf rather than joining them here.
    std::string LogFileText() const override { return LogFileTextOf(LogTexts); }
    void ShowLogModal(const std::string& caption) override { LogShown.push_back(caption); }
    void HideLog() override {}
    IUpdateProgress& Progress() override { return progress_; }
    void SetProgressCaption(const std::string& caption) override { ProgressCaption = caption; }
    void HideProgress() override {}
    void SetBusy(bool) override {}
    void ShowWait(int secondsLeft) override { WaitShown.push_back(secondsLeft); }
    void SetWaitCount(int secondsLeft) override { WaitCounts.push_back(secondsLeft); }
    void CloseWait() override {}
    void SetTimerEnabled(bool enabled) override { timer_ = enabled; }
    // Does nothing until the flow enables the timer. After that, each call counts a tick and runs
    // OnTick first, so a test can cancel the wait before the timer fires. It then calls
    // Timer1Timer, which needs Program to be set.
    void ProcessMessages() override
    {
        if (!timer_)
            return;
        ++Ticks;
        if (OnTick)
            OnTick(Ticks);
        Program->Timer1Timer();
    }

    // Set by TRun::Start before the run; not owned.
    TUpdateProgram* Program = nullptr;
    // Receives the tick number, counting from 1.
    std::function<void(int tick)> OnTick;
    std::vector<std::string> Errors, LogTexts, LogShown;
    std::vector<int> WaitShown, WaitCounts;
    std::string ProgressCaption;
    int Ticks = 0;

private:
    IUpdateProgress progress_;
    // Starts off, so ProcessMessages calls made before SetTimerEnabled(true) count nothing.
    bool timer_ = false;
};

struct TFakeSystem {
    std::map<std::string, std::string> Registry;
    // Counts every read, so a test can show that a run with "@" never touches the registry.
    int RegistryReads = 0;
    std::vector<std::string> Started;
    std::vector<std::string> CurrentDirs;
    // Lists no windows until a test replaces it.
    std::function<std::vector<platform::TTopWindow>()> Windows = [] { return std::vector<platform::TTopWindow>{}; };

    // The lambdas capture this, so the TFakeSystem must outlive the program that uses them. In
    // TRun, System is declared before Program and is therefore destroyed after it.
    TUpdatePlatform Platform()
    {
        TUpdatePlatform p;
        p.ReadRegistryValue = [this](const std::string& path) {
            ++RegistryReads;
            // Calling count() before operator[] keeps a read of a missing value from inserting an
            // empty one. Tests that expect an empty Registry would otherwise see that inserted
            // entry.
            return Registry.count(path) != 0 ? Registry[path] : std::string();
        };
        p.WriteRegistryValue = [this](const std::string& path, const std::string& text) { Registry[path] = text; };
        p.EnumTopLevelWindows = [this] { return Windows(); };
        // The three flags are ignored; every start is recorded and reported as succeeded.
        p.StartProgram = [this](const std::string& program, bool, bool, bool) {
            Started.push_back(program);
            return true;
        };
        p.SetCurrentDir = [this](const std::string& dir) { CurrentDirs.push_back(dir); };
        return p;
    }
};

// A package that adds "<name>.txt"; a failing one patches a file that is not there.
void MakePackage(const std::string& path, bool fails = false)
{
    // The stem names both the added file and its content: "pkg/P007.upd" adds P007.txt holding
    // "P007".
    const std::string name = fs::path(path).stem().string();
    TUpdatePackageWriter writer;
    writer.BeginSection("1", "2");
    TChangeRecord r;
    r.FileName = name + ".txt";
    // The CRC-32 and the length describe the content that AddFile writes.
    r.NewFile = {CRC32Of(name.data(), name.size()), 0, static_cast<uint32_t>(name.size())};
    if (fails) {
        r.Action = caPatch;
        writer.AddPatch(r, "no matter");
    } else {
        r.Action = caAdd;
        writer.AddFile(r, name);
    }
    writer.Write(path, {});
}

struct TRun {
    TRecordingUi Ui;
    TFakeSystem System;
    std::unique_ptr<TUpdateProgram> Program;
    bool Result = false;
    const std::atomic<int>* Stop = nullptr;

    // The order matters: StopSignal must be set, and the UI must point at the program, before
    // RunCommandLine. The wait loop calls Timer1Timer through Ui.Program.
    void Start(const std::vector<std::string>& params)
    {
        Program = std::make_unique<TUpdateProgram>(Ui, System.Platform());
        Program->StopSignal = Stop;
        Ui.Program = Program.get();
        // RunCommandLine returns false with fewer than two parameters and true otherwise, even
        // when the checks refuse the run.
        Result = Program->RunCommandLine(params);
    }
};

// Sorted, since directory_iterator gives no fixed order.
std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(UpdateFlow, FewerThanTwoParametersLeaveItToTheWindows)
{
    TRun run;
    run.Start({"only.upd"});
    EXPECT_FALSE(run.Result);
    EXPECT_FALSE(run.Program->CommandLineMode);
    EXPECT_TRUE(run.Ui.Errors.empty());
}

TEST(UpdateFlow, FailedChecksAllSpeakAndNothingIsTouched)
{
    TTempDir dir;
    fs::create_directories(dir / "T");
    fs::create_directories(dir / "pkg");
    test::WriteFile(dir / "pkg/P001.upd", "");
    const std::string pkg = dir / "pkg/";
    struct TCase {
        const char* what;
        std::map<std::string, std::string> registry;
        std::vector<std::string> params;
        std::vector<std::string> errors;
        // Refused unless a case says otherwise. Running out of newer packages is NothingToDo, but
        // when a missing program is reported as well, the case keeps Refused.
        TRunOutcome outcome = TRunOutcome::Refused;
    } cases[] = {
        {"bad extension and missing folder", {}, {"notes.txt", dir / "missing"},
         {"notes.txt\n\ris not an .Upd-file.", "TargetDir:\n\r" + (dir / "missing/") + "\n\rdoes not exist."}},
        {"a longer extension is no .Upd", {}, {"a.updx", dir / "T"}, {"a.updx\n\ris not an .Upd-file."}},
        {"two-character counter", {{"SOFTWARE\\Revu\\Counter", "07"}},
         {pkg + "P???.upd", dir / "T", "SOFTWARE\\Revu\\Counter"},
         {"RegKeyValue:\n\r07\n\rdoes not contain a three-digit number"}},
        {"no newer file", {{"C", "005"}}, {pkg + "P???.upd", dir / "T", "C"},
         {"There is no newer .Upd-file than:\n\r" + pkg + "P005.Upd"}, TRunOutcome::NothingToDo},
        {"first of the series missing", {{"C", "001"}}, {pkg + "P???.upd", dir / "T", "C"},
         {"There is no newer .Upd-file than:\n\r" + pkg + "P001.Upd"}, TRunOutcome::NothingToDo},
        {"nothing newer, and a program that is not there", {{"C", "001"}}, {pkg + "P???.upd", dir / "T", "C", dir / "gone"},
         {"There is no newer .Upd-file than:\n\r" + pkg + "P001.Upd", "The EXE-file:\n\r" + (dir / "gone") + "\n\rdoesn't exist"}},
        {"an empty target folder is none, not the current one", {}, {pkg + "P001.upd", ""},
         {"TargetDir:\n\r\n\rdoes not exist."}},
        {"series start missing", {}, {pkg + "Q???.upd", dir / "T", "@"},
         {"The file:\n\r" + pkg + "Q001.upd\n\rdoesn't exist (anymore)"}},
        {"missing EXE-file", {}, {pkg + "P001.upd", dir / "T", dir / "no-such-program"},
         {"The EXE-file:\n\r" + (dir / "no-such-program") + "\n\rdoesn't exist"}},
        {"missing EXE-file of a series", {}, {pkg + "P???.upd", dir / "T", "@", dir / "gone"},
         {"The EXE-file:\n\r" + (dir / "gone") + "\n\rdoesn't exist"}},
    };
    for (const TCase& c : cases) {
        TRun run;
        run.System.Registry = c.registry;
        run.Start(c.params);
        // Once there are two parameters, the run counts as command-line mode and returns true,
        // whatever the checks found.
        EXPECT_TRUE(run.Result) << c.what;
        EXPECT_TRUE(run.Program->CommandLineMode) << c.what;
        // Paths in messages as the platform writes them.
        std::vector<std::string> expected;
        // Messages separate lines with "\n\r" and hold paths in the platform's separators, so the
        // expected paths go through NativeSeparators.
        for (const std::string& error : c.errors)
            expected.push_back(NativeSeparators(error));
        EXPECT_EQ(run.Ui.Errors, expected) << c.what;
        EXPECT_EQ(run.Program->Outcome, c.outcome) << c.what;
        EXPECT_TRUE(run.System.Started.empty()) << c.what;
        // No check may start the program or write anything into the target folder.
        EXPECT_TRUE(fs::is_empty(dir / "T")) << c.what;
    }
}

TEST(UpdateFlow, NumberedSeries)
{
    struct TCase {
        const char* what;
        std::vector<int> packages; // numbers present
        int failing;               // number of a package that fails, or 0
        std::string counterPath;   // parameter 3
        std::map<std::string, std::string> registry;
        std::vector<std::string> applied; // files added in the target, in name order
        std::string counterAfter;         // "-" when none may be written
        std::vector<std::string> errors;
        bool restarted;
    } cases[] = {
        {"counter 007", {6, 7, 8, 9, 10}, 0, "SOFTWARE\\Revu\\U", {{"SOFTWARE\\Revu\\U", "007"}},
         {"P008.log", "P008.txt", "P009.log", "P009.txt", "P010.log", "P010.txt"}, "010", {}, true},
        {"empty counter starts at 001", {1, 2}, 0, "K", {}, {"P001.log", "P001.txt", "P002.log", "P002.txt"}, "002", {},
         true},
        {"counter 000 starts at 001", {1}, 0, "K", {{"K", "000"}}, {"P001.log", "P001.txt"}, "001", {}, true},
        {"three letters count as 0", {1}, 0, "K", {{"K", "abc"}}, {"P001.log", "P001.txt"}, "001", {}, true},
        {"@ reads and writes no counter", {1, 2}, 0, "@", {}, {"P001.log", "P001.txt", "P002.log", "P002.txt"}, "-", {},
         true},
        {"a gap stops the series", {1, 2, 4}, 0, "K", {}, {"P001.log", "P001.txt", "P002.log", "P002.txt"}, "002",
         {"There is an missing file in the row of .Upd-files\n\rThe file:\n\rP003.upd\n\rdoesn't exists"}, false},
        {"a failed package stops the series and keeps the counter", {1, 2, 3}, 2, "K", {},
         {"P001.log", "P001.txt", "P002.err"}, "001", {}, false},
    };
    // With counter 007 and packages 6 to 10, only 8, 9 and 10 are applied and the counter ends at
    // 010. An empty, 000 or non-numeric counter starts at 001. A gap after 2 stops there, with the
    // counter at 002. A failing package 2 keeps the counter at 001, and package 3 is never
    // reached.
    for (const TCase& c : cases) {
        TTempDir dir;
        fs::create_directories(dir / "T");
        fs::create_directories(dir / "pkg");
        for (const int n : c.packages) {
            char name[16];
            // %03d pads to three digits: 7 gives P007.upd and 10 gives P010.upd.
            std::snprintf(name, sizeof name, "P%03d.upd", n);
            MakePackage(dir / ("pkg/" + std::string(name)), n == c.failing);
        }
        // The program file must exist for the start check. Its content does not matter, since
        // starting is faked.
        test::WriteFile(dir / "app", "#!/bin/sh\n");
        TRun run;
        run.System.Registry = c.registry;
        // The parameters are the series pattern, the target folder, the counter's registry path
        // and the program to start afterwards.
        run.Start({dir / "pkg/P???.upd", dir / "T", c.counterPath, dir / "app"});
        EXPECT_EQ(run.Ui.Errors, c.errors) << c.what;
        EXPECT_EQ(FilesIn(dir / "T"), c.applied) << c.what;
        if (c.counterAfter == "-") {
            EXPECT_EQ(run.System.RegistryReads, 0) << c.what;
            EXPECT_TRUE(run.System.Registry.empty()) << c.what;
        } else {
            EXPECT_EQ(run.System.Registry[c.counterPath], c.counterAfter) << c.what;
        }
        EXPECT_EQ(run.System.Started, c.restarted ? std::vector<std::string>{dir / "app"} : std::vector<std::string>{})
            << c.what;
        if (c.failing != 0) {
            EXPECT_EQ(run.Ui.LogShown, std::vector<std::string>{"Error in Update !"}) << c.what;
        }
        if (c.restarted) {
            // The current folder is set to the program's own folder, dir, before the program
            // starts.
            EXPECT_EQ(run.System.CurrentDirs, std::vector<std::string>{dir.Path()}) << c.what;
        }
        // A failing package gives PackageFailed, a refusal with messages gives Refused, and a
        // clean series gives Done.
        const TRunOutcome outcome =
            c.failing != 0 ? TRunOutcome::PackageFailed : c.errors.empty() ? TRunOutcome::Done : TRunOutcome::Refused;
        EXPECT_EQ(run.Program->Outcome, outcome) << c.what;
    }
}

// Asked to stop before the run: no package, no counter, no program, and no
// window waiting for somebody to close it.
TEST(UpdateFlow, AStopAskedForStartsNoPackageAndNoProgram)
{
    TTempDir dir;
    fs::create_directories(dir / "T");
    fs::create_directories(dir / "pkg");
    MakePackage(dir / "pkg/P001.upd");
    MakePackage(dir / "pkg/P002.upd");
    test::WriteFile(dir / "app", "#!/bin/sh\n");
    // A stop signal that is already set before the run starts.
    const std::atomic<int> stop{15};
    TRun run;
    run.Stop = &stop;
    run.Start({dir / "pkg/P???.upd", dir / "T", "K", dir / "app"});
    // The run still counts as handled and returns true, with nothing applied, no counter written,
    // nothing started and no log window left open.
    EXPECT_TRUE(run.Result);
    EXPECT_EQ(FilesIn(dir / "T"), std::vector<std::string>{});
    EXPECT_TRUE(run.System.Registry.empty());
    EXPECT_EQ(run.System.Started, std::vector<std::string>{});
    EXPECT_EQ(run.Ui.LogShown, std::vector<std::string>{});
}

TEST(UpdateFlow, SingleFileModeRestartsAlsoAfterAFailedPackage)
{
    for (const bool fails : {false, true}) {
        TTempDir dir;
        fs::create_directories(dir / "T");
        MakePackage(dir / "one.upd", fails);
        test::WriteFile(dir / "app", "");
        TRun run;
        // Parameter 4 means nothing without a series.
        run.Start({dir / "one.upd", dir / "T", dir / "app", "ignored"});
        // There are no errors even when the package fails. The failure shows in ErrorOccurred and
        // in the .err file, and the program is started either way.
        EXPECT_TRUE(run.Ui.Errors.empty());
        EXPECT_EQ(run.System.Started, std::vector<std::string>{dir / "app"});
        EXPECT_EQ(run.Program->ErrorOccurred, fails);
        // The target folder is named with a trailing separator.
        EXPECT_EQ(run.Ui.ProgressCaption, NativeSeparators("Updating files in: " + (dir / "T/")));
        if (fails) {
            EXPECT_EQ(FilesIn(dir / "T"), std::vector<std::string>{"one.err"});
            EXPECT_NE(test::ReadFile(dir / "T/one.err").find("Skipping file: "), std::string::npos);
        } else {
            EXPECT_EQ(FilesIn(dir / "T"), (std::vector<std::string>{"one.log", "one.txt"}));
            // A success log lists each added file by its full path, with \r\n line ends and a
            // blank line at the end.
            EXPECT_EQ(test::ReadFile(dir / "T/one.log"),
                      "Added new file:\r\n   " + NativeSeparators(dir / "T/one.txt") + "\r\n\r\n");
            EXPECT_TRUE(run.Ui.LogShown.empty());
        }
    }
}

TEST(UpdateFlow, APackageThatIsRejectedIsLoggedAsNotApplied)
{
    TTempDir dir;
    fs::create_directories(dir / "T");
    // A header that is not a supported one, so the package is rejected before any change is made.
    test::WriteFile(dir / "bad.upd", "Update-32  1.05 and then some");
    TRun run;
    run.Start({dir / "bad.upd", dir / "T"});
    EXPECT_TRUE(run.Program->ErrorOccurred);
    const std::string err = test::ReadFile(dir / "T/bad.err");
    // rfind at position 0 checks that the .err file starts with this text.
    EXPECT_EQ(err.rfind("Updates not applied.\r\nThe file\r\n   ", 0), 0u) << err;
}

TEST(UpdateFlow, AnyErrorThatEndsAPackageWritesItsErrFile)
{
    // Too short for its checksum: said as such, and the .err file a caller
    // looks for is there.
    TTempDir dir;
    fs::create_directories(dir / "T");
    test::WriteFile(dir / "short.upd", "Update-32  1.04\x01\x02");
    TRun run;
    // The short package must be reported, not thrown out of RunCommandLine.
    EXPECT_NO_THROW(run.Start({dir / "short.upd", dir / "T"}));
    // Only the .err file appears; nothing from the package is applied.
    EXPECT_EQ(FilesIn(dir / "T"), std::vector<std::string>{"short.err"});
    EXPECT_EQ(test::ReadFile(dir / "T/short.err"),
              NativeSeparators("Updates not applied.\r\nThe file\r\n   " + (dir / "short.upd") +
                               "\r\nis too short to be an Update File: it ends within its header.\r\n"));
    EXPECT_EQ(run.Ui.LogShown, std::vector<std::string>{"Error in Update !"});
    EXPECT_EQ(run.Program->Outcome, TRunOutcome::PackageFailed);
}

TEST(UpdateFlow, ALogThatCannotBeSavedIsAWarningAndTheRunGoesOnAsTheUpdateWent)
{
    // A folder where the log file belongs stands for any log that cannot be
    // written (a full disk, a folder the user may not write).
    for (const bool fails : {false, true}) {
        TTempDir dir;
        fs::create_directories(dir / "T");
        fs::create_directories(dir / "pkg");
        MakePackage(dir / "pkg/P001.upd", fails);
        MakePackage(dir / "pkg/P002.upd");
        const std::string log = dir / (fails ? "T/P001.err" : "T/P001.log");
        // create_directories makes a folder at the log's own path, so creating the log file there
        // fails.
        fs::create_directories(log);
        test::WriteFile(dir / "app", "");
        TRun run;
        ASSERT_NO_THROW(run.Start({dir / "pkg/P???.upd", dir / "T", "K", dir / "app"})) << fails;
        // There is exactly one message, the warning; the package's own failure goes to the log
        // window instead.
        ASSERT_EQ(run.Ui.Errors.size(), 1u) << fails;
        const std::string& warning = run.Ui.Errors[0];
        EXPECT_EQ(warning.rfind(NativeSeparators("The log of this update could not be saved as\r\n   " + log +
                                                 "\r\nCannot create file \"" + log + "\"."),
                                0),
                  0u)
            << warning;
        // Only on success does the warning add that the update itself was applied.
        EXPECT_EQ(warning.ends_with("\r\nThe update itself was applied."), !fails) << warning;
        if (fails) {
            // The report of the failure still reaches the user, and the series stops.
            EXPECT_EQ(run.Ui.LogShown, std::vector<std::string>{"Error in Update !"});
            EXPECT_EQ(run.Program->Outcome, TRunOutcome::PackageFailed);
            // After the failure the counter is not written at all, and the program is not started.
            EXPECT_EQ(run.System.Registry.count("K"), 0u);
            EXPECT_TRUE(run.System.Started.empty());
        } else {
            // The update went well: the series goes on, the counter moves on
            // and the program starts again.
            EXPECT_EQ(run.Program->Outcome, TRunOutcome::Done);
            // The warning does not stop the series: both packages are applied and the counter
            // moves on to 002.
            EXPECT_EQ(run.System.Registry["K"], "002");
            EXPECT_EQ(FilesIn(dir / "T"), (std::vector<std::string>{"P001.log", "P001.txt", "P002.log", "P002.txt"}));
            EXPECT_EQ(run.System.Started, std::vector<std::string>{dir / "app"});
        }
    }
}

TEST(UpdateFlow, AnEarlierLogOfTheSamePackageGivesWayToTheNewOne)
{
    struct TCase {
        const char* what;
        bool fails;
        std::vector<std::string> earlier; // logs left by earlier runs
        std::vector<std::string> after;
    } cases[] = {
        {"a success after a failure", false, {"one.err"}, {"one.log", "one.txt"}},
        {"a failure after a success", true, {"one.log"}, {"one.err"}},
        {"a success after both", false, {"one.err", "one.log"}, {"one.log", "one.txt"}},
        {"another package's logs stay", true, {"two.err", "two.log"}, {"one.err", "two.err", "two.log"}},
    };
    for (const TCase& c : cases) {
        TTempDir dir;
        fs::create_directories(dir / "T");
        MakePackage(dir / "one.upd", c.fails);
        for (const std::string& name : c.earlier)
            test::WriteFile(dir / ("T/" + name), "an earlier run");
        TRun run;
        run.Start({dir / "one.upd", dir / "T"});
        // Only one of .log and .err remains for the package, the one written by this run; another
        // package's files are left alone.
        EXPECT_EQ(FilesIn(dir / "T"), c.after) << c.what;
        // The file that remains holds this run's text, not the earlier run's.
        EXPECT_NE(test::ReadFile(dir / (c.fails ? "T/one.err" : "T/one.log")), "an earlier run") << c.what;
    }
}

TEST(UpdateFlow, WhatIsNoFileIsNeitherOpenedNorReadAsAPackage)
{
    TTempDir dir;
    fs::create_directories(dir / "T");
    fs::create_directories(dir / "folder.upd");
    struct TCase {
        std::string package;
        std::string said;
    } cases[] = {
        {dir / "folder.upd", "is a folder, not an Update File."},
#ifndef _WIN32
        {dir / "pipe.upd", "is a pipe, a device or a socket, not an Update File, and was not read."},
#endif
    };
#ifndef _WIN32
    // A FIFO with owner read and write rights. Opening it for reading would block until a writer
    // comes.
    ASSERT_EQ(::mkfifo((dir / "pipe.upd").c_str(), 0600), 0);
#endif
    for (const TCase& c : cases) {
        // Reading the pipe would wait for a writer for ever: a writer that
        // finds a reader there says that it was opened, and lets it go on.
        std::atomic<bool> finished = false, opened = false;
        std::thread watch([&] {
#ifndef _WIN32
            while (!finished) {
                // A non-blocking write open of a FIFO fails while no reader has it open and
                // succeeds once one has, so success means the flow opened the pipe. Closing the
                // writer at once lets such a reader see end of file. On a folder this open fails,
                // so opened stays false.
                const int writer = ::open(c.package.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0) {
                    opened = true;
                    ::close(writer);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
#endif
        });
        TRun run;
        std::string escaped;
        // The exception is caught so that finished is set and the thread is joined in every case.
        // Destroying a joinable std::thread would call std::terminate.
        try {
            run.Start({c.package, dir / "T"});
        } catch (const std::exception& e) {
            escaped = e.what();
        }
        finished = true;
        watch.join();
        EXPECT_EQ(escaped, "") << c.package;
        EXPECT_FALSE(opened) << c.package;
        EXPECT_EQ(run.Program->Outcome, TRunOutcome::PackageFailed) << c.package;
        const std::string stem = fs::path(c.package).stem().string();
        EXPECT_EQ(test::ReadFile(dir / ("T/" + stem + ".err")),
                  NativeSeparators("Updates not applied.\r\nThe file\r\n   " + c.package + "\r\n" + c.said + "\r\n"));
    }
}

TEST(UpdateFlow, WaitingForTheCallingApplication)
{
    struct TCase {
        const char* what;
        std::vector<std::string> caller; // parameters 5 and 6
        int goneAfter;                   // ticks the caller's window stays; -1: forever
        int cancelAtTick;                // 0: never
        bool updated;
        int ticks;
        uint64_t handle = 4242; // the caller's window as the system lists it
    } cases[] = {
        {"gone after 3 ticks, by class", {"CallerClass", ""}, 3, 0, true, 4},
        {"gone after 3 ticks, by handle", {"4242", "HANDLE"}, 3, 0, true, 4},
        {"never gone", {"CallerClass", ""}, -1, 0, false, 30},
        {"cancelled", {"CallerClass", ""}, -1, 2, false, 2},
        {"no such window", {"OtherClass", ""}, -1, 0, true, 1},
        {"class names are compared exactly", {"callerclass", ""}, -1, 0, true, 1},
        // A 32-bit caller writes its handle as a signed number; 64-bit Windows
        // lists the same window sign-extended.
        {"a handle above 2^31, as Windows passes it", {"-2147479020", "handle"}, -1, 0, false, 30,
         0xFFFFFFFF80001214ULL},
        {"another window's handle", {"-2147479020", "handle"}, -1, 0, true, 1, 0x80001214ULL + 1},
    };
    for (const TCase& c : cases) {
        TTempDir dir;
        fs::create_directories(dir / "T");
        MakePackage(dir / "one.upd");
        TRun run;
        // The desktop window is always listed. The caller's window is listed until Ui.Ticks
        // reaches goneAfter, so the list depends on how many ticks have passed.
        run.System.Windows = [&run, &c] {
            std::vector<platform::TTopWindow> windows = {{7, "Desktop"}};
            if (c.goneAfter < 0 || run.Ui.Ticks < c.goneAfter)
                windows.push_back({c.handle, "CallerClass"});
            return windows;
        };
        // Ticks count from 1, so a cancelAtTick of 0 never fires.
        run.Ui.OnTick = [&run, &c](int tick) {
            if (tick == c.cancelAtTick)
                run.Program->CancelWait();
        };
        // Parameters 3 and 4 are empty. Parameter 5 names the caller by class, or by handle when
        // parameter 6 says "handle" in either letter case.
        run.Start({dir / "one.upd", dir / "T", "", "", c.caller[0], c.caller[1]});
        // A window that stays is waited for 30 ticks, and then the update is cancelled; one that
        // goes away or was never there ends the wait sooner. -2147479020 is 0x80001214 as an
        // unsigned 32-bit value, or 0xFFFFFFFF80001214 sign-extended. So that case matches and
        // waits the full 30 ticks, while 0x80001215 matches nothing.
        EXPECT_EQ(run.Ui.Ticks, c.ticks) << c.what;
        EXPECT_EQ(run.Ui.WaitShown, std::vector<int>{30}) << c.what;
        EXPECT_EQ(fs::exists(dir / "T/one.txt"), c.updated) << c.what;
        EXPECT_EQ(run.Ui.Errors, c.updated ? std::vector<std::string>{}
                                           : std::vector<std::string>{"Calling Application not closed!\nUpdate canceled."})
            << c.what;
    }
}

TEST(UpdateFlow, PadNumberAndFindUpdateFiles)
{
    // Spaces are trimmed, empty text counts as 0, and a number longer than the width is kept
    // whole.
    const std::pair<std::string, std::string> pads[] = {{"7", "007"}, {" 12 ", "012"}, {"", "000"}, {"1000", "1000"}};
    for (const auto& [text, padded] : pads)
        EXPECT_EQ(TUpdateProgram::PadNumber(text, 3), padded) << text;

    TTempDir dir;
    fs::create_directories(dir / "sub");
    for (const char* name : {"P001.upd", "p002.UPD", "P1000.upd", "P003.txt", "sub/P004.upd"})
        test::WriteFile(dir / name, "");
    std::vector<std::string> flat, deep;
    // Each ? stands for exactly one character, and the match ignores letter case. So p002.UPD
    // matches while P1000.upd and P003.txt do not. The subfolder is searched only when the last
    // argument is true.
    TUpdateProgram::FindUpdateFiles(dir.Path(), "P???.upd", flat, false);
    std::sort(flat.begin(), flat.end());
    EXPECT_EQ(flat, (std::vector<std::string>{dir / "P001.upd", dir / "p002.UPD"}));
    TUpdateProgram::FindUpdateFiles(dir.Path(), "P???.upd", deep, true);
    EXPECT_EQ(deep.front(), dir / "sub/P004.upd"); // subfolders first
    // The recursive search adds sub/P004.upd to the two flat matches.
    EXPECT_EQ(deep.size(), 3u);
}

// --- without windows ------------------------------------------------------

namespace {

// Sleeping only moves the fake clock forward and adds to Slept, so waits take no real time. Out,
// Errors, Now and Slept are declared before Ui, so they exist when Ui is built with references to
// them.
struct TConsole {
    std::ostringstream Out, Errors;
    std::chrono::steady_clock::time_point Now{};
    std::chrono::milliseconds Slept{0};
    TConsoleUi Ui;

    // terminal says whether standard error counts as a terminal, which decides whether progress is
    // drawn at all.
    explicit TConsole(bool terminal)
        : Ui(Out, Errors, terminal, [this] { return Now; },
             [this](std::chrono::milliseconds ms) {
                 Slept += ms;
                 Now += ms;
             })
    {
    }
};

} // namespace

TEST(ConsoleUi, MessagesAndTheLogOfAFailedPackageGoToStandardError)
{
    TConsole console(false);
    IUpdateUi& ui = console.Ui;
    // Messages use "\n\r" between lines; on the console each pair becomes a single "\n".
    ui.ShowError("TargetDir:\n\r/nowhere/\n\rdoes not exist.");
    ui.ShowError("Calling Application not closed!\nUpdate canceled.");
    ui.Log().Add("Skipping file: /opt/p/a.dll\r\n   File not found.\r\n");
    // The log file text ends each added text with one more \r\n, which gives a blank line.
    EXPECT_EQ(ui.LogFileText(), "Skipping file: /opt/p/a.dll\r\n   File not found.\r\n\r\n");
    // With a caption, the caption and then the log go to standard error, with \r\n turned into \n.
    // The later call with no caption sends the log to standard output instead.
    ui.ShowLogModal("Error in Update !");
    EXPECT_EQ(console.Errors.str(), "TargetDir:\n/nowhere/\ndoes not exist.\n"
                                    "Calling Application not closed!\nUpdate canceled.\n"
                                    "Error in Update !\n"
                                    "Skipping file: /opt/p/a.dll\n   File not found.\n\n");
    EXPECT_EQ(console.Out.str(), "");
    // An interactive run's log is its output.
    ui.ClearLog();
    ui.Log().Add("There are no messages to report.");
    ui.ShowLogModal({});
    EXPECT_EQ(console.Out.str(), "There are no messages to report.\n");
}

TEST(ConsoleUi, ProgressOnATerminalIsRedrawnAFewTimesASecond)
{
    TConsole console(true);
    IUpdateUi& ui = console.Ui;
    ui.BeginPackage("/updates/P007.upd");
    ui.Progress().SetFileCount(20000);
    // 20,000 files over 20 s.
    for (int i = 0; i < 20000; ++i) {
        ui.Progress().SetCurrentFileName("file");
        // Each file takes 1 ms of fake time, so the whole count spans 20 s.
        console.Now += std::chrono::milliseconds(1);
    }
    ui.HideProgress();
    const std::string text = console.Errors.str();
    const auto draws = std::count(text.begin(), text.end(), '\r');
    // Progress is redrawn at most every 250 ms, so 20000 / 250 = 80 draws, each starting with \r,
    // plus up to three more.
    EXPECT_GE(draws, 20000 / 250);
    EXPECT_LE(draws, 20000 / 250 + 3);
    // The first draw shows the package's file name alone, at file 0 of 20000.
    EXPECT_EQ(text.rfind("\rP007.upd: file 0 of 20000 (0%)", 0), 0u);
    // The last draw clears the rest of the line with the ANSI erase sequence and ends with a
    // newline when progress is hidden.
    EXPECT_NE(text.find("\rP007.upd: file 20000 of 20000 (100%)\x1B[K\n"), std::string::npos) << text.substr(text.size() - 80);

    // Not on a terminal (a log file, a pipe): no progress at all.
    TConsole quiet(false);
    quiet.Ui.Progress().SetFileCount(3);
    quiet.Ui.Progress().SetCurrentFileName("file");
    quiet.Ui.HideProgress();
    EXPECT_EQ(quiet.Errors.str(), "");
}

TEST(ConsoleUi, TheWaitTicksOnceASecond)
{
    TConsole console(false);
    int ticks = 0;
    console.Ui.OnTimer = [&] { ++ticks; };
    console.Ui.SetTimerEnabled(true);
    // While the timer is on, each ProcessMessages call sleeps one second and then runs OnTimer.
    for (int i = 0; i < 30; ++i)
        console.Ui.ProcessMessages();
    EXPECT_EQ(ticks, 30);
    EXPECT_EQ(console.Slept, std::chrono::milliseconds(30000));

    // The flow's whole wait: the caller's window is there for 3 ticks.
    TTempDir dir;
    fs::create_directories(dir / "T");
    MakePackage(dir / "one.upd");
    TFakeSystem system;
    int enumerations = 0;
    system.Windows = [&] {
        // The caller's class is listed for the first three enumerations only.
        return ++enumerations <= 3 ? std::vector<platform::TTopWindow>{{7, "TCaller"}} : std::vector<platform::TTopWindow>{};
    };
    TConsole waiting(false);
    TUpdateProgram program(waiting.Ui, system.Platform());
    // Wired as TRecordingUi is, so each timer tick drives the program's Timer1Timer.
    waiting.Ui.OnTimer = [&] { program.Timer1Timer(); };
    EXPECT_TRUE(program.RunCommandLine({dir / "one.upd", dir / "T", "", "", "TCaller"}));
    EXPECT_EQ(program.Outcome, TRunOutcome::Done);
    // Three ticks with the window, then one that finds it gone, make four seconds of fake sleep.
    EXPECT_EQ(waiting.Slept, std::chrono::milliseconds(4000));
    EXPECT_EQ(FilesIn(dir / "T"), (std::vector<std::string>{"one.log", "one.txt"}));
}

TEST(ConsoleUi, EveryPackageEndsWithItsResultOnStandardErrorWhateverBecameOfItsLog)
{
    struct TCase {
        const char* what;
        std::string package; // "bad": one that is refused
        bool logBlocked;
        std::vector<std::string> said; // in this order on standard error
        TRunOutcome outcome;
    } cases[] = {
        {"applied", "good", false, {"one.upd: applied to <T>\n"}, TRunOutcome::Done},
        {"applied, log not saved",
         "good",
         true,
         {"The log of this update could not be saved as\n   <log>\nCannot create file \"<log>\".",
          "\nThe update itself was applied.\none.upd: applied to <T>\n"},
         TRunOutcome::Done},
        {"refused, its report not saved",
         "bad",
         true,
         {"Error in Update !\nUpdates not applied.\nThe file\n   <pkg>\nis not an Update File supported",
          "The log of this update could not be saved as\n   <log>\n",
          "one.upd: not applied, or not all of it, to <T>; the log says why\n"},
         TRunOutcome::PackageFailed},
    };
    for (const TCase& c : cases) {
        TTempDir dir;
        fs::create_directories(dir / "T");
        if (c.package == "bad")
            test::WriteFile(dir / "one.upd", "Update-32  1.05 and then some");
        else
            MakePackage(dir / "one.upd");
        // The log this run would write: .err for the refused package and .log for the applied one.
        // Blocking it puts a folder at that path.
        const std::string log = dir / (c.package == "bad" ? "T/one.err" : "T/one.log");
        if (c.logBlocked)
            fs::create_directories(log);
        TConsole console(false);
        TFakeSystem system;
        TUpdateProgram program(console.Ui, system.Platform());
        ASSERT_NO_THROW(program.RunCommandLine({dir / "one.upd", dir / "T"})) << c.what;
        EXPECT_EQ(program.Outcome, c.outcome) << c.what;
        const std::string errors = console.Errors.str();
        size_t at = 0;
        // Each expected part must appear after the end of the previous one, so both content and
        // order are checked.
        for (std::string part : c.said) {
            for (const auto& [mark, path] :
                 {std::pair<std::string, std::string>{"<T>", dir / "T/"}, {"<log>", log}, {"<pkg>", dir / "one.upd"}}) {
                // Every occurrence of a placeholder is replaced with the path in the platform's
                // separators.
                for (size_t p; (p = part.find(mark)) != std::string::npos;)
                    part.replace(p, mark.size(), NativeSeparators(path));
            }
            const size_t found = errors.find(part, at);
            ASSERT_NE(found, std::string::npos) << c.what << ": no \"" << part << "\" after " << at << " in\n"
                                                << errors;
            at = found + part.size();
        }
        // The last part must end the output, so the package's result line comes last.
        EXPECT_EQ(at, errors.size()) << c.what << ": the result is not the last line:\n" << errors;
    }
}

TEST(UpdateFlow, AFolderLeftHalfUpdatedIsSaidSoAndTheProgramIsNotStarted)
{
    // A run cut short replaced a.txt, and a cleaner has removed the backup
    // of the old one since: the next start cannot undo it.
    TTempDir dir;
    fs::create_directories(dir / "T");
    test::WriteFile(dir / "T/a.txt", "new");
    // Each journal line is the CRC-32 of its text in eight uppercase hex digits, then a space, the
    // text and a newline.
    const auto line = [](const std::string& text) {
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08X", CRC32Of(text.data(), text.size()));
        return std::string(crc) + " " + text + "\n";
    };
    // The journal records a.txt set aside as Upd1A2B0000.tmp, which the test never creates, and a
    // new file put in its place.
    test::WriteFile(dir / "T/.revu-update-journal",
                    line("REVU-UPDATE-JOURNAL 1") + line("run 1A2B all-or-nothing") +
                        line("aside 1 a.txt Upd1A2B0000.tmp 3.1.1.1") + line("place 1 Upd1A2B0001.tmp a.txt"));
    MakePackage(dir / "one.upd");
    test::WriteFile(dir / "app", "");
    TRun run;
    run.Start({dir / "one.upd", dir / "T", dir / "app"});
    EXPECT_TRUE(run.Program->ErrorOccurred);
    // The undo fails, so the program is not started. The .err file reports the failed restore, not
    // a refused package.
    EXPECT_TRUE(run.System.Started.empty());
    const std::string err = test::ReadFile(dir / "T/one.err");
    EXPECT_NE(err.find("Cannot restore\r\n   " + NativeSeparators(dir / "T/a.txt")), std::string::npos) << err;
    EXPECT_NE(err.find("An interrupted update could not be undone completely"), std::string::npos) << err;
    EXPECT_EQ(err.find("Updates not applied"), std::string::npos) << err;
    // The journal is kept, not removed, after the failed undo.
    EXPECT_TRUE(fs::exists(dir / "T/.revu-update-journal"));
}
