/*
 * Converts between UTF-8 and UTF-16 with the Windows converters. Each direction makes two calls:
 * the first measures the output, and the second fills a buffer of exactly that length. Empty input
 * returns empty output without calling Windows. Input that is too long or invalid throws an
 * Exception instead of coming back altered.
 */
#include "platform/win32/Wide.h"

#include "base/Errors.h"

#include <climits>
#include <windows.h>

namespace revu::platform {

namespace {

constexpr const char* SNotUtf8 = "A text is not valid UTF-8 and cannot be passed to Windows.";
constexpr const char* SNotUtf16 = "Windows returned a name that is not valid UTF-16.";

} // namespace

std::wstring Widen(const std::string& text)
{
    if (text.empty())
        return {};
    // The converters take int lengths.
    if (text.size() > INT_MAX)
        throw Exception(SNotUtf8);
    const int size = static_cast<int>(text.size());
    // The explicit length, rather than -1, adds no terminating NUL to the count and keeps any
    // embedded NULs.
    const int wide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    // MB_ERR_INVALID_CHARS turns a malformed byte sequence into a result of 0 rather than U+FFFD.
    if (wide <= 0)
        throw Exception(SNotUtf8);
    std::wstring result(static_cast<size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, result.data(), wide);
    return result;
}

std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return {};
    if (text.size() > INT_MAX)
        throw Exception(SNotUtf16);
    const int size = static_cast<int>(text.size());
    // WC_ERR_INVALID_CHARS is this direction's MB_ERR_INVALID_CHARS: a lone
    // surrogate fails instead of turning into U+FFFD.
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0, nullptr, nullptr);
    // A result of 0 means a lone surrogate or another conversion failure.
    if (bytes <= 0)
        throw Exception(SNotUtf16);
    std::string result(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, result.data(), bytes, nullptr, nullptr);
    return result;
}

} // namespace revu::platform
