// AtomicFileWriter: replaces a file's whole content so that readers, and the file after a crash, see either
// the old content or the new one, never a part.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"

class AtomicFileWriter {
public:
    // Writes `length` bytes to a new temporary file in the folder of `path` (opened exclusively, so nothing
    // already there is followed or overwritten), flushes it to the disk, gives it the permission bits of the
    // file it replaces and renames it over `path`. A symbolic link at `path` is followed: the file it points
    // to is replaced and the link stays. An existing file that the process may not write is refused, as an
    // in-place write would be.
    //
    // On any failure the old file is untouched, the temporary file is removed and the result is false, with
    // the failing call's error number in errno (IFile::lastError).
    static bool replace(const QXString<char>& path, const void* data, uint64_t length);
    static bool replace(const QXString<char>& path, const QXString<char>& text) {
        return replace(path, text.data(), text.size());
    }
};
