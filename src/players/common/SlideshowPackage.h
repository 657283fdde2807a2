#pragma once
// The open slideshow: the package side of both players' main window. It finds
// the package appended to the player, reads its settings and slide list, knows
// which entry is the background, the title and each slide, and extracts
// pictures to private temporary files. The window owns one and calls it; it
// tells the window what to show through TSlideshowPackageEvents.

#include "players/common/SlideshowWizAssist.h"
#include "players/common/doze.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace revu {

enum class TPlayerKind { Classic, CoverFlow };

inline constexpr int kSettingEntryCount = 19;
inline const std::string kTitleMarkerEntry = "Data\\TitleImageFileName";
inline const std::string kTitleMarkerFileName = "TitleImageFileName";
inline const std::string kSlideListEntry = "FileBuildList";
inline const std::string kTempFilePrefix = "RevuSlideshow_";
// "PositionStretched" holding this text: pictures larger than the view are
// shrunk into it, shape kept. Players that know only "True" read it as "not
// stretched", and with "PositionCentered" set they centre the picture; a new
// entry instead would shift the indexes every player relies on.
inline const std::string kPositionFitted = "Fitted";

// Setting entry names.
namespace setting {
inline const std::string BackgroundImage = "BackgroundImage";
inline const std::string BackgroundImageType = "BackgroundImageType";
inline const std::string BackgroundImageExt = "BackgroundImageExt";
inline const std::string Duration = "Duration";
inline const std::string FileBuildList = "FileBuildList";
inline const std::string TitleIsTransition = "TitleIsTransition";
inline const std::string TitleTransition = "TitleTransition";
inline const std::string TitleTransitionDelay = "TitleTransitionDelay";
inline const std::string PositionCentered = "PositionCentered";
inline const std::string PositionStretched = "PositionStretched";
inline const std::string OutputCaptions = "OutputCaptions";
inline const std::string OutputFilenames = "OutputFilenames";
inline const std::string IsCFFixed = "IsCFFixed";
inline const std::string IsFixedMirror = "IsFixedMirror";
inline const std::string IsFixedTrans = "IsFixedTrans";
inline const std::string IsFixedHoriz = "IsFixedHoriz";
inline const std::string IsInterMirror = "IsInterMirror";
inline const std::string IsInterTrans = "IsInterTrans";
inline const std::string IsInterHoriz = "IsInterHoriz";
} // namespace setting

// The 19 setting entries in the order the package writer stores them.
const std::vector<std::string>& SettingEntryNames();

// What opening the package asks of the window.
class TSlideshowPackageEvents {
public:
    virtual ~TSlideshowPackageEvents() = default;
    // Classic: how pictures sit in the view.
    virtual void PositionOptions(bool /*centered*/, bool /*stretched*/, bool /*fitted*/) {}
    // Classic: the background picture, extracted; the file is deleted on return.
    virtual void BackgroundPictureReady(const std::string& /*tempFile*/) {}
    // Classic: the number of pictures shown, known at open.
    virtual void SlideTotalKnown(int32_t /*total*/) {}
    // Cover Flow: the options of the set the package chose.
    virtual void CoverFlowOptions(bool /*mirror*/, bool /*transparency*/, bool /*horizontal*/) {}
};

struct TCoverFlowSettings {
    bool Fixed = false;
    bool FixedMirror = false, FixedTrans = false, FixedHoriz = false;
    bool InterMirror = false, InterTrans = false, InterHoriz = false;
};

class TSlideshowPackage {
public:
    // executablePath: the player carrying the package (the running one in the
    // players). tempFolder: where pictures are extracted, ending with a
    // separator; empty means the private temporary folder.
    explicit TSlideshowPackage(TPlayerKind kind, std::string executablePath = {}, TSlideshowPackageEvents* events = nullptr,
                               std::string tempFolder = {});
    ~TSlideshowPackage();
    TSlideshowPackage(const TSlideshowPackage&) = delete;
    TSlideshowPackage& operator=(const TSlideshowPackage&) = delete;

    TPlayerKind Kind() const { return kind_; }

    // Absolute offset of the payload of the executable, or -1 when it has none.
    int32_t GetPayloadOffset();
    // Opens the package once; later calls return the same reader. None while
    // the executable carries no payload (checked again on every call).
    TSFDSFileReader* OpenPackage();
    TSFDSFileReader* Reader() const { return reader_.get(); }

    // Setting accessors: the value without a package when there is none or its
    // text value can't be read; a missing entry raises.
    bool ReadFlagEntry(const std::string& entryName);
    std::string ReadTextEntry(const std::string& entryName, const std::string& noPackage);
    int32_t ReadIntegerEntry(const std::string& entryName, int32_t noPackage);

    bool BackgroundImage() { return ReadFlagEntry(setting::BackgroundImage); }
    int BackgroundImageType();
    std::string BackgroundImageExt() { return ReadTextEntry(setting::BackgroundImageExt, {}); }
    bool OutputFilenames() { return ReadFlagEntry(setting::OutputFilenames); }
    bool OutputCaptions() { return ReadFlagEntry(setting::OutputCaptions); }
    int32_t PackageDuration() { return ReadIntegerEntry(setting::Duration, 0); }
    uint8_t TitleTransition();
    int32_t TitleTransitionDelay() { return ReadIntegerEntry(setting::TitleTransitionDelay, 2); }
    bool TitleIsTransition() { return ReadFlagEntry(setting::TitleIsTransition); }
    bool PositionCentered() { return ReadFlagEntry(setting::PositionCentered); }
    bool PositionStretched() { return ReadFlagEntry(setting::PositionStretched); }
    bool PositionFitted() { return ReadTextEntry(setting::PositionStretched, {}) == kPositionFitted; }
    TCoverFlowSettings ReadCoverFlowSettings();

