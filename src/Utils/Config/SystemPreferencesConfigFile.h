// QX::SystemPreferencesConfigFile: the application's entry in the platform preferences store presented as a
// configuration file, so that settings made by an administrator or a deployment tool reach the system like
// any INI setting.
#pragma once

#include <memory>

#include "Utils/Config/AConfigFile.h"

namespace Platform {
class Preferences;
}

namespace QX {

class SystemPreferencesConfigFile : public AConfigFile {
public:
    // Reads the store at once. `flat` chooses how preferences map onto sections and keys:
    // - nested: every top-level preference whose value is a dictionary is a section named by its key, the
    //   dictionary's entries its keys; other top-level preferences are ignored;
    // - flat: every top-level preference is one key; its name is split at "." into the section (before the
    //   first ".") and the key (after it, up to the next "."); a name without "." is a section of that name
    //   with the empty key.
    // Strings become string values, booleans boolean values; any other kind an empty (null) value kept under
    // its key.
    SystemPreferencesConfigFile(bool flat, bool writable);
    ~SystemPreferencesConfigFile() override;

    // rereadPreferences().
    void reread() override;
    // When dirty and writable, writes the content to the store in the chosen form, every value as a string,
    // and removes the store's other preferences. False, still dirty, when the store cannot be written;
    // otherwise not dirty and true.
    bool commit() override;

    // Replaces the content by the store's current content and clears the dirty flag.
    virtual void rereadPreferences();
    // Insert the named preferences of the store as last read, in the nested or the flat form.
    virtual void readNestedPreferences(const NameSet& preferenceKeys);
    virtual void readFlatPreferences(const NameSet& preferenceKeys);
    // False when there are no sections or the store cannot be written.
    virtual bool writeFlatPreferences();
    virtual bool writeNestedPreferences();

    bool isFlat() const noexcept { return m_flat; }

private:
    bool write(bool flat);

    const bool m_flat;
    // The store as last read.
    std::unique_ptr<Platform::Preferences> m_store;
};

} // namespace QX
