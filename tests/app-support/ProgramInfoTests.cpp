// --version and --help of the window programs, as the helper answers them
// before any application object exists.

#include "app-support/ProgramInfo.h"
#include "base/Version.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace revu;

namespace {

constexpr const char* kUsage = "Usage: Lanterne\nPlays the show appended to itself.";

struct TAnswer {
    std::optional<int> Code;
    std::string Out;
};

TAnswer Answer(std::vector<const char*> args)
{
    args.insert(args.begin(), "Lanterne");
    std::ostringstream out;
    const auto code = AnswerVersionOrHelp(static_cast<int>(args.size()), args.data(), "Lanterne", kUsage, out);
    return {code, out.str()};
}

} // namespace

TEST(ProgramInfo, VersionAndHelpAloneAreAnsweredOnTheGivenStream)
{
    const TAnswer version = Answer({"--version"});
    EXPECT_EQ(version.Code, 0);
    EXPECT_EQ(version.Out, std::string("Lanterne ") + kRevuVersion + "\n");

    const TAnswer help = Answer({"--help"});
    EXPECT_EQ(help.Code, 0);
    // The usage as given, ended with a line break, then both options.
    EXPECT_EQ(help.Out.rfind(std::string(kUsage) + "\n\nOptions:\n", 0), 0u) << help.Out;
    EXPECT_NE(help.Out.find("  --help "), std::string::npos);
    EXPECT_NE(help.Out.find("  --version "), std::string::npos);
}

TEST(ProgramInfo, AnyOtherCommandLineIsLeftToTheProgram)
{
    const std::vector<std::vector<const char*>> commandLines = {
        {},                      // no parameter
        {"uninstall"},           // the survey's own parameter
        {"--Version"},           // options compare exactly
        {"-v"},                  // no short forms
        {"--help=1"},            // nor values
        {"./--version"},         // a file that looks like the option
        {"--version", "target"}, // among other parameters: Update's positional ones
        {"P001.upd", "--help"},
        {"--version", "--help"},
    };
    for (const auto& commandLine : commandLines) {
        const TAnswer answer = Answer(commandLine);
        EXPECT_FALSE(answer.Code.has_value()) << (commandLine.empty() ? "" : commandLine[0]);
        EXPECT_TRUE(answer.Out.empty());
    }
}

TEST(ProgramInfo, AStreamThatCannotBeWrittenGivesAFailingExitCode)
{
    // As "Lanterne --version > /dev/full": the answer did not reach anyone.
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    const char* args[] = {"Lanterne", "--version"};
    EXPECT_EQ(AnswerVersionOrHelp(2, args, "Lanterne", kUsage, out), 1);
}
