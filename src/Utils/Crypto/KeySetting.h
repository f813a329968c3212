// Security::KeySetting: a key or passphrase that the program has built in, kept as a setting. Until the
// installation supplies its own value the built-in one holds, so data enciphered with the built-in key stays
// readable; an installation that sets its own key changes what new ciphers are made with.
//
// Key functions of the block-cipher providers read their key through a setting:
//
//     static bool builtInLogKey(CryptoPP::SecByteBlock& key) { /* KeyGen over the built-in table */ }
//     static Security::KeySetting s_logKey("SuperLogKey", &builtInLogKey);
//     static bool genkeyDefault(CryptoPP::SecByteBlock& key) { return s_logKey.get(key); }
//
// and the configuration, once read, calls Security::KeySetting::find("SuperLogKey")->set(bytes) before the
// providers are filled (a cipher reads its key once, when it is made).
#pragma once

#include <memory>

#include "Utils/Crypto/CryptoFwd.h"
#include "Utils/Text/QXString.h"

namespace Security {

class KeySetting {
public:
    // Produces the built-in key; false when it cannot.
    typedef bool (*BuiltInFn)(CryptoPP::SecByteBlock& key);

    // Registers the setting under `name` (names are unique; find() returns the first registered). Settings
    // are normally objects of static duration in the module that owns the key.
    KeySetting(const QXString<char>& name, BuiltInFn builtIn);
    KeySetting(const KeySetting&) = delete;
    KeySetting& operator=(const KeySetting&) = delete;
    ~KeySetting();

    const QXString<char>& name() const;

    // Copies the current key into `key`: the installation's value when one is set, else the built-in value
    // (made on first use). False, with `key` emptied, when there is no key.
    bool get(CryptoPP::SecByteBlock& key) const;
    // The current key as a byte string, for key functions that return one. The reference stays valid until
    // the next set(), reset() or bytes() on this setting.
    const ByteString& bytes() const;

    // Makes `key` the installation's value; an empty `key` returns to the built-in value.
    void set(const ByteString& key);
    // Returns to the built-in value.
    void reset();
    // Whether the installation's value is in use.
    bool isSet() const;

    // The registered setting of that name, or null.
    static KeySetting* find(const QXString<char>& name);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Security
