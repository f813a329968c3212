/*
 * Keeps a configuration enciphered on disk while its sections live in memory as ordinary
 * ConfigFile data. Reading streams the file through the cipher's decryptor into a separate section
 * map that replaces the current one only when complete. Committing enciphers into memory first and
 * then replaces the file in one step, so a failure on either path leaves the previous state in
 * place. The public operations hold m_mutex throughout.
 */
#include "Utils/Crypto/XConfigFile.h"

#include <sys/stat.h>

#include "Utils/Crypto/ABlockCipherImpl.h"
#include "Utils/Crypto/XStorage.h"
#include "Utils/Files/AtomicFileWriter.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/Files/LocalFailure.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/FileStorage.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

IException noKey() {
    return IException(IException::kTransform, "block cipher has no key");
}

} // namespace

XConfigFile::XConfigFile(const QXString<char>& path, Security::ABlockCipherImpl* cipher, bool writable)
    : ConfigFile(writable), m_cipher(cipher) {
    // ConfigFile's path constructor would read the file as INI text: resolve and read here instead.
    m_filename = resolveFilename(path);
    // A virtual call in a constructor runs this class's version, and m_cipher is already set by
    // then.
    readConfig_();
}

XConfigFile::~XConfigFile() {
    // commit() locks the same mutex again while it is held here, so the lock has to be recursive.
    QX::MutexLock hold(m_mutex);
    if (m_dirty && m_writable) {
        // An exception leaving a destructor would end the program, so each kind is caught and
        // logged.
        try {
            if (!commit())
                QX_LOG(AppLog::kWarning, "Utils", "XConfigFile", "~XConfigFile",
                       "Could not write the enciphered configuration "
                           << LocalFailure::last(m_filename).text());
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "Utils", "XConfigFile", "~XConfigFile",
                   "Could not write the enciphered configuration " << m_filename << ": " << e.toString());
        } catch (...) {
            QX_LOG(AppLog::kWarning, "Utils", "XConfigFile", "~XConfigFile",
                   "Could not write the enciphered configuration " << m_filename);
        }
    }
    // ConfigFile's destructor commits a dirty file as INI text, which would put the sections in the clear.
    m_dirty = false;
}

void XConfigFile::setBlockCipher(Security::ABlockCipherImpl* cipher) {
    QX::MutexLock hold(m_mutex);
    m_cipher = cipher;
}

void XConfigFile::readConfig_() {
    QX::MutexLock hold(m_mutex);
    struct stat info;
    // A missing path or one that is not a regular file is no error: the content and the dirty flag
    // stay as they are.
    if (!exists(m_filename) || ::stat(m_filename.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    IFileUnix file(m_filename, IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart);
    if (!file.isOpen())
        return;
    CryptoPP::BufferedTransformation* decryptor = m_cipher ? m_cipher->getDecryptor(nullptr) : nullptr;
    if (!decryptor)
        throw noKey();
    FileStorage in(file, false);
    // The filter deciphers and checks the whole file at the first read, before any section is decoded.
    XStorage body(in, decryptor);
    // Decoded into a local map, so an exception partway through leaves the current sections
    // untouched.
    VSectionMap sections;
    readSections(body, sections);
    replaceSections(std::move(sections));
    m_dirty = false;
}

bool XConfigFile::commit() {
    QX::MutexLock hold(m_mutex);
    if (m_writable && m_sections) {
        // Fetched before any output is made, so a cipher without a key throws while the file is
        // still intact.
        CryptoPP::BufferedTransformation* encryptor = m_cipher ? m_cipher->getEncryptor(nullptr) : nullptr;
        if (!encryptor)
            throw noKey();
        MemStorage out(true);
        {
            XStorage body(out, encryptor);
            writeSections(body, *m_sections);
            // Ends the message, which brings out the last enciphered bytes. It is called
            // explicitly because the XStorage destructor only logs a failure, and an incomplete
            // buffer would then replace the file.
            body.Close();
        }
        // Returning here skips the reset of m_dirty, so the destructor tries the commit again.
        if (!AtomicFileWriter::replace(m_filename, out.m_buffer.data(), out.m_buffer.size()))
            return false;
    }
    m_dirty = false;
    return true;
}

// Two sections give the count 2, then name, dictionary, name, dictionary. readSections() must
// consume the same order, as nothing in the stream marks where a section starts.
void XConfigFile::writeSections(Storage& out, const VSectionMap& sections) {
    out << static_cast<unsigned int>(sections.size());
    for (const auto& [name, section] : sections) {
        out << name;
        // The cast selects the stream operator of the plain map.
        out << static_cast<const std::map<QXString<char>, IVariant>&>(section);
    }
}

void XConfigFile::readSections(Storage& in, VSectionMap& out) {
    unsigned int count = 0;
    in >> count;
    for (unsigned int i = 0; i < count; ++i) {
        QXString<char> name;
        in >> name;
        in >> static_cast<std::map<QXString<char>, IVariant>&>(out[name]);
    }
}
