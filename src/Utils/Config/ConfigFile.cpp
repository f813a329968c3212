#include "Utils/Config/ConfigFile.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "Utils/Config/ConfigFileParser.h"
#include "Utils/Files/AtomicFileWriter.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Text/StringStream.h"

namespace {

// Only regular files are read: a directory or a FIFO named like a configuration file is not one (a FIFO
// would block the reader).
bool isReadableFile(const QXString<char>& path) {
    struct stat info;
    return ConfigFile::exists(path) && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

ConfigFile::ConfigFile() : ConfigFile(true) {}

ConfigFile::ConfigFile(bool writable) : AConfigFile(writable) {}

ConfigFile::ConfigFile(const char* path, bool writable) : AConfigFile(writable) {
    if (path) {
        m_filename = resolveFilename(path);
        readConfig_();
    }
}

ConfigFile::ConfigFile(const QXString<char>& path, bool writable) : AConfigFile(writable) {
    m_filename = resolveFilename(path);
    readConfig_();
}

ConfigFile::~ConfigFile() {
    bool dirty = false;
    {
        QX::MutexLock hold(m_mutex);
        dirty = m_dirty && m_writable;
    }
    // Outside the content's lock, as every commit takes the two: the commit's first, the content's second.
    if (dirty)
        ConfigFile::commit();
}

const QXString<char>& ConfigFile::filename() const {
    return m_filename;
}

void ConfigFile::reread() {
    readConfig_();
}

void ConfigFile::readConfig_() {
    if (!isReadableFile(m_filename)) {
        // A missing file is an empty configuration; anything else in its place is said.
        struct stat info;
        if (!m_filename.empty() && ::stat(m_filename.c_str(), &info) == 0)
            QX_LOG(AppLog::kWarning, "Config", "ConfigFile", "readConfig_",
                   "The settings file " << m_filename << " is not read: "
                                        << (S_ISDIR(info.st_mode)    ? "it is a folder"
                                            : !S_ISREG(info.st_mode) ? "it is not a regular file"
                                            : ::access(m_filename.c_str(), R_OK) != 0 ? std::strerror(errno)
                                                                                      : "it cannot be read")
                                        << "; its settings are not used");
        return;
    }
    QX::MutexLock hold(m_mutex);
    IFileUnix file(m_filename, IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart);
    if (!file.isOpen()) {
        const int why = errno;
        QX_LOG(AppLog::kWarning, "Config", "ConfigFile", "readConfig_",
               "The settings file " << m_filename << " cannot be read: " << std::strerror(why)
                                    << "; its settings are not used");
        return;
    }

    // From here on the content is replaced: by the file's sections, or by nothing when the file cannot be
    // read whole.
    VSectionMap sections;
    if (!file.seek(0, IFile::SeekEnd)) {
        replaceSections(std::move(sections));
        m_dirty = false;
        return;
    }
    const int64_t size = file.tell();
    QXString<char> text;
    uint64_t got = 0;
    if (size > 0 && file.seek(0, IFile::SeekStart))
        got = file.readInto(text, static_cast<uint64_t>(size));
    const int readError = errno; // what the last read left, before logging can change it
    if (size >= 0 && got == static_cast<uint64_t>(size)) {
        file.close();
        // A byte-order mark, as some editors write at the start of UTF-8 text, is no part of the first line.
        if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            text = text.substr(3);
        ConfigFileParser(sections).parse(text);
        replaceSections(std::move(sections));
        m_dirty = false;
        return;
    }

    replaceSections(std::move(sections));
    IFile::logShortRead(AppLog::kWarning, "ConfigFile", "readConfig_", size, got, readError, m_filename);
    file.close();
}

bool ConfigFile::commit() {
    // Commits write one at a time, each the content as it was when it began: the last one to begin is the
    // last one written. The content itself is held only while its text is made, so that readers and writers
    // of settings on other threads never wait for the disk.
    QX::MutexLock writing(m_commitMutex);
    StringStream text;
    {
        QX::MutexLock hold(m_mutex);
        if (!m_sections || !m_dirty || !m_writable) {
            m_dirty = false;
            return true;
        }
        for (const auto& [name, section] : *m_sections)
            ConfigFileParser::print(name, section, text);
        m_dirty = false;
    }
    if (!AtomicFileWriter::replace(m_filename, text.str())) {
        const int error = errno;
        {
            QX::MutexLock hold(m_mutex);
            m_dirty = true; // what was not kept is written by the next commit
        }
        // Said where the user sees it (a full disk, a folder that cannot be written): settings that are not
        // kept must not be lost in silence.
        if (!m_filename.empty())
            OS_NoteWriteFailure("The settings file " + m_filename +
                                " cannot be written: " + std::strerror(error != 0 ? error : EIO) + ".");
        errno = error;
        return false;
    }
    return true;
}

bool ConfigFile::exists(const QXString<char>& path) {
    return IFile::accessible(path, IFile::AccessRead);
}

QXString<char> ConfigFile::resolveFilename(const QXString<char>& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'))
        return path;
    QXString<char> dir;
    if (!IDir::pwd(dir))
        return path;
    return dir + "/" + path;
}
