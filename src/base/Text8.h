#pragma once
// 8-bit texts as the formats store them, and their conversions for display.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace revu {

// Text for a user or a UTF-8 consumer: bytes that already form valid UTF-8 stay
// as they are, anything else is read as Windows-1252, the authoring code page.
std::string DisplayText(const std::string& bytes);

bool IsValidUtf8(const std::string& bytes);

// UTF-8 text as Windows-1252 bytes; nothing when a character has no place in
// that code page (or the text is no UTF-8).
std::optional<std::string> Utf8ToWindows1252(const std::string& text);

// UTF-16LE code units to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16LEToUtf8(const std::string& bytes);

// Signed 32-bit decimal, as the platform's string-to-integer conversion takes it:
// leading blanks, an optional sign, digits, nothing after.
std::optional<int32_t> TryStrToInt(const std::string& text);
// Raises EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(const std::string& text);
int32_t StrToIntDef(const std::string& text, int32_t fallback);

bool SameTextAscii(const std::string& a, const std::string& b);
std::string UpperCaseAscii(std::string text);

// The pieces between the separators, empty ones included: "a//b" gives
// "a", "", "b"; "" gives one empty piece.
std::vector<std::string> SplitAt(const std::string& text, char separator);

} // namespace revu

namespace revu {
// UTF-8 to UTF-16LE code units; bytes that are not UTF-8 are taken as Windows-1252.
std::string Utf8ToUtf16LE(const std::string& text);
} // namespace revu
