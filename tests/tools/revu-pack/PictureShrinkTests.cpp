// revu-pack packs photos larger than any screen as smaller copies: in
// shape, upright, under their own names, and leaves everything else alone.

#include "support/ImageCompare.h"
#include "support/TestSupport.h"

#include <QImageReader>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace revu;
using nlohmann::json;

namespace {

// Runs revu-pack with the given arguments placed after its own path.
test::TProcessResult Pack(std::vector<std::string> args)
{
    args.insert(args.begin(), test::BinPath("revu-pack"));
    return test::RunProcess(args);
}

QImage Read(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    // Any EXIF orientation is applied while reading, so sizes and pixels are checked as the
    // picture stands upright.
    reader.setAutoTransform(true);
    return reader.read();
}

// Top half one colour, bottom half another: a picture turned the wrong way shows it.
QImage TwoHalves(int w, int h, QColor top, QColor bottom)
{
    QImage image = test::SolidImage(w, h, bottom);
    // Rows above h/2 take the top colour, so with an odd height the bottom half gets the extra
    // row.
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, top.rgb());
    return image;
}

} // namespace

TEST(RevuPackPictures, PhotosLargerThanTheBoxArePackedSmallerInShapeAndUpright)
{
    test::TTempDir dir;
    const std::string player = test::MakeFakePlayer(dir / "player");
    // A camera's landscape photo, a portrait one stored on its side with an
    // EXIF turn, a PNG with transparency, and a small JPEG.
    ASSERT_TRUE(TwoHalves(6000, 4000, Qt::red, Qt::blue).save(QString::fromStdString(dir / "IMG_0001.jpg"), "JPEG", 80));
    // Stored 3000 x 2000 with its left half green; turned a quarter clockwise
    // it stands 2000 x 3000 with green on top.
    QImage sideways = test::SolidImage(3000, 2000, Qt::yellow);
    for (int y = 0; y < 2000; ++y)
        for (int x = 0; x < 1500; ++x)
            sideways.setPixel(x, y, QColor(Qt::green).rgb());
    test::WriteFile(dir / "IMG_0002.jpg", test::JpegWithOrientation(sideways, 6).toStdString());
    QImage clear(5000, 1000, QImage::Format_ARGB32);
    clear.fill(QColor(0, 0, 255, 100));
    ASSERT_TRUE(clear.save(QString::fromStdString(dir / "logo.png"), "PNG"));
    ASSERT_TRUE(test::SolidImage(640, 480, Qt::cyan).save(QString::fromStdString(dir / "small.jpg"), "JPEG"));
    const std::string smallBytes = test::ReadFile(dir / "small.jpg");

    const std::string show = dir / "show";
    const auto built = Pack({"build", "--player", player, "-o", show, "--file-names", dir / "IMG_0001.jpg",
                             dir / "IMG_0002.jpg", dir / "logo.png", dir / "small.jpg"});
    ASSERT_EQ(built.ExitCode, 0) << built.Err;
    // 6000 x 4000 scaled by 2160/4000 = 0.54 gives 3240 x 2160; the height is the limit.
    EXPECT_NE(built.Out.find("Packed \"IMG_0001.jpg\" at 3240x2160 instead of 6000x4000."), std::string::npos)
        << built.Out;
    const auto extracted = Pack({"extract", show, "-o", dir / "out"});
    ASSERT_EQ(extracted.ExitCode, 0) << extracted.Err;

    const QImage landscape = Read(dir / "out/IMG_0001.jpg");
    EXPECT_EQ(landscape.size(), QSize(3240, 2160));
    // Row 500 lies in the red top half and row 1660 in the blue bottom half of the 2160 rows.
    EXPECT_GT(qRed(landscape.pixel(1620, 500)), 200);
    EXPECT_GT(qBlue(landscape.pixel(1620, 1660)), 200);
    const QImage portrait = Read(dir / "out/IMG_0002.jpg");
    // The upright portrait is 2000 x 3000, and scaling by 2160/3000 = 0.72 gives 1440 x 2160.
    EXPECT_EQ(portrait.size(), QSize(1440, 2160));
    EXPECT_GT(qGreen(portrait.pixel(720, 300)), 200);
    // Low red tells green from yellow, which has full red as well as green.
    EXPECT_LT(qRed(portrait.pixel(720, 300)), 80);
    EXPECT_GT(qRed(portrait.pixel(720, 1900)), 200); // yellow below
    const QImage logo = Read(dir / "out/logo.png");
    // 5000 x 1000 is limited by its width: 3840/5000 = 0.768 gives 3840 x 768. Together with the
    // photo above, this is consistent with a 3840 x 2160 box.
    EXPECT_EQ(logo.size(), QSize(3840, 768));
    EXPECT_TRUE(logo.hasAlphaChannel());
    // Transparency survives the shrinking: alpha 100 stays within 2.
    EXPECT_NEAR(qAlpha(logo.pixel(100, 100)), 100, 2);
    // A picture already inside the box is packed byte for byte unchanged.
    EXPECT_EQ(test::ReadFile(dir / "out/small.jpg"), smallBytes);
    // The names the show was made with, not the copies'.
    const auto inspected = Pack({"inspect", show, "--json"});
    const json report = json::parse(inspected.Out);
    EXPECT_EQ(report["slides"][1]["display_file_name"], "IMG_0002.jpg");
    EXPECT_EQ(report["settings"]["PositionStretched"], "Fitted");
    EXPECT_EQ(report["settings"]["PositionCentered"], "True");
}

