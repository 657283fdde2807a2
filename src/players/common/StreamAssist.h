#pragma once
// Text values: Int32 length (little-endian), then that many 8-bit characters.

#include "base/Stream.h"

#include <string>

namespace revu {

class TStreamAssistClass {
public:
    // False when the length or any of the text bytes are missing.
    bool ReadTextValue(TStream& stream, std::string& text);
    void WriteTextValue(TStream& stream, const std::string& text);
};

} // namespace revu
