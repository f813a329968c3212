/*
 * Holds named keys that can be replaced at run time. Each setting keeps the installed key, the
 * built-in key and a byte-string copy behind its own mutex, and every read goes through
 * Impl::current(), which picks between the two. Constructors and the destructor keep a
 * process-wide list, under a separate mutex, that find() searches by name.
 */
#include "Utils/Crypto/KeySetting.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <cryptopp/secblock.h>

namespace Security {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<KeySetting*> settings;
};

// Never destroyed, so settings of static duration may unregister in any order at exit.
Registry& registry() {
    // Made on first use, so a setting of static duration in another module can register before
    // this module's own statics are initialised.
    static Registry* r = new Registry;
    return *r;
}

// Zeroes the content before clearing, because clear() by itself only resets the length.
void wipe(ByteString& s) {
    std::fill(s.begin(), s.end(), 0);
    s.clear();
}

} // namespace

struct KeySetting::Impl {
    QXString<char> name;
    BuiltInFn builtIn;
    mutable std::mutex mutex;
    // Set at the first attempt, whether or not it yields a key.
    mutable bool builtInMade = false;
    mutable CryptoPP::SecByteBlock builtInKey;
    CryptoPP::SecByteBlock installedKey; // empty: the built-in key holds
    mutable ByteString bytes;

    // The caller must hold the mutex and copy the result before releasing it, since the reference
    // points into this object.
    const CryptoPP::SecByteBlock& current() const {
        if (!installedKey.empty())
            return installedKey;
        if (!builtInMade) {
            // Marked before the call, so a built-in function that fails is not tried again and the
            // key stays empty. The function runs with the mutex held and must not call back into
            // the same setting.
            builtInMade = true;
            if (!builtIn || !builtIn(builtInKey))
                builtInKey.CleanNew(0);
        }
        return builtInKey;
    }
};

KeySetting::KeySetting(const QXString<char>& name, BuiltInFn builtIn) : m_impl(new Impl) {
    m_impl->name = name;
    m_impl->builtIn = builtIn;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.settings.push_back(this);
}

KeySetting::~KeySetting() {
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.settings.erase(std::remove(r.settings.begin(), r.settings.end(), this), r.settings.end());
    }
    wipe(m_impl->bytes);
}

const QXString<char>& KeySetting::name() const {
    return m_impl->name;
}

bool KeySetting::get(CryptoPP::SecByteBlock& key) const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    const CryptoPP::SecByteBlock& k = m_impl->current();
    key.Assign(k.data(), k.size());
    return !key.empty();
}

const ByteString& KeySetting::bytes() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    const CryptoPP::SecByteBlock& k = m_impl->current();
    wipe(m_impl->bytes);
    m_impl->bytes.assign(k.data(), k.size());
    return m_impl->bytes;
}

void KeySetting::set(const ByteString& key) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->installedKey.Assign(key.data(), key.size());
}

void KeySetting::reset() {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->installedKey.CleanNew(0);
}

bool KeySetting::isSet() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return !m_impl->installedKey.empty();
}

KeySetting* KeySetting::find(const QXString<char>& name) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (KeySetting* s : r.settings) {
        // name() takes no lock of the setting, so no setting's mutex is ever taken under the
        // registry's.
        if (s->name() == name)
            return s;
    }
    return nullptr;
}

} // namespace Security
