// revu-pack as users run it: a real process, its output and exit status.

#include "base/FsPath.h"
#include "players/common/SlideshowPackageWriter.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace revu;
using nlohmann::json;
using revu::test::RunProcess;
using revu::test::TTempDir;

namespace {

// Each test gets its own temporary folder holding a fake player and five pictures. The helpers
// below run the real revu-pack binary on files in that folder, so every check goes through the
// tool's command line, its output and its exit status.
class RevuPack : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The 10000 is the figure the tests later read back as payload_offset. It is also the
        // length of the untouched player prefix they compare in a built show.
        player = test::MakeFakePlayer(dir / "player", 10000);
        // Each picture's size is 3000 plus 100 per character of its name, so title.jpg gets 3900
        // bytes and a.jpg, b.jpg and c.bmp get 3500 each. The name's first character is the second
        // argument, so pictures of equal size are still made with different second arguments.
        for (const char* name : {"title.jpg", "bg.bmp", "a.jpg", "b.jpg", "c.bmp"})
            test::WriteFile(dir / name, test::Pattern(3000 + std::string(name).size() * 100, static_cast<uint32_t>(name[0])));
    }

    // The arguments are taken by value and the binary's path is put in front, so the caller's
    // vector is left as it was. The result carries the exit code and both output streams.
    test::TProcessResult Pack(std::vector<std::string> args)
    {
        args.insert(args.begin(), test::BinPath("revu-pack"));
        return RunProcess(args);
    }

    // This is EXPECT rather than ASSERT, so a failed inspect still reaches json::parse. If the
    // output is not JSON, the parse throws and the test also fails on that exception.
    json Inspect(const std::string& show)
    {
        const auto r = Pack({"inspect", show, "--json"});
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        return json::parse(r.Out);
    }

    // Returns the path it wrote, so the result can be passed straight to build. Tests that need
    // several manifests give each one its own name, because the default name would be overwritten.
    std::string WriteManifest(const json& manifest, const std::string& name = "show.json")
    {
        const std::string path = dir / name;
        test::WriteFile(path, manifest.dump());
        return path;
    }

    // A show of exactly these entries, in this order.
    std::string ShowOf(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // Entries go into the writer directly rather than through the build command, so a test can
        // pick any entry name and content. The show still begins with the fake player, as a built
        // one does.
        TDozeWriter w;
        for (const auto& [entry, content] : entries)
            w.Add(entry, content);
        const std::string show = dir / name;
        WriteSlideshowExecutable(player, show, w);
        return show;
    }

    // One temporary folder per test. Every path the tests use is made with dir / name and taken as
    // a std::string.
    TTempDir dir;
    std::string player;
};

// Uses every manifest feature once, and the expectations in ManifestBuildInspectsAsWritten follow
// from it. Three slides plus the title picture give slide_total 4. Slide b has a random transition
// and no file_name. Slide c checks that a transition of 0 is kept rather than replaced by a
// default.
const json kFullManifest = {
    {"title", {{"picture", "title.jpg"}, {"delay", 5}, {"transition", 33}}},
    {"background", {{"picture", "bg.bmp"}, {"mode", "stretched"}}},
    {"centered", true},
    {"stretched", false},
    {"captions", true},
    {"file_names", true},
    {"cover_flow", {{"fixed", true}, {"fixed_mirror", true}, {"interactive_horizontal", true}}},
    {"slides",
     {{{"picture", "a.jpg"}, {"caption", "First \xC3\xA9t\xC3\xA9"}, {"file_name", "shown-a.jpg"}, {"stay_time", 3}, {"transition", 12}},
      {{"picture", "b.jpg"}, {"transition", "random"}},
      {{"picture", "c.bmp"}, {"stay_time", 7}, {"transition", 0}}}},
};

} // namespace

