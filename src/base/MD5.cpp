#include "base/MD5.h"

#include "base/Errors.h"

#include <openssl/evp.h>

namespace revu {

struct TMD5::Context {
    EVP_MD_CTX* ctx = nullptr;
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
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

} // namespace revu
