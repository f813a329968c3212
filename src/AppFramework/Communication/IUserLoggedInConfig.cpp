// IUserLoggedIn: the user's record read from and written to the "UserConfig" section, and the ciphers of the
// remembered password.
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/secblock.h>
// Crypto++ declares the Weak namespace, used below for MD5, only when this macro is defined before
// md5.h is included, so the define must stay above that include.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include "AppFramework/Communication/IUserLoggedIn.h"
#include "AppFramework/Communication/IUserLoggedInCore.h"
#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/GetOpt.h"
#include "Utils/Crypto/KeyGen.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Crypto/QXBlockCipherProvider.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

IUserConfigurationData::~IUserConfigurationData() = default;

namespace {

// Used for the file's size check, the read and the generation alike. Another value would make
// existing key files fail the size check in readKey, and installationKey does not replace a file
// that exists.
constexpr size_t kInstallationKeyBytes = 32;

// The current cipher's key is the installation's own (the key file); there is no built-in one.
bool noBuiltInKey(CryptoPP::SecByteBlock& key) {
    // An empty block with false reports that there is no key. The setting then depends on the
    // configuration or on fillCiphers to supply one.
    key.New(0);
    return false;
}

// The built-in key of the current algorithm, kept to read values written with it: KeyGen over a fixed scheme
// and table of 37 indices.
bool builtInUserPasswordKey(CryptoPP::SecByteBlock& key) {
    // The order of the indices and of the character classes below is part of the key: moving one
    // entry gives another key, and values enciphered with the present one no longer decipher.
    static const int table[37] = {3,  58, 21, 66, 9,  47, 30, 71, 14, 52, 0,  39, 25, 62, 17, 44, 6,  69, 33,
                                  11, 56, 28, 73, 19, 41, 2,  64, 36, 23, 50, 8,  60, 31, 15, 67, 43, 26};
    Security::KeyGen generator;
    if (!generator.setScheme({Security::KeyGen::kDigits, Security::KeyGen::kUpperCase,
                              Security::KeyGen::kPunctuation, Security::KeyGen::kLowerCase}) ||
        !generator.genPassword(table, 37))
        return false;
    // Assign copies the bytes into the caller's block, so the key outlives the local generator.
    key.Assign(generator.getKey().data(), generator.getKey().size());
    return !key.empty();
}

// The built-in key of the legacy cipher: the MD5 digest of a constant, a 25-character text, the constant and
// the text again.
bool builtInUserPasswordLegacyKey(CryptoPP::SecByteBlock& key) {
    static const unsigned char number[4] = {0x5C, 0x17, 0xA4, 0x3E};
    static const char text[] = "Orrindal.UserConfig#Pw.v1"; // 25 characters
    // The array holds 25 characters and the closing zero. The updates below pass 25, so the zero
    // stays out of the digest, whose input is 4 + 25 + 4 + 25 = 58 bytes.
    static_assert(sizeof text == 26);
    CryptoPP::Weak::MD5 md5;
    md5.Update(number, sizeof number);
    md5.Update(reinterpret_cast<const CryptoPP::byte*>(text), 25);
    md5.Update(number, sizeof number);
    md5.Update(reinterpret_cast<const CryptoPP::byte*>(text), 25);
    // The block must have its 16 bytes before Final, which writes the digest straight into it.
    key.New(CryptoPP::Weak::MD5::DIGESTSIZE);
    md5.Final(key.data());
    return true;
}

Security::KeySetting g_userPasswordKey("UserPasswordKey", &noBuiltInKey);
Security::KeySetting g_userPasswordBuiltInKey("UserPasswordBuiltInKey", &builtInUserPasswordKey);
Security::KeySetting g_userPasswordLegacyKey("UserPasswordLegacyKey", &builtInUserPasswordLegacyKey);

// The table below takes plain function pointers, so each setting is reached through a small free
// function. This one and genkeyBuiltIn pass on the setting's false when there is no key.
bool genkeyDefault(CryptoPP::SecByteBlock& key) {
    return g_userPasswordKey.get(key);
}
bool genkeyBuiltIn(CryptoPP::SecByteBlock& key) {
    return g_userPasswordBuiltInKey.get(key);
}
// The legacy row uses the table's other kind of getter, which returns the bytes by reference and
// has no result to report a missing key with.
const ByteString& genkey() {
    return g_userPasswordLegacyKey.bytes();
}

// Three ways to read a stored password: the installation's key, the legacy cipher, and the
// built-in key with the same algorithm number as the first. A single row carries true.
// decryptUserPassword walks the resulting ciphers by index, so the rows for older values must stay
// as long as such values are to be read.
const Security::QXBlockCipherProvider::tagINIT s_bcInitData[] = {
    {1, nullptr, &genkeyDefault, true},
    {2, &genkey, nullptr, false},
    {1, nullptr, &genkeyBuiltIn, false},
};

// A local static is built at the first call, and C++ makes that first construction thread-safe.
// The lock is therefore ready whichever source file's globals are initialised first; provider
// below works the same way.
QX::Mutex& cipherLock() {
    static QX::Mutex lock;
    return lock;
}

Security::QXBlockCipherProvider& provider() {
    static Security::QXBlockCipherProvider ciphers;
    return ciphers;
}

#define KEY_LOG(level, text) QX_LOG(level, "RT", "IUserLoggedIn", "userPasswordKey", text)

// Reads the 32-byte key from an open file that must be a regular file of this user, of mode 0600 or
// narrower; false otherwise.
bool readKey(int fd, const QXString<char>& path, ByteString& key) {
    struct stat st {};
    // fstat asks about the open descriptor, not the name, so the file checked is the file read
    // even if the name is replaced meanwhile. On the mode: 0600 & 077 is 0 and passes, 0640 & 077
    // is 040 and is refused. The size must match exactly.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0 || st.st_size != static_cast<off_t>(kInstallationKeyBytes)) {
        KEY_LOG(AppLog::kWarning, "The key file "
                                      << path
                                      << " is not a private file of 32 bytes; passwords are not remembered");
        return false;
    }
    unsigned char buffer[kInstallationKeyBytes];
    size_t done = 0;
    // A read may deliver fewer bytes than asked for, so the loop continues from where the last one
    // ended.
    while (done < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + done, sizeof buffer - done);
        if (n <= 0) {
            // A signal that interrupts the read is no failure and the read is repeated. End of
            // file (0) or another error leaves the loop with done below 32.
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The caller's key changes only after a complete read. The buffer is wiped with explicit_bzero
    // because an ordinary memset on memory that is not read again may be optimised away.
    if (done == sizeof buffer)
        key.assign(buffer, sizeof buffer);
    ::explicit_bzero(buffer, sizeof buffer);
    return done == kInstallationKeyBytes;
}

// Makes the key file: 32 bytes from getrandom written to a private temporary file, which is then linked to
// the key's name (so a reader never sees a partial key, and of two processes the first link wins).
bool makeKeyFile(const QXString<char>& path) {
    unsigned char buffer[kInstallationKeyBytes];
    size_t done = 0;
    // With flags 0, getrandom waits until the kernel's generator is initialised. It may return
    // fewer bytes or be interrupted, hence the same loop as in readKey.
    while (done < sizeof buffer) {
        const ssize_t n = ::getrandom(buffer + done, sizeof buffer - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            KEY_LOG(AppLog::kWarning, "getrandom failed: " << std::strerror(errno));
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The process id keeps two processes from sharing a temporary file: process 4711 uses
    // "userconfig.key.new.4711". The unlink that follows removes a leftover of an earlier process
    // with the same id, which would make O_EXCL fail.
    const QXString<char> temporary = path + ".new." + QXString<char>(std::to_string(::getpid()));
    ::unlink(temporary.c_str());
    // O_EXCL insists on a new file and does not follow a link at that name. Mode 0600 meets the
    // check in readKey; the umask can only narrow it.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        ::explicit_bzero(buffer, sizeof buffer);
        KEY_LOG(AppLog::kWarning, "Cannot create " << temporary << ": " << std::strerror(errno));
        return false;
    }
    // A short write counts as a failure. fsync comes before the link so that the key's name does
    // not appear before the bytes have been flushed.
    const bool written =
        ::write(fd, buffer, sizeof buffer) == static_cast<ssize_t>(sizeof buffer) && ::fsync(fd) == 0;
    ::explicit_bzero(buffer, sizeof buffer);
    ::close(fd);
    // link fails when the name exists, whereas rename would replace the file and with it a key
    // that stored passwords may already depend on.
    const bool linked = written && ::link(temporary.c_str(), path.c_str()) == 0;
    // Saved here because the unlink that follows can overwrite errno.
    const int linkError = errno;
    ::unlink(temporary.c_str());
    // EEXIST is a success: another process made the key first, and the second pass in
    // installationKey reads that one.
    if (!linked && linkError != EEXIST) {
        KEY_LOG(AppLog::kWarning, "Cannot create " << path << ": " << std::strerror(linkError));
        return false;
    }
    return true;
}

// The installation's key, from the key file in `dataDir` (made when missing); false without a usable one.
bool installationKey(const QXString<char>& dataDir, ByteString& key) {
    // Without this check an empty directory would give the path "/userconfig.key", in the root of
    // the file system.
    if (dataDir.empty()) {
        KEY_LOG(AppLog::kWarning, "No data directory for the key file; passwords are not remembered");
        return false;
    }
    const QXString<char> path = IUserLoggedIn::keyFilePath(dataDir);
    // The first pass finds no file and makes one, the second opens it. A file that opens but fails
    // readKey ends the search at once and is left as it is, since a new key could not decipher
    // what the old one enciphered.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            const bool ok = readKey(fd, path, key);
            ::close(fd);
            return ok;
        }
        // makeKeyFile runs only when the file is missing and this is the first pass. A refused
        // link (O_NOFOLLOW) or a permission error does not lead to a new key.
        if (errno != ENOENT || attempt > 0 || !makeKeyFile(path)) {
            if (errno != ENOENT)
                KEY_LOG(AppLog::kWarning, "Cannot open " << path << ": " << std::strerror(errno));
            break;
        }
    }
    KEY_LOG(AppLog::kWarning, "No usable key file " << path << "; passwords are not remembered");
    return false;
}