TEST_F(RevuPack, ManifestBuildInspectsAsWritten)
{
    const std::string show = dir / "show";
    // Here the one positional argument is a manifest; in ShortFormBuildsTheCommonCase the
    // positional arguments are pictures instead.
    const auto built = Pack({"build", "--player", player, "-o", show, WriteManifest(kFullManifest)});
    ASSERT_EQ(built.ExitCode, 0) << built.Err;
#ifndef _WIN32 // (Windows runs a file by its name, not by a mode bit)
    // The built show must be runnable by its owner, so build has to set the user execute bit on
    // the output.
    struct stat info {};
    ASSERT_EQ(::stat(show.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);
#endif
    // The player image is untouched at the front.
    EXPECT_EQ(test::ReadFile(show).substr(0, 10000), test::ReadFile(player));

    const json r = Inspect(show);
    EXPECT_EQ(r["payload_offset"], 10000);
    // The 25 entries are 19, plus three single entries, plus the three slide pictures. By the
    // indices checked below, entry 20 is the title-name entry and entries 22 to 24 are a.jpg to
    // c.bmp. first_slide_entry 21 lies just before a.jpg, which matches slide_total 4 for three
    // slides and a title.
    EXPECT_EQ(r["entry_count"], 19 + 1 + 1 + 1 + 3);
    EXPECT_EQ(r["has_background"], true);
    // The manifest's "stretched" background mode is reported as the number 2, while the
    // BackgroundImageType setting below holds the mode as padded text.
    EXPECT_EQ(r["background_mode"], 2);
    EXPECT_EQ(r["has_title"], true);
    EXPECT_EQ(r["first_slide_entry"], 21);
    EXPECT_EQ(r["last_entry"], 24);
    EXPECT_EQ(r["slide_total"], 4);
    // Settings are stored as text: numbers as decimal strings and flags as "True" or "False", so
    // every comparison is against a string.
    EXPECT_EQ(r["settings"]["TitleTransition"], "33");
    EXPECT_EQ(r["settings"]["TitleIsTransition"], "True");
    EXPECT_EQ(r["settings"]["TitleTransitionDelay"], "5");
    // Compared including its trailing spaces, so the padding to a fixed width is part of what
    // build must write.
    EXPECT_EQ(r["settings"]["BackgroundImageType"], "Stretched           ");
    // Taken from the background picture bg.bmp; extract later writes this entry as
    // BackgroundImage.bmp.
    EXPECT_EQ(r["settings"]["BackgroundImageExt"], ".bmp");
    EXPECT_EQ(r["settings"]["PositionCentered"], "True");
    EXPECT_EQ(r["settings"]["OutputFilenames"], "True");
    EXPECT_EQ(r["settings"]["IsCFFixed"], "True");
    EXPECT_EQ(r["settings"]["IsFixedMirror"], "True");
    EXPECT_EQ(r["settings"]["IsInterHoriz"], "True");
    // The manifest's cover_flow sets three flags. This one is left out, and it must come back as
    // False rather than be missing.
    EXPECT_EQ(r["settings"]["IsInterMirror"], "False");
    EXPECT_EQ(r["settings"]["Duration"], "17");
    // FileBuildList is an entry (extract writes out/FileBuildList), but inspect keeps it out of
    // the settings map.
    EXPECT_FALSE(r["settings"].contains("FileBuildList"));
    ASSERT_EQ(r["slides"].size(), 3u);
    // file_name becomes display_file_name, and the slide's own stay_time and transition are kept,
    // with random false.
    EXPECT_EQ(r["slides"][0], (json{{"caption", "First \xC3\xA9t\xC3\xA9"}, {"display_file_name", "shown-a.jpg"},
                                    {"random", false}, {"transition", 12}, {"stay_time", 3}}));
    EXPECT_EQ(r["slides"][1]["random"], true);
    // With no file_name, the display name falls back to the picture's own name.
    EXPECT_EQ(r["slides"][1]["display_file_name"], "b.jpg");
    EXPECT_EQ(r["slides"][2]["transition"], 0);
    // Every entry, the settings entries included, must pass its digest check and report
    // compression 0.
    for (const auto& e : r["entries"]) {
        EXPECT_EQ(e["digest_ok"], true) << e["name"];
        EXPECT_EQ(e["compression"], 0);
    }
    // Entry 22 is a.jpg, the first of the three slides; its stored size is the source file's size
    // in bytes.
    EXPECT_EQ(r["entries"][22]["size"], fs::file_size(dir / "a.jpg"));
    EXPECT_EQ(r["entries"][20]["name"], "Data\\TitleImageFileName");

    // Without --json, inspect prints a table. In it, a.jpg appears under Data\Pictures\0001, the
    // folder numbered for the first slide, just as c.bmp is under 0003.
    const auto table = Pack({"inspect", show});
    EXPECT_EQ(table.ExitCode, 0);
    EXPECT_NE(table.Out.find("Data\\Pictures\\0001\\a.jpg"), std::string::npos);
    // verify succeeds on an intact show; the damage test below shows it returning 1 when a digest
    // does not match.
    EXPECT_EQ(Pack({"verify", show}).ExitCode, 0);
}

TEST_F(RevuPack, ShortFormBuildsTheCommonCase)
{
    const std::string show = dir / "short";
    // The global --stay and --transition apply to every picture, and --title takes the next path
    // as the title picture. The remaining paths become slides in order.
    const auto built = Pack({"build", "--player", player, "-o", show, "--stay", "4", "--transition", "9", "--captions",
                             "--title", dir / "title.jpg", dir / "a.jpg", dir / "c.bmp"});
    ASSERT_EQ(built.ExitCode, 0) << built.Err;
    const json r = Inspect(show);
    EXPECT_EQ(r["has_title"], true);
    EXPECT_EQ(r["has_background"], false);
    EXPECT_EQ(r["slide_total"], 3);
    EXPECT_EQ(r["settings"]["OutputCaptions"], "True");
    // No title transition was asked for, so this flag is False even though a title exists.
    EXPECT_EQ(r["settings"]["TitleIsTransition"], "False");
    ASSERT_EQ(r["slides"].size(), 2u);
    // With --captions, a slide without a caption still gets an empty one, and c.bmp takes the
    // global stay 4 and transition 9.
    EXPECT_EQ(r["slides"][1], (json{{"caption", ""}, {"display_file_name", "c.bmp"}, {"random", false}, {"transition", 9}, {"stay_time", 4}}));
}

TEST_F(RevuPack, RebuildingFromAShowReplacesItsPackage)
{
    const std::string first = dir / "first";
    ASSERT_EQ(Pack({"build", "--player", player, "-o", first, dir / "a.jpg"}).ExitCode, 0);
    const std::string second = dir / "second";
    // The first show is given as the player, so build must cut off its package and keep only the
    // original player image. That is why payload_offset is still 10000 and slide_total counts only
    // the two new pictures, not a.jpg.
    ASSERT_EQ(Pack({"build", "--player", first, "-o", second, dir / "b.jpg", dir / "c.bmp"}).ExitCode, 0);
    const json r = Inspect(second);
    EXPECT_EQ(r["payload_offset"], 10000);
    EXPECT_EQ(r["slide_total"], 2);
}

TEST_F(RevuPack, BadInputIsRefusedAndNothingIsWritten)
{
    const std::string show = dir / "never";
    // Each variant changes one field of the full manifest, so each refusal can come from that
    // field alone.
    json missingPicture = kFullManifest;
    missingPicture["slides"][1]["picture"] = "missing.jpg";
    json unknownKey = kFullManifest;
    unknownKey["slides"][0]["speed"] = 3;
    json badName = kFullManifest;
    badName["slides"][0]["entry_name"] = "a:b.jpg";
    json noExtension = kFullManifest;
    noExtension["slides"][0]["entry_name"] = "picture";
    json badMode = kFullManifest;
    badMode["background"]["mode"] = "diagonal";
    json badTransition = kFullManifest;
    badTransition["slides"][0]["transition"] = 256;

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    };
    // Messages count slides from 1: the unknown key added to slides[0] is reported as being in
    // slide 1.
    const Case cases[] = {
        {"missing picture", {WriteManifest(missingPicture, "missingPicture.json")}, "missing.jpg\" does not exist"},
        {"unknown option", {WriteManifest(unknownKey, "unknownKey.json")}, "Unknown option \"speed\" in slide 1"},
        {"invalid file name", {WriteManifest(badName, "badName.json")}, "\"a:b.jpg\" is not a valid file name"},
        {"no extension", {WriteManifest(noExtension, "noExtension.json")}, "has no extension"},
        {"unknown background mode", {WriteManifest(badMode, "badMode.json")}, "\"diagonal\""},
        {"transition out of range", {WriteManifest(badTransition, "badTransition.json")}, "from 0 to 255"},
        {"bad short-form transition", {"--transition", "fast", dir / "a.jpg"}, "--transition must be"},
        {"slides that stay for good", {"--stay", "0", dir / "a.jpg"}, "--stay 0 would hold the show"},
        {"missing short-form picture", {dir / "nope.jpg"}, "nope.jpg\" does not exist"},
    };
    for (const auto& c : cases) {
        // Every case gets the same valid player and output, so a refusal can only come from the
        // case's own arguments.
        std::vector<std::string> args = {"build", "--player", player, "-o", show};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Pack(args);
        EXPECT_NE(r.ExitCode, 0) << c.what;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << c.what << ": " << r.Err;
        // No output file may exist after any case, so every refusal must come before anything is
        // written.
        EXPECT_FALSE(test::FileExists(show)) << c.what;
    }
    // Nothing half-written is left beside the output either.
    for (const auto& e : fs::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().filename().string().rfind(".never", 0), std::string::npos) << e.path();

    // A missing player is refused with the same "does not exist" wording as a missing picture.
    const auto noPlayer = Pack({"build", "--player", dir / "nothing", "-o", show, dir / "a.jpg"});
    EXPECT_NE(noPlayer.ExitCode, 0);
    EXPECT_NE(noPlayer.Err.find("does not exist"), std::string::npos);
    // An unknown option fails the build, while --help on its own succeeds.
    EXPECT_NE(Pack({"build", "--player", player, "-o", show, "--bogus", dir / "a.jpg"}).ExitCode, 0);
    EXPECT_EQ(Pack({"--help"}).ExitCode, 0);
}

