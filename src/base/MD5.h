#pragma once
// MD5 (RFC 1321) through the system's crypto (libcrypto; CNG on Windows), for
// the container digests.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace revu {

using TMD5Digest = std::array<uint8_t, 16>;

class TMD5 {
public:
    TMD5();
    ~TMD5();
    TMD5(const TMD5&) = delete;
    TMD5& operator=(const TMD5&) = delete;

    void Update(const void* data, size_t length);
    TMD5Digest Final();

    static TMD5Digest Of(const void* data, size_t length);
    static TMD5Digest Of(const std::string& bytes) { return Of(bytes.data(), bytes.size()); }

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

std::string DigestToHex(const TMD5Digest& digest);

} // namespace revu
