// Security::HmacSha256: a keyed message authentication code (HMAC over SHA-256) fed in pieces, for signing
// messages between installations that share a key.
#pragma once

#include <cstddef>
#include <memory>

#include "Utils/Text/QXString.h"

namespace Security {

class KeySetting;

class HmacSha256 {
public:
    static constexpr size_t cm_digestSize = 32;

    // The key's bytes are copied; an empty key is allowed (and useless).
    explicit HmacSha256(const ByteString& key);
    HmacSha256(const void* key, size_t length);
    // Keyed with the current key of the setting, read under the setting's lock (callable from any thread);
    // keyed() tells whether the setting had a key.
    explicit HmacSha256(const KeySetting& setting);
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    bool keyed() const { return m_keyed; }

    void update(const void* data, size_t length);
    // Writes the first `length` bytes (at most cm_digestSize) of the code into `out` and starts over with
    // the same key.
    void final(void* out, size_t length);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    bool m_keyed = false;
};

} // namespace Security
