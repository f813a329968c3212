// ConfigFile: a configuration kept in an INI text file (grammar and written form in ConfigFileParser.h).
#pragma once

#include "Utils/Config/AConfigFile.h"

class ConfigFile : public AConfigFile {
public:
    // Writable, without a file name; nothing read.
    ConfigFile();
    explicit ConfigFile(bool writable);
    // A null path gives the file without a name; otherwise as the QXString form.
    ConfigFile(const char* path, bool writable = true);
    // Resolves the path (resolveFilename) and reads the file. A missing or unreadable file gives an empty
    // configuration, which becomes the file on the first commit when writable.
    ConfigFile(const QXString<char>& path, bool writable = true);
    // Commits first when the file is dirty and writable.
    ~ConfigFile() override;

    // The absolute path of the file.
    virtual const QXString<char>& filename() const;

    // Reads the file again (readConfig_).
    void reread() override;
    // When there are sections and the file is dirty and writable, replaces the whole file with the written
    // form of every section, through a temporary file in the same folder that is renamed over it (so a
    // failure or a crash never leaves a partial file). False, with the file still dirty and the old file
    // unchanged, when that fails (errno tells why); otherwise not dirty and true. The content is held only
    // while its text is made (other threads read and change settings while the file is written); commits
    // from several threads write one after the other, the last to begin last.
    bool commit() override;
    // Replaces the content by that of the file when it is a readable regular file; otherwise nothing
    // changes. A short read logs two warnings and leaves the content empty.
    void readConfig_() override;

    // Whether the file is readable.
    static bool exists(const QXString<char>& path);
    // An empty path, a path starting with "/" or "\", or one whose second character is ":", unchanged; any
    // other appended, after a "/", to the current directory.
    static QXString<char> resolveFilename(const QXString<char>& path);

protected:
    QXString<char> m_filename;
    // Held through a commit's write (m_mutex only while its text is made).
    QX::Mutex m_commitMutex;
};
