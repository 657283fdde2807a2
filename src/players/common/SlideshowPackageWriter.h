#pragma once
// Writes slideshow packages in the arrangement the players rely on: the 19
// setting entries, the background picture, the title marker, the pictures
// (title picture first), and a slide executable around them.

#include "players/common/DozeWriter.h"
#include "players/common/SlideshowPackage.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace revu {

struct TSlidePlan {
    std::string PicturePath;
    std::string EntryFileName; // defaults to the picture's own file name
    std::string Caption;
    std::string DisplayFileName; // defaults to the entry file name
    bool Random = true;
    int Transition = 1;
    int32_t StayTime = 2;
};

struct TShowPlan {
    std::optional<std::string> TitlePicture;
    int32_t TitleDelay = 2;
    std::optional<int> TitleTransition; // none: the title comes without its own transition
    std::optional<std::string> BackgroundPicture;
    int BackgroundMode = bgTiled;
    bool Centered = false;
    bool Stretched = false;
    bool Fitted = false; // pictures larger than the view shrunk into it; Stretched wins
    bool Captions = false;
    bool FileNames = false;
    TCoverFlowSettings CoverFlow;
    std::optional<int32_t> Duration; // none: the title delay plus every stay time
    std::vector<TSlidePlan> Slides;

    // For tests of damaged packages: raw texts that replace settings, and
    // settings left out.
    std::map<std::string, std::string> SettingTexts;
    std::set<std::string> OmittedSettings;
};

// Checks the pictures and names; raises revu::Exception with a clear message.
void ValidateShowPlan(const TShowPlan& plan);

// The container's entries for a show; the caller may still change options.
TDozeWriter BuildSlideshowContainer(const TShowPlan& plan, TDozeWriterOptions options = {});

// player image (without any payload it already carries) + package + trailer,
// written to a temporary file beside out and renamed over it only when whole.
void WriteSlideshowExecutable(const std::string& playerPath, const std::string& outPath, const TDozeWriter& container);

std::string FileExtension(const std::string& fileName);
std::string BaseFileName(const std::string& path);

} // namespace revu