QXString<char> toBase64(const ByteString& bytes) {
    std::string encoded;
    // The source owns the encoder and its sink, and true pumps all input during construction, so
    // the text is complete on the next line. The encoder's false turns line breaks off, which
    // keeps the value on one configuration line.
    CryptoPP::StringSource source(bytes.data(), bytes.size(), true,
                                  new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), false));
    return QXString<char>(encoded);
}

// The plain text up to its first zero byte.
QXString<char> cutAtZero(const ByteString& plain) {
    // strnlen stops at the buffer's size, so text without a zero is taken whole. The bytes 61 62
    // 63 00 00 give "abc".
    const auto* bytes = reinterpret_cast<const char*>(plain.data());
    return QXString<char>(bytes, ::strnlen(bytes, plain.size()));
}

// The environment's "USER" (at most 1023 characters); without it, the name of this process's user from the
// password database.
QXString<char> loginUserName() {
    // A USER that is set but empty is returned as an empty name; the password database is asked
    // only when the variable is absent.
    if (const char* user = std::getenv("USER"))
        return QXString<char>(user, ::strnlen(user, 1023));
    // getpwuid_r puts the strings into the buffer, so the name is copied before the buffer goes. A
    // failed lookup or a user without an entry gives an empty name.
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr)
        return QXString<char>(found->pw_name, ::strnlen(found->pw_name, 1023));
    return QXString<char>();
}

