// AConfigFile: the abstract configuration store. Named sections, each a VDictionary from key to IVariant,
// with lookup (also through parent sections), insertion and removal; every kind of configuration derives from
// it and supplies commit().
#pragma once

#include <memory>
#include <set>

#include "Utils/Threads/Mutex.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/VDictionary.h"

class AConfigFile {
public:
    using NameSet = std::set<QXString<char>>;

    // No sections, not dirty.
    explicit AConfigFile(bool writable);
    // Starts with a copy of `sections` (memory files made from received configuration).
    AConfigFile(const VSectionMap& sections, bool writable);
    virtual ~AConfigFile();

    AConfigFile(const AConfigFile&) = delete;
    AConfigFile& operator=(const AConfigFile&) = delete;

    // The value of `key` in `section`; with `searchParents`, when the section lacks the key, the section
    // name is cut back to the text before its last "/" or "\" and the lookup repeats, the empty-named
    // section last. A copy of `def` when nothing is found. A null key is the empty key.
    virtual IVariant findValue(const QXString<char>& section, const char* key, const IVariant& def,
                               bool searchParents) const;
    // The section's dictionary, or null. Read without the lock: the pointer stays valid until the section
    // is erased or replaced.
    virtual const VDictionary* findSection(const QXString<char>& section) const;
    // False when there are no sections or either name is empty.
    virtual bool keyExists(const QXString<char>& section, const QXString<char>& key) const;
    // Adds every section name to `out` (which is not emptied first).
    virtual void keys(NameSet& out) const;
    // Replaces the content of `out` by the keys of the section (none when it is absent).
    virtual void keys(const QXString<char>& section, NameSet& out) const;

    // Stores the value, creating section and key as needed; marks the file dirty only when the stored value
    // differs from the new one, so storing an equal value changes nothing.
    virtual void insert(const QXString<char>& section, const QXString<char>& key, const IVariant& value);
    // The same with a character key (a null key is the empty key).
    virtual void insert(const QXString<char>& section, const char* key, const IVariant& value);
    // Inserts only when keyExists(section, key) is false.
    virtual void insertNew(const QXString<char>& section, const char* key, const IVariant& value);
    // Replaces the section's whole dictionary; marks the file dirty.
    virtual void insert(const QXString<char>& section, const VDictionary& dictionary);
    // Remove a key, or a whole section; true (and dirty) when something was removed.
    virtual bool erase(const QXString<char>& section, const QXString<char>& key);
    virtual bool erase(const QXString<char>& section, const char* key);
    virtual bool erase(const QXString<char>& section);

    // Reads the content again from where it lives; the base does nothing.
    virtual void reread();
    // Writes the content back where that applies; false when it could not be written.
    virtual bool commit() = 0;
    // The reading step of reread(); the base does nothing.
    virtual void readConfig_();

    // The sections map, created empty when there is none.
    VSectionMap& dictionary();
    // A copy of every section, taken under the lock (empty when there are none).
    VSectionMap sections() const;

    bool isDirty() const;
    bool isWritable() const noexcept { return m_writable; }

protected:
    // The sections map, created when missing. Callers hold m_mutex.
    VSectionMap& sectionsLocked();
    // Makes the content exactly `fresh`. Sections that remain keep their dictionary objects (their content
    // replaced), so pointers that findSection gave for them stay valid; sections not in `fresh` are erased.
    // Does not touch m_dirty. Callers hold m_mutex.
    void replaceSections(VSectionMap&& fresh);

    mutable QX::Mutex m_mutex;
    bool m_dirty = false;
    std::unique_ptr<VSectionMap> m_sections;
    const bool m_writable;
};
