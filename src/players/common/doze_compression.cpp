/*
 * Keeps a process-wide map from one-byte compression identifiers to decompressor factories, with
 * one mutex around register, unregister and lookup. A lookup returns a copy of the factory, so
 * callers run it after the lock is released.
 */
#include "players/common/doze_compression.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace revu {

namespace {

std::mutex& FormatsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<uint8_t, TDecompressorFactory>& CompressionFormats()
{
    static std::map<uint8_t, TDecompressorFactory> formats;
    return formats;
}

} // namespace

void RegisterCompressionFormat(uint8_t id, TDecompressorFactory factory)
{
    const std::lock_guard lock(FormatsMutex());
    CompressionFormats()[id] = std::move(factory);
}

void UnregisterCompressionFormat(uint8_t id)
{
    const std::lock_guard lock(FormatsMutex());
    CompressionFormats().erase(id);
}

TDecompressorFactory FindCompressionFormat(uint8_t id)
{
    const std::lock_guard lock(FormatsMutex());
    const auto it = CompressionFormats().find(id);
    return it == CompressionFormats().end() ? nullptr : it->second;
}

std::string CompressionIdText(uint8_t id)
{
    char text[8];
    // %.3X pads to at least three upper-case digits: id 5 gives 005, id 255 gives 0FF.
    std::snprintf(text, sizeof text, "%.3X", static_cast<unsigned>(id));
    return text;
}

} // namespace revu