bool bootValue(const IAppFrameworkConfigurationData& config, const char* section, const char* key) {
    return config.findValue(section, key, IVariant(false)).toBool();
}

} // namespace

QXString<char> IUserLoggedIn::keyFilePath(const QXString<char>& dataDir) {
    return dataDir + "/userconfig.key";
}

// Not a pure read: a missing key file is created on the way.
bool IUserLoggedIn::readInstallationKey(const QXString<char>& dataDir, ByteString& key) {
    return installationKey(dataDir, key);
}

Security::QXBlockCipherProvider& IUserLoggedIn::ciphers() {
    return provider();
}

void IUserLoggedIn::fillCiphers(const QXString<char>& dataDir) {
    // The count is checked under the lock, so two threads cannot both fill the provider. Once it
    // holds ciphers, further calls do nothing, even with another directory.
    QX::MutexLock hold(cipherLock());
    if (provider().getCipherCount() > 0)
        return;
    // A key the configuration gave wins over the installation's key file.
    static bool keyFromFile = false;
    // After the first call the setting is set whether its key came from the configuration or the
    // file. keyFromFile tells the two apart, so if the provider is filled again a file's key is
    // read anew, while a configured key is kept.
    if (!g_userPasswordKey.isSet() || keyFromFile) {
        ByteString key;
        keyFromFile = installationKey(dataDir, key);
        if (keyFromFile)
            g_userPasswordKey.set(key);
        else
            g_userPasswordKey.reset();
        std::fill(key.begin(), key.end(), 0);
    }
    // Comes last because the first row's getter reads the setting prepared above.
    provider().init(s_bcInitData, static_cast<int>(std::size(s_bcInitData)));
}

