/*
 * Keeps configuration values in a two-level map, section name to key to value, that is allocated
 * only when something is first stored. Lookups treat a missing map as an empty one, while writers
 * obtain it through sectionsLocked. Changes made by insert and erase set m_dirty. Most methods
 * lock m_mutex and some call one another while holding it, so the mutex has to be re-entrant.
 */
#include "Utils/Config/AConfigFile.h"

namespace {

// The parent of a section name: the text before its last "/" or "\", or the empty name.
QXString<char> parentSection(const QXString<char>& section) {
    const size_t cut = section.find_last_of("/\\");
    return cut == QXString<char>::npos ? QXString<char>() : QXString<char>(section.substr(0, cut));
}

} // namespace

AConfigFile::AConfigFile(bool writable) : m_writable(writable) {}

AConfigFile::AConfigFile(const VSectionMap& sections, bool writable)
    : m_sections(std::make_unique<VSectionMap>(sections)), m_writable(writable) {}

AConfigFile::~AConfigFile() = default;

IVariant AConfigFile::findValue(const QXString<char>& section, const char* key, const IVariant& def,
                                bool searchParents) const {
    QX::MutexLock hold(m_mutex);
    if (!m_sections)
        return def;
    const QXString<char> keyText(key ? key : "");
    QXString<char> name = section;
    // Each round shortens the name, so the loop ends. For "a/b\c" the sections tried are "a/b\c",
    // "a/b", "a" and finally the empty name.
    for (;;) {
        auto found = m_sections->find(name);
        if (found != m_sections->end()) {
            auto value = found->second.find(keyText);
            if (value != found->second.end())
                return value->second;
        }
        if (!searchParents || name.empty())
            return def;
        name = parentSection(name);
    }
}

const VDictionary* AConfigFile::findSection(const QXString<char>& section) const {
    if (!m_sections)
        return nullptr;
    auto found = m_sections->find(section);
    return found == m_sections->end() ? nullptr : &found->second;
}

bool AConfigFile::keyExists(const QXString<char>& section, const QXString<char>& key) const {
    QX::MutexLock hold(m_mutex);
    if (!m_sections || section.empty() || key.empty())
        return false;
    auto found = m_sections->find(section);
    return found != m_sections->end() && found->second.count(key) != 0;
}

void AConfigFile::keys(NameSet& out) const {
    QX::MutexLock hold(m_mutex);
    if (!m_sections)
        return;
    for (const auto& entry : *m_sections)
        out.insert(entry.first);
}

void AConfigFile::keys(const QXString<char>& section, NameSet& out) const {
    QX::MutexLock hold(m_mutex);
    out.clear();
    if (!m_sections)
        return;
    auto found = m_sections->find(section);
    if (found == m_sections->end())
        return;
    for (const auto& entry : found->second)
        out.insert(entry.first);
}

void AConfigFile::insert(const QXString<char>& section, const QXString<char>& key, const IVariant& value) {
    QX::MutexLock hold(m_mutex);
    IVariant& stored = sectionsLocked()[section][key]; // a new key starts out null
    if (stored != value) {
        stored = value;
        m_dirty = true;
    }
}

void AConfigFile::insert(const QXString<char>& section, const char* key, const IVariant& value) {
    insert(section, QXString<char>(key ? key : ""), value);
}

void AConfigFile::insertNew(const QXString<char>& section, const char* key, const IVariant& value) {
    // The lock spans the check and the insertion, so another thread cannot add the key between the
    // two.
    QX::MutexLock hold(m_mutex);
    if (!keyExists(section, QXString<char>(key ? key : "")))
        insert(section, key, value);
}

void AConfigFile::insert(const QXString<char>& section, const VDictionary& dictionary) {
    QX::MutexLock hold(m_mutex);
    VDictionary& target = sectionsLocked()[section];
    // The caller may pass the stored dictionary itself, obtained from findSection or dictionary();
    // copying it onto itself is skipped, but the file is still marked dirty.
    if (&target != &dictionary)
        target = dictionary;
    m_dirty = true;
}

bool AConfigFile::erase(const QXString<char>& section, const QXString<char>& key) {
    QX::MutexLock hold(m_mutex);
    if (!m_sections)
        return false;
    auto found = m_sections->find(section);
    // The section stays in the map even when its last key is removed; only the overload that takes
    // just a section removes it.
    if (found == m_sections->end() || found->second.erase(key) == 0)
        return false;
    m_dirty = true;
    return true;
}

bool AConfigFile::erase(const QXString<char>& section, const char* key) {
    QX::MutexLock hold(m_mutex);
    return erase(section, QXString<char>(key ? key : ""));
}

bool AConfigFile::erase(const QXString<char>& section) {
    QX::MutexLock hold(m_mutex);
    if (!m_sections || m_sections->erase(section) == 0)
        return false;
    m_dirty = true;
    return true;
}

void AConfigFile::reread() {}

void AConfigFile::readConfig_() {}

VSectionMap& AConfigFile::dictionary() {
    // The lock covers only the creation of the map. The caller uses the returned reference after
    // it is released, and edits made through it do not set m_dirty.
    QX::MutexLock hold(m_mutex);
    return sectionsLocked();
}

VSectionMap AConfigFile::sections() const {
    QX::MutexLock hold(m_mutex);
    return m_sections ? *m_sections : VSectionMap();
}

bool AConfigFile::isDirty() const {
    QX::MutexLock hold(m_mutex);
    return m_dirty;
}

VSectionMap& AConfigFile::sectionsLocked() {
    if (!m_sections)
        m_sections = std::make_unique<VSectionMap>();
    return *m_sections;
}

void AConfigFile::replaceSections(VSectionMap&& fresh) {
    VSectionMap& current = sectionsLocked();
    // With current sections A and B and fresh ones B and C, A is erased, B takes over the new
    // content inside its existing object, and C is left in `fresh`.
    for (auto section = current.begin(); section != current.end();) {
        auto found = fresh.find(section->first);
        if (found == fresh.end()) {
            section = current.erase(section);
        } else {
            section->second = std::move(found->second);
            // Taking matched sections out of `fresh` leaves only new names there, so the merge
            // below moves all of them without a clash.
            fresh.erase(found);
            ++section;
        }
    }
    current.merge(fresh);
}
