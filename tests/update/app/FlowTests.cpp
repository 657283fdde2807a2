#include "base/Errors.h"
#include "base/FsPath.h"
#include "support/TestSupport.h"
#include "update/app/ConsoleUi.h"
#include "update/app/UpdateFlow.h"
#include "update/engine/UpdatePackage.h"
#include "update/engine/aCRC32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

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
    void ProcessMessages() override
    {
        if (!timer_)
            return;
        ++Ticks;
        if (OnTick)
            OnTick(Ticks);
        Program->Timer1Timer();
    }

    TUpdateProgram* Program = nullptr;
    std::function<void(int tick)> OnTick;
    std::vector<std::string> Errors, LogTexts, LogShown;
    std::vector<int> WaitShown, WaitCounts;
    std::string ProgressCaption;
    int Ticks = 0;

private:
    IUpdateProgress progress_;
    bool timer_ = false;
};

struct TFakeSystem {
    std::map<std::string, std::string> Registry;
    int RegistryReads = 0;
    std::vector<std::string> Started;
    std::vector<std::string> CurrentDirs;
    std::function<std::vector<platform::TTopWindow>()> Windows = [] { return std::vector<platform::TTopWindow>{}; };

    TUpdatePlatform Platform()
    {
        TUpdatePlatform p;
        p.ReadRegistryValue = [this](const std::string& path) {
            ++RegistryReads;
            return Registry.count(path) != 0 ? Registry[path] : std::string();
        };
        p.WriteRegistryValue = [this](const std::string& path, const std::string& text) { Registry[path] = text; };
        p.EnumTopLevelWindows = [this] { return Windows(); };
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
    const std::string name = fs::path(path).stem().string();
    TUpdatePackageWriter writer;
    writer.BeginSection("1", "2");
    TChangeRecord r;
    r.FileName = name + ".txt";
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

    void Start(const std::vector<std::string>& params)
    {
        Program = std::make_unique<TUpdateProgram>(Ui, System.Platform());
        Ui.Program = Program.get();
        Result = Program->RunCommandLine(params);
    }
};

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
        EXPECT_TRUE(run.Result) << c.what;
        EXPECT_TRUE(run.Program->CommandLineMode) << c.what;
        // Paths in messages as the platform writes them.
        std::vector<std::string> expected;
        for (const std::string& error : c.errors)
            expected.push_back(NativeSeparators(error));
        EXPECT_EQ(run.Ui.Errors, expected) << c.what;
        EXPECT_EQ(run.Program->Outcome, c.outcome) << c.what;
        EXPECT_TRUE(run.System.Started.empty()) << c.what;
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
    for (const TCase& c : cases) {
        TTempDir dir;
        fs::create_directories(dir / "T");
        fs::create_directories(dir / "pkg");
        for (const int n : c.packages) {
            char name[16];
            std::snprintf(name, sizeof name, "P%03d.upd", n);
            MakePackage(dir / ("pkg/" + std::string(name)), n == c.failing);
        }
        test::WriteFile(dir / "app", "#!/bin/sh\n");
        TRun run;
        run.System.Registry = c.registry;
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
            EXPECT_EQ(run.System.CurrentDirs, std::vector<std::string>{dir.Path()}) << c.what;
        }
        const TRunOutcome outcome =
            c.failing != 0 ? TRunOutcome::PackageFailed : c.errors.empty() ? TRunOutcome::Done : TRunOutcome::Refused;
        EXPECT_EQ(run.Program->Outcome, outcome) << c.what;
    }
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
        EXPECT_TRUE(run.Ui.Errors.empty());
        EXPECT_EQ(run.System.Started, std::vector<std::string>{dir / "app"});
        EXPECT_EQ(run.Program->ErrorOccurred, fails);
        EXPECT_EQ(run.Ui.ProgressCaption, NativeSeparators("Updating files in: " + (dir / "T/")));
        if (fails) {
            EXPECT_EQ(FilesIn(dir / "T"), std::vector<std::string>{"one.err"});
            EXPECT_NE(test::ReadFile(dir / "T/one.err").find("Skipping file: "), std::string::npos);
        } else {
            EXPECT_EQ(FilesIn(dir / "T"), (std::vector<std::string>{"one.log", "one.txt"}));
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
    test::WriteFile(dir / "bad.upd", "Update-32  1.05 and then some");
    TRun run;
    run.Start({dir / "bad.upd", dir / "T"});
    EXPECT_TRUE(run.Program->ErrorOccurred);
    const std::string err = test::ReadFile(dir / "T/bad.err");
    EXPECT_EQ(err.rfind("Updates not applied.\r\nThe file\r\n   ", 0), 0u) << err;
}