#ifdef _WIN32
// A show on a real Windows executable: the container reads back from the
// PE file, and the program with the show appended still starts.
TEST_F(RevuPack, AShowAppendedToARealExecutableReadsBackAndStillRuns)
{
    // revu-mkupdate serves as a real executable here. payload_offset must equal its file size, the
    // show must still begin with the "MZ" signature, and running the show with --version must
    // print that program's name first.
    const std::string stub = test::BinPath("revu-mkupdate");
    const std::string show = dir / "show.exe";
    const auto built = Pack({"build", "--player", stub, "-o", show, dir / "a.jpg", dir / "b.jpg"});
    ASSERT_EQ(built.ExitCode, 0) << built.Err;
    const json info = Inspect(show);
    EXPECT_EQ(info["payload_offset"], static_cast<int64_t>(std::filesystem::file_size(FsPath(stub))));
    EXPECT_EQ(Pack({"verify", show}).ExitCode, 0);
    EXPECT_EQ(test::ReadFile(show).substr(0, 2), "MZ");
    const auto started = test::RunProcess({show, "--version"});
    EXPECT_EQ(started.ExitCode, 0) << started.Err;
    EXPECT_EQ(started.Out.rfind("revu-mkupdate ", 0), 0u) << started.Out;
}
#endif

