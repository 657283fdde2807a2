/*
 * Converts text among UTF-8, Windows-1252 and UTF-16LE, and parses, splits and compares ASCII
 * text. IsValidUtf8 is the gate: DisplayText returns valid UTF-8 unchanged and otherwise reads the
 * bytes as Windows-1252, Utf8ToWindows1252 refuses invalid input, and Utf8ToUtf16LE passes its
 * input through DisplayText first so its decoder only sees valid sequences. kCp1252High serves
 * both directions, mapping bytes 0x80 to 0x9F to code points and back.
 */
#include "base/Text8.h"

#include "base/Errors.h"

namespace revu {

namespace {

// Picks the shortest UTF-8 form for cp: below 0x80 one byte, below 0x800 two, below 0x10000 three,
// else four, so U+00E9 becomes C3 A9. Callers here pass only values up to U+10FFFF.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// 0x80..0x9F of Windows-1252; the five holes map to themselves as C1 controls.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

bool IsValidUtf8(const std::string& bytes)
{
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<uint8_t>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        uint32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte needs extra bytes after it: a lone C3 as the last byte has i + 1 == n and
        // fails.
        if (i + static_cast<size_t>(extra) >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<uint8_t>(bytes[i + static_cast<size_t>(k)]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

std::string DisplayText(const std::string& bytes)
{
    if (IsValidUtf8(bytes))
        return bytes;
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto c = static_cast<uint8_t>(ch);
        // Invalid text is taken as Windows-1252: bytes 0x80 to 0x9F go through the table, every
        // other byte is the code point of the same value, so E9 becomes U+00E9.
        if (c >= 0x80 && c < 0xA0)
            AppendUtf8(out, kCp1252High[c - 0x80]);
        else
            AppendUtf8(out, c);
    }
    return out;
}

std::optional<std::string> Utf8ToWindows1252(const std::string& text)
{
    if (!IsValidUtf8(text))
        return std::nullopt;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        // The input has passed IsValidUtf8, so the lead byte alone gives the length and the
        // continuation bytes are known to be present.
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < length; ++k)
            cp = (cp << 6) | (static_cast<uint8_t>(text[i + static_cast<size_t>(k)]) & 0x3F);
        i += static_cast<size_t>(length);
        // Code points below 0x80 and from 0xA0 to 0xFF are the same single byte in Windows-1252.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        // The holes stand for themselves only when reading; no name holds them.
        const uint16_t* found = nullptr;
        // Table entries that map to themselves are skipped, so a code point from 0x80 to 0x9F
        // finds no byte and the whole text is refused.
        for (const uint16_t& high : kCp1252High)
            if (high == cp && (high < 0x80 || high > 0x9F))
                found = &high;
        if (found == nullptr)
            return std::nullopt;
        // The byte is 0x80 plus the entry's index: U+20AC is entry 0 and becomes 0x80.
        out += static_cast<char>(0x80 + (found - kCp1252High));
    }
    return out;
}

std::string Utf16LEToUtf8(const std::string& bytes)
{
    std::string out;
    // An odd final byte has no partner and is dropped.
    const size_t units = bytes.size() / 2;
    auto unitAt = [&](size_t k) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[2 * k])) |
               (static_cast<uint32_t>(static_cast<uint8_t>(bytes[2 * k + 1])) << 8);
    };
    for (size_t k = 0; k < units; ++k) {
        uint32_t u = unitAt(k);
        // A high surrogate followed by a low one is one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const uint32_t low = unitAt(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++k;
                continue;
            }
        }
        // Any surrogate left unpaired becomes U+FFFD.
        if (u >= 0xD800 && u <= 0xDFFF)
            u = 0xFFFD;
        AppendUtf8(out, u);
    }
    return out;
}

std::optional<int32_t> TryStrToInt(const std::string& text)
{
    size_t i = 0;
    // Only leading blanks are skipped; a trailing blank is a non-digit and makes the text invalid.
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Empty text, or a sign with no digits after it, is not a number.
    if (i >= text.size())
        return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Stopping once past INT32_MAX + 1 keeps long digit runs from overflowing the 64-bit value
        // and still lets "-2147483648" through; "2147483648" passes here and is refused after the
        // sign is applied.
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

int32_t StrToInt(const std::string& text)
{
    if (const auto value = TryStrToInt(text))
        return *value;
    // The message quotes the text exactly as given.
    throw EConvertError(FormatMessage(SInvalidInteger, text));
}

int32_t StrToIntDef(const std::string& text, int32_t fallback)
{
    return TryStrToInt(text).value_or(fallback);
}

std::vector<std::string> SplitAt(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    // Every separator ends a piece, so "a,,b" gives a, an empty piece and b, a trailing separator
    // gives a last empty piece, and empty text gives one empty piece.
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        pieces.push_back(text.substr(start, end - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

bool SameTextAscii(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        // Only a to z fold to upper case; every other byte, including each byte of non-ASCII
        // UTF-8, must match exactly.
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

std::string UpperCaseAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return text;
}

} // namespace revu

namespace revu {

std::string Utf8ToUtf16LE(const std::string& text)
{
    // DisplayText makes the text valid UTF-8 first, so the decoding below can trust each lead byte
    // and never reads past the end.
    const std::string utf8 = DisplayText(text);
    std::string out;
    auto put = [&](uint32_t unit) {
        // Low byte first, as UTF-16LE stores each unit.
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    };
    for (size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<uint8_t>(utf8[i]);
        uint32_t cp = c;
        size_t len = 1;
        if (c >= 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            len = 2;
        }
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        i += len;
        // Code points past U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, whose
        // top ten bits give D83D and low ten bits DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

} // namespace revu
