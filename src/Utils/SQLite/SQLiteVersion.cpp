/*
 * Passes on SQLite's own static version text, which callers must not free.
 */
#include "Utils/SQLite/SQLiteVersion.h"

#include <sqlite3.h>

const char* SQLiteVersion::library() {
    return sqlite3_libversion();
}
