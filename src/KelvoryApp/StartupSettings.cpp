#include "KelvoryApp/StartupSettings.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include "Net/Security/NetSecurity.h"
#include "Net/Server/AppControl.h"
#include "NetClient/IAdmin.h"
#include "Res/Download/Download_i.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Log/AppLog.h"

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
    const IVariant value = reader.value(section, name);
    if (value.isNull()) {
        setting->reset();
        return;
    }
    const std::optional<ByteString> key = decode(value);
    if (!key) {
        reader.refuse(section, name, why);
        setting->reset();
        return;
    }
    setting->set(*key);
}

std::optional<ByteString> decodeGroupKey(const IVariant& value) {
    return decodeKey(value, 32);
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
        else
            QX_LOG(AppLog::kWarning, "RT", "StartupSettings", "applyLogging",
                   "Cannot make the log folder " << logFolder << ": " << error.message());
    }
    AppControl_i::logFolder(logFolder);

    HostList collectors;
    const IVariant value = reader.value(kAppConfig, "LogCollectors");
    if (!value.isNull()) {
        if (std::optional<HostList> hosts = decodeHosts(value))
            collectors = *hosts;
        else
            reader.refuse(kAppConfig, "LogCollectors", "not a list of hosts that resolve");
    }
    AppControl_i::logCollectors(collectors);
    return reader.take();
}

Refusals applyNetwork(const AConfigFile& config) {
    Reader reader(config);

    applyKey(reader, kNetwork, "PeerGroupKey", &decodeGroupKey, "not 32 bytes in hexadecimal");
    applyKey(reader, kNetwork, "NetSecurityPublicKey", &decodePublicKey,
             "not an RSA public key (X.509 SubjectPublicKeyInfo in hexadecimal)");

    // The modules read their settings from a file that holds only the values that passed; a refused one
    // is absent there, so the module takes its default.
    MemoryConfigFile checked(true);
    const IVariant commands = reader.value(kAppConfig, "RequestServerCommands");
    if (!commands.isNull()) {
        if (std::optional<QXString<char>> list = decodeCommandList(commands))
            checked.insert(kAppConfig, "RequestServerCommands", IVariant(*list));
        else
            reader.refuse(kAppConfig, "RequestServerCommands", "not a list of command names");
    }
    const IVariant legacy = reader.value(kAppConfig, "AllowLegacyKeyNegotiation");
    if (!legacy.isNull()) {
        if (std::optional<bool> allow = decodeBool(legacy))
            checked.insert(kAppConfig, "AllowLegacyKeyNegotiation", IVariant(*allow));
        else
            reader.refuse(kAppConfig, "AllowLegacyKeyNegotiation", "not a truth value");
    }
    IAdmin::configure(checked);
    Net::NetSecurity::configure(checked);

    HostList publishers;
    const IVariant publish = reader.value(kAppConfig, "DownloadPublishHosts");
    if (!publish.isNull()) {
        if (std::optional<HostList> hosts = decodeHosts(publish))
            publishers = *hosts;
        else
            reader.refuse(kAppConfig, "DownloadPublishHosts", "not a list of hosts that resolve");
    }
    Download_i::defaultPublishHosts(publishers);
    return reader.take();
}

} // namespace StartupSettings