TEST_F(RevuPack, FilesWithoutPayloadOrContainerFail)
{
    // A player with nothing appended. inspect fails but still prints JSON, with a payload_offset
    // of -1 for no payload; verify and extract fail as well.
    const auto plain = Pack({"inspect", player, "--json"});
    EXPECT_NE(plain.ExitCode, 0);
    EXPECT_NE(plain.Err.find(player + " does not contains any data written by ZTeK ExeStream."), std::string::npos) << plain.Err;
    EXPECT_EQ(json::parse(plain.Out)["payload_offset"], -1);
    EXPECT_NE(Pack({"verify", player}).ExitCode, 0);
    EXPECT_NE(Pack({"extract", player, "-o", dir / "x"}).ExitCode, 0);

    // A trailer around bytes that are no container.
    const std::string foreign = dir / "foreign";
    // Appends 100 filler bytes and an eight-byte trailer in the form the tool looks for. The tool
    // then finds a payload that is not a container, and it must say so.
    test::WriteFile(foreign, test::ReadFile(player) + std::string(100, 'z') + std::string("\x64\0\0\0ZTeK", 8));
    const auto r = Pack({"inspect", foreign});
    EXPECT_NE(r.ExitCode, 0);
    // The message is matched together with its \r\n line break and the quoted path.
    EXPECT_NE(r.Err.find("This file is not a DOZE file:\r\n\"" + foreign + "\""), std::string::npos) << r.Err;
}

