#include "KelvoryApp/StartupSettings.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include "Net/Security/NetSecurity.h"
#include "Net/Server/AppControl.h"
#include "NetClient/IAdmin.h"
#include "Res/Download/Download_i.h"
#include "Supervisor/Log/SuperLog.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Crypto/EcdsaSignature.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"

namespace StartupSettings {

namespace {

constexpr const char* kAppConfig = "AppConfig";
constexpr const char* kNetwork = "Network";

bool isTextValue(const IVariant& value) {
    return value.type() == IVariant::kString || value.type() == IVariant::kUnstr;
}

std::string trimmed(const QXString<char>& text) {
    std::string s(text);
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Collects refusals and logs each one as it is made.
class Reader {
public:
    explicit Reader(const AConfigFile& config) : m_config(config) {}

    IVariant value(const char* section, const char* key) const {
        return m_config.findValue(section, key, IVariant(), false);
    }

    void refuse(const char* section, const char* key, const char* why) {
        QX_LOG(AppLog::kWarning, "RT", "StartupSettings", "apply",
               "Setting [" << section << "] " << key << " refused (" << why << "); the default is kept");
        m_refusals.push_back(Refusal{section, key, why});
    }

    // The setting decoded by `decode` (which gives an optional); nothing when it is absent, and nothing, with
    // the refusal logged, when it does not decode.
    template <typename Decode>
    auto decoded(const char* section, const char* key, Decode decode, const char* why)
        -> decltype(decode(std::declval<const IVariant&>())) {
        const IVariant value = this->value(section, key);
        if (value.isNull())
            return std::nullopt;
        auto result = decode(value);
        if (!result)
            refuse(section, key, why);
        return result;
    }

    Refusals take() { return std::move(m_refusals); }

private:
    const AConfigFile& m_config;
    Refusals m_refusals;
};

// A key setting: the installation's value when it decodes, else the built-in one.
void applyKey(Reader& reader, const char* section, const char* name,
              std::optional<ByteString> (*decode)(const IVariant&), const char* why) {
    Security::KeySetting* setting = Security::KeySetting::find(name);
    if (setting == nullptr)
        return;
    if (const std::optional<ByteString> key = reader.decoded(section, name, decode, why))
        setting->set(*key);
    else
        setting->reset();
}

std::optional<ByteString> decodeGroupKey(const IVariant& value) {
    return decodeKey(value, 32);
}

// The keys of the program's own enciphered files (login cache, cached objects, learner log, remembered
// password), each with a value built in. They are pass phrases of any length; a configured one needs at least
// 16 bytes.
constexpr size_t kLeastLocalKeyBytes = 16;
constexpr const char* kLocalFileKeys[] = {
    "LoginCacheKey",        "LoginCacheLegacyKey",   "ObjectCacheKey",
    "ObjectCacheLegacyKey", "SuperLogKey",           "SuperLogLegacyKey",
    "UserPasswordKey",      "UserPasswordLegacyKey", "UserPasswordBuiltInKey",
};

std::optional<ByteString> decodeLocalFileKey(const IVariant& value) {
    std::optional<ByteString> key = decodeKey(value, 0);
    if (key && key->size() < kLeastLocalKeyBytes)
        return std::nullopt;
    return key;
}

} // namespace

std::optional<ByteString> decodeKey(const IVariant& value, size_t length) {
    ByteString key;
    if (value.type() == IVariant::kBlob) {
        key = value.toBlob();
    } else if (isTextValue(value)) {
        const std::string hex = trimmed(value.toString());
        if (hex.size() % 2 != 0)
            return std::nullopt;
        for (char c : hex)
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
        std::string bytes;
        CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
        key.assign(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    } else {
        return std::nullopt;
    }
    if (key.empty() || (length != 0 && key.size() != length))
        return std::nullopt;
    return key;
}

std::optional<ByteString> decodePublicKey(const IVariant& value) {
    std::optional<ByteString> key = decodeKey(value, 0);
    if (!key)
        return std::nullopt;
    try {
        CryptoPP::RSA::PublicKey rsa;
        CryptoPP::StringSource source(key->data(), key->size(), true);
        rsa.Load(source);
        CryptoPP::AutoSeededRandomPool pool;
        if (!rsa.Validate(pool, 1))
            return std::nullopt;
    } catch (const CryptoPP::Exception&) {
        return std::nullopt;
    }
    return key;
}

std::optional<ByteString> decodeContentKey(const IVariant& value) {
    std::optional<ByteString> key = decodeKey(value, 0);
    if (!key || !Security::EcdsaSignature::isPublicKey(*key))
        return std::nullopt;
    return key;
}

std::optional<bool> decodeBool(const IVariant& value) {
    switch (value.type()) {
    case IVariant::kBool:
        return value.toBool();
    case IVariant::kInt16:
    case IVariant::kInt32:
    case IVariant::kInt64: {
        const int64_t number = value.toInt64();
        if (number == 0 || number == 1)
            return number == 1;
        return std::nullopt;
    }
    case IVariant::kString:
    case IVariant::kUnstr: {
        const std::string text = trimmed(value.toString());
        if (text.empty())
            return std::nullopt;
        if (std::string(IVariant::cm_trueValues).find(text[0]) != std::string::npos)
            return true;
        if (std::string("NnFf0").find(text[0]) != std::string::npos)
            return false;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<HostList> decodeHosts(const IVariant& value) {
    if (!isTextValue(value))
        return std::nullopt;
    HostList hosts;
    if (!hosts.parse(value.toString()))
        return std::nullopt;
    return hosts;
}

std::optional<QXString<char>> decodeCommandList(const IVariant& value) {
    if (!isTextValue(value))
        return std::nullopt;
    const QXString<char> text = value.toString();
    for (char c : text) {
        const bool separator = c == ',' || c == ' ' || c == '\t';
        if (!separator && !std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return std::nullopt;
    }
    return text;
}

Refusals applyLogging(const AConfigFile& config, const QXString<char>& logFolder) {
    Reader reader(config);

    // Files that "addLogFile" makes go here, never into the working directory: when the folder cannot be
    // made, opening them fails and the command is refused.
    std::error_code error;
    const std::filesystem::path folder{std::string(logFolder)};
    if (!std::filesystem::is_directory(folder, error)) {
        if (std::filesystem::create_directories(folder, error))
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
        else if (OS_LogFolderUsable()) // an unusable log folder was said at start-up, once
            QX_LOG(AppLog::kWarning, "RT", "StartupSettings", "applyLogging",
                   "Cannot make the log folder " << logFolder << ": " << error.message());
    }
    AppControl_i::logFolder(logFolder);

    AppControl_i::logCollectors(
        reader.decoded(kAppConfig, "LogCollectors", &decodeHosts, "not a list of hosts that resolve")
            .value_or(HostList()));
    return reader.take();
}

Refusals applyNetwork(const AConfigFile& config) {
    Reader reader(config);

    applyKey(reader, kNetwork, "PeerGroupKey", &decodeGroupKey, "not 32 bytes in hexadecimal");
    applyKey(reader, kNetwork, "NetSecurityPublicKey", &decodePublicKey,
             "not an RSA public key (X.509 SubjectPublicKeyInfo in hexadecimal)");
    applyKey(reader, kNetwork, "ContentSigningKey", &decodeContentKey,
             "not a P-256 public key (X.509 SubjectPublicKeyInfo in hexadecimal)");
    // Without a configured value each keeps the one built in, so files written before stay readable. The
    // ciphers of the login cache, the cached objects and the remembered password are made after this; the
    // learner log's are made again from the keys now in effect.
    for (const char* name : kLocalFileKeys)
        applyKey(reader, kNetwork, name, &decodeLocalFileKey, "not at least 16 bytes in hexadecimal");
    superengine::SuperLogFiles::reloadKeys();

    // The modules read their settings from a file that holds only the values that passed; a refused one
    // is absent there, so the module takes its default.
    MemoryConfigFile checked(true);
    if (const std::optional<QXString<char>> list = reader.decoded(
            kAppConfig, "RequestServerCommands", &decodeCommandList, "not a list of command names"))
        checked.insert(kAppConfig, "RequestServerCommands", IVariant(*list));
    if (const std::optional<bool> allow =
            reader.decoded(kAppConfig, "AllowLegacyKeyNegotiation", &decodeBool, "not a truth value"))
        checked.insert(kAppConfig, "AllowLegacyKeyNegotiation", IVariant(*allow));
    IAdmin::configure(checked);
    Net::NetSecurity::configure(checked);

    Download_i::defaultPublishHosts(
        reader.decoded(kAppConfig, "DownloadPublishHosts", &decodeHosts, "not a list of hosts that resolve")
            .value_or(HostList()));
    return reader.take();
}

} // namespace StartupSettings
