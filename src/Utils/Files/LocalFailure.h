// LocalFailure: why a file or database of this computer could not be read or written, and what to do about
// it, in words. It is the one place that turns a system error number (or what a reader found in a damaged
// file) into the text that the log and the learner read: every store hands its failure here instead of
// writing words of its own, so that "No space left on device" reaches the log line and the box unchanged.
//
//     if (file.write(bytes, n) != n) {
//         const LocalFailure why = LocalFailure::last(path);     // errno of the failed write
//         QX_LOG(AppLog::kError, "Download", "ASVolumeStore", "write", "Could not write " << why.text());
//         if (why.lasts()) ...                                    // full, read-only, failing: stop writing
//         here
//     }
#pragma once

#include "Utils/Text/QXString.h"

class LocalFailure {
public:
    enum class Kind {
        kNone,     // nothing failed
        kFull,     // no space (or quota) left, or a file grown past what the system allows
        kReadOnly, // a file system mounted read-only
        kFailing,  // the drive reports an input/output error
        kDenied,   // the user may not write (or read) there
        kDamaged,  // the file is there but its contents do not read
        kMissing,  // the file or its folder is not there
        kOther,    // any other system error
    };

    LocalFailure() = default;
    // A failed call on `path` that left the system error number `error` (0 is "nothing failed").
    LocalFailure(int error, const QXString<char>& path);
    // The failure of the call that just failed: errno now (left as it was).
    static LocalFailure last(const QXString<char>& path);
    // A file whose contents do not read; `detail` says what the reader found ("file is not a database").
    static LocalFailure damaged(const QXString<char>& path, const QXString<char>& detail);
    // A failure that came with words but no system error number (a library's own refusal): kOther, with
    // `detail` as its reason.
    static LocalFailure refused(const QXString<char>& path, const QXString<char>& detail);

    bool failed() const noexcept { return m_kind != Kind::kNone; }
    Kind kind() const noexcept { return m_kind; }
    // The system error number; 0 for a damaged file and for no failure.
    int error() const noexcept { return m_error; }
    const QXString<char>& path() const noexcept { return m_path; }
    // The folder the path lies in (everything before its last "/"; the path itself when it ends in "/").
    QXString<char> folder() const;
    // The system's text for the error number ("No space left on device", "Input/output error",
    // "Read-only file system", "Permission denied"), "the file is damaged (<detail>)", or a refusal's detail.
    QXString<char> reason() const;
    // Whether further writes to the same place are sure to fail while the cause lasts: a full, read-only or
    // failing drive, or a folder the user may not write. A store that meets one stops writing there for the
    // rest of the run instead of failing again at every file.
    bool lasts() const noexcept;
    // "<path>: <reason>", for log lines.
    QXString<char> text() const;
    // What the learner (or whoever looks after the computer) can do about it, one or two sentences.
    QXString<char> advice() const;
    // A paragraph for a box: the folder, the reason and what to do.
    QXString<char> sentence() const;

    // Logs `line` at warning level (category "Utils", class "LocalFailure") the first time `key` is noted in
    // this run, and returns true then; later notes of the same key only return false.
    static bool noteOnce(const QXString<char>& key, const QXString<char>& line);
    // Says once a run for each drive of an `area` ("cache", "data folder") that its writes fail and what the
    // program does instead (`instead`): "The disk of the cache is full: <path>: No space left on device.
    // <instead>", or "The cache cannot be written: <path>: <reason>. <instead>". Stores call it when they
    // stop writing to a drive, so that the log says it once however many stores and writes fail.
    bool noteDrive(const QXString<char>& area, const QXString<char>& instead) const;
    // Forgets the keys noted so far (tests).
    static void forgetNotes();

private:
    Kind m_kind = Kind::kNone;
    int m_error = 0;
    QXString<char> m_path;
    QXString<char> m_detail;
};