TEST_F(RevuPack, ExtractWritesEveryEntryAndReportsDamage)
{
    const std::string show = dir / "show";
    ASSERT_EQ(Pack({"build", "--player", player, "-o", show, WriteManifest(kFullManifest)}).ExitCode, 0);
    const auto ok = Pack({"extract", show, "-o", dir / "out"});
    ASSERT_EQ(ok.ExitCode, 0) << ok.Err;
    // Entries are written under the last part of their names, so Data\Pictures\0003\c.bmp becomes
    // out/c.bmp. The title-name and FileBuildList entries become files without an extension.
    EXPECT_EQ(test::ReadFile(dir / "out/c.bmp"), test::ReadFile(dir / "c.bmp"));
    EXPECT_EQ(test::ReadFile(dir / "out/BackgroundImage.bmp"), test::ReadFile(dir / "bg.bmp"));
    EXPECT_TRUE(test::FileExists(dir / "out/TitleImageFileName"));
    EXPECT_TRUE(test::FileExists(dir / "out/FileBuildList"));

    // One flipped byte in c.bmp's data: verify and extract name the entry.
    std::string bytes = test::ReadFile(show);
    const std::string c = test::ReadFile(dir / "c.bmp");
    // Entries are stored with compression 0, so c.bmp's bytes appear in the show as they are. find
    // takes the first match, and the XOR flips the lowest bit of the 11th byte of that data.
    const auto at = bytes.find(c);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 10] = static_cast<char>(bytes[at + 10] ^ 1);
    test::WriteFile(show, bytes);
    const auto verify = Pack({"verify", show});
    EXPECT_EQ(verify.ExitCode, 1);
    // The failing entry is named by its index, 24, and its full name, together with result 13.
    EXPECT_NE(verify.Err.find("entry 24 \"Data\\Pictures\\0003\\c.bmp\": result 13"), std::string::npos) << verify.Err;
    const auto damaged = Pack({"extract", show, "-o", dir / "out2"});
    EXPECT_EQ(damaged.ExitCode, 1);
    EXPECT_NE(damaged.Err.find("result 13"), std::string::npos);
    // The 24 good entries are still extracted and the count says so; exit status 1 marks the
    // partial result.
    EXPECT_NE(damaged.Out.find("Extracted 24 of 25 entries"), std::string::npos) << damaged.Out;
    EXPECT_TRUE(test::FileExists(dir / "out2/a.jpg"));
    // The damaged entry is nowhere: not under its name, not half-written beside it.
    EXPECT_FALSE(test::FileExists(dir / "out2/c.bmp"));
    // A ".part" file would be a partly written entry, and none may remain.
    for (const auto& e : fs::directory_iterator(dir / "out2"))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
    // inspect still reads the damaged show and reports entry 24's digest as not ok.
    EXPECT_EQ(Inspect(show)["entries"][24]["digest_ok"], false);
}

