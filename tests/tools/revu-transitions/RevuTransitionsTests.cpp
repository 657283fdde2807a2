// revu-transitions as authors run it.

#include "support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>

#include <sstream>

using namespace revu;
using revu::test::RunProcess;
using revu::test::TTempDir;

namespace {

// Runs the built revu-transitions binary with the given arguments placed after its path.
test::TProcessResult Tool(std::vector<std::string> args)
{
    args.insert(args.begin(), test::BinPath("revu-transitions"));
    return RunProcess(args);
}

} // namespace

TEST(RevuTransitions, ListsEveryEffectByNumber)
{
    const auto r = Tool({"--list"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    std::istringstream lines(r.Out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    // There is one line per effect, 172 in all. The numbers are right-aligned to three places, so
    // "  1" and "116" line up.
    ASSERT_EQ(all.size(), 172u);
    EXPECT_EQ(all[0], "  1  Expand from right");
    EXPECT_EQ(all[115], "116  Starburst clockwise from center");
    EXPECT_EQ(all[171], "172  Channel Mix");
}

TEST(RevuTransitions, ContactSheetAndAnimations)
{
    TTempDir dir;
    const std::string sheet = dir / "sheet.png";
    // A sheet of styles 1 to 6 with 40 by 30 cells must come out taller than two cells.
    const auto s = Tool({"--sheet", sheet, "--styles", "1-6", "--width", "40", "--height", "30"});
    ASSERT_EQ(s.ExitCode, 0) << s.Err;
    const QImage image(QString::fromStdString(sheet));
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.height(), 2 * 30);

    const std::string frames = dir / "frames";
    ASSERT_EQ(Tool({"--animate", "5", frames, "--width", "40", "--height", "30"}).ExitCode, 0);
    // The names are sorted, so the first and last frames are the transition's start and end, and
    // these must differ.
    const QStringList names = QDir(QString::fromStdString(frames)).entryList({"*.png"}, QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 26);
    const QImage first(QString::fromStdString(frames) + "/" + names.front());
    const QImage last(QString::fromStdString(frames) + "/" + names.back());
    EXPECT_EQ(first.size(), QSize(40, 30));
    EXPECT_NE(first, last);

    const std::string gif = dir / "wipe.gif";
    ASSERT_EQ(Tool({"--animate", "144", gif, "--width", "40", "--height", "30"}).ExitCode, 0);
    EXPECT_EQ(test::ReadFile(gif).substr(0, 6), "GIF89a");
    QImageReader reader(QString::fromStdString(gif));
    EXPECT_EQ(reader.imageCount(), 6 + 26 + 12); // held first frames, the transition, held last frames
    EXPECT_EQ(reader.size(), QSize(40, 30));
}

TEST(RevuTransitions, ErrorsAreClear)
{
    TTempDir dir;
    EXPECT_NE(Tool({}).ExitCode, 0);
    // Style 173 is one past the 172 listed. --animate without an output, a missing --from picture
    // (which the error must name) and a range running backwards are refused as well.
    EXPECT_NE(Tool({"--animate", "173", dir / "x.gif"}).ExitCode, 0);
    EXPECT_NE(Tool({"--animate", "5"}).ExitCode, 0);
    const auto missing = Tool({"--sheet", dir / "s.png", "--from", dir / "none.jpg"});
    EXPECT_NE(missing.ExitCode, 0);
    EXPECT_NE(missing.Err.find("none.jpg"), std::string::npos) << missing.Err;
    EXPECT_NE(Tool({"--sheet", dir / "s.png", "--styles", "9-3"}).ExitCode, 0);
}
