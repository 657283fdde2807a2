/*
 * Turns a JSON manifest into a TShowPlan, checking every object against the keys it may hold, so a
 * misspelt option is an error rather than silently ignored. The small getters share one rule: an
 * absent key gives the caller's fallback, while a present key of the wrong type or out of range
 * raises revu::Exception naming the key and where it sits. Picture paths are resolved against a
 * base folder that LoadManifest takes from the manifest's own location, so ParseManifest can also
 * be fed text with any folder. Keys left out leave the plan's fields at their own defaults, apart
 * from those given a fallback here.
 */
#include "tools/revu-pack/Manifest.h"

#include "base/Errors.h"
#include "base/FsPath.h"
#include "base/Text8.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace revu::pack {

namespace {

// where is the label used in messages, such as "slide 3". A non-object, such as a number or list
// where an object belongs, is refused before its keys are looked at.
void CheckKeys(const json& object, const std::string& where, const std::set<std::string>& allowed)
{
    if (!object.is_object())
        throw Exception(where + " must be a JSON object.");
    for (const auto& item : object.items())
        if (allowed.count(item.key()) == 0)
            throw Exception("Unknown option \"" + item.key() + "\" in " + where + ".");
}

bool GetBool(const json& object, const std::string& key, const std::string& where, bool fallback)
{
    if (!object.contains(key))
        return fallback;
    if (!object[key].is_boolean())
        throw Exception("\"" + key + "\" in " + where + " must be true or false.");
    return object[key].get<bool>();
}

int64_t GetInt(const json& object, const std::string& key, const std::string& where, int64_t fallback, int64_t min,
               int64_t max)
{
    if (!object.contains(key))
        return fallback;
    const json& value = object[key];
    if (!value.is_number_integer() || value.get<int64_t>() < min || value.get<int64_t>() > max)
        throw Exception("\"" + key + "\" in " + where + " must be a whole number from " + std::to_string(min) + " to " +
                        std::to_string(max) + ".");
    return value.get<int64_t>();
}

std::string GetString(const json& object, const std::string& key, const std::string& where, const std::string& fallback)
{
    if (!object.contains(key))
        return fallback;
    if (!object[key].is_string())
        throw Exception("\"" + key + "\" in " + where + " must be a text.");
    return object[key].get<std::string>();
}

// Relative paths are joined to baseFolder and absolute ones are kept as written: with base
// "/shows/trip", "pics/a.jpg" becomes "/shows/trip/pics/a.jpg". Unlike the other keys, picture has
// no fallback, so a title, background or slide without one is refused.
std::string PicturePath(const json& object, const std::string& where, const std::string& baseFolder)
{
    if (!object.contains("picture"))
        throw Exception(where + " has no \"picture\".");
    const std::string path = GetString(object, "picture", where, {});
    if (path.empty())
        throw Exception("\"picture\" in " + where + " is empty.");
    const fs::path p = FsPath(path);
    return p.is_absolute() ? path : PathText(FsPath(baseFolder) / p);
}

} // namespace

// Case is folded first, so "Tiled" and "TILED" both match, as do both spellings of centred. The -1
// lets each caller raise its own message, for the manifest or for --background-mode.
int ParseBackgroundMode(const std::string& text)
{
    const std::string upper = UpperCaseAscii(text);
    if (upper == "NONE")
        return bgNone;
    if (upper == "CENTERED" || upper == "CENTRED")
        return bgCentered;
    if (upper == "STRETCHED")
        return bgStretched;
    if (upper == "TILED")
        return bgTiled;
    return -1;
}