// A second extraction into the same folder keeps what is there unless told
// to replace it; replacing never writes through a link.
TEST_F(RevuPack, ExtractingAgainRefusesOrReplacesAsAsked)
{
    const std::string show = ShowOf("again", {{"Data\\a.jpg", "picture a"}, {"Data\\b.jpg", "picture b"}});
    const std::string out = dir / "out";
    ASSERT_EQ(Pack({"extract", show, "-o", out}).ExitCode, 0);
    // The user changes a.jpg and, where links can be made, turns b.jpg into a link to a file
    // outside the folder.
    test::WriteFile(out + "/a.jpg", "changed by the user");
    fs::remove(out + "/b.jpg");
    test::WriteFile(dir / "outside.txt", "untouched");
    std::error_code linked;
    fs::create_symlink(dir / "outside.txt", out + "/b.jpg", linked);
    if (linked) // no links here: a plain file in its place
        test::WriteFile(out + "/b.jpg", "old b");

    const auto refused = Pack({"extract", show, "-o", out});
    // Without --overwrite, an existing file is refused and nothing is written, neither a.jpg nor
    // b.jpg. So the count is 0 of 2, and the user's a.jpg stays as it was.
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Err.find("\"a.jpg\" is already in the folder; give --overwrite to replace it."), std::string::npos)
        << refused.Err;
    EXPECT_NE(refused.Out.find("Extracted 0 of 2 entries"), std::string::npos) << refused.Out;
    EXPECT_EQ(test::ReadFile(out + "/a.jpg"), "changed by the user");

    // With --overwrite both entries are written. b.jpg must become a plain file holding the entry,
    // and outside.txt keeps its text, so the link was replaced rather than followed.
    const auto replaced = Pack({"extract", show, "-o", out, "--overwrite"});
    EXPECT_EQ(replaced.ExitCode, 0) << replaced.Err;
    EXPECT_EQ(test::ReadFile(out + "/a.jpg"), "picture a");
    EXPECT_EQ(test::ReadFile(out + "/b.jpg"), "picture b");
    EXPECT_FALSE(fs::is_symlink(out + "/b.jpg"));
    EXPECT_EQ(test::ReadFile(dir / "outside.txt"), "untouched");
}

// A write that fails half-way (here the file-size limit; a full disk takes
// the same path) leaves nothing under the entry's name and says why.
TEST_F(RevuPack, AFailedWriteLeavesNothingAndSaysWhy)
{
#ifdef _WIN32
    GTEST_SKIP() << "the file-size limit is a POSIX one";
#endif
    // The 200000-byte entry goes past the 100000-byte file-size limit set below, while "small"
    // stays under it.
    const std::string show = ShowOf("big", {{"Data\\small.jpg", "small"}, {"Data\\large.jpg", test::Pattern(200000, 7)}});
    const std::string out = dir / "out";
    // bash binds the first argument after the script to $0, so $0 is the revu-pack binary, $1 the
    // show and $2 the folder. The trap ignores SIGXFSZ, and an ignored signal stays ignored across
    // exec. So passing the limit makes the write fail with "File too large" instead of killing the
    // process. prlimit --fsize sets the limit for revu-pack itself.
    const auto r = RunProcess({"/bin/bash", "-c", "trap '' XFSZ; exec prlimit --fsize=100000 \"$0\" extract \"$1\" -o \"$2\"",
                               test::BinPath("revu-pack"), show, out});
    EXPECT_EQ(r.ExitCode, 1) << r.Err;
    EXPECT_NE(r.Err.find("Writing the entry \"Data\\large.jpg\" failed: File too large"), std::string::npos) << r.Err;
    // The entry written before the failure stays, and the failed one leaves nothing, so the folder
    // holds exactly one file.
    EXPECT_EQ(test::ReadFile(out + "/small.jpg"), "small");
    EXPECT_FALSE(test::FileExists(out + "/large.jpg"));
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(out))
        ++files;
    EXPECT_EQ(files, 1); // no half-written file beside it either
}

