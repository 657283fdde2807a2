/*
 * Moves paths between UTF-8 strings and std::filesystem through u8string, so the bytes are always
 * taken as UTF-8 whatever the process's code page.
 */
#include "base/FsPath.h"

namespace revu {

std::filesystem::path FsPath(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathText(const std::filesystem::path& path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

std::string NativeSeparators(std::string text)
{
#ifdef _WIN32
    for (size_t i = 0; i < text.size(); ++i) {
        // "dir/file" becomes "dir\file", while the "/" in "read / write" has a blank on each side
        // and stays.
        const bool spaced = i > 0 && i + 1 < text.size() && text[i - 1] == ' ' && text[i + 1] == ' ';
        if (text[i] == '/' && !spaced)
            text[i] = '\\';
    }
#endif
    return text;
}

} // namespace revu
