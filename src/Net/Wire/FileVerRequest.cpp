/*
 * Streams file records into and out of messages; a field added to a writer must be added at the
 * same place in its reader, since fields carry no names.
 */
#include "Net/Wire/FileVerRequest.h"

#include "Net/Wire/Request.h"
#include "Utils/Files/FileInfo.h"
#include "Utils/Files/FileVer.h"

Request& operator<<(Request& r, const FileVer& v) {
    return r << v.name << v.revision << v.size;
}

Request& operator>>(Request& r, FileVer& v) {
    return r >> v.name >> v.revision >> v.size;
}

Request& operator<<(Request& r, const QX::FileInfo& v) {
    return r << v.name << v.revision << v.size << v.offset << v.data;
}

Request& operator>>(Request& r, QX::FileInfo& v) {
    return r >> v.name >> v.revision >> v.size >> v.offset >> v.data;
}
