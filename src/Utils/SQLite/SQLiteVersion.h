// The version of the SQLite library this program runs with, for reports (the library's own text, such as
// "3.40.1"), so that callers need not include SQLite's header.
#pragma once

namespace SQLiteVersion {

// sqlite3_libversion(): the version of the library linked in, not of the header compiled against.
const char* library();

} // namespace SQLiteVersion