    void LoadSlideList();
    const TSlideList& SlideList() const { return slideList_; }

    // The title marker entry exists and verifies; computed once per package.
    bool HasTitleImage();

    int32_t CurrentRecordIndex();
    // The two players' forms, equal for every package arranged as written.
    int32_t CurrentRecordIndexClassic();
    int32_t CurrentRecordIndexCoverFlow();

    std::string SlideCaption();
    std::string SlideDisplayFileName();
    int32_t SlideDuration();
    uint8_t SlideTransition();
    bool SlideIsRandom();
    bool IsTitleCurrent();

    int32_t EntryCursor() const { return entryCursor_; }
    void SetEntryCursor(int32_t entry) { entryCursor_ = entry; }
    // Counter of the current picture: 1 for the first slide entry.
    int32_t SlideNumber() const { return entryCursor_ - firstSlideEntry_ + 1; }

    // Classic: moves the entry cursor to the next picture (cyclically, past
    // title marker entries) and extracts it. False when there is nothing to
    // show. extractResult is the extraction's result code.
    bool AdvanceEntryCursor(std::string& name, std::string& tempFile, int& extractResult);

    // Cover Flow: extracts every cover picture in entry order and hands each
    // to onCover, deleting its file afterwards. Sets the entry arithmetic first.
    void LoadAllCovers(const std::function<void(int32_t entryIndex, const std::string& tempFile)>& onCover);
    // The same covers with their bytes in memory, named by the entry's file
    // name part: no temporary file is written and read back.
    void LoadAllCoverBytes(
        const std::function<void(int32_t entryIndex, const std::string& name, std::vector<uint8_t>& bytes)>& onCover);

    std::string TempFolder();
    // GetTempFolder + "RevuSlideshow_" + the file-name part of an entry. A
    // name with bytes outside printable ASCII (8-bit names from a Windows
    // code page) is not a path the pictures' readers could open again: such
    // an entry's file is named by its number, with its extension.
    std::string TempFileFor(const std::string& fileNamePart, int32_t index = -1);
    std::string BackgroundTempFile();
    int ExtractToFile(int32_t index, const std::string& fileName);
    // An entry's bytes, checked against its digest like a file.
    int ExtractToMemory(int32_t index, std::vector<uint8_t>& bytes);

    // State read from the package.
    int32_t PictureEntryCount() const { return pictureEntryCount_; }
    int32_t FirstSlideEntry() const { return firstSlideEntry_; }
    int32_t LastEntry() const { return lastEntry_; }
    int32_t SlideTotal() const { return slideTotal_; }
    const std::string& CurrentPictureName() const { return currentPictureName_; }
    const std::string& CurrentTempFile() const { return currentTempFile_; }
    bool ShowFilenames() const { return showFilenames_; }
    bool ShowCaptions() const { return showCaptions_; }
    // The viewer may switch them, within what the show allows.
    void SetShowFilenames(bool show) { showFilenames_ = show; }
    void SetShowCaptions(bool show) { showCaptions_ = show; }
    bool HasBackground() const { return hasBackground_; }
    int BackgroundType() const { return backgroundType_; }
    const std::string& BackgroundExtension() const { return backgroundExt_; }
    int32_t TitleDelay() const { return titleDelay_; }
    bool TitleIsTransitionState() const { return titleIsTransition_; }
    uint8_t TitleTransitionStyle() const { return titleTransition_; }
    const TCoverFlowSettings& CoverFlowSettings() const { return coverFlow_; }

private:
    void ContinueClassic();
    // Sets the entry arithmetic, then visits every cover picture entry in order.
    void ForEachCoverEntry(const std::function<void(int32_t entryIndex, const std::string& name)>& visit);
    void ContinueCoverFlow();
    const TSldShFileBuildObj* CurrentRecord();
    std::string ReadEntryText(const std::string& entryName, bool& ok);

    TPlayerKind kind_;
    std::string executablePath_;
    TSlideshowPackageEvents* events_;
    std::string tempFolder_;
    std::unique_ptr<TSFDSFileReader> reader_;
    std::optional<bool> hasTitle_;

    TSlideList slideList_;
    int32_t pictureEntryCount_ = 0;
    int32_t firstSlideEntry_ = 0;
    int32_t lastEntry_ = 0;
    int32_t slideTotal_ = 0;
    int32_t entryCursor_ = -1;
    std::string currentPictureName_;
    std::string currentTempFile_;
    bool showFilenames_ = false;
    bool showCaptions_ = false;
    bool hasBackground_ = false;
    int backgroundType_ = 0;
    std::string backgroundExt_;
    int32_t titleDelay_ = 0;
    bool titleIsTransition_ = false;
    uint8_t titleTransition_ = 0;
    TCoverFlowSettings coverFlow_;
};

} // namespace revu
