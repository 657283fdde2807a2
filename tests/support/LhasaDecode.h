#pragma once
// lhasa's LH5 decoder, independent of ours, for tests and benchmarks that
// check our streams with it. Header-only so the benchmark needs no test library.

#include <lhasa.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace revu::test {

// Decodes the body of a stream as packages hold it (after its 4-byte unpacked
// size) into out; returns the bytes produced, at most size.
inline size_t DecodeLh5WithLhasa(const uint8_t* body, size_t bodySize, uint8_t* out, size_t size)
{
    struct TSource {
        const uint8_t* data;
        size_t left;
    } source{body, bodySize};
    auto read = [](void* buffer, size_t length, void* user) -> size_t {
        auto* s = static_cast<TSource*>(user);
        const size_t n = std::min(length, s->left);
        std::memcpy(buffer, s->data, n);
        s->data += n;
        s->left -= n;
        return n;
    };
    LHADecoder* decoder = lha_decoder_new(lha_decoder_for_name(const_cast<char*>("-lh5-")), read, &source, size);
    size_t got = 0;
    while (got < size) {
        const size_t n = lha_decoder_read(decoder, out + got, std::min<size_t>(65536, size - got));
        if (n == 0)
            break;
        got += n;
    }
    lha_decoder_free(decoder);
    return got;
}

} // namespace revu::test
