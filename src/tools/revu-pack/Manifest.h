#pragma once
// The slideshow manifest of `revu-pack build`: JSON naming every setting of
// the package and, per slide, its picture, texts, stay time and transition.

#include "players/common/SlideshowPackageWriter.h"

#include <string>

namespace revu::pack {

// Reads and checks a manifest; picture paths are taken relative to the
// manifest's folder. Raises revu::Exception naming the offending key.
TShowPlan LoadManifest(const std::string& manifestPath);
TShowPlan ParseManifest(const std::string& jsonText, const std::string& baseFolder);

// "none", "centered", "stretched", "tiled" (any case) or -1.
int ParseBackgroundMode(const std::string& text);

} // namespace revu::pack
