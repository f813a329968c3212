/*
 * Implements a sink for writers: written bytes vanish without being counted, while a Read, even of
 * zero bytes, or a Seek throws.
 */
#include "Utils/Storage/NullStorage.h"

#include "Utils/Values/IException.h"

NullStorage::NullStorage(bool compactInts) : Storage(true, compactInts) {}

NullStorage::~NullStorage() = default;

void NullStorage::Write(const void*, unsigned int) {}

void NullStorage::Read(void*, unsigned int) {
    throw IException(IException::kGeneral, "NullStorage::Read past end");
}

bool NullStorage::Seek(long, IFile::SeekPos) {
    throw IException(IException::kUnsupported, "IException thrown.");
}
