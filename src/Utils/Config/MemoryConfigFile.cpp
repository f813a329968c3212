/*
 * Reading and committing are no-ops; commit() does not even clear m_dirty.
 */
#include "Utils/Config/MemoryConfigFile.h"

MemoryConfigFile::MemoryConfigFile(bool writable) : AConfigFile(writable) {}

void MemoryConfigFile::reread() {}

void MemoryConfigFile::readConfig_() {}

bool MemoryConfigFile::commit() {
    return true;
}
