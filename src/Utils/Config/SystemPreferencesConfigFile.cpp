/*
 * Maps the platform preferences store to sections and keys, and back. Construction and reread()
 * both go through rereadPreferences(), which loads a new store into m_store and inserts its
 * entries in the form m_flat selects. commit() goes the other way through write(), which loads a
 * store of its own, sets it from the sections and saves it. Methods call one another while holding
 * m_mutex and lock it again, so the mutex must be recursive.
 */
#include "Utils/Config/SystemPreferencesConfigFile.h"

#include <cerrno>
#include <cstring>
#include <variant>

#include "Platform/Preferences.h"
#include "Utils/Log/AppLog.h"

namespace QX {

namespace {

// The preferences store of this application, read from its file; problems are logged.
std::unique_ptr<Platform::Preferences> loadStore() {
    auto loaded = std::make_unique<Platform::Preferences>(Platform::Preferences::applicationFile());
    Platform::Preferences& store = *loaded;
    if (!store.load()) {
        // Copied at once, because the calls inside the log statement can change errno.
        const int error = errno;
        QX_LOG(AppLog::kWarning, "Utils", "SystemPreferencesConfigFile", "rereadPreferences",
               "Cannot read the preferences " << store.path() << ": (" << error << " ) "
                                              << std::strerror(error));
    }
    for (const std::string& problem : store.problems())
        QX_LOG(AppLog::kWarning, "Utils", "SystemPreferencesConfigFile", "rereadPreferences",
               "Skipped in the preferences " << store.path() << ", " << problem);
    // A failed load is only logged, so the caller gets a store object either way.
    return loaded;
}

IVariant toVariant(const Platform::PreferenceValue& value) {
    const auto* scalar = std::get_if<Platform::PreferenceScalar>(&value);
    if (!scalar)
        return IVariant();
    switch (scalar->kind) {
    case Platform::PreferenceScalar::Kind::String:
        return IVariant(QXString<char>(scalar->text));
    case Platform::PreferenceScalar::Kind::Boolean:
        return IVariant(scalar->flag);
    default:
        return IVariant();
    }
}

} // namespace

SystemPreferencesConfigFile::SystemPreferencesConfigFile(bool flat, bool writable)
    : AConfigFile(writable), m_flat(flat) {
    // During construction this call reaches this class's version, even if a derived class
    // overrides it.
    rereadPreferences();
}

SystemPreferencesConfigFile::~SystemPreferencesConfigFile() = default;

void SystemPreferencesConfigFile::reread() {
    rereadPreferences();
}

void SystemPreferencesConfigFile::rereadPreferences() {
    QX::MutexLock hold(m_mutex);
    m_store = loadStore();
    NameSet preferenceKeys;
    for (const std::string& key : m_store->keys())
        preferenceKeys.insert(QXString<char>(key));

    // The content is not emptied first: a preference removed from the store since the last read keeps its
    // last value here (the store is read-only while the system runs, so this only matters to tools).
    if (m_flat)
        readFlatPreferences(preferenceKeys);
    else
        readNestedPreferences(preferenceKeys);
    // Cleared last: what was just read from the store needs no writing back.
    m_dirty = false;
}

void SystemPreferencesConfigFile::readNestedPreferences(const NameSet& preferenceKeys) {
    QX::MutexLock hold(m_mutex);
    if (!m_store)
        return;
    for (const QXString<char>& name : preferenceKeys) {
        const Platform::PreferenceValue* value = m_store->value(name);
        const auto* dictionary = value ? std::get_if<Platform::PreferenceDictionary>(value) : nullptr;
        if (!dictionary)
            continue;
        for (const auto& [key, entry] : *dictionary)
            insert(name, QXString<char>(key), toVariant(entry));
    }
}

void SystemPreferencesConfigFile::readFlatPreferences(const NameSet& preferenceKeys) {
    QX::MutexLock hold(m_mutex);
    if (!m_store)
        return;
    for (const QXString<char>& name : preferenceKeys) {
        const Platform::PreferenceValue* value = m_store->value(name);
        if (!value)
            continue;
        const size_t dot = name.find('.');
        // For "log.level.x", dot is 3 and next is 9, so the section is "log" and the key is the 9
        // - 3 - 1 = 5 characters "level". For "log", dot is npos and substr takes the whole name.
        QXString<char> section = name.substr(0, dot);
        QXString<char> key;
        if (dot != QXString<char>::npos) {
            const size_t next = name.find('.', dot + 1);
            key = name.substr(dot + 1, next == QXString<char>::npos ? QXString<char>::npos : next - dot - 1);
        }
        insert(section, key, toVariant(*value));
    }
}

bool SystemPreferencesConfigFile::commit() {
    QX::MutexLock hold(m_mutex);
    // A read-only object, or one without sections, skips the write and still has its dirty flag
    // cleared below.
    if (m_dirty && m_writable && m_sections && !(m_flat ? writeFlatPreferences() : writeNestedPreferences()))
        return false;
    m_dirty = false;
    return true;
}

bool SystemPreferencesConfigFile::writeFlatPreferences() {
    return write(true);
}

bool SystemPreferencesConfigFile::writeNestedPreferences() {
    return write(false);
}

bool SystemPreferencesConfigFile::write(bool flat) {
    QX::MutexLock hold(m_mutex);
    // commit() tests this too, but the public write methods can be called without it.
    if (!m_sections)
        return false;
    Platform::Preferences store(Platform::Preferences::applicationFile());
    store.load(); // the preferences it holds now; those not written below are removed
    // Starts with every stored key; each one written is struck out and the rest are removed at the
    // end. With "a" and "b" stored and only section "a" here, the nested form leaves "b" to be
    // removed.
    NameSet left;
    for (const std::string& key : store.keys())
        left.insert(QXString<char>(key));

    QXString<char> text;
    for (const auto& [name, section] : *m_sections) {
        if (flat) {
            for (const auto& [key, value] : section) {
                const QXString<char> preference = name + "." + key;
                left.erase(preference);
                store.setValue(preference, Platform::PreferenceScalar::string(value.to(text)));
            }
        } else {
            left.erase(name);
            // Built from empty, so stored entries that the section no longer has are not carried
            // over.
            Platform::PreferenceDictionary dictionary;
            for (const auto& [key, value] : section)
                dictionary[key] = Platform::PreferenceScalar::string(value.to(text));
            store.setValue(name, std::move(dictionary));
        }
    }
    for (const QXString<char>& key : left)
        store.removeValue(key);
    return store.save();
}

} // namespace QX
