// ReadOnlyConfigFile: an INI configuration file that is read like any ConfigFile but never written back
// (the application's shipped "defaults.ini").
#pragma once

#include "Utils/Config/ConfigFile.h"

class ReadOnlyConfigFile : public ConfigFile {
public:
    // Reads the file at once; a missing file gives an empty configuration.
    explicit ReadOnlyConfigFile(const QXString<char>& path);

    // Writes nothing: clears the modified flag and reports success.
    bool commit() override;
};
