// revu-pack: writes, inspects, verifies and extracts slideshow executables.

#include "base/Errors.h"
#include "base/FsPath.h"
#include "base/Text8.h"
#include "base/Version.h"
#include "platform/ExePath.h"
#include "platform/TempFolder.h"
#include "players/common/ExeStr.h"
#include "players/common/SlideshowPackageWriter.h"
#include "tools/revu-pack/Inspect.h"
#include "tools/revu-pack/Manifest.h"
#include "tools/revu-pack/PictureShrink.h"
#include "tools/revu-pack/Players.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using namespace revu;

namespace {

// "Stream read error" alone does not say which file broke off.
std::string ReadFailure(const std::string& show, const std::exception& e)
{
    // The show's name is put in front only for read errors, and only when a show is given; build
    // passes an empty name, so its messages stay as they are. Example: "a.exe" cannot be read:
    // Stream read error.
    const std::string message = DisplayText(e.what());
    if (show.empty() || dynamic_cast<const EReadError*>(&e) == nullptr)
        return message;
    return "\"" + show + "\" cannot be read: " + message;
}

// Returns 1, so each command can return Fail(...) straight as the exit code.
int Fail(const std::string& message)
{
    std::cerr << "revu-pack: " << message << "\n";
    return 1;
}

// The build options used for a plain list of pictures. Their defaults match the manifest's: title
// delay and stay of 2 seconds, a tiled background and fitted pictures. A titleTransition of -1
// means none was given.
struct TShortForm {
    std::string title;
    int titleDelay = 2;
    int titleTransition = -1;
    std::string background;
    std::string backgroundMode = "tiled";
    bool centered = false, stretched = false, captions = false, fileNames = false;
    bool asStored = false;
    std::string maxSize = "3840x2160";
    int stay = 2;
    std::string transition = "random";
    bool coverFlowFixed = false, mirror = false, transparency = false, horizontal = false;
};

// Each picture becomes one slide with the same stay and transition. Mirror, transparency and
// horizontal set both the fixed and the interactive cover flow options.
TShowPlan PlanFromShortForm(const TShortForm& f, const std::vector<std::string>& pictures)
{
    TShowPlan plan;
    if (!f.title.empty()) {
        plan.TitlePicture = f.title;
        plan.TitleDelay = f.titleDelay;
        if (f.titleTransition >= 0)
            plan.TitleTransition = f.titleTransition;
    }
    if (!f.background.empty()) {
        plan.BackgroundPicture = f.background;
        plan.BackgroundMode = pack::ParseBackgroundMode(f.backgroundMode);
        if (plan.BackgroundMode < 0)
            throw Exception("--background-mode must be none, centered, stretched or tiled, not \"" + f.backgroundMode + "\".");
    }
    plan.Centered = f.centered;
    plan.Stretched = f.stretched;
    plan.Fitted = !f.asStored;
    plan.Captions = f.captions;
    plan.FileNames = f.fileNames;
    plan.CoverFlow.Fixed = f.coverFlowFixed;
    plan.CoverFlow.FixedMirror = plan.CoverFlow.InterMirror = f.mirror;
    plan.CoverFlow.FixedTrans = plan.CoverFlow.InterTrans = f.transparency;
    plan.CoverFlow.FixedHoriz = plan.CoverFlow.InterHoriz = f.horizontal;
    // The command line accepts 0 for --stay, so the check is made here, before any slide is built.
    if (f.stay < 1)
        throw Exception("--stay 0 would hold the show on its first slide for good: give at least 1 second. (A manifest "
                        "can hold one slide with \"stay_time\": 0.)");
    // "random" marks every slide random and leaves 1 as the number. Otherwise the text must parse
    // to 0..255: "7" gives 7, while "300" or "fade" raises.
    bool random = f.transition == "random";
    int transition = 1;
    if (!random) {
        const auto number = TryStrToInt(f.transition);
        if (!number || *number < 0 || *number > 255)
            throw Exception("--transition must be a number from 0 to 255 or \"random\", not \"" + f.transition + "\".");
        transition = *number;
    }
    for (const std::string& picture : pictures) {
        TSlidePlan slide;
        slide.PicturePath = picture;
        slide.Random = random;
        slide.Transition = transition;
        slide.StayTime = f.stay;
        plan.Slides.push_back(std::move(slide));
    }
    return plan;
}

// Why a player will not show a picture, or nothing: it goes by the file
// name's extension and then must find that format's signature.
std::string WhyNotShown(const std::string& path, const std::string& name, bool coverFlow)
{
    // The extension comes from name, the entry name the show will store, while the content is read
    // from path. With a manifest's entry_name, the two can differ.
    const std::string ext = UpperCaseAscii(PathText(FsPath(name).extension()));
    const bool bmp = ext == ".BMP" || ext == ".DIB";
    const bool jpeg = ext == ".JPG" || ext == ".JPEG" || ext == ".JPE";
    const bool png = ext == ".PNG";
    if (!bmp && !jpeg && !png)
        return std::string(coverFlow ? "Carouselle" : "the Classic player") + " shows .bmp, .jpg and .png pictures";
    std::string head(8, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // head is cut to the bytes actually read, so a file that yields none, whether empty or not
    // opened, reports as empty.
    head.resize(static_cast<size_t>(in.gcount()));
    if (head.empty())
        return "the file is empty";
    // Each extension is checked only against its own format's signature, so a PNG named .jpg
    // fails.
    const bool signature = bmp ? head.rfind("BM", 0) == 0
                           : jpeg ? head.rfind("\xFF\xD8\xFF", 0) == 0
                                  : head.rfind("\x89PNG", 0) == 0;
    if (!signature)
        return "its content is not the picture its name says";
    return {};
}

void WarnIfNotShown(const std::string& path, const std::string& name, bool coverFlow)
{
    const std::string why = WhyNotShown(path, name, coverFlow);
    if (!why.empty())
        std::cerr << "revu-pack: warning: \"" << name << "\" will not be shown: " << why << ".\n";
}

// Slides and the title larger than box are packed as smaller copies, under
// their own names, made in this process's private temporary folder (gone
// with the process). The background keeps its size: tiled or centred, its
// pixels are what the show is made of.
void ShrinkLargePictures(TShowPlan& plan, const pack::TPictureBox& box)
{
    // Each shrunk slide is written to a copy named after its slide number with its own extension,
    // while its entry keeps the original name. Slide 3, "beach.jpg", is packed from copy 3 but
    // stored as beach.jpg.
    const fs::path folder = FsPath(platform::GetTempFolder());
    // path becomes copy when the picture was larger than box.
    const auto shrink = [&](std::string& path, const fs::path& copy) {
        const pack::TShrunkPicture result = pack::ShrinkPicture(path, PathText(copy), box);
        if (!result.Shrunk)
            return false;
        std::cout << "Packed \"" << DisplayText(BaseFileName(path)) << "\" at " << result.ToWidth << "x"
                  << result.ToHeight << " instead of " << result.FromWidth << "x" << result.FromHeight << ".\n";
        path = PathText(copy);
        return true;
    };
    int n = 0;
    for (TSlidePlan& slide : plan.Slides) {
        // The name is worked out before path can change, so it is the entry_name or the original
        // base name, never the copy's number.
        const std::string name = slide.EntryFileName.empty() ? BaseFileName(slide.PicturePath) : slide.EntryFileName;
        // EntryFileName is set only after a shrink, so slides left at their size stay as they
        // were.
        if (shrink(slide.PicturePath, folder / (std::to_string(++n) + FileExtension(name))))
            slide.EntryFileName = name;
    }
    // The title's entry is named after its file, so its copy takes the same name.
    if (plan.TitlePicture) {
        // A subfolder keeps the title's copy, which takes the title's own name, apart from the
        // numbered slide copies.
        fs::create_directories(folder / "title");
        shrink(*plan.TitlePicture, folder / "title" / FsPath(BaseFileName(*plan.TitlePicture)));
    }
}

int RunBuild(const std::string& playerArg, const std::string& out, const std::vector<std::string>& inputs,
             const TShortForm& form)
{
    // Bundled player names are resolved from the running revu-pack's folder, not from the working
    // folder.
    const std::string player =
        pack::ResolvePlayer(playerArg, FsPath(platform::RunningExecutablePath()).parent_path());
    const pack::TPlayerIdentity identity = pack::IdentifyPlayer(player);
    const bool coverFlow = identity.Kind == pack::TPlayerKind::CoverFlow;
    TShowPlan plan;
    // Only a single input ending in .json (any case) is a manifest. The short-form options then go
    // unused, apart from --max-size, which is applied below in both cases.
    if (inputs.size() == 1 && UpperCaseAscii(PathText(FsPath(inputs[0]).extension())) == ".JSON")
        plan = pack::LoadManifest(inputs[0]);
    else
        plan = PlanFromShortForm(form, inputs);
    // A show with only a title is allowed; one with neither a title nor slides is refused.
    if (plan.Slides.empty() && !plan.TitlePicture)
        throw Exception("The show has no pictures.");
    // The warnings check the user's own files, before any are replaced by smaller copies, and they
    // never stop the build.
    for (const TSlidePlan& slide : plan.Slides) {
        const std::string name = slide.EntryFileName.empty() ? BaseFileName(slide.PicturePath) : slide.EntryFileName;
        WarnIfNotShown(slide.PicturePath, name, coverFlow);
    }
    // The title and background are judged as for the Classic player, whatever the player.
    if (plan.TitlePicture)
        WarnIfNotShown(*plan.TitlePicture, BaseFileName(*plan.TitlePicture), false);
    if (plan.BackgroundPicture)
        WarnIfNotShown(*plan.BackgroundPicture, BaseFileName(*plan.BackgroundPicture), false);
    // A bad --max-size raises here, after the plan is built. "none" gives no box and skips
    // shrinking.
    if (const auto box = pack::ParsePictureBox(form.maxSize)) {
        if (pack::CanShrinkPictures())
            ShrinkLargePictures(plan, *box);
        else
            std::cerr << "revu-pack: warning: this revu-pack was built without picture support; pictures are packed "
                         "at their own size.\n";
    }
    // The container is built after shrinking, so it packs the copies' paths.
    const TDozeWriter container = BuildSlideshowContainer(plan);
    WriteSlideshowExecutable(player, out, container);
    std::cout << "Wrote " << out << " (" << plan.Slides.size() << " slides" << (plan.TitlePicture ? " and a title" : "")
              << ", " << pack::PlayerDescription(identity) << ").\n";
    return 0;
}

int RunInspect(const std::string& show, bool asJson)
{
    int offset = -1;
    nlohmann::json report;
    try {
        report = pack::InspectShow(show, offset);
        // The player line is added only once the inspection has succeeded.
        report["player"] = pack::PlayerDescription(pack::IdentifyPlayer(show));
    } catch (const std::exception& e) {
        // offset stays below 0 only when the file carries no payload; --json then still prints an
        // empty report of the same shape before the error. A file with a payload but a broken
        // container prints no JSON.
        if (asJson && offset < 0) {
            const nlohmann::json none = {{"payload_offset", -1}, {"entry_count", 0},       {"entries", nlohmann::json::array()},
                                         {"settings", nlohmann::json::object()}, {"has_background", false},
                                         {"background_mode", 0},  {"has_title", false},    {"first_slide_entry", 0},
                                         {"last_entry", -1},      {"slide_total", 0},      {"slides", nlohmann::json::array()}};
            std::cout << none.dump(2) << "\n";
        }
        return Fail(ReadFailure(show, e));
    }
    if (asJson)
        std::cout << report.dump(2) << "\n";
    else
        std::cout << pack::FormatInspection(report);
    return 0;
}

std::unique_ptr<TSFDSFileReader> OpenShow(const std::string& show)
{
    // The package runs from the offset TExeStream reports up to the trailer at the end of the
    // file, so its length is the file size less the trailer and the offset.
    const int offset = TExeStream(show, true).DataOffset();
    const auto fileSize = static_cast<int64_t>(fs::file_size(FsPath(show)));
    return std::make_unique<TSFDSFileReader>(show, offset, nullptr, nullptr, nullptr, 0, false,
                                             fileSize - kExeTrailerSize - offset);
}

void ReportResult(int index, const DOZE_FileEntryRecord& record, int result)
{
    std::cerr << "revu-pack: entry " << index << " \"" << DisplayText(record.Name) << "\": result " << result << " ("
              << ExtractResultText(result) << ")\n";
}

// A name no earlier entry took, letter case aside (the show came from a disk
// that ignores it): "a.jpg", then "a (2).jpg", "a (3).jpg", ...
std::string FreeName(const std::string& name, std::set<std::string>& taken)
{
    // Names are compared in upper case. With "A.JPG" taken, "a.jpg" becomes "a (2).jpg", and with
    // that taken too, "a (3).jpg". The name returned is added to taken, so later entries avoid it.
    const fs::path path = FsPath(name);
    std::string candidate = name;
    for (int n = 2; taken.count(UpperCaseAscii(candidate)) != 0; ++n)
        candidate = PathText(path.stem()) + " (" + std::to_string(n) + ")" + PathText(path.extension());
    taken.insert(UpperCaseAscii(candidate));
    return candidate;
}

// Writes one entry under a temporary name beside its place and gives it its
// own name only once it is whole and its digest matched: a damaged or cut-off
// entry never stands under the name of a good one. Never writes through a
// link; a file already there is replaced (the link itself, not what it
// points at) only when asked to.
int ExtractTo(TSFDSFileReader& reader, int index, const fs::path& target, bool overwrite, std::string& why)
{
    std::error_code ec;
    // symlink_status looks at a link itself: a link to a folder is not a folder here and counts as
    // an existing file.
    const fs::file_status existing = fs::symlink_status(target, ec);
    if (fs::is_directory(existing)) {
        why = "A folder has the name \"" + PathText(target.filename()) + "\".";
        return exNoDestination;
    }
    if (fs::exists(existing) && !overwrite) {
        why = "\"" + PathText(target.filename()) + "\" is already in the folder; give --overwrite to replace it.";
        return exNoDestination;
    }
    // Seeded once per process and shared by all calls.
    static std::mt19937_64 random{std::random_device{}()};
    std::unique_ptr<TFileStream> file;
    fs::path temp;
    for (int attempt = 0; !file; ++attempt) {
        // The temporary name, such as ".a.jpg.123456789.part", sits in the target's own folder, so
        // the rename below moves it within one folder. Attempts 0 to 20 give no more than 21
        // names.
        temp = target.parent_path() / FsPath("." + PathText(target.filename()) + "." + std::to_string(random() % 1000000000) + ".part");
        try {
            file = std::make_unique<TFileStream>(PathText(temp), TFileMode::fmCreateNew);
        } catch (const std::exception& e) {
            // Only a name another run took is worth another try.
            if (attempt >= 20 || !fs::exists(fs::symlink_status(temp, ec))) {
                why = e.what();
                return exNoDestination;
            }
        }
    }
#ifndef _WIN32
    // Made for its owner alone; extracted pictures are as readable as any file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(file->Handle(), 0666 & ~mask);
#endif
    int result = reader.ExtractEntry(index, {}, false, nullptr, false, false, file.get());
    // The file is closed before it is renamed or removed.
    file.reset();
    // Only an entry that extracted with exOk is renamed, and the rename replaces whatever stands
    // at target, a link included.
    if (result == exOk) {
        fs::rename(temp, target, ec);
        if (ec) {
            why = "Cannot give \"" + PathText(target.filename()) + "\" its name: " + ec.message();
            result = exWriteFailed;
        }
    } else {
        why = reader.LastError();
    }
    // Any failure, whether of the extraction or of the rename, removes the partial file.
    if (result != exOk)
        fs::remove(temp, ec);
    return result;
}

int RunExtract(const std::string& show, const std::string& dir, bool overwrite)
{
    const auto reader = OpenShow(show);
    std::error_code ec;
    // The error is ignored here; the test below catches both a folder that could not be made and a
    // file standing under that name.
    fs::create_directories(FsPath(dir), ec);
    if (!fs::is_directory(FsPath(dir)))
        return Fail("Cannot create the folder \"" + dir + "\".");
    int failures = 0;
    std::set<std::string> taken;
    for (int i = 0; i < reader->EntryCount(); ++i) {
        const DOZE_FileEntryRecord& record = reader->Entry(i);
        // Stored names are 8-bit text (UTF-8 where valid, else Windows-1252);
        // the file system takes UTF-8 from us. Only a plain file name may
        // choose where we write.
        const std::string name = DisplayText(EntryFileNamePart(record.Name));
        // An unsafe name leaves exNoDestination with no reason given, so the entry is reported and
        // counted as failed.
        int result = exNoDestination;
        std::string why;
        if (IsSafeFileName(name)) {
            // The name is reserved in taken even when its extraction then fails.
            const std::string saved = FreeName(name, taken);
            result = ExtractTo(*reader, i, FsPath(dir) / FsPath(saved), overwrite, why);
            if (saved != name && result == exOk)
                std::cout << "Entry " << i << " \"" << DisplayText(record.Name) << "\" was saved as \""
                          << DisplayText(saved) << "\": an earlier entry has the name \"" << DisplayText(name)
                          << "\".\n";
        }
        if (result != exOk) {
            ReportResult(i, record, result);
            if (!why.empty())
                std::cerr << "revu-pack:   " << DisplayText(why) << "\n";
            ++failures;
        }
    }
    std::cout << "Extracted " << reader->EntryCount() - failures << " of " << reader->EntryCount() << " entries to "
              << dir << ".\n";
    // The exit status is 1 when any entry failed, even if others were extracted.
    return failures == 0 ? 0 : 1;
}

int RunVerify(const std::string& show)
{
    const auto reader = OpenShow(show);
    int failures = 0;
    for (int i = 0; i < reader->EntryCount(); ++i) {
        // Every entry is checked in turn, so one damaged entry does not hide later ones.
        const int result = reader->ExtractEntry(i, {}, false, nullptr, true, false, nullptr);
        if (result != exOk) {
            ReportResult(i, reader->Entry(i), result);
            ++failures;
        }
    }
    if (failures == 0)
        std::cout << "All " << reader->EntryCount() << " entries are intact.\n";
    else
        std::cout << failures << " of " << reader->EntryCount() << " entries are damaged.\n";
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"revu-pack: make, inspect, verify and extract REVU slideshow executables"};
    // "/path" is a path here, also on Windows, never an option.
    app.allow_windows_style_options(false);
    // Exactly one of build, inspect, extract and verify must be given.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("revu-pack ") + kRevuVersion, "Print the version and exit");

    std::string player, out, show, dir;
    std::vector<std::string> inputs;
    TShortForm form;
    bool asJson = false;
    bool overwrite = false;

    auto* build = app.add_subcommand("build", "Write a slideshow executable from a manifest or from pictures");
    build->add_option("--player", player, "Player executable, or lanterne / carouselle (the installed players)")->required();
    build->add_option("-o,--output", out, "Slideshow executable to write")->required();
    build->add_option("inputs", inputs, "MANIFEST.json, or the pictures in show order")->required();
    build->add_option("--title", form.title, "Title picture");
    build->add_option("--title-delay", form.titleDelay, "Seconds the title stays")->check(CLI::Range(0, 86400));
    build->add_option("--title-transition", form.titleTransition, "Transition of the title")->check(CLI::Range(0, 255));
    build->add_option("--background", form.background, "Background picture");
    build->add_option("--background-mode", form.backgroundMode, "none, centered, stretched or tiled");
    build->add_flag("--centered", form.centered, "Centre the pictures");
    build->add_flag("--stretched", form.stretched, "Stretch the pictures to the view, shape not kept");
    build->add_flag("--as-stored", form.asStored,
                    "Show pictures at their own size (cut off where larger than the view) instead of fitting them "
                    "into it");
    // The default, 3840x2160, is shown in the help text.
    build->add_option("--max-size", form.maxSize,
                      "Pack slides and the title larger than WIDTHxHEIGHT as smaller copies that fit it, or \"none\"")
        ->capture_default_str();
    build->add_flag("--captions", form.captions, "Show captions");
    build->add_flag("--file-names", form.fileNames, "Show file names");
    build->add_option("--stay", form.stay, "Seconds each slide stays")->check(CLI::Range(0, 86400));
    build->add_option("--transition", form.transition, "Transition number (0-255) or random");
    build->add_flag("--cover-flow-fixed", form.coverFlowFixed, "Cover flow uses the fixed option set");
    build->add_flag("--mirror", form.mirror, "Cover flow floor mirror");
    build->add_flag("--transparency", form.transparency, "Cover flow see-through");
    build->add_flag("--horizontal", form.horizontal, "Cover flow horizontal");

    auto* inspect = app.add_subcommand("inspect", "Describe the package of a slideshow executable");
    inspect->add_option("show", show, "Slideshow executable")->required();
    inspect->add_flag("--json", asJson, "One JSON object instead of a table");

    auto* extract = app.add_subcommand("extract", "Extract every entry to a folder, checking its digest");
    extract->add_option("show", show, "Slideshow executable")->required();
    extract->add_option("-o,--output", dir, "Folder to extract into")->required();
    extract->add_flag("--overwrite", overwrite, "Replace files of the same names already in the folder");

    auto* verify = app.add_subcommand("verify", "Check the digest of every entry");
    verify->add_option("show", show, "Slideshow executable")->required();

    // Returns from main on a parse error, --help or --version.
    CLI11_PARSE(app, argc, argv);

    try {
        if (build->parsed())
            return RunBuild(player, out, inputs, form);
        if (inspect->parsed())
            return RunInspect(show, asJson);
        if (extract->parsed())
            return RunExtract(show, dir, overwrite);
        if (verify->parsed())
            return RunVerify(show);
    } catch (const std::exception& e) {
        // Any error a command raises ends here with exit code 1. build passes no show name, since
        // its errors concern other files.
        return Fail(ReadFailure(build->parsed() ? std::string() : show, e));
    }
    // Reached only if no subcommand ran.
    return 1;
}
