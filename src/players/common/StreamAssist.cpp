/*
 * Reads and writes text values as a little-endian Int32 length followed by raw bytes; reading
 * reports failure by returning false.
 */
#include "players/common/StreamAssist.h"

#include "base/LittleEndian.h"

namespace revu {

bool TStreamAssistClass::ReadTextValue(TStream& stream, std::string& text)
{
    text.clear();
    try {
        const int32_t length = ReadLE<int32_t>(stream);
        // A zero or negative length reads no bytes and yields empty text.
        if (length > 0)
            text = ReadBytes(stream, length);
        return true;
    } catch (const std::exception&) {
        text.clear();
        return false;
    }
}

void TStreamAssistClass::WriteTextValue(TStream& stream, const std::string& text)
{
    WriteLE<int32_t>(stream, static_cast<int32_t>(text.size()));
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

} // namespace revu
