// The Request forms of the file records: a FileVer as its name (string), revision and size (unsigned ints);
// a QX::FileInfo as those three, its offset (unsigned int) and its bytes (blob). Inside a sequence the
// unsigned ints lose their tags, as every 32-bit integer does.
#pragma once

class Request;
struct FileVer;

namespace QX {
struct FileInfo;
}

Request& operator<<(Request& r, const FileVer& v);
Request& operator>>(Request& r, FileVer& v);
Request& operator<<(Request& r, const QX::FileInfo& v);
Request& operator>>(Request& r, QX::FileInfo& v);