TShowPlan ParseManifest(const std::string& jsonText, const std::string& baseFolder)
{
    json root;
    try {
        // The library's parse error is rewrapped, so every failure reaches the caller as
        // revu::Exception.
        root = json::parse(jsonText);
    } catch (const json::parse_error& e) {
        throw Exception(std::string("The manifest is not valid JSON: ") + e.what());
    }
    const std::string top = "the manifest";
    CheckKeys(root, top,
              {"title", "background", "centered", "stretched", "fitted", "captions", "file_names", "duration", "cover_flow",
               "slides"});
    TShowPlan plan;
    if (root.contains("title")) {
        const json& title = root["title"];
        CheckKeys(title, "\"title\"", {"picture", "delay", "transition"});
        plan.TitlePicture = PicturePath(title, "\"title\"", baseFolder);
        // When a title is given, its delay falls back to 2 seconds, like a slide's stay_time.
        plan.TitleDelay = static_cast<int32_t>(GetInt(title, "delay", "\"title\"", 2, 0, 86400));
        // The transition is set only when given, so an absent one keeps the plan's own default;
        // the fallback 1 passed below is never used.
        if (title.contains("transition"))
            plan.TitleTransition = static_cast<int>(GetInt(title, "transition", "\"title\"", 1, 0, 255));
    }
    if (root.contains("background")) {
        const json& bg = root["background"];
        CheckKeys(bg, "\"background\"", {"picture", "mode"});
        plan.BackgroundPicture = PicturePath(bg, "\"background\"", baseFolder);
        // A background without a mode is tiled.
        const std::string mode = GetString(bg, "mode", "\"background\"", "tiled");
        plan.BackgroundMode = ParseBackgroundMode(mode);
        if (plan.BackgroundMode < 0)
            throw Exception("\"mode\" in \"background\" must be none, centered, stretched or tiled, not \"" + mode + "\".");
    }
    plan.Centered = GetBool(root, "centered", top, false);
    plan.Stretched = GetBool(root, "stretched", top, false);
    // Pictures are fitted into the view unless the manifest says "fitted": false.
    plan.Fitted = GetBool(root, "fitted", top, true);
    plan.Captions = GetBool(root, "captions", top, false);
    plan.FileNames = GetBool(root, "file_names", top, false);
    // Like the title's transition, duration is written only when present.
    if (root.contains("duration"))
        plan.Duration = static_cast<int32_t>(GetInt(root, "duration", top, 0, 0, INT32_MAX));
    if (root.contains("cover_flow")) {
        const json& cf = root["cover_flow"];
        const std::string where = "\"cover_flow\"";
        CheckKeys(cf, where,
                  {"fixed", "fixed_mirror", "fixed_transparency", "fixed_horizontal", "interactive_mirror",
                   "interactive_transparency", "interactive_horizontal"});
        plan.CoverFlow.Fixed = GetBool(cf, "fixed", where, false);
        plan.CoverFlow.FixedMirror = GetBool(cf, "fixed_mirror", where, false);
        plan.CoverFlow.FixedTrans = GetBool(cf, "fixed_transparency", where, false);
        plan.CoverFlow.FixedHoriz = GetBool(cf, "fixed_horizontal", where, false);
        plan.CoverFlow.InterMirror = GetBool(cf, "interactive_mirror", where, false);
        plan.CoverFlow.InterTrans = GetBool(cf, "interactive_transparency", where, false);
        plan.CoverFlow.InterHoriz = GetBool(cf, "interactive_horizontal", where, false);
    }
    if (root.contains("slides")) {
        const json& slides = root["slides"];
        if (!slides.is_array())
            throw Exception("\"slides\" must be a list.");
        for (size_t i = 0; i < slides.size(); ++i) {
            const json& s = slides[i];
            // Slides are numbered from 1 in messages, so the list's first element is "slide 1".
            const std::string where = "slide " + std::to_string(i + 1);
            CheckKeys(s, where, {"picture", "entry_name", "caption", "file_name", "stay_time", "transition"});
            TSlidePlan slide;
            slide.PicturePath = PicturePath(s, where, baseFolder);
            slide.EntryFileName = GetString(s, "entry_name", where, {});
            slide.Caption = GetString(s, "caption", where, {});
            slide.DisplayFileName = GetString(s, "file_name", where, {});
            slide.StayTime = static_cast<int32_t>(GetInt(s, "stay_time", where, 2, 0, 86400));
            // A transition is either the text "random" or a number from 0 to 255. Any other text
            // is refused here, and any non-string goes through GetInt, which refuses fractions,
            // booleans and out-of-range numbers. Leaving it out keeps the slide's own defaults for
            // both Transition and Random.
            if (s.contains("transition") && s["transition"].is_string()) {
                if (s["transition"].get<std::string>() != "random")
                    throw Exception("\"transition\" in " + where + " must be a number from 0 to 255 or \"random\".");
                slide.Random = true;
            } else if (s.contains("transition")) {
                slide.Transition = static_cast<int>(GetInt(s, "transition", where, 1, 0, 255));
                slide.Random = false;
            }
            plan.Slides.push_back(std::move(slide));
        }
    }
    return plan;
}

TShowPlan LoadManifest(const std::string& manifestPath)
{
    // Read in binary, so the text reaches the JSON parser byte for byte.
    std::ifstream in(manifestPath, std::ios::binary);
    if (!in)
        throw Exception("Cannot open the manifest \"" + manifestPath + "\".");
    std::stringstream text;
    text << in.rdbuf();
    // The base folder is made absolute, so a manifest named relative to the working folder still
    // gives absolute picture paths: "show.json" read from /work resolves its pictures under /work.
    const fs::path folder = fs::absolute(FsPath(manifestPath)).parent_path();
    return ParseManifest(text.str(), PathText(folder));
}

} // namespace revu::pack
