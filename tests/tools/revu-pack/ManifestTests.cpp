/*
 * Feeds JSON manifests straight to the revu-pack manifest parser, with a base folder for relative
 * picture paths. It checks the show plan's defaults, the title and background options, and the
 * exact message that each malformed manifest raises.
 */
#include "base/Errors.h"
#include "tools/revu-pack/Manifest.h"

#include <gtest/gtest.h>

using namespace revu;

TEST(Manifest, DefaultsAndRelativePaths)
{
    // The second argument is the folder that relative picture paths are joined to; absolute paths
    // are kept as they are.
    const TShowPlan plan = pack::ParseManifest(R"({"slides": [{"picture": "a.jpg"}, {"picture": "/abs/b.jpg"}]})", "/shows");
    ASSERT_EQ(plan.Slides.size(), 2u);
    EXPECT_EQ(plan.Slides[0].PicturePath, "/shows/a.jpg");
    EXPECT_EQ(plan.Slides[1].PicturePath, "/abs/b.jpg");
    // A slide with no transition is random, and a slide with no stay_time stays 2.
    EXPECT_TRUE(plan.Slides[0].Random);
    EXPECT_EQ(plan.Slides[0].StayTime, 2);
    EXPECT_FALSE(plan.TitlePicture);
    EXPECT_FALSE(plan.BackgroundPicture);
    EXPECT_FALSE(plan.Duration);
}

TEST(Manifest, TitleWithoutTransitionAndBackgroundModes)
{
    const TShowPlan plan = pack::ParseManifest(
        R"({"title": {"picture": "t.jpg", "delay": 7}, "background": {"picture": "bg.bmp", "mode": "Centered"}, "duration": 99})", "/s");
    EXPECT_EQ(plan.TitlePicture, "/s/t.jpg");
    EXPECT_EQ(plan.TitleDelay, 7);
    EXPECT_FALSE(plan.TitleTransition);
    // Mode names match regardless of case, so "Centered" works as well as "centered".
    EXPECT_EQ(plan.BackgroundMode, bgCentered);
    EXPECT_EQ(plan.Duration, 99);
    // An unknown name gives -1 rather than throwing.
    for (const auto& [text, mode] : std::vector<std::pair<std::string, int>>{
             {"none", 0}, {"centered", 1}, {"stretched", 2}, {"tiled", 3}, {"TILED", 3}, {"diagonal", -1}})
        EXPECT_EQ(pack::ParseBackgroundMode(text), mode) << text;
}

TEST(Manifest, ErrorsNameWhatIsWrong)
{
    const std::pair<const char*, const char*> cases[] = {
        {"[1, 2]", "the manifest must be a JSON object."},
        {"{\"slides\": 3}", "\"slides\" must be a list."},
        {"{\"slide\": []}", "Unknown option \"slide\" in the manifest."},
        {"{\"captions\": \"yes\"}", "\"captions\" in the manifest must be true or false."},
        {"{\"slides\": [{}]}", "slide 1 has no \"picture\"."},
        {"{\"slides\": [{\"picture\": \"\"}]}", "\"picture\" in slide 1 is empty."},
        {"{\"slides\": [{\"picture\": \"a.jpg\", \"stay_time\": -1}]}", "\"stay_time\" in slide 1 must be a whole number from 0 to 86400."},
        {"{\"slides\": [{\"picture\": \"a.jpg\", \"transition\": \"sometimes\"}]}",
         "\"transition\" in slide 1 must be a number from 0 to 255 or \"random\"."},
        {"{\"cover_flow\": {\"mirror\": true}}", "Unknown option \"mirror\" in \"cover_flow\"."},
        {"{\"title\": {\"delay\": 3}}", "\"title\" has no \"picture\"."},
    };
    // Messages number slides from 1. Every manifest must throw, and its message must match
    // exactly.
    for (const auto& [json, message] : cases) {
        try {
            pack::ParseManifest(json, "/s");
            ADD_FAILURE() << "no error for " << json;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), message) << json;
        }
    }
    // Text that is not JSON at all must also throw this exception type; its message is not
    // checked.
    EXPECT_THROW(pack::ParseManifest("{not json", "/s"), Exception);
}
