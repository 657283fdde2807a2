/*
 * Turns a TShowPlan into a slideshow container and writes that container after a player
 * executable. ValidateShowPlan checks the pictures and names first. BuildSlideshowContainer then
 * encodes the slides as a slide list and the show options as length-prefixed setting texts. It
 * also adds the background, title and slide pictures as file entries to a TDozeWriter.
 * WriteSlideshowExecutable copies the player's executable image into a uniquely named file beside
 * the output, appends the container through a TExeStream, and renames the result onto the output
 * path.
 */
#include "players/common/SlideshowPackageWriter.h"

#include "base/Errors.h"
#include "base/FsPath.h"
#include "players/common/ExeStr.h"
#include "players/common/StreamAssist.h"

#include <cstdio>
#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <memory>

namespace fs = std::filesystem;

namespace revu {

namespace {

// Encodes text as a setting entry stores it: a little-endian Int32 length, then the bytes. For
// example, "True" becomes 04 00 00 00 followed by the four letters.
std::string TextValue(const std::string& text)
{
    TMemoryStream s;
    TStreamAssistClass().WriteTextValue(s, text);
    return {s.Bytes().begin(), s.Bytes().end()};
}

// Booleans are stored as the words True and False, not as digits.
std::string Flag(bool value)
{
    return value ? "True" : "False";
}

// The name a slide's picture gets inside the container. It is the explicit EntryFileName, or else
// the last path part of PicturePath, so C:\pics\a.jpg gives a.jpg.
std::string EntryFileNameOf(const TSlidePlan& slide)
{
    return slide.EntryFileName.empty() ? BaseFileName(slide.PicturePath) : slide.EntryFileName;
}

// Three checks, in order: a path is given, it is a regular file, and it opens for reading. The
// argument `what` names the picture in the message, for example "slide 3".
void RequirePicture(const std::string& path, const std::string& what)
{
    std::error_code ec;
    if (path.empty())
        throw Exception("The " + what + " has no picture file.");
    // The error_code overload keeps a failing status query from throwing; such a path simply
    // counts as not a file.
    if (!fs::is_regular_file(FsPath(path), ec))
        throw Exception("The " + what + " picture \"" + path + "\" does not exist or is not a file.");
    try {
        // The stream is opened only to prove that it can be, and it closes again at the end of the
        // try block.
        TFileStream probe(path, TFileMode::fmOpenRead);
    } catch (const EStreamError&) {
        throw Exception("The " + what + " picture \"" + path + "\" can not be read.");
    }
}

void RequireFileName(const std::string& name, const std::string& what)
{
    // IsSafeFileName rejects empty and dot names, control characters and path separators; the
    // extra set adds the wildcard, quote, angle-bracket and pipe characters.
    if (!IsSafeFileName(name) || name.find_first_of("*?\"<>|") != std::string::npos)
        throw Exception("The " + what + " name \"" + name + "\" is not a valid file name.");
    // The extension keeps its dot, so at least one character must follow the dot: a.j passes,
    // while "a." and "a" fail.
    if (FileExtension(name).size() < 2)
        throw Exception("The " + what + " name \"" + name + "\" has no extension to tell its picture format.");
}

} // namespace

std::string FileExtension(const std::string& fileName)
{
    // Only the last path part is searched, so a dot in a folder name such as dir.v2\pic gives no
    // extension. The result keeps the dot and the letter case, so pic.JPG gives .JPG.
    const std::string name = BaseFileName(fileName);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string BaseFileName(const std::string& path)
{
    // Cuts after the last slash, backslash or colon, so both path styles and a drive prefix such
    // as C:a.png give a.png. A path that ends in a separator gives an empty string.
    const auto cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Stops at the first problem with an Exception that names the part; slides are numbered from 1 in
// the messages.
void ValidateShowPlan(const TShowPlan& plan)
{
    if (plan.TitlePicture) {
        RequirePicture(*plan.TitlePicture, "title");
        RequireFileName(BaseFileName(*plan.TitlePicture), "title picture");
        // The title picture may not share kTitleMarkerFileName, the name also used for the title
        // marker.
        if (BaseFileName(*plan.TitlePicture) == kTitleMarkerFileName)
            throw Exception("The title picture can not be named \"" + kTitleMarkerFileName + "\".");
    }
    if (plan.BackgroundPicture) {
        RequirePicture(*plan.BackgroundPicture, "background");
        RequireFileName(BaseFileName(*plan.BackgroundPicture), "background picture");
    }
    // BackgroundMode is checked even without a background picture, although the mode is then
    // written as none.
    if (plan.BackgroundMode < bgNone || plan.BackgroundMode > bgTiled)
        throw Exception("The background mode must be none, centered, stretched or tiled.");
    if (plan.TitleTransition && (*plan.TitleTransition < 0 || *plan.TitleTransition > 255))
        throw Exception("The title transition must be a number from 0 to 255.");
    for (size_t i = 0; i < plan.Slides.size(); ++i) {
        const TSlidePlan& slide = plan.Slides[i];
        const std::string what = "slide " + std::to_string(i + 1);
        RequirePicture(slide.PicturePath, what);
        // The name checked is the entry name, which may differ from the picture's own file name on
        // disk.
        RequireFileName(EntryFileNameOf(slide), what + " picture");
        if (EntryFileNameOf(slide) == kTitleMarkerFileName)
            throw Exception("The " + what + " picture can not be named \"" + kTitleMarkerFileName + "\".");
        if (slide.Transition < 0 || slide.Transition > 255)
            throw Exception("The transition of " + what + " must be a number from 0 to 255.");
        if (slide.StayTime < 0)
            throw Exception("The stay time of " + what + " can not be negative.");
    }
}

TDozeWriter BuildSlideshowContainer(const TShowPlan& plan, TDozeWriterOptions options)
{
    // Validation runs before the writer exists, so a bad plan adds no entries.
    ValidateShowPlan(plan);
    TDozeWriter writer(std::move(options));

    // Duration defaults to the title delay, counted only when a title picture is set, plus every
    // stay time. A title delay of 2 and three slides of 2 give 8.
    int32_t duration = plan.TitlePicture ? plan.TitleDelay : 0;
    TSlideList list;
    for (const TSlidePlan& slide : plan.Slides) {
        duration += slide.StayTime;
        TSldShFileBuildObj record;
        record.Caption = slide.Caption;
        record.DisplayFileName = slide.DisplayFileName.empty() ? EntryFileNameOf(slide) : slide.DisplayFileName;
        record.BuildPath = slide.PicturePath;
        // Every slide is written as Normal, unmarked and External; Random, the transition and the
        // stay time are written as text, in the forms ReadFromStream parses back.
        record.NormalText = "Normal";
        record.MarkText = "F";
        record.RandomText = slide.Random ? "T" : "F";
        record.SourceKindText = "External";
        record.TransitionText = std::to_string(slide.Transition);
        record.StayTimeText = std::to_string(slide.StayTime);
        list.push_back(std::move(record));
    }
    TMemoryStream slideList;
    // The slide list is serialised once here and later stored as raw bytes rather than wrapped as
    // a text value.
    WriteSlideList(slideList, list);

    const std::string bgExt = plan.BackgroundPicture ? FileExtension(*plan.BackgroundPicture) : std::string();
    // Without a background picture, the type is written as none whatever BackgroundMode says. A
    // plan without its own title transition still records transition 2, with the flag False.
    std::map<std::string, std::string> texts = {
        {setting::BackgroundImage, Flag(plan.BackgroundPicture.has_value())},
        {setting::BackgroundImageType, BackgroundModeName(plan.BackgroundPicture ? plan.BackgroundMode : bgNone)},
        {setting::BackgroundImageExt, bgExt},
        {setting::Duration, std::to_string(plan.Duration.value_or(duration))},
        {setting::TitleIsTransition, Flag(plan.TitleTransition.has_value())},
        {setting::TitleTransition, std::to_string(plan.TitleTransition.value_or(2))},
        {setting::TitleTransitionDelay, std::to_string(plan.TitleDelay)},
        // A player that does not know fitting at least centres the picture.
        {setting::PositionCentered, Flag(plan.Centered || (plan.Fitted && !plan.Stretched))},
        {setting::PositionStretched, plan.Stretched ? Flag(true) : plan.Fitted ? kPositionFitted : Flag(false)},
        {setting::OutputCaptions, Flag(plan.Captions)},
        {setting::OutputFilenames, Flag(plan.FileNames)},
        {setting::IsCFFixed, Flag(plan.CoverFlow.Fixed)},
        {setting::IsFixedMirror, Flag(plan.CoverFlow.FixedMirror)},
        {setting::IsFixedTrans, Flag(plan.CoverFlow.FixedTrans)},
        {setting::IsFixedHoriz, Flag(plan.CoverFlow.FixedHoriz)},
        {setting::IsInterMirror, Flag(plan.CoverFlow.InterMirror)},
        {setting::IsInterTrans, Flag(plan.CoverFlow.InterTrans)},
        {setting::IsInterHoriz, Flag(plan.CoverFlow.InterHoriz)},
    };
    // SettingTexts overrides the computed texts and may add names, but only names that
    // SettingEntryNames lists are written.
    for (const auto& [name, text] : plan.SettingTexts)
        texts[name] = text;

    // Entries follow the order of SettingEntryNames, and an omitted name writes no entry at all.
    for (const std::string& name : SettingEntryNames()) {
        if (plan.OmittedSettings.count(name) != 0)
            continue;
        // The slide list bytes are used unless SettingTexts replaces them; a replacement is
        // wrapped like any other setting. A name with no computed text gets an empty text value,
        // because operator[] inserts one.
        if (name == setting::FileBuildList && plan.SettingTexts.count(name) == 0)
            writer.Add(name, {slideList.Bytes().begin(), slideList.Bytes().end()});
        else
            writer.Add(name, TextValue(texts[name]));
    }
    // The entry name keeps the picture's extension, so a background at x.png becomes
    // Data\BackgroundImage.png.
    if (plan.BackgroundPicture)
        writer.AddFile("Data\\BackgroundImage" + bgExt, *plan.BackgroundPicture);
    if (plan.TitlePicture) {
        // The marker holds the title's file name, which is also its entry name under Data\Title.
        writer.Add(kTitleMarkerEntry, TextValue(BaseFileName(*plan.TitlePicture)));
        writer.AddFile("Data\\Title\\" + BaseFileName(*plan.TitlePicture), *plan.TitlePicture);
    }
    // A folder per picture keeps entry names unique when two pictures share a
    // file name; only the file-name part is ever shown or extracted.
    for (size_t i = 0; i < plan.Slides.size(); ++i) {
        std::string number = std::to_string(i + 1);
        // Pads the number to at least four digits: slide 7 goes to folder 0007, while slide 12345
        // keeps all five digits.
        number.insert(0, number.size() < 4 ? 4 - number.size() : 0, '0');
        writer.AddFile("Data\\Pictures\\" + number + "\\" + EntryFileNameOf(plan.Slides[i]), plan.Slides[i].PicturePath);
    }
    return writer;
}

// All writing goes to a fresh temporary file, which is renamed onto outPath only after every step
// succeeds. On any failure the temporary file is removed and the exception passed on, so an
// existing output stays untouched.
void WriteSlideshowExecutable(const std::string& playerPath, const std::string& outPath, const TDozeWriter& container)
{
    std::error_code ec;
    if (!fs::is_regular_file(FsPath(playerPath), ec))
        throw Exception("The player \"" + playerPath + "\" does not exist or is not a file.");
    // A player that already carries a show gives only its executable image.
    int64_t imageSize = 0;
    try {
        // DataOffset gives where an existing payload starts. If the player cannot be opened that
        // way, the whole file is taken as the image.
        imageSize = TExeStream(playerPath, true).DataOffset();
    } catch (const std::exception&) {
        imageSize = static_cast<int64_t>(fs::file_size(FsPath(playerPath)));
    }

    // Making the path absolute gives a real parent folder even for a bare file name.
    const fs::path out = fs::absolute(FsPath(outPath));
    const fs::path folder = out.parent_path();
    if (!fs::is_directory(folder, ec))
        throw Exception("The folder \"" + PathText(folder) + "\" for the output does not exist.");
    // A new file under a random name beside the output, never one that was there.
    std::string tempName;
    std::unique_ptr<TFileStream> image =
        CreateUniqueFile(PathText(folder), std::string(".").append(PathText(out.filename())).append("."), "", tempName);
    if (!image)
        throw Exception("Cannot create a file in \"" + PathText(folder) + "\".");
    try {
        {
            TFileStream player(playerPath, TFileMode::fmOpenRead);
            // Only imageSize bytes are copied. The stream is closed before TExeStream reopens the
            // same file, so the two never hold it at once.
            image->CopyFrom(player, imageSize);
            image.reset();
        }
        {
            // The inner scope closes the payload stream before the permissions are set and the
            // file is renamed.
            TExeStream payload(tempName, false);
            container.Write(payload);
        }
#ifndef _WIN32
        struct stat info {};
        // Falls back to 0755 when stat fails; otherwise the player's permission bits are kept,
        // plus read, write and execute for the owner.
        mode_t mode = 0755;
        if (::stat(playerPath.c_str(), &info) == 0)
            mode = (info.st_mode & 0777) | S_IXUSR | S_IRUSR | S_IWUSR;
        ::chmod(tempName.c_str(), mode);
#endif
        // rename replaces an existing file at out.
        fs::rename(FsPath(tempName), out);
    } catch (...) {
        // The stream is closed before the file is removed; it is already null if the copy had
        // finished.
        image.reset();
        fs::remove(FsPath(tempName), ec);
        throw;
    }
}

} // namespace revu
