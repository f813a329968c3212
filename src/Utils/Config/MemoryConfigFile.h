// MemoryConfigFile: a configuration that lives in memory only (status values set at run time). Nothing is
// read from or written to a file.
#pragma once

#include "Utils/Config/AConfigFile.h"

class MemoryConfigFile : public AConfigFile {
public:
    explicit MemoryConfigFile(bool writable = false);

    // Nothing to read again.
    void reread() override;
    void readConfig_() override;
    // Nothing to write: reports success and leaves the content as it is.
    bool commit() override;
};
