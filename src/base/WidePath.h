#pragma once
// Windows only: our paths and texts are UTF-8 everywhere; the system takes
// UTF-16. Every path is converted here, at the boundary.

#ifdef _WIN32

#include <string>
#include <string_view>
#include <vector>

namespace revu {

// Raises revu::Exception for bytes that are not UTF-8.
std::wstring Widen(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view text);

// A path as the wide file functions take it: separators turned to "\", and an
// absolute path longer than the classic limit prefixed with "\\?\" so that
// it may run to the system's 32,767 characters. Raises revu::Exception, with
// the path, for one longer than that.
std::wstring WideFilePath(const std::string& path);

} // namespace revu

#endif
