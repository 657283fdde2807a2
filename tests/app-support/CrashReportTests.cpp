/*
 * Tests the crash reporter's pure parts: the folder chosen from XDG_CACHE_HOME or HOME, the report
 * name built from a sanitized stem, the UTC time and the pid, and the signal names. It then runs
 * the crash helper as a child for each fatal signal and inspects what the child left behind. For
 * each run it checks the exit status, a single report with 0700 folder and 0600 file modes, the
 * report's header and backtrace, and the line on stderr. Two more runs cover a cache path that
 * cannot become a folder and a clean exit.
 */
#include "app-support/CrashReport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sys/stat.h>

using namespace revu;
using revu::test::ReadFile;
using revu::test::RunProcess;
using revu::test::TTempDir;
using revu::test::WriteFile;

namespace fs = std::filesystem;

namespace {

// Uses the error_code overloads, so a missing or unreadable folder gives an empty list instead of
// throwing; names come in iteration order, unsorted.
std::vector<std::string> FileNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    return names;
}

// "yyyymmdd-hhmmss" as UTC seconds; -1 when it is not that.
int64_t ParseStamp(const std::string& stamp)
{
    std::tm parts{};
    // The shape is checked first, so stoi below only ever sees digits.
    if (!std::regex_match(stamp, std::regex(R"(\d{8}-\d{6})")))
        return -1;
    // The offsets skip the dash at index 8, so in 20240229-235959 the hour starts at 9, the
    // minutes at 11 and the seconds at 13.
    parts.tm_year = std::stoi(stamp.substr(0, 4)) - 1900;
    parts.tm_mon = std::stoi(stamp.substr(4, 2)) - 1;
    parts.tm_mday = std::stoi(stamp.substr(6, 2));
    parts.tm_hour = std::stoi(stamp.substr(9, 2));
    parts.tm_min = std::stoi(stamp.substr(11, 2));
    parts.tm_sec = std::stoi(stamp.substr(13, 2));
    return ::timegm(&parts);
}

} // namespace