bool IUserLoggedIn::decryptUserPassword(const QXString<char>& stored, QXString<char>& plain,
                                        const char* caller, bool* currentCipher) {
    Security::QXBlockCipherProvider& ciphers = provider();
    // fillCiphers must have run before; with no ciphers nothing can be deciphered. On false, plain
    // and currentCipher keep what they held.
    if (ciphers.getCipherCount() == 0)
        return false;
    ByteString message;
    try {
        const QXString<char> decoded = userlogin::fromBase64(stored);
        message.assign(reinterpret_cast<const unsigned char*>(decoded.data()), decoded.size());
    } catch (const std::exception&) {
        return false;
    }
    // The first cipher that returns without throwing decides the result. For a value written by
    // the legacy cipher, an earlier cipher throws, its exception is logged, and the loop moves on
    // to the next index.
    for (int index = 0; index < ciphers.getCipherCount(); ++index) {
        Security::ABlockCipherImpl* cipher = ciphers.getCipher(index);
        if (cipher == nullptr)
            continue;
        try {
            ByteString clear = cipher->decipher(message);
            plain = cutAtZero(clear);
            std::fill(clear.begin(), clear.end(), 0);
            // Tells writeUserConfigData whether the value already uses the default cipher or must
            // be enciphered again.
            if (currentCipher != nullptr)
                *currentCipher = index == ciphers.getDefaultIndex();
            return true;
        } catch (const IException& e) {
            QX_LOG(AppLog::kInfo, "RT", "IUserLoggedIn", caller, "Caught " << e);
        } catch (const std::exception& e) {
            QX_LOG(AppLog::kInfo, "RT", "IUserLoggedIn", caller, "Caught std::exception " << e.what());
        } catch (...) {
            QX_LOG(AppLog::kWarning, "RT", "IUserLoggedIn", caller,
                   "Caught unknown exception while decrypting password...");
        }
    }
    return false;
}

