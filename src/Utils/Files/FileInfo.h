// QX::FileInfo: one piece of a file's contents as the download service sends it: the file's version (its
// name, revision and whole size), the offset at which the piece belongs, and the piece's bytes.
#pragma once

#include "Utils/Files/FileVer.h"
#include "Utils/Text/QXString.h"

namespace QX {

struct FileInfo : FileVer {
    FileInfo() = default;
    FileInfo(const FileVer& ver, unsigned int offset, const ByteString& data)
        : FileVer(ver), offset(offset), data(data) {}

    unsigned int offset = 0;
    ByteString data;
};

} // namespace QX
