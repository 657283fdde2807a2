/*
 * Finds the bundled player executables and tells which player an executable is. ResolvePlayer maps
 * a player name to a file name, tries the paths PlayerCandidates gives in order, and returns the
 * first regular file. IdentifyPlayer reads the file's first bytes for its platform, then scans no
 * more than the first 64 MiB in 1 MiB blocks for the player mark, falling back to the file name.
 * PlayerDescription turns the result into the text that build and inspect print.
 */
#include "tools/revu-pack/Players.h"

#include "base/Errors.h"
#include "base/FsPath.h"
#include "base/Text8.h"

#include <fstream>

namespace fs = std::filesystem;

namespace revu::pack {

std::string InstalledPlayerDir()
{
    // REVU_PLAYER_DIR_FROM_BIN is fixed when the tool is built. PlayerCandidates resolves it
    // against revu-pack's own folder when it is relative.
    return REVU_PLAYER_DIR_FROM_BIN;
}

std::vector<fs::path> PlayerCandidates(const std::string& fileName, const fs::path& toolDir)
{
    const fs::path installed = FsPath(InstalledPlayerDir());
    // With toolDir /opt/revu/bin and an installed dir of "../libexec/revu", the candidates are
    // /opt/revu/bin/Lanterne and, once normalised, /opt/revu/libexec/revu/Lanterne.
    return {toolDir / FsPath(fileName),
            (installed.is_absolute() ? installed : toolDir / installed).lexically_normal() / FsPath(fileName)};
}

std::string ResolvePlayer(const std::string& player, const fs::path& toolDir)
{
    const std::string upper = UpperCaseAscii(player);
    std::string fileName;
    // Any other text, including a misspelt name, is taken as a path and returned unchanged.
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
    // The error_code form keeps an unreadable candidate from throwing; it simply counts as absent.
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

TPlayerIdentity IdentifyPlayer(const std::string& path)
{
    TPlayerIdentity identity;
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in)
        return identity;
    std::string head(4, '\0');
    in.read(head.data(), 4);
    // A file shorter than four bytes still sets gcount, so the MZ test needs only two bytes while
    // ELF needs all four.
    if (in.gcount() >= 2 && head.rfind("MZ", 0) == 0)
        identity.Platform = TPlayerPlatform::Windows;
    else if (in.gcount() == 4 && head == "\x7F"
                                         "ELF")
        identity.Platform = TPlayerPlatform::Linux;

    // The mark is in the program's read-only data, in the first few MB of a
    // player of some 15 MB: the search stops well before a show's pictures,
    // which may run to gigabytes. Blocks overlap by the mark's length so that
    // one cut in two is still found.
    static const std::string mark = "REVU player: ";
    // 64 MiB. The loop also ends once a read reaches the end of the file and leaves the stream
    // failed.
    constexpr int64_t kSearchLimit = 64 << 20;
    // The mark plus the 16 bytes read after it. The carry keeps this many bytes, so a mark and its
    // name split by a block edge meet again in the next window.
    const size_t longest = mark.size() + 16;
    // The four-byte header read may have hit the end of a short file. The state is cleared so that
    // seekg and the scan can run.
    in.clear();
    in.seekg(0);
    std::string carry;
    std::vector<char> block(1 << 20);
    while (identity.Kind == TPlayerKind::Unknown && in && in.tellg() < kSearchLimit) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        std::string window = carry + std::string(block.data(), static_cast<size_t>(in.gcount()));
        for (size_t at = window.find(mark); at != std::string::npos; at = window.find(mark, at + 1)) {
            // Near a window's end, rest may be shorter than 16 bytes. The size tests keep the
            // index in range, and the carried tail lets the next window test the name whole.
            const std::string rest = window.substr(at + mark.size(), 16);
            // The name must be followed at once by a NUL, so "Lanterne" matches but a longer name
            // that starts with it does not.
            if (rest.rfind("Lanterne", 0) == 0 && rest.size() > 8 && rest[8] == '\0')
                identity.Kind = TPlayerKind::Classic;
            else if (rest.rfind("Carouselle", 0) == 0 && rest.size() > 10 && rest[10] == '\0')
                identity.Kind = TPlayerKind::CoverFlow;
            if (identity.Kind != TPlayerKind::Unknown)
                break;
        }
        carry = window.size() > longest ? window.substr(window.size() - longest) : window;
    }
    if (identity.Kind == TPlayerKind::Unknown) {
        // A player of the old kind carries no mark: its name may still tell.
        const std::string name = UpperCaseAscii(PathText(FsPath(path).filename()));
        // CAROUSELLE is tested first, so a file name holding both words counts as cover flow.
        if (name.find("CAROUSELLE") != std::string::npos)
            identity.Kind = TPlayerKind::CoverFlow;
        else if (name.find("LANTERNE") != std::string::npos)
            identity.Kind = TPlayerKind::Classic;
    }
    return identity;
}

std::string PlayerDescription(const TPlayerIdentity& identity)
{
    const char* kind = identity.Kind == TPlayerKind::Classic     ? "Lanterne"
                       : identity.Kind == TPlayerKind::CoverFlow ? "Carouselle"
                                                                 : "unknown player";
    const char* platform = identity.Platform == TPlayerPlatform::Windows ? " (Windows)"
                           : identity.Platform == TPlayerPlatform::Linux ? " (Linux)"
                                                                         : "";
    return std::string(kind) + platform;
}

} // namespace revu::pack