TEST(UpdateFlow, AnyErrorThatEndsAPackageWritesItsErrFile)
{
    // Too short for its checksum: the stream's own read error, which is no
    // package error, still leaves the .err file a caller looks for.
    TTempDir dir;
    fs::create_directories(dir / "T");
    test::WriteFile(dir / "short.upd", "Update-32  1.04\x01\x02");
    TRun run;
    EXPECT_THROW(run.Start({dir / "short.upd", dir / "T"}), EReadError);
    EXPECT_EQ(FilesIn(dir / "T"), std::vector<std::string>{"short.err"});
    EXPECT_EQ(test::ReadFile(dir / "T/short.err"), "Updates not applied.\r\nStream read error\r\n");
    EXPECT_EQ(run.Ui.LogShown, std::vector<std::string>{"Error in Update !"});
    EXPECT_EQ(run.Program->Outcome, TRunOutcome::PackageFailed);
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
        run.System.Windows = [&run, &c] {
            std::vector<platform::TTopWindow> windows = {{7, "Desktop"}};
            if (c.goneAfter < 0 || run.Ui.Ticks < c.goneAfter)
                windows.push_back({c.handle, "CallerClass"});
            return windows;
        };
        run.Ui.OnTick = [&run, &c](int tick) {
            if (tick == c.cancelAtTick)
                run.Program->CancelWait();
        };
        run.Start({dir / "one.upd", dir / "T", "", "", c.caller[0], c.caller[1]});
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
    const std::pair<std::string, std::string> pads[] = {{"7", "007"}, {" 12 ", "012"}, {"", "000"}, {"1000", "1000"}};
    for (const auto& [text, padded] : pads)
        EXPECT_EQ(TUpdateProgram::PadNumber(text, 3), padded) << text;

    TTempDir dir;
    fs::create_directories(dir / "sub");
    for (const char* name : {"P001.upd", "p002.UPD", "P1000.upd", "P003.txt", "sub/P004.upd"})
        test::WriteFile(dir / name, "");
    std::vector<std::string> flat, deep;
    TUpdateProgram::FindUpdateFiles(dir.Path(), "P???.upd", flat, false);
    std::sort(flat.begin(), flat.end());
    EXPECT_EQ(flat, (std::vector<std::string>{dir / "P001.upd", dir / "p002.UPD"}));
    TUpdateProgram::FindUpdateFiles(dir.Path(), "P???.upd", deep, true);
    EXPECT_EQ(deep.front(), dir / "sub/P004.upd"); // subfolders first
    EXPECT_EQ(deep.size(), 3u);
}

// --- without windows ------------------------------------------------------

namespace {

struct TConsole {
    std::ostringstream Out, Errors;
    std::chrono::steady_clock::time_point Now{};
    std::chrono::milliseconds Slept{0};
    TConsoleUi Ui;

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
    ui.ShowError("TargetDir:\n\r/nowhere/\n\rdoes not exist.");
    ui.ShowError("Calling Application not closed!\nUpdate canceled.");
    ui.Log().Add("Skipping file: /opt/p/a.dll\r\n   File not found.\r\n");
    EXPECT_EQ(ui.LogFileText(), "Skipping file: /opt/p/a.dll\r\n   File not found.\r\n\r\n");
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
        console.Now += std::chrono::milliseconds(1);
    }
    ui.HideProgress();
    const std::string text = console.Errors.str();
    const auto draws = std::count(text.begin(), text.end(), '\r');
    EXPECT_GE(draws, 20000 / 250);
    EXPECT_LE(draws, 20000 / 250 + 3);
    EXPECT_EQ(text.rfind("\rP007.upd: file 0 of 20000 (0%)", 0), 0u);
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
        return ++enumerations <= 3 ? std::vector<platform::TTopWindow>{{7, "TCaller"}} : std::vector<platform::TTopWindow>{};
    };
    TConsole waiting(false);
    TUpdateProgram program(waiting.Ui, system.Platform());
    waiting.Ui.OnTimer = [&] { program.Timer1Timer(); };
    EXPECT_TRUE(program.RunCommandLine({dir / "one.upd", dir / "T", "", "", "TCaller"}));
    EXPECT_EQ(program.Outcome, TRunOutcome::Done);
    EXPECT_EQ(waiting.Slept, std::chrono::milliseconds(4000));
    EXPECT_EQ(FilesIn(dir / "T"), (std::vector<std::string>{"one.log", "one.txt"}));
}
