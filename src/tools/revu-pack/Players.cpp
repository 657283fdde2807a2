#include "tools/revu-pack/Players.h"

#include "base/Errors.h"
#include "base/FsPath.h"
#include "base/Text8.h"

namespace fs = std::filesystem;

namespace revu::pack {

std::string InstalledPlayerDir()
{
    return REVU_PLAYER_DIR_FROM_BIN;
}

std::vector<fs::path> PlayerCandidates(const std::string& fileName, const fs::path& toolDir)
{
    const fs::path installed = FsPath(InstalledPlayerDir());
    return {toolDir / FsPath(fileName),
            (installed.is_absolute() ? installed : toolDir / installed).lexically_normal() / FsPath(fileName)};
}

std::string ResolvePlayer(const std::string& player, const fs::path& toolDir)
{
    const std::string upper = UpperCaseAscii(player);
    std::string fileName;
    if (upper == "LANTERNE" || upper == "CLASSIC")
        fileName = "Lanterne";
    else if (upper == "CAROUSELLE" || upper == "COVERFLOW")
        fileName = "Carouselle";
    else
        return player;
#ifdef _WIN32
    fileName += ".exe";
#endif
    const std::vector<fs::path> candidates = PlayerCandidates(fileName, toolDir);
    std::error_code error;
    for (const fs::path& candidate : candidates)
        if (fs::is_regular_file(candidate, error))
            return PathText(candidate);
    std::string places;
    for (const fs::path& candidate : candidates)
        places += "\n  " + PathText(candidate);
    throw Exception("The " + fileName + " player is in none of the places it is looked for:" + places +
                    "\nName its executable with --player PATH.");
}

} // namespace revu::pack
