/*
 * Opens the slideshow package appended to a player executable and turns its entries into what the
 * player shows. OpenPackage builds one TSFDSFileReader over the payload, then runs the Classic or
 * Cover Flow continuation. That continuation reads settings through the accessors, loads the slide
 * list and sets the entry arithmetic: 19 setting entries, then an optional background and title
 * marker, then the slide pictures. AdvanceEntryCursor and the cover loaders then walk those
 * entries and extract each one to a temporary file or to memory. The setting accessors all go
 * through OpenPackage, which returns the cached reader once one exists.
 */
#include "players/common/SlideshowPackage.h"

#include "base/Errors.h"
#include "base/FsPath.h"
#include "base/Text8.h"
#include "platform/ExePath.h"
#include "platform/TempFolder.h"

#include "players/common/ExeStr.h"
#include "players/common/StreamAssist.h"
#include <algorithm>

#include <cstdio>
#include <filesystem>

namespace revu {

namespace {

// Uses the error_code overload, so any removal error, a missing file included, is ignored instead
// of raised.
void DeleteFileQuietly(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(FsPath(path), ec);
}

} // namespace

const std::vector<std::string>& SettingEntryNames()
{
    // Built once, on the first call; its 19 names match kSettingEntryCount.
    static const std::vector<std::string> names = {
        setting::BackgroundImage,  setting::BackgroundImageType, setting::BackgroundImageExt,
        setting::Duration,         setting::FileBuildList,       setting::TitleIsTransition,
        setting::TitleTransition,  setting::TitleTransitionDelay, setting::PositionCentered,
        setting::PositionStretched, setting::OutputCaptions,     setting::OutputFilenames,
        setting::IsCFFixed,        setting::IsFixedMirror,       setting::IsFixedTrans,
        setting::IsFixedHoriz,     setting::IsInterMirror,       setting::IsInterTrans,
        setting::IsInterHoriz};
    return names;
}

TSlideshowPackage::TSlideshowPackage(TPlayerKind kind, std::string executablePath, TSlideshowPackageEvents* events,
                                     std::string tempFolder)
    : kind_(kind), executablePath_(std::move(executablePath)), events_(events), tempFolder_(std::move(tempFolder))
{
    if (executablePath_.empty())
        executablePath_ = platform::RunningExecutablePath();
}

TSlideshowPackage::~TSlideshowPackage() = default;

int32_t TSlideshowPackage::GetPayloadOffset()
{
    // Any std::exception from opening the file, such as an unreadable file or a missing or damaged
    // trailer, yields -1, which OpenPackage treats as no package.
    try {
        const TExeStream stream(executablePath_, true);
        return stream.DataOffset();
    } catch (const std::exception&) {
        return -1;
    }
}

TSFDSFileReader* TSlideshowPackage::OpenPackage()
{
    if (reader_)
        return reader_.get();
    const int32_t offset = GetPayloadOffset();
    if (offset < 0)
        return nullptr;
    // The payload ends where its trailer begins; no entry may reach into it.
    std::error_code ec;
    const auto fileSize = static_cast<int64_t>(std::filesystem::file_size(FsPath(executablePath_), ec));
    // When the size can't be read, -1 goes to the reader as the payload size; e.g. a
    // 5,000,000-byte file with its payload at 4,000,000 gives 4,000,000 - 8 - 4,000,000 +
    // 1,000,000 = 999,992 bytes.
    const int64_t payloadSize = ec ? -1 : fileSize - kExeTrailerSize - offset;
    // Stored before the continuation, whose accessors call OpenPackage again.
    try {
        reader_ = std::make_unique<TSFDSFileReader>(executablePath_, static_cast<int64_t>(offset), nullptr, nullptr,
                                                    nullptr, 0, false, payloadSize);
    } catch (const EReadError& e) {
        // "Stream read error" alone does not say which file broke off.
        throw EReadError(FormatMessage("The slideshow\r\n   %s\r\ncannot be read: %s", {executablePath_, e.what()}));
    }
    // Counts every entry after the 19 settings: background, title marker and slides together.
    pictureEntryCount_ = reader_->EntryCount() - kSettingEntryCount;
    if (kind_ == TPlayerKind::Classic)
        ContinueClassic();
    else
        ContinueCoverFlow();
    return reader_.get();
}

void TSlideshowPackage::ContinueClassic()
{
    showFilenames_ = OutputFilenames();
    showCaptions_ = OutputCaptions();
    const bool centered = PositionCentered();
    const bool stretched = PositionStretched();
    const bool fitted = PositionFitted();
    if (events_ != nullptr)
        events_->PositionOptions(centered, stretched, fitted);
    titleDelay_ = TitleTransitionDelay();
    titleIsTransition_ = TitleIsTransition();
    // Without a title transition the style stays 1, and the TitleTransition entry is never read.
    titleTransition_ = titleIsTransition_ ? TitleTransition() : 1;
    LoadSlideList();
    hasBackground_ = BackgroundImage();
    backgroundType_ = BackgroundImageType();
    backgroundExt_ = BackgroundImageExt();
    if (hasBackground_) {
        const std::string path = BackgroundTempFile();
        // The background is entry 19, the first entry after the settings.
        if (ExtractToFile(kSettingEntryCount, path) == exOk && events_ != nullptr)
            events_->BackgroundPictureReady(path);
        // Also after a failed extraction: a partial file is of no use to anyone.
        DeleteFileQuietly(path);
    }
    // E.g. with 30 entries, a background and a title, the slides run from entry 21 to entry 29, 9
    // in all.
    firstSlideEntry_ = kSettingEntryCount + (hasBackground_ ? 1 : 0) + (HasTitleImage() ? 1 : 0);
    lastEntry_ = reader_->EntryCount() - 1;
    slideTotal_ = lastEntry_ - firstSlideEntry_ + 1;
    if (events_ != nullptr)
        events_->SlideTotalKnown(slideTotal_);
}

// Leaves firstSlideEntry_, lastEntry_ and slideTotal_ to ForEachCoverEntry, which the cover
// loaders call.
void TSlideshowPackage::ContinueCoverFlow()
{
    showFilenames_ = OutputFilenames();
    showCaptions_ = OutputCaptions();
    coverFlow_ = ReadCoverFlowSettings();
    if (events_ != nullptr) {
        // Only the set chosen by IsCFFixed reaches the window.
        if (coverFlow_.Fixed)
            events_->CoverFlowOptions(coverFlow_.FixedMirror, coverFlow_.FixedTrans, coverFlow_.FixedHoriz);
        else
            events_->CoverFlowOptions(coverFlow_.InterMirror, coverFlow_.InterTrans, coverFlow_.InterHoriz);
    }
    LoadSlideList();
    hasBackground_ = BackgroundImage();
    backgroundType_ = BackgroundImageType();
    backgroundExt_ = BackgroundImageExt();
}

std::string TSlideshowPackage::ReadEntryText(const std::string& entryName, bool& ok)
{
    int64_t size = 0;
    // Callers have already checked OpenPackage, so reader_ is set here; the returned size is not
    // used.
    const std::unique_ptr<TStream> stream = reader_->OpenStream(entryName, size);
    stream->Seek(0, TSeekOrigin::soBeginning);
    std::string text;
    // ok is false when the entry's text value can't be read, and each caller then returns its
    // fallback.
    ok = TStreamAssistClass().ReadTextValue(*stream, text);
    return text;
}

bool TSlideshowPackage::ReadFlagEntry(const std::string& entryName)
{
    if (OpenPackage() == nullptr)
        return false;
    bool ok = false;
    const std::string text = ReadEntryText(entryName, ok);
    // Only the exact text "True" counts, so "Fitted" in PositionStretched reads as false here.
    return ok && text == "True";
}

std::string TSlideshowPackage::ReadTextEntry(const std::string& entryName, const std::string& noPackage)
{
    if (OpenPackage() == nullptr)
        return noPackage;
    bool ok = false;
    std::string text = ReadEntryText(entryName, ok);
    return ok ? text : noPackage;
}

int32_t TSlideshowPackage::ReadIntegerEntry(const std::string& entryName, int32_t noPackage)
{
    if (OpenPackage() == nullptr)
        return noPackage;
    bool ok = false;
    const std::string text = ReadEntryText(entryName, ok);
    return ok ? StrToInt(text) : noPackage;
}

int TSlideshowPackage::BackgroundImageType()
{
    if (OpenPackage() == nullptr)
        return bgNone;
    bool ok = false;
    const std::string text = ReadEntryText(setting::BackgroundImageType, ok);
    return ok ? DecodeBackgroundMode(text) : bgNone;
}

uint8_t TSlideshowPackage::TitleTransition()
{
    // Only the low byte is kept, so 258 becomes 2; with no package the style is 2.
    return static_cast<uint8_t>(ReadIntegerEntry(setting::TitleTransition, 2) & 0xFF);
}

TCoverFlowSettings TSlideshowPackage::ReadCoverFlowSettings()
{
    TCoverFlowSettings s;
    s.Fixed = ReadFlagEntry(setting::IsCFFixed);
    s.FixedMirror = ReadFlagEntry(setting::IsFixedMirror);
    s.FixedTrans = ReadFlagEntry(setting::IsFixedTrans);
    s.FixedHoriz = ReadFlagEntry(setting::IsFixedHoriz);
    s.InterMirror = ReadFlagEntry(setting::IsInterMirror);
    s.InterTrans = ReadFlagEntry(setting::IsInterTrans);
    s.InterHoriz = ReadFlagEntry(setting::IsInterHoriz);
    return s;
}

void TSlideshowPackage::LoadSlideList()
{
    if (OpenPackage() == nullptr)
        return;
    int64_t size = 0;
    const std::unique_ptr<TStream> stream = reader_->OpenStream(kSlideListEntry, size);
    stream->Seek(0, TSeekOrigin::soBeginning);
    ReadSlideList(*stream, slideList_);
}

bool TSlideshowPackage::HasTitleImage()
{
    if (OpenPackage() == nullptr)
        return false;
    if (!hasTitle_)
        hasTitle_ = reader_->ExtractEntryByName(kTitleMarkerEntry, {}, false, nullptr, true, false, nullptr) == exOk;
    return *hasTitle_;
}

int32_t TSlideshowPackage::CurrentRecordIndexClassic()
{
    if (!reader_)
        return -1;
    // Counts back from the last entry: a cursor on the last entry maps to the last record of the
    // slide list.
    return entryCursor_ + static_cast<int32_t>(slideList_.size()) - reader_->EntryCount();
}

int32_t TSlideshowPackage::CurrentRecordIndexCoverFlow()
{
    if (!reader_)
        return -1;
    // Counts from the first slide entry, and steps one further when a title marker exists.
    return entryCursor_ - firstSlideEntry_ - (HasTitleImage() ? 1 : 0);
}

int32_t TSlideshowPackage::CurrentRecordIndex()
{
    return kind_ == TPlayerKind::Classic ? CurrentRecordIndexClassic() : CurrentRecordIndexCoverFlow();
}

const TSldShFileBuildObj* TSlideshowPackage::CurrentRecord()
{
    const int32_t r = CurrentRecordIndex();
    // An index out of range, including a cursor still before any slide, gives null, and the slide
    // accessors below then return their defaults.
    if (r < 0 || r >= static_cast<int32_t>(slideList_.size()))
        return nullptr;
    return &slideList_[static_cast<size_t>(r)];
}

std::string TSlideshowPackage::SlideCaption()
{
    const auto* record = CurrentRecord();
    return record ? record->Caption : std::string();
}

std::string TSlideshowPackage::SlideDisplayFileName()
{
    const auto* record = CurrentRecord();
    return record ? record->DisplayFileName : std::string();
}

int32_t TSlideshowPackage::SlideDuration()
{
    const auto* record = CurrentRecord();
    return record ? record->StayTime : 2;
}

uint8_t TSlideshowPackage::SlideTransition()
{
    const auto* record = CurrentRecord();
    return record ? record->TransitionNumber : 1;
}

bool TSlideshowPackage::SlideIsRandom()
{
    const auto* record = CurrentRecord();
    return record ? record->RandomTransition : true;
}

bool TSlideshowPackage::IsTitleCurrent()
{
    if (!reader_ || !HasTitleImage())
        return false;
    // True when the cursor sits on the entry just before the last slideList_.size() entries; e.g.
    // with 30 entries and 9 records, that is cursor 20.
    return reader_->EntryCount() - static_cast<int32_t>(slideList_.size()) == entryCursor_ + 1;
}

std::string TSlideshowPackage::TempFolder()
{
    // Looked up once and kept for later calls.
    if (tempFolder_.empty())
        tempFolder_ = platform::GetTempFolder();
    return tempFolder_;
}

std::string TSlideshowPackage::TempFileFor(const std::string& fileNamePart, int32_t index)
{
    const auto plain = [](const std::string& text) {
        // Printable ASCII only, 0x20 to 0x7E.
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    };
    // A negative index, the default used for the background, keeps the name even when it is not
    // plain.
    if (index < 0 || plain(fileNamePart))
        return TempFolder() + kTempFilePrefix + fileNamePart;
    const auto dot = fileNamePart.rfind('.');
    // E.g. entry 25 whose name has 8-bit bytes before ".jpg" becomes RevuSlideshow_Entry25.jpg; an
    // extension that itself holds such bytes is dropped.
    std::string extension = dot == std::string::npos ? std::string() : fileNamePart.substr(dot);
    if (!plain(extension))
        extension.clear();
    return TempFolder() + kTempFilePrefix + "Entry" + std::to_string(index) + extension;
}

std::string TSlideshowPackage::BackgroundTempFile()
{
    // The extension comes from the package: keep it from naming a folder.
    return TempFileFor("BG_" + std::string("Image") + EntryFileNamePart(backgroundExt_));
}

int TSlideshowPackage::ExtractToFile(int32_t index, const std::string& fileName)
{
    // Without a reader nothing is opened, and exCannotOpenEntry is returned.
    if (!reader_)
        return exCannotOpenEntry;
    return reader_->ExtractEntry(index, fileName, false, nullptr, false, true, nullptr);
}

bool TSlideshowPackage::AdvanceEntryCursor(std::string& name, std::string& tempFile, int& extractResult)
{
    // Opens the package as a side effect, so pictureEntryCount_ and the entry range are set before
    // the check below.
    HasTitleImage();
    if (pictureEntryCount_ <= 0 || OpenPackage() == nullptr || firstSlideEntry_ > lastEntry_)
        return false;
    std::string previous;
    // Every picture entry is tried at most once, so a package made only of
    // title markers ends the search instead of spinning.
    const int32_t candidates = lastEntry_ - firstSlideEntry_ + 1;
    for (int32_t tried = 0; tried < candidates; ++tried) {
        if (!previous.empty())
            DeleteFileQuietly(previous);
        // A cursor before the slides, such as the initial -1, restarts at the first slide entry.
        if (entryCursor_ < firstSlideEntry_)
            entryCursor_ = firstSlideEntry_ - 1;
        ++entryCursor_;
        // Wraps past the last entry; e.g. with first 21 and last 29, cursor 29 moves to 21.
        if (entryCursor_ > lastEntry_)
            entryCursor_ = firstSlideEntry_;
        name = EntryFileNamePart(reader_->Entry(entryCursor_).Name);
        tempFile = TempFileFor(name, entryCursor_);
        // The result goes back to the caller even when extraction failed, and the entry still
        // becomes current.
        extractResult = ExtractToFile(entryCursor_, tempFile);
        // Title marker entries are recognised by name; their extracted file is deleted on the next
        // pass or after the loop.
        if (name != kTitleMarkerFileName) {
            currentPictureName_ = name;
            currentTempFile_ = tempFile;
            // The picture's temporary file is kept for the caller to show.
            return true;
        }
        previous = tempFile;
    }
    if (!previous.empty())
        DeleteFileQuietly(previous);
    return false;
}

void TSlideshowPackage::ForEachCoverEntry(const std::function<void(int32_t, const std::string&)>& visit)
{
    const bool title = HasTitleImage();
    if (pictureEntryCount_ <= 0 || !reader_)
        return;
    // Set here because ContinueCoverFlow does not set them.
    firstSlideEntry_ = kSettingEntryCount + (hasBackground_ ? 1 : 0) + (title ? 1 : 0);
    lastEntry_ = reader_->EntryCount() - 1;
    // An empty range leaves slideTotal_ unchanged.
    if (lastEntry_ >= firstSlideEntry_)
        slideTotal_ = lastEntry_ - firstSlideEntry_ + 1;
    for (int32_t i = firstSlideEntry_; i <= lastEntry_; ++i) {
        const std::string name = EntryFileNamePart(reader_->Entry(i).Name);
        if (IsCoverPictureName(name))
            visit(i, name);
    }
}

void TSlideshowPackage::LoadAllCovers(const std::function<void(int32_t, const std::string&)>& onCover)
{
    ForEachCoverEntry([&](int32_t i, const std::string& name) {
        const std::string temp = TempFileFor(name, i);
        try {
            if (ExtractToFile(i, temp) == exOk && onCover)
                onCover(i, temp);
        } catch (...) {
            // The file is removed on both paths, and rethrowing passes the callback's or the
            // extraction's exception on to the caller.
            DeleteFileQuietly(temp);
            throw;
        }
        DeleteFileQuietly(temp);
    });
}

void TSlideshowPackage::LoadAllCoverBytes(
    const std::function<void(int32_t, const std::string&, std::vector<uint8_t>&)>& onCover)
{
    ForEachCoverEntry([&](int32_t i, const std::string& name) {
        // A fresh vector for each entry, passed non-const so onCover may move it away.
        std::vector<uint8_t> bytes;
        if (ExtractToMemory(i, bytes) == exOk && onCover)
            onCover(i, name, bytes);
    });
}

int TSlideshowPackage::ExtractToMemory(int32_t index, std::vector<uint8_t>& bytes)
{
    // Cleared first, so a failed extraction leaves bytes empty.
    bytes.clear();
    if (!reader_ || index < 0 || index >= reader_->EntryCount())
        return exCannotOpenEntry;
    TMemoryStream stream;
    // One allocation instead of doubling through a photo's megabytes.
    stream.Bytes().reserve(
        static_cast<size_t>(std::clamp<int64_t>(reader_->Entry(index).UncompressedSize, 0, 1 << 30)));
    const int result = reader_->ExtractEntry(index, {}, false, nullptr, false, false, &stream);
    if (result == exOk)
        bytes = std::move(stream.Bytes());
    return result;
}

} // namespace revu
