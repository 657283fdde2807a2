/*
 * Computes MD5 digests through the platform's crypto: CNG handles on Windows, an OpenSSL EVP
 * context elsewhere. Both are hidden inside the Context struct, so the header needs neither
 * library. A TMD5 is built, fed by Update any number of times, then read once by Final; Of does
 * all three steps for one buffer, and DigestToHex prints the 16 bytes.
 */
#include "base/MD5.h"

#include "base/Errors.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace revu {

#ifdef _WIN32

// The system's own CNG provider, rather than a second crypto library.
struct TMD5::Context {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The hash object is destroyed before the algorithm provider it was created from.
    ~Context()
    {
        if (hash != nullptr)
            ::BCryptDestroyHash(hash);
        if (algorithm != nullptr)
            ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

// If either open fails the constructor throws; context_ is already built by then, so its
// destructor releases whichever handle was opened.
TMD5::TMD5() : context_(std::make_unique<Context>())
{
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&context_->algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(::BCryptCreateHash(context_->algorithm, &context_->hash, nullptr, 0, nullptr, 0, 0)))
        throw Exception("MD5 is not available from this system's cryptography provider.");
}

TMD5::~TMD5() = default;

void TMD5::Update(const void* data, size_t length)
{
    // BCryptHashData takes a non-const byte pointer, hence the cast.
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (length > 0) {
        // CNG lengths are 32-bit ULONGs, so a large buffer is fed in pieces of at most 1 GiB; 3
        // GiB takes three calls.
        const ULONG part = static_cast<ULONG>(std::min<size_t>(length, 1u << 30));
        ::BCryptHashData(context_->hash, bytes, part, 0);
        bytes += part;
        length -= part;
    }
}

TMD5Digest TMD5::Final()
{
    TMD5Digest digest{};
    ::BCryptFinishHash(context_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    return digest;
}

#else

struct TMD5::Context {
    EVP_MD_CTX* ctx = nullptr;
    // EVP_MD_CTX_free accepts null, so a context whose EVP_MD_CTX_new failed still destroys
    // cleanly.
    ~Context() { EVP_MD_CTX_free(ctx); }
};

TMD5::TMD5() : context_(std::make_unique<Context>())
{
    context_->ctx = EVP_MD_CTX_new();
    if (context_->ctx == nullptr || EVP_DigestInit_ex(context_->ctx, EVP_md5(), nullptr) != 1)
        throw Exception("MD5 is not available in this system's crypto library.");
}

TMD5::~TMD5() = default;

void TMD5::Update(const void* data, size_t length)
{
    if (length > 0)
        EVP_DigestUpdate(context_->ctx, data, length);
}

TMD5Digest TMD5::Final()
{
    TMD5Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->ctx, digest.data(), &length);
    return digest;
}

#endif

TMD5Digest TMD5::Of(const void* data, size_t length)
{
    TMD5 md5;
    md5.Update(data, length);
    return md5.Final();
}

std::string DigestToHex(const TMD5Digest& digest)
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (const uint8_t b : digest) {
        // High nibble first, in lower case: byte 0xA5 becomes "a5", and the 16 bytes give 32
        // characters.
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

} // namespace revu
