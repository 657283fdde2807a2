/*
 * Bridges the program's UTF-8 strings and the UTF-16 that the wide Windows functions take. Widen
 * throws on bytes that are not UTF-8, while Narrow never throws and returns an empty string when
 * conversion fails. WideFilePath builds on Widen: it turns separators into backslashes, makes
 * over-long relative paths absolute, adds the long-path prefix and rejects paths beyond the system
 * limit.
 */
#ifdef _WIN32

#include "base/WidePath.h"

#include "base/Errors.h"

#include <windows.h>

namespace revu {

std::wstring Widen(std::string_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    // The call with a null buffer only measures. MB_ERR_INVALID_CHARS makes it return 0 on any
    // invalid sequence rather than substitute a character. Passing an explicit length means no
    // terminating NUL is counted.
    const int wide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (wide <= 0)
        throw Exception("\"" + std::string(text) + "\" is not valid UTF-8 text.");
    std::wstring out(static_cast<size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), wide);
    return out;
}

std::string Narrow(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring WideFilePath(const std::string& path)
{
    std::wstring wide = Widen(path);
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    constexpr size_t kClassicLimit = 259; // MAX_PATH less the terminating NUL
    constexpr size_t kSystemLimit = 32767;
    if (wide.size() > kClassicLimit && !wide.starts_with(L"\\\\")) {
        // The long form below takes only full paths.
        const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
        if (size > 0) {
            std::wstring full(size, L'\0');
            const DWORD length = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
            // A result of at least size means the buffer became too small between the two calls;
            // the path is then kept relative.
            if (length > 0 && length < size) {
                full.resize(length);
                wide = std::move(full);
            }
        }
    }
    const bool drive = wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\';
    const bool unc = wide.starts_with(L"\\\\") && !wide.starts_with(L"\\\\?\\");
    // Example: a 300-character C:\a\... becomes \\?\C:\a\..., and \\srv\share\... becomes
    // \\?\UNC\srv\share\...; paths within the classic limit keep their plain form.
    if (wide.size() > kClassicLimit && (drive || unc)) {
        // The long form takes the path literally: no "." or ".." steps, no "/".
        wide = unc ? L"\\\\?\\UNC\\" + wide.substr(2) : L"\\\\?\\" + wide;
    }
    // The check runs after prefixing, so the prefix counts toward the limit.
    if (wide.size() > kSystemLimit)
        throw Exception("The path \"" + path.substr(0, 80) + "...\" is longer than Windows allows (" +
                        std::to_string(kSystemLimit) + " characters).");
    return wide;
}

} // namespace revu

#endif