bool IUserLoggedIn::readUserConfigData() {
    Core& core = *m_core;
    // No configuration is not an error: the record stays as it is.
    if (core.m_config == nullptr)
        return true;
    IAppFrameworkConfigurationData& config = *core.m_config;
    QX::MutexLock hold(core.m_mutex);
    const bool remember = bootValue(config, g_szUserConfigSection, "RememberLastUser");
    const QXString<char> envUser = loginUserName();
    IUserConfigurationData& record = core.m_userConfig;
    // Cleared first, so that no earlier password remains when remembering is off or the stored
    // value cannot be deciphered.
    record.m_password.clear();
    if (remember) {
        const QXString<char> stored =
            config.findValue(g_szUserConfigSection, "UserPassword", IVariant("")).toString();
        if (!stored.empty())
            decryptUserPassword(stored, record.m_password, "readUserConfigData", nullptr);
        const QXString<char> clear =
            config.findValue(g_szUserConfigSection, "ClearTextPassword", IVariant("")).toString();
        if (!clear.empty()) {
            QX_LOG(
                AppLog::kWarning, "RT", "IUserLoggedIn", "readUserConfigData",
                "\"UserConfig\" \"ClearTextPassword\" holds a password in the clear; it is enciphered into "
                "\"UserPassword\" and erased at the next write");
            // The enciphered password takes precedence; the clear one fills in only when
            // deciphering gave nothing.
            if (record.m_password.empty())
                record.m_password = clear;
        }
        record.m_userName = config.findValue(g_szUserConfigSection, "UserName", IVariant(envUser)).toString();
    }
    record.m_autoLogin = bootValue(config, g_szUserConfigSection, "AutoLogin");
    // Once true, the flag is not reset by a later read of the configuration.
    if (!core.m_sharingAccount)
        core.m_sharingAccount = bootValue(config, g_szUserConfigSection, "SharingAccount");

    // A token found in the user's file moves into memory at once (the chain's memory layer, else the record
    // alone): the file keeps no token.
    bool inRecordOnly = false;
    QX::ConfigChain* chain = config.getConfigFile();
    if (chain != nullptr) {
        AConfigFile* writable = chain->getWritableConfigFile();
        // Only a token in the writable layer itself is moved. One that is already in the memory
        // layer is left there and found by the lookup further down.
        if (writable != nullptr && writable != chain &&
            writable->keyExists(g_szUserConfigSection, "SSOToken")) {
            // The value must be taken before the erase. The commit directly after it removes the
            // token from the file now, not at the next write of the record.
            const IVariant moved = writable->findValue(g_szUserConfigSection, "SSOToken", IVariant(), false);
            chain->erase(g_szUserConfigSection, "SSOToken", true);
            chain->commit();
            AConfigFile* memory = chain->getStatusConfigFile();
            // The memory layer must be distinct from the writable one, or the insert would put the
            // token back into the file just cleaned.
            if (memory != nullptr && memory != writable && memory != chain)
                chain->insert(g_szUserConfigSection, "SSOToken", moved, false);
            else
                inRecordOnly = true;
            record.m_ssoToken = moved.toString();
            record.m_autoLogin = true;
        }
    }
    // Asks the whole configuration, so a token moved to memory by an earlier read is found too. If
    // the token lives in the record alone, this lookup finds nothing and inRecordOnly keeps the
    // record's copy from being cleared.
    const IVariant token = config.findValue(g_szUserConfigSection, "SSOToken", IVariant());
    if (!token.isNull()) {
        record.m_ssoToken = token.toString();
        record.m_autoLogin = true;
    } else if (!inRecordOnly) {
        record.m_ssoToken.clear();
    }

    // The options come last so that they override the configuration. They apply even when
    // remembering is off; 'l' can switch the automatic login on but not off.
    if (core.m_runtime != nullptr && core.m_options != nullptr) {
        if (core.m_options->found('u'))
            record.m_userName = core.m_options->value('u');
        if (core.m_options->found('p'))
            record.m_password = core.m_options->value('p');
        if (core.m_options->found('l'))
            record.m_autoLogin = true;
    }
    record.m_autoRunTools = config.findValue(g_szUserConfigSection, "AutoRunTools", IVariant("")).toString();
    record.m_downloadAll = bootValue(config, g_szAppConfigSection, "DownloadAll");
    return true;
}

