#pragma once
// std::filesystem with our paths, which are UTF-8 text everywhere. A path
// made from a plain std::string is read in the process's code page on
// Windows, so every path crosses over through these two.

#include <filesystem>
#include <string>
#include <string_view>

namespace revu {

std::filesystem::path FsPath(std::string_view utf8);
// The generic form, "/" between the parts.
std::string PathText(const std::filesystem::path& path);

// Text for a person on this platform: on Windows every "/" that joins two
// parts of a path becomes "\\" (a "/" between blanks, as in "read / write",
// is no separator and stays); elsewhere the text as it is.
std::string NativeSeparators(std::string text);

} // namespace revu
