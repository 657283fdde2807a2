/*
 * Reads and writes the typed values of the DOZE format: one type-code byte, then a little-endian
 * value. Readers throw EReadError for a code their kind does not accept. Integer readers widen
 * narrow codes, and writers given code 0 choose the smallest code that holds the value.
 */
#include "players/common/doze_streamingutils.h"

#include "base/Errors.h"
#include "base/LittleEndian.h"
#include "base/Text8.h"

namespace revu::doze {

namespace {

uint8_t ReadCode(TStream& stream)
{
    return ReadLE<uint8_t>(stream);
}

[[noreturn]] void InvalidValue()
{
    throw EReadError(SInvalidPropertyValue);
}

// Narrow integers are zero-extended; code 4 yields its 32 bits as stored.
uint32_t ReadNarrowInteger(TStream& stream, uint8_t code)
{
    // Only codes 2, 3 and 4 are accepted, so ReadTypedInt32 rejects a value stored with the int64
    // code.
    switch (code) {
    case vaInt8:
        return ReadLE<uint8_t>(stream);
    case vaInt16:
        return ReadLE<uint16_t>(stream);
    case vaInt32:
        return ReadLE<uint32_t>(stream);
    default:
        InvalidValue();
    }
}

// Compares the unsigned raw bits, so a negative value takes the widest code of its writer: -1 gets
// vaInt32 as int32 and vaInt64 as int64.
uint8_t SmallestCode(uint64_t value)
{
    if (value <= 0xFF)
        return vaInt8;
    if (value <= 0xFFFF)
        return vaInt16;
    if (value <= 0xFFFFFFFFu)
        return vaInt32;
    return vaInt64;
}

void WriteInteger(TStream& stream, uint64_t raw, uint8_t code)
{
    WriteLE<uint8_t>(stream, code);
    switch (code) {
    case vaInt8:
        WriteLE<uint8_t>(stream, static_cast<uint8_t>(raw));
        break;
    case vaInt16:
        WriteLE<uint16_t>(stream, static_cast<uint16_t>(raw));
        break;
    case vaInt32:
        WriteLE<uint32_t>(stream, static_cast<uint32_t>(raw));
        break;
    case vaInt64:
        WriteLE<uint64_t>(stream, raw);
        break;
    default:
        throw EWriteError("Typed integer code " + std::to_string(code) + " does not exist.");
    }
}

} // namespace

int32_t ReadTypedInt32(TStream& stream)
{
    // 0xFFFFFFFF reads back as -1, but an 8- or 16-bit value is never negative.
    return static_cast<int32_t>(ReadNarrowInteger(stream, ReadCode(stream)));
}

int64_t ReadTypedInt64(TStream& stream)
{
    const uint8_t code = ReadCode(stream);
    if (code == vaInt64)
        return ReadLE<int64_t>(stream);
    // Narrow codes are zero-extended, so a 32-bit -1 read here gives 4294967295.
    return static_cast<int64_t>(ReadNarrowInteger(stream, code));
}

std::string ReadTypedText(TStream& stream)
{
    switch (ReadCode(stream)) {
    case vaString:
        return ReadBytes(stream, ReadLE<uint8_t>(stream));
    case vaLString:
        return ReadBytes(stream, ReadLE<int32_t>(stream));
    case vaUTF8String:
        // Our 8-bit texts are UTF-8 where they are valid UTF-8, so the bytes stay.
        return ReadBytes(stream, ReadLE<int32_t>(stream));
    case vaWString: {
        // The length counts UTF-16 code units of two bytes each; widening it to 64 bits first
        // keeps the doubling from overflowing.
        const int64_t units = ReadLE<int32_t>(stream);
        return Utf16LEToUtf8(ReadBytes(stream, units * 2));
    }
    default:
        InvalidValue();
    }
}

double ReadTypedDate(TStream& stream)
{
    if (ReadCode(stream) != vaDate)
        InvalidValue();
    return ReadDoubleLE(stream);
}

std::string ReadTypedBytes(TStream& stream)
{
    if (ReadCode(stream) != vaBinary)
        InvalidValue();
    // The byte count is itself a narrow typed integer with its own code byte, which is what
    // WriteTypedBytes writes.
    const uint32_t length = ReadNarrowInteger(stream, ReadCode(stream));
    return ReadBytes(stream, length);
}

void WriteTypedInt32(TStream& stream, int32_t value, uint8_t code)
{
    const auto raw = static_cast<uint32_t>(value);
    if (code == 0)
        code = SmallestCode(raw);
    WriteInteger(stream, raw, code);
}

void WriteTypedInt64(TStream& stream, int64_t value, uint8_t code)
{
    const auto raw = static_cast<uint64_t>(value);
    if (code == 0)
        code = SmallestCode(raw);
    WriteInteger(stream, raw, code);
}

void WriteTypedText(TStream& stream, const std::string& text, uint8_t code)
{
    // A text of 300 bytes gets vaLString.
    if (code == 0)
        code = text.size() <= 0xFF ? vaString : vaLString;
    WriteLE<uint8_t>(stream, code);
    switch (code) {
    case vaString:
        if (text.size() > 0xFF)
            throw EWriteError("A short text can hold at most 255 bytes.");
        WriteLE<uint8_t>(stream, static_cast<uint8_t>(text.size()));
        stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        break;
    case vaLString:
    case vaUTF8String:
        WriteLE<int32_t>(stream, static_cast<int32_t>(text.size()));
        stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        break;
    case vaWString: {
        const std::string wide = Utf8ToUtf16LE(text);
        WriteLE<int32_t>(stream, static_cast<int32_t>(wide.size() / 2));
        stream.WriteBuffer(wide.data(), static_cast<int64_t>(wide.size()));
        break;
    }
    default:
        throw EWriteError("Typed text code " + std::to_string(code) + " does not exist.");
    }
}

void WriteTypedDate(TStream& stream, double value)
{
    WriteLE<uint8_t>(stream, vaDate);
    WriteDoubleLE(stream, value);
}

void WriteTypedBytes(TStream& stream, const std::string& bytes)
{
    WriteLE<uint8_t>(stream, vaBinary);
    WriteTypedInt32(stream, static_cast<int32_t>(bytes.size()));
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

} // namespace revu::doze