TEST(CrashReportFolder, FollowsXdgCacheHomeElseHome)
{
    struct TCase {
        const char* xdgCacheHome;
        const char* home;
        std::string expected;
    };
    // Trailing slashes are dropped, and an empty or relative XDG_CACHE_HOME falls back to
    // HOME/.cache. "/" alone gives "/revu/crashes" with no doubled slash, and with no usable
    // absolute path the result is empty.
    const TCase cases[] = {
        {"/data/cache", "/home/ann", "/data/cache/revu/crashes"},
        {"/data/cache//", "/home/ann", "/data/cache/revu/crashes"},
        {nullptr, "/home/ann", "/home/ann/.cache/revu/crashes"},
        {"", "/home/ann/", "/home/ann/.cache/revu/crashes"},
        {"relative/cache", "/home/ann", "/home/ann/.cache/revu/crashes"},
        {"/", nullptr, "/revu/crashes"},
        {nullptr, nullptr, ""},
        {"cache", "home", ""},
    };
    for (const TCase& c : cases) {
        // Null entries print as "(unset)" so a failure shows which variables were missing.
        SCOPED_TRACE(std::string(c.xdgCacheHome ? c.xdgCacheHome : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(CrashReportFolder(c.xdgCacheHome, c.home), c.expected);
    }
}

TEST(CrashReportNames, FileNameCarriesStemUtcTimeAndPid)
{
    struct TCase {
        const char* stem;
        int64_t time;
        int64_t pid;
        const char* expected;
    };
    // The cases cover the epoch, the leap days of 2000 and 2024, the largest 32-bit pid and year
    // 9999. The last one, a second before the epoch, must print as 1969 rather than fail.
    const TCase cases[] = {
        {"Lanterne", 0, 1, "Lanterne-19700101-000000-1.txt"},
        {"Update", 951782400, 4242, "Update-20000229-000000-4242.txt"},
        {"Carouselle", 1709251199, 123456, "Carouselle-20240229-235959-123456.txt"},
        {"ExitSurvey", 4102444799, 7, "ExitSurvey-20991231-235959-7.txt"},
        {"x", 1234567890, 2147483647, "x-20090213-233130-2147483647.txt"},
        {"x", 253402300799, 10, "x-99991231-235959-10.txt"},
        {"x", -1, 99, "x-19691231-235959-99.txt"},
    };
    for (const TCase& c : cases) {
        char buffer[128];
        // The return value is the length written, not counting the terminator.
        EXPECT_EQ(FormatCrashFileName(buffer, sizeof buffer, c.stem, c.time, c.pid), std::strlen(c.expected));
        EXPECT_STREQ(buffer, c.expected);
    }
}

TEST(CrashReportNames, DateAgreesWithTheCLibraryOverFourCenturies)
{
    // A step that is prime in seconds visits every time of day and every date
    // pattern; 1900 to 2300 crosses both kinds of century year.
    for (int64_t t = -2208988800; t < 10413792000; t += 86400 * 3 + 3607) {
        const std::time_t time = static_cast<std::time_t>(t);
        std::tm utc{};
        ASSERT_NE(::gmtime_r(&time, &utc), nullptr);
        char expected[64];
        std::strftime(expected, sizeof expected, "p-%Y%m%d-%H%M%S-5.txt", &utc);
        char buffer[64];
        ASSERT_GT(FormatCrashFileName(buffer, sizeof buffer, "p", t, 5), 0u);
        ASSERT_STREQ(buffer, expected) << "at " << t;
    }
}

TEST(CrashReportNames, FileNameThatDoesNotFitIsRefused)
{
    const std::string expected = "Lanterne-19700101-000000-1.txt";
    char buffer[64];
    // The size must leave room for the terminator: length+1 fits exactly. With length alone the
    // call returns 0 and leaves an empty string, and a null buffer of size 0 also gives 0.
    EXPECT_EQ(FormatCrashFileName(buffer, expected.size() + 1, "Lanterne", 0, 1), expected.size());
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(FormatCrashFileName(buffer, expected.size(), "Lanterne", 0, 1), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(FormatCrashFileName(nullptr, 0, "Lanterne", 0, 1), 0u);
}

TEST(CrashReportNames, ProgramNameIsMadeSafeForAFileName)
{
    // Slashes, spaces, NUL and each byte of a non-ASCII character become one underscore apiece, so
    // the two UTF-8 bytes of ä give two. Dots, dashes and underscores stay, an empty name becomes
    // "program", and long names are cut to 64 bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"Lanterne", "Lanterne"},
        {"revu-pack_2.0", "revu-pack_2.0"},
        {"../etc/passwd", ".._etc_passwd"},
        {"Exit Survey", "Exit_Survey"},
        {"L\xC3\xA4uft", "L__uft"},
        {std::string("a\0b", 3), "a_b"},
        {"", "program"},
        {std::string(100, 'n'), std::string(64, 'n')},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(CrashFileStem(name), expected) << name;
}

TEST(CrashReportNames, SignalNames)
{
    // SIGTERM is not one of the crash signals named, so it falls back to "unknown signal".
    const std::pair<int, std::string> cases[] = {
        {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
        {SIGILL, "SIGILL"},   {SIGABRT, "SIGABRT"}, {SIGTERM, "unknown signal"},
    };
    for (const auto& [signal, expected] : cases)
        EXPECT_EQ(CrashSignalName(signal), expected) << signal;
}

namespace {

// One child run: the helper's mode, the program name passed to it, the stem that name must
// sanitize to, and the signal expected to end the child.
struct TCrashCase {
    const char* how;
    const char* program;
    const char* stem;
    int signal;
    const char* signalName;
    const char* faultFunction; // the helper's function that must show in the backtrace
};

// gtest prints parameters through this, so failures name the mode and program instead of raw
// bytes.
void PrintTo(const TCrashCase& c, std::ostream* out)
{
    *out << c.how << " as " << c.program;
}

class CrashReporterTest : public ::testing::TestWithParam<TCrashCase> {};

} // namespace

TEST_P(CrashReporterTest, FatalSignalLeavesOneReportAndStillEndsTheProcess)
{
    const TCrashCase& c = GetParam();
    TTempDir cache;
    // The stamp in the report name must fall between these two readings, to the second.
    const int64_t before = std::time(nullptr);
    const auto result = RunProcess({REVU_CRASH_HELPER, cache.Path(), c.program, c.how});
    const int64_t after = std::time(nullptr);

    // The reporter must let the signal still end the process; the expected code is 128 plus the
    // signal number.
    EXPECT_EQ(result.ExitCode, 128 + c.signal) << result.Err;
    std::smatch announced;
    // "ready 1" means the setup succeeded; the pid from the same line must match the name, the
    // report and stderr.
    ASSERT_TRUE(std::regex_search(result.Out, announced, std::regex(R"(pid (\d+) ready 1)"))) << result.Out;
    const std::string pid = announced[1];

    // Exactly one report, named after the program, the time and the process,
    // and nothing written anywhere else.
    const std::string folder = cache.Path() + "/revu/crashes";
    // Only "revu" may appear in the cache root, so the reporter writes nothing beside its own
    // folder.
    EXPECT_EQ(FileNames(cache.Path()), std::vector<std::string>{"revu"});
    const std::vector<std::string> reports = FileNames(folder);
    ASSERT_EQ(reports.size(), 1u);
    const std::string& name = reports[0];
    const std::string prefix = std::string(c.stem) + "-";
    const std::string suffix = "-" + pid + ".txt";
    // 15 is the length of yyyymmdd-hhmmss.
    ASSERT_EQ(name.size(), prefix.size() + 15 + suffix.size()) << name;
    EXPECT_EQ(name.substr(0, prefix.size()), prefix);
    EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix);
    const int64_t stamp = ParseStamp(name.substr(prefix.size(), 15));
    EXPECT_GE(stamp, before) << name;
    EXPECT_LE(stamp, after) << name;

    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder + "/" + name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string report = ReadFile(folder + "/" + name);
    const std::string head = std::string("Program: ") + c.program +
                             "\nVersion: 4.5.6-test\nSignal: " + std::to_string(c.signal) + " (" + c.signalName + ")\n";
    EXPECT_EQ(report.substr(0, head.size()), head) << report;
    EXPECT_NE(report.find("\nProcess: " + pid + "\n"), std::string::npos) << report;
    const size_t backtrace = report.find("\nBacktrace:\n");
    ASSERT_NE(backtrace, std::string::npos) << report;
    // The fault function must appear after the Backtrace line as its name plus a hex offset in
    // parentheses.
    EXPECT_NE(report.find(std::string("(") + c.faultFunction + "+0x", backtrace), std::string::npos) << report;

    EXPECT_NE(result.Err.find(std::string(c.program) + " crashed (signal " + std::to_string(c.signal) + ", " +
                              c.signalName + "); report written to " + folder + "/" + name + "\n"),
              std::string::npos)
        << result.Err;
}

// "stack" overflows and must still be reported as SIGSEGV. "../Exit Survey" checks the stem, and
// "app-abort" goes through the application object instead of a direct install.
INSTANTIATE_TEST_SUITE_P(
    Signals, CrashReporterTest,
    ::testing::Values(TCrashCase{"segv", "crash-helper", "crash-helper", SIGSEGV, "SIGSEGV", "WriteThroughNull"},
                      TCrashCase{"stack", "crash-helper", "crash-helper", SIGSEGV, "SIGSEGV", "RecurseForever"},
                      TCrashCase{"fpe", "crash-helper", "crash-helper", SIGFPE, "SIGFPE", "DivideByZero"},
                      TCrashCase{"ill", "crash-helper", "crash-helper", SIGILL, "SIGILL", "ExecuteTrap"},
                      TCrashCase{"bus", "crash-helper", "crash-helper", SIGBUS, "SIGBUS", "ReadTruncatedMapping"},
                      TCrashCase{"abort", "crash-helper", "crash-helper", SIGABRT, "SIGABRT", "CallAbort"},
                      TCrashCase{"abort", "../Exit Survey", ".._Exit_Survey", SIGABRT, "SIGABRT", "CallAbort"},
                      TCrashCase{"app-abort", "Lanterne", "Lanterne", SIGABRT, "SIGABRT", "CallAbort"}),
    [](const ::testing::TestParamInfo<TCrashCase>& row) {
        // Built from the row index and the mode with dashes turned into underscores, since gtest
        // parameter names allow only letters, digits and underscores; the index keeps the two
        // "abort" rows apart.
        std::string name = std::to_string(row.index) + "_" + row.param.how;
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

TEST(CrashReporter, CrashWithoutAUsableFolderIsStillAnnounced)
{
    TTempDir scratch;
    WriteFile(scratch / "file", "not a folder");
    // A path under a regular file cannot be created, so the setup reports failure but the crash
    // must still end the child with SIGABRT and say so on stderr.
    const auto result = RunProcess({REVU_CRASH_HELPER, scratch / "file/cache", "crash-helper", "abort"});
    EXPECT_EQ(result.ExitCode, 128 + SIGABRT) << result.Err;
    EXPECT_NE(result.Out.find(" ready 0"), std::string::npos) << result.Out;
    EXPECT_NE(result.Err.find("crash-helper crashed (signal 6, SIGABRT); no crash report could be written\n"),
              std::string::npos)
        << result.Err;
    // Nothing may be created beside the blocking file.
    EXPECT_EQ(FileNames(scratch.Path()), std::vector<std::string>{"file"});
}

TEST(CrashReporter, CleanExitLeavesNoReport)
{
    TTempDir cache;
    const auto result = RunProcess({REVU_CRASH_HELPER, cache.Path(), "crash-helper", "exit"});
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err, "");
    EXPECT_NE(result.Out.find(" ready 1"), std::string::npos) << result.Out;
    EXPECT_TRUE(FileNames(cache.Path() + "/revu/crashes").empty());
    // The folder exists even though nothing crashed, so it is made when the reporter is installed.
    EXPECT_TRUE(fs::is_directory(cache.Path() + "/revu/crashes"));
}