bool IUserLoggedIn::writeUserConfigData() {
    Core& core = *m_core;
    // LogoutUser calls this with the lock already held, which works because the mutex is
    // re-entrant.
    QX::MutexLock hold(core.m_mutex);
    if (core.m_userOid == 0 || core.m_config == nullptr)
        return false;
    IAppFrameworkConfigurationData& config = *core.m_config;
    const IUserConfigurationData& record = core.m_userConfig;
    config.insert(g_szUserConfigSection, "LastOid", IVariant(static_cast<uint32_t>(core.m_userOid)));
    const bool remember = bootValue(config, g_szUserConfigSection, "RememberLastUser");
    const QXString<char> stored =
        config.findValue(g_szUserConfigSection, "UserPassword", IVariant("")).toString();
    QXString<char> storedPlain;
    bool current = false;
    const bool deciphered =
        !stored.empty() && decryptUserPassword(stored, storedPlain, "writeUserConfigData", &current);

    bool keepClearText = false;
    if (remember && !record.m_password.empty()) {
        // The stored value is kept only if it deciphers with the default cipher to the same
        // password. A changed password, an unreadable value, or the same password under an older
        // key is enciphered again, which moves old values to the installation's key.
        if (!(deciphered && current && storedPlain == record.m_password)) {
            Security::ABlockCipherImpl* cipher = provider().getDefaultCipher();
            try {
                // Throwing sends a missing cipher down the same path as a failed encipherment.
                if (cipher == nullptr)
                    throw IException(IException::kUnknown, "no current cipher");
                const ByteString clear(
                    ByteString::base_type(reinterpret_cast<const unsigned char*>(record.m_password.data()),
                                          record.m_password.size()));
                // Enciphering and encoding finish before insert is called, so an exception leaves
                // the stored value untouched.
                config.insert(g_szUserConfigSection, "UserPassword",
                              IVariant(toBase64(cipher->encipher(clear))));
            } catch (const IException& e) {
                // Without the installation's key nothing new is remembered; what is stored stays.
                QX_LOG(AppLog::kWarning, "RT", "IUserLoggedIn", "writeUserConfigData",
                       "The password is not remembered: " << e);
                // Enciphering failed, so the clear text entry is not erased below: no enciphered
                // value has taken its place.
                keepClearText = true;
            } catch (const std::exception& e) {
                QX_LOG(AppLog::kWarning, "RT", "IUserLoggedIn", "writeUserConfigData",
                       "The password is not remembered: " << e.what());
                keepClearText = true;
            }
        }
    } else {
        // Reached when remembering is off or the password is empty.
        config.erase(g_szUserConfigSection, "UserPassword");
    }
    std::fill(storedPlain.begin(), storedPlain.end(), '\0');
    // Also erased when remembering is off, since keepClearText is set only by a failed
    // encipherment.
    if (!keepClearText)
        config.erase(g_szUserConfigSection, "ClearTextPassword");

    if (remember) {
        const QXString<char> name =
            config.findValue(g_szUserConfigSection, "UserName", IVariant("")).toString();
        // A missing name reads as empty, so an empty user name is not inserted where none was
        // stored.
        if (name != record.m_userName)
            config.insert(g_szUserConfigSection, "UserName", IVariant(record.m_userName));
    } else {
        config.erase(g_szUserConfigSection, "UserName");
    }
    // An empty domain or "demo" leaves the stored DefaultDomain as it was.
    if (!record.m_domain.empty() && record.m_domain != "demo")
        config.insert(g_szUserConfigSection, "DefaultDomain", IVariant(record.m_domain));
    // The request counts once: it is read into the record, and the next write removes it from the
    // configuration.
    if (record.m_downloadAll)
        config.erase(g_szAppConfigSection, "DownloadAll");
    // One commit after all changes, so the section's entries are stored together.
    config.commit();
    return true;
}

QXString<char> userlogin::fromBase64(const QXString<char>& text) {
    std::string decoded;
    // The source owns the decoder and the sink and has pumped everything when its constructor
    // returns. Text without any Base64 characters gives an empty result, not an error;
    // decryptUserPassword leaves it to the ciphers to reject unsuitable bytes.
    CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size(), true,
                                  new CryptoPP::Base64Decoder(new CryptoPP::StringSink(decoded)));
    return QXString<char>(decoded);
}