TEST_F(RevuPack, HostileEntryNamesNeverWriteOutsideTheFolder)
{
    // Entries 0 to 5 mix backslashes, forward slashes, an absolute path, a drive prefix and ".."
    // parts; the expected messages below refer to them by index.
    const std::string show = ShowOf("hostile", {{"..\\..\\escaped-back", "1"},
                                                {"/tmp/escaped-abs", "2"},
                                                {"C:..", "3"},
                                                {"Data\\..", "4"},
                                                {"x/../../escaped-mixed", "5"},
                                                {"Data\\", "6"}});
    // out is two levels below dir, so "..\..\escaped-back" taken literally from out would land in
    // dir itself, where the recursive scan below would find it.
    fs::create_directory(dir / "deep");
    const std::string out = dir / "deep/out";
    const auto r = Pack({"extract", show, "-o", out});
    EXPECT_EQ(r.ExitCode, 1);
    // Names with a usable file-name part land inside the folder...
    EXPECT_EQ(test::ReadFile(out + "/escaped-back"), "1");
    EXPECT_EQ(test::ReadFile(out + "/escaped-abs"), "2");
    EXPECT_EQ(test::ReadFile(out + "/escaped-mixed"), "5");
    // ...the rest are refused with result 16, and nothing appears outside.
    EXPECT_NE(r.Err.find("entry 2 \"C:..\": result 16"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("entry 3 \"Data\\..\": result 16"), std::string::npos);
    EXPECT_NE(r.Err.find("entry 5 \"Data\\\": result 16"), std::string::npos);
    // Any file whose name starts with "escaped", anywhere under dir, must sit directly in out.
    for (const auto& e : fs::recursive_directory_iterator(dir.Path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind("escaped", 0) == 0) {
            EXPECT_EQ(e.path().parent_path(), fs::path(out)) << e.path();
        }
    }
    // The absolute entry name must not have been used as given.
    EXPECT_FALSE(test::FileExists("/tmp/escaped-abs"));
}

TEST_F(RevuPack, ExtractKeepsEveryEntryAndNeverWritesThroughALink)
{
    // Two entries share the name a.jpg in different folders, and a third differs only in letter
    // case. So A.JPG must clash as well, and it keeps its own case in the new name.
    const std::string show = ShowOf("clashes", {{"Data\\Pictures\\0001\\a.jpg", "first a"},
                                                {"Data\\Pictures\\0002\\a.jpg", "second a"},
                                                {"Data\\Pictures\\0003\\A.JPG", "third, another case"},
                                                {"Data\\Pictures\\0004\\linked.jpg", "must not reach the outside"}});
    const std::string out = dir / "out";
    fs::create_directory(out);
    test::WriteFile(dir / "outside.txt", "untouched");
    std::error_code linked;
    // The link to a file outside the folder is in place before extract runs, under the name of
    // entry 3.
    fs::create_symlink(dir / "outside.txt", out + "/linked.jpg", linked);
    if (linked)
        GTEST_SKIP() << "this system makes no symbolic links here: " << linked.message();

    const auto r = Pack({"extract", show, "-o", out});
    EXPECT_EQ(r.ExitCode, 1);
    // Every entry is kept, under a numbered name where an earlier one took its name...
    EXPECT_EQ(test::ReadFile(out + "/a.jpg"), "first a");
    // Later entries get a numbered name, with the number placed before the extension.
    EXPECT_EQ(test::ReadFile(out + "/a (2).jpg"), "second a");
    EXPECT_EQ(test::ReadFile(out + "/A (3).JPG"), "third, another case");
    EXPECT_NE(r.Out.find("Entry 1 \"Data\\Pictures\\0002\\a.jpg\" was saved as \"a (2).jpg\""), std::string::npos)
        << r.Out;
    // ...and the link that was already there is neither followed nor replaced.
    EXPECT_EQ(test::ReadFile(dir / "outside.txt"), "untouched");
    EXPECT_TRUE(fs::is_symlink(out + "/linked.jpg"));
    // Entry 3 is refused with result 16 rather than written through or over the link. That leaves
    // 3 of the 4 entries extracted and an exit status of 1.
    EXPECT_NE(r.Err.find("entry 3 \"Data\\Pictures\\0004\\linked.jpg\": result 16"), std::string::npos) << r.Err;
    EXPECT_NE(r.Out.find("Extracted 3 of 4 entries"), std::string::npos) << r.Out;
}

TEST_F(RevuPack, BuildWarnsOfPicturesThePlayerWillNotShow)
{
    // The first three files begin with the BMP, JPEG and PNG signatures. fake.jpg begins with the
    // GIF signature under a .jpg name, and anim.gif is a GIF.
    test::WriteFile(dir / "real.bmp", "BM" + test::Pattern(100, 1));
    test::WriteFile(dir / "real.jpg", "\xFF\xD8\xFF\xE0" + test::Pattern(100, 2));
    test::WriteFile(dir / "real.png", "\x89PNG\r\n\x1A\n" + test::Pattern(100, 3));
    test::WriteFile(dir / "empty.jpg", "");
    test::WriteFile(dir / "fake.jpg", "GIF89a" + test::Pattern(100, 4));
    test::WriteFile(dir / "anim.gif", "GIF89a" + test::Pattern(100, 5));
    const std::vector<std::string> pictures = {dir / "real.bmp", dir / "real.jpg",  dir / "real.png",
                                               dir / "empty.jpg", dir / "fake.jpg", dir / "anim.gif"};
    // Both players must give the same three warnings; only the wording of the unsupported-format
    // reason differs between them.
    const struct {
        std::string player;
        std::map<std::string, std::string> warned; // picture, reason; the rest pass in silence
    } cases[] = {
        {player,
         {{"empty.jpg", "the file is empty"},
          {"fake.jpg", "its content is not the picture its name says"},
          {"anim.gif", "the Classic player shows .bmp, .jpg and .png pictures"}}},
        {test::MakeFakePlayer(dir / "Carouselle", 10000),
         {{"empty.jpg", "the file is empty"},
          {"fake.jpg", "its content is not the picture its name says"},
          {"anim.gif", "Carouselle shows .bmp, .jpg and .png pictures"}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"build", "--player", c.player, "-o", dir / "show"};
        args.insert(args.end(), pictures.begin(), pictures.end());
        const auto r = Pack(args);
        EXPECT_EQ(r.ExitCode, 0) << r.Err; // warnings, not refusals: the show is still written
        // A picture not listed in warned must have no warning line at all. A listed one must have
        // the line with its exact reason and the closing full stop.
        for (const std::string name : {"real.bmp", "real.jpg", "real.png", "empty.jpg", "fake.jpg", "anim.gif"}) {
            const auto reason = c.warned.find(name);
            const std::string line = "warning: \"" + name + "\" will not be shown: ";
            if (reason == c.warned.end())
                EXPECT_EQ(r.Err.find(line), std::string::npos) << name << ": " << r.Err;
            else
                EXPECT_NE(r.Err.find(line + reason->second + "."), std::string::npos) << name << ": " << r.Err;
        }
    }
}

TEST_F(RevuPack, AShowCutShortIsNamed)
{
    const std::string show = dir / "show";
    ASSERT_EQ(Pack({"build", "--player", player, "-o", show, WriteManifest(kFullManifest)}).ExitCode, 0);
    // Cut inside the container's header, with a trailer that still points at it.
    std::string bytes = test::ReadFile(show);
    // The last eight bytes are the trailer, and its first four are read as a little-endian length.
    // The top byte is widened to uint32_t before the shift by 24, because an int shifted that far
    // could overflow.
    const std::string trailer = bytes.substr(bytes.size() - 8);
    const uint32_t length = static_cast<uint8_t>(trailer[0]) | static_cast<uint8_t>(trailer[1]) << 8 |
                            static_cast<uint8_t>(trailer[2]) << 16 |
                            static_cast<uint32_t>(static_cast<uint8_t>(trailer[3])) << 24;
    // The payload starts at the file size minus the trailer and the length. For a show built on
    // this 10000-byte player, that is 10000.
    const size_t payload = bytes.size() - 8 - length;
    // The cut file holds the player, 40 bytes of the container's header, a replaced four-byte
    // length field and the trailer's last four bytes unchanged.
    const std::string cut = bytes.substr(0, payload + 40) + std::string("\x28\0\0\0", 4) + trailer.substr(4);
    test::WriteFile(show, cut);
    // All three commands must fail on the shortened show with the same read error, which names the
    // file.
    for (const std::string command : {"inspect", "verify", "extract"}) {
        std::vector<std::string> args = {command, show};
        if (command == "extract")
            args.insert(args.end(), {"-o", dir / "out"});
        const auto r = Pack(args);
        EXPECT_NE(r.ExitCode, 0) << command;
        EXPECT_NE(r.Err.find("\"" + show + "\" cannot be read: Stream read error"), std::string::npos)
            << command << ": " << r.Err;
    }
}
