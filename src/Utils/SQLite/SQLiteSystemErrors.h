// SQLiteSystemErrors: the system error number behind a failed database read or write. SQLite reports a full
// disk as SQLITE_FULL, but a read-only, forbidden or failing one only as an I/O error, and the number it
// keeps for it (sqlite3_system_errno) is whatever errno holds by the time the statement ends. A thin file
// system of ours in front of SQLite's own ("unix") notes, per thread, the error number of the last file
// operation that failed (open, read, write, truncate, sync) right where it failed; SQLiteDB::failureOf takes
// it from here.
#pragma once

namespace SQLiteSystemErrors {

// Puts the noting file system in front of SQLite's default one, once per process (later calls do nothing).
// Called before the first database is opened.
void install();
// The error number of the calling thread's last failed file operation in a database; 0 when none failed
// since the last clear().
int last();
// Forgets the calling thread's last error (before a statement whose failure is to be read).
void clear();

} // namespace SQLiteSystemErrors
