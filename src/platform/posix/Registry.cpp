#include "platform/Registry.h"

#include "base/Errors.h"
#include "base/Text8.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace revu::platform {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> ReadLines(const std::string& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    // A missing file gives an empty list; a trailing CR is dropped so files with CR LF endings
    // compare alike.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace

std::string RegistryFileName()
{
    // Order: REVU_REGISTRY_FILE, then XDG_CONFIG_HOME, then HOME/.config, then the current folder;
    // empty variables count as unset.
    if (const char* named = std::getenv("REVU_REGISTRY_FILE"); named != nullptr && *named != '\0')
        return named;
    fs::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0')
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        config = fs::path(home) / ".config";
    else
        config = ".";
    return (config / "revu" / "registry").string();
}

std::string ReadRegistryValue(const std::string& path)
{
    for (const std::string& line : ReadLines(RegistryFileName())) {
        const auto equals = line.find('=');
        // Only text before the first "=" is the path, so values may contain "="; a later duplicate
        // line is never read.
        if (equals != std::string::npos && SameTextAscii(line.substr(0, equals), path))
            return line.substr(equals + 1);
    }
    return {};
}

void WriteRegistryValue(const std::string& path, const std::string& text)
{
    const std::string file = RegistryFileName();
    std::vector<std::string> lines = ReadLines(file);
    bool replaced = false;
    for (std::string& line : lines) {
        const auto equals = line.find('=');
        // Only the first matching line is replaced; later duplicates stay in the file unchanged.
        if (!replaced && equals != std::string::npos && SameTextAscii(line.substr(0, equals), path)) {
            line = path + "=" + text;
            replaced = true;
        }
    }
    if (!replaced)
        lines.push_back(path + "=" + text);

    std::error_code ec;
    const fs::path folder = fs::path(file).parent_path();
    // A failure here is not reported; the write below then fails and raises the exception.
    if (!folder.empty())
        fs::create_directories(folder, ec);
    // The process id in the temporary name keeps two processes writing at once from sharing one
    // file.
    const std::string temp = file + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines)
            out << line << '\n';
        out.flush();
        if (!out) {
            fs::remove(temp, ec);
            throw Exception(FormatMessage("Cannot write the registry value\r\n   %s", path));
        }
    }
    // rename replaces the old file in one step, so readers see either the old file or the new one.
    fs::rename(temp, file, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw Exception(FormatMessage("Cannot write the registry value\r\n   %s", path));
    }
}

} // namespace revu::platform
