// XConfigFile: a configuration file whose sections are stored enciphered, as tagged values, instead of INI
// text. Lookups and changes are ConfigFile's; reading and committing go through a block cipher.
//
// The file is the cipher's encryptor output for this body (Storage encoding, compact integers,
// little-endian): the section count, then per section in name order its name and its dictionary body (the
// key count, then each key and its tagged value, in key order).
//
// A file written with another cipher (or damaged) fails to read with an IException; callers that keep files
// from older ciphers try their ciphers in turn and then switch the file to the current one with
// setBlockCipher, so that the next commit re-enciphers it:
//
//     for (int i = 0; i < provider.getCipherCount() && !config; ++i)
//         try { config.reset(new XConfigFile(path, provider.getCipher(i), true)); } catch (const IException&)
//         {}
//     config->setBlockCipher(provider.getDefaultCipher());
//     config->commit();
#pragma once

#include "Utils/Config/ConfigFile.h"

class Storage;

namespace Security {
class ABlockCipherImpl;
}

class XConfigFile : public ConfigFile {
public:
    // Resolves `path` as ConfigFile does and reads the file with `cipher` (not owned; it must outlive the
    // file or be replaced first). A missing file gives an empty configuration; a file that does not decipher
    // or decode throws the IException of the layer that failed (7170 for a wrong cipher or damaged data,
    // 7168 for a truncated body, 1 for an overlong string).
    XConfigFile(const QXString<char>& path, Security::ABlockCipherImpl* cipher, bool writable);
    // Commits first when dirty and writable; a failure is logged and dropped (call commit() first to know).
    ~XConfigFile() override;

    // Reads the file again when it is a readable regular file. The whole file is deciphered and checked
    // before any of it is used; when it fails (the exception reaches the caller), the content and the dirty
    // flag stay as they were. A cipher without a key throws IException code 7170.
    void readConfig_() override;
    // When writable and there are sections, enciphers every section and replaces the file through a
    // temporary file that is renamed over it, whether or not anything changed (so that a commit after
    // setBlockCipher re-enciphers an unchanged file). False, with the file untouched and the dirty flag kept,
    // when the file cannot be replaced; a cipher without a key throws IException code 7170 and writes
    // nothing. Otherwise, or when there is nothing to write, not dirty and true.
    bool commit() override;

    // The cipher for every later read and commit.
    void setBlockCipher(Security::ABlockCipherImpl* cipher);

    // The body without the cipher: what the file holds once deciphered. Reading adds to `out`: a repeated
    // section name adds its keys to the section already there.
    static void writeSections(Storage& out, const VSectionMap& sections);
    static void readSections(Storage& in, VSectionMap& out);

protected:
    Security::ABlockCipherImpl* m_cipher;
};
