#pragma once
// Typed values of the DOZE container: one type-code byte, then the value.

#include "base/Stream.h"

#include <cstdint>
#include <string>

namespace revu::doze {

enum TValueCode : uint8_t {
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaString = 6,
    vaBinary = 10,
    vaLString = 12,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
};

// Each raises EReadError "Invalid property value" for a code its kind does
// not accept, and "Stream read error" when the value is cut short.
int32_t ReadTypedInt32(TStream& stream);
int64_t ReadTypedInt64(TStream& stream);
std::string ReadTypedText(TStream& stream);
double ReadTypedDate(TStream& stream);
std::string ReadTypedBytes(TStream& stream);

// Writers. Code 0 picks the smallest code that holds the value.
void WriteTypedInt32(TStream& stream, int32_t value, uint8_t code = 0);
void WriteTypedInt64(TStream& stream, int64_t value, uint8_t code = 0);
void WriteTypedText(TStream& stream, const std::string& text, uint8_t code = 0);
void WriteTypedDate(TStream& stream, double value);
void WriteTypedBytes(TStream& stream, const std::string& bytes);

} // namespace revu::doze
