// Security::HmacSha256: a keyed message authentication code (HMAC over SHA-256) fed in pieces, for signing
// messages between installations that share a key.
#pragma once

#include <cstddef>
#include <memory>

#include "Utils/Text/QXString.h"

namespace Security {

class HmacSha256 {
public:
    static constexpr size_t cm_digestSize = 32;

    // The key's bytes are copied; an empty key is allowed (and useless).
    explicit HmacSha256(const ByteString& key);
    HmacSha256(const void* key, size_t length);
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    void update(const void* data, size_t length);
    // Writes the first `length` bytes (at most cm_digestSize) of the code into `out` and starts over with
    // the same key.
    void final(void* out, size_t length);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Security