TEST(RevuPackPictures, TheBoxCanBeChangedOrSwitchedOffAndFittingTurnedOff)
{
    test::TTempDir dir;
    const std::string player = test::MakeFakePlayer(dir / "player");
    ASSERT_TRUE(test::SolidImage(3000, 2000, Qt::red).save(QString::fromStdString(dir / "a.jpg"), "JPEG"));
    const std::string bytes = test::ReadFile(dir / "a.jpg");
    // Every case is built into the same show path. For 1920x1080 on 3000 x 2000, 1080/2000 = 0.54
    // gives 1620 x 1080.
    const struct {
        std::vector<std::string> options;
        QSize packed;
        const char* position;
    } cases[] = {
        {{"--max-size", "1920x1080"}, QSize(1620, 1080), "Fitted"},
        {{"--max-size", "none"}, QSize(3000, 2000), "Fitted"},
        {{"--as-stored"}, QSize(3000, 2000), "False"},
        {{"--stretched"}, QSize(3000, 2000), "True"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"build", "--player", player, "-o", dir / "show"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir / "a.jpg");
        const auto built = Pack(args);
        ASSERT_EQ(built.ExitCode, 0) << built.Err;
        // The out folder is removed so that the size read below comes from this case's extraction.
        fs::remove_all(dir / "out");
        ASSERT_EQ(Pack({"extract", dir / "show", "-o", dir / "out"}).ExitCode, 0);
        EXPECT_EQ(Read(dir / "out/a.jpg").size(), c.packed) << c.options[0];
        // When no shrinking happens, the file must come out identical rather than re-encoded.
        if (c.packed == QSize(3000, 2000)) {
            EXPECT_EQ(test::ReadFile(dir / "out/a.jpg"), bytes) << c.options[0];
        }
        EXPECT_EQ(json::parse(Pack({"inspect", dir / "show", "--json"}).Out)["settings"]["PositionStretched"],
                  c.position)
            << c.options[0];
    }
    // Each malformed box must fail with exit code 1 and the usage message, and must not create the
    // show.
    for (const char* wrong : {"1920", "10x10", "axb", "1920x1080x3", ""}) {
        const auto refused = Pack({"build", "--player", player, "-o", dir / "bad", "--max-size", wrong, dir / "a.jpg"});
        EXPECT_EQ(refused.ExitCode, 1) << wrong;
        EXPECT_NE(refused.Err.find("--max-size must be WIDTHxHEIGHT"), std::string::npos) << wrong << refused.Err;
        EXPECT_FALSE(fs::exists(dir / "bad")) << wrong;
    }
}
