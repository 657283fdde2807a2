#pragma once
// Where revu-pack finds the players that "--player lanterne" and
// "--player carouselle" name: beside itself (the build tree, or a folder
// that holds everything), else in the players' folder of the installed
// layout, found from revu-pack's own folder so that a moved prefix works.

#include <filesystem>
#include <string>
#include <vector>

namespace revu::pack {

// The players' folder relative to the folder revu-pack is installed in
// ("../libexec/revu" in the usual layout), or an absolute path when the
// build was configured with one.
std::string InstalledPlayerDir();

// The places looked at for the bundled player with this file name, in order.
std::vector<std::filesystem::path> PlayerCandidates(const std::string& fileName, const std::filesystem::path& toolDir);

// The player for --player: "lanterne" or "classic", "carouselle" or
// "coverflow" (any letter case) name the bundled players and give the first
// candidate that exists; a missing one raises an error that names the places
// looked at. Anything else is a path and is returned as it is.
std::string ResolvePlayer(const std::string& player, const std::filesystem::path& toolDir);

enum class TPlayerKind { Unknown, Classic, CoverFlow };
enum class TPlayerPlatform { Unknown, Windows, Linux };

struct TPlayerIdentity {
    TPlayerKind Kind = TPlayerKind::Unknown;
    TPlayerPlatform Platform = TPlayerPlatform::Unknown;
};

// Which player an executable (a bare player or a show) is: its platform from
// the executable's header, its kind from the mark every player carries
// ("REVU player: Lanterne" / "REVU player: Carouselle"), else from its file
// name. Unknown parts stay Unknown, all of them for a file that cannot be
// read (whoever opens it next says why).
TPlayerIdentity IdentifyPlayer(const std::string& path);
// "Lanterne (Windows)", "Carouselle (Linux)", "unknown player", ...
std::string PlayerDescription(const TPlayerIdentity& identity);

} // namespace revu::pack
