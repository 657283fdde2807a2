#pragma once
// Little-endian fields, read and written one at a time so that no struct
// layout ever leaks into a file format.

#include "base/Stream.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace revu {

template <typename T>
T LoadLE(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return static_cast<T>(value);
}

template <typename T>
void StoreLE(uint8_t* bytes, T value)
{
    const auto raw = static_cast<uint64_t>(value);
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(raw >> (8 * i));
}

template <typename T>
T ReadLE(TStream& stream)
{
    uint8_t bytes[sizeof(T)];
    stream.ReadBuffer(bytes, sizeof(T));
    return LoadLE<T>(bytes);
}

template <typename T>
void WriteLE(TStream& stream, T value)
{
    uint8_t bytes[sizeof(T)];
    StoreLE<T>(bytes, value);
    stream.WriteBuffer(bytes, sizeof(T));
}

inline double ReadDoubleLE(TStream& stream)
{
    const auto bits = ReadLE<uint64_t>(stream);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void WriteDoubleLE(TStream& stream, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    WriteLE<uint64_t>(stream, bits);
}

// Reads exactly count bytes into a string, growing it block by block so that a
// length field that lies costs no more memory than the bytes really present.
std::string ReadBytes(TStream& stream, int64_t count);

} // namespace revu
