// The crash reporter on Windows: a program that crashes leaves its report in
// %LOCALAPPDATA%\revu\crashes and still ends with the exception's code.

#include "base/FsPath.h"
#include "base/WidePath.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <windows.h>

namespace fs = std::filesystem;
using namespace revu;

// The report folder here follows LOCALAPPDATA alone, so pointing it at a temporary folder keeps
// reports out of the user's own.
TEST(CrashReportWindows, AnAccessViolationLeavesAReportAndEndsTheProgram)
{
    test::TTempDir dir;
    // The child takes our environment: its local application data is ours.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"LOCALAPPDATA", Widen(dir.Path()).c_str()));
    const std::wstring program = Widen(PathText(fs::path(REVU_CRASH_PROBE)));
    // The program is also quoted as the first word of the command line; a non-const buffer is
    // passed because CreateProcessW may modify the text it is given.
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                 &startup, &process));
    // Waits at most 60 seconds, so a reporter that hangs fails the test instead of blocking it.
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // The exit code must be the exception's own code, so the reporter lets the access violation
    // end the program.
    EXPECT_EQ(exitCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));

    const fs::path folder = FsPath(dir.Path()) / "revu" / "crashes";
    std::vector<fs::path> reports;
    for (const auto& entry : fs::directory_iterator(folder))
        reports.push_back(entry.path());
    ASSERT_EQ(reports.size(), 1u);
    const std::string name = PathText(reports[0].filename());
    // The space in "crash probe" must become an underscore in the name.
    EXPECT_EQ(name.rfind("crash_probe-", 0), 0u) << name;
    const std::string report = test::ReadFile(PathText(reports[0]));
    EXPECT_NE(report.find("Program: crash probe\nVersion: 9.8.7\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Exception: 0xc0000005"), std::string::npos) << report;
    // The backtrace lists offsets into the program, and its heading ends with CRLF.
    EXPECT_NE(report.find("Backtrace (offsets into the program):\r\n  0x"), std::string::npos) << report;
}
