// Fuzz target for the readers of the configuration that network start-up, the store factory and the login
// take from the user's "QX.Ini", and of the installation's key file: NetApp's name-server, proxy and
// content-delivery settings (ConfigureNetwork, ConfigureProxy, ConfigureCDN), start-up's flags and ports
// (INetwork::startupFlag, startupPort), the keys of every store kind the factory reads
// (AssetStoreMgr::findOrCreateStore, its kinds made here as memory stores), the remembered user
// (IUserLoggedIn::readUserConfigData) and the key file (IUserLoggedIn::readInstallationKey). Nothing may
// throw but IException, crash or report to a sanitizer. Checks (traps): the send proxy's address, when one
// is used, ends in "/"; the login token never stays in the file after the reading moved it into memory; a
// key that reads has 32 bytes.
//
// Input: the configuration file's text (INI), whose first bytes are also the key file's. The factory's store
// kinds that would touch the disk or start workers (containers, file systems, archives, partitions, the pack
// store) are taken out of the text's sections before the factory reads them. Seeds: configurations written
// by the configuration writer (ORRINDAL_FUZZ_WRITE_SEEDS=<folder> network_config_fuzz writes them).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include "AppFramework/Communication/INetwork.h"
#include "AppFramework/Communication/IUserLoggedIn.h"
#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "Net/Transport/NetApp.h"
#include "NetClient/IAdmin.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/MemoryStore.h"
#include "Support/FuzzSupport.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Config/ConfigFileParser.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Crypto/ABlockCipherImpl.h"
#include "Utils/Crypto/QXBlockCipherProvider.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

using Str = QXString<char>;

const char* const kMadeKinds[] = {"volume", "replica", "net", "http", "peer", "sqlite", "tee"};

struct Folders {
    std::string root;
    std::string data;
    std::string ini;
};

// The target's folders, and the installation key file its ciphers read (a private file of 32 bytes).
const Folders& folders() {
    static const Folders made = [] {
        Folders f;
        f.root = fuzzsupport::makeTempFolder("network_config_fuzz_");
        f.data = f.root + "/data";
        ::mkdir(f.data.c_str(), 0700);
        f.ini = f.root + "/QX.Ini";
        const std::string key = f.data + "/userconfig.key";
        {
            std::ofstream out(key, std::ios::binary | std::ios::trunc);
            out << "0123456789abcdef0123456789ABCDEF";
        }
        ::chmod(key.c_str(), 0600);
        IAdmin::sm_cacheRootDir = Str(f.root.c_str());
        for (const char* kind : kMadeKinds)
            AssetStoreMgr::registerStoreKind(
                kind, [](const AssetStoreMgr::StoreKindArgs&) -> AssetStore* { return new MemoryStore; });
        return f;
    }();
    return made;
}

Str printed(const VSectionMap& sections) {
    StringStream out;
    for (const auto& [name, section] : sections)
        ConfigFileParser::print(name, section, out);
    return Str(out.str());
}

void readUser(const Str& text);

ByteString bytesOf(const Str& text) {
    return ByteString(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

fuzzsupport::Seeds networkConfigSeeds() {
    // A remembered password enciphered as the login stores it (a controller fills the ciphers from the
    // installation's key file).
    readUser("");
    Str stored;
    if (Security::ABlockCipherImpl* cipher = IUserLoggedIn::ciphers().getDefaultCipher()) {
        const ByteString clear = bytesOf("Pw-Secret-41");
        const ByteString enciphered = cipher->encipher(clear);
        std::string encoded;
        CryptoPP::StringSource source(enciphered.data(), enciphered.size(), true,
                                      new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), false));
        stored = Str(encoded);
    }
    VSectionMap full;
    full["AppConfig"]["AllowListeners"] = IVariant(true);
    full["AppConfig"]["ListenPort"] = IVariant(9123);
    full["AppConfig"]["UdpPort"] = IVariant(70000);
    full["AppConfig"]["GoOnline"] = IVariant(false);
    full["AppConfig"]["DownloadAll"] = IVariant(true);
    full["NetApp"]["NSHost"] = IVariant("dev.example.org");
    full["NetApp"]["NSPort"] = IVariant(12500);
    full["NetApp"]["MaxThreads"] = IVariant(8);
    full["NetApp"]["UseSendProxy"] = IVariant("always");
    full["NetApp"]["UseCDN"] = IVariant(true);
    full["NetApp"]["CDNDomainSuffix"] = IVariant(".example.net");
    full["Proxy"]["UseManualSettings"] = IVariant(true);
    full["Proxy"]["ProxyHost"] = IVariant("proxy.example.org");
    full["Proxy"]["ProxyPort"] = IVariant(3128);
    full["UserConfig"]["RememberLastUser"] = IVariant(true);
    full["UserConfig"]["UserName"] = IVariant("ann");
    full["UserConfig"]["UserPassword"] = IVariant(stored);
    full["UserConfig"]["SSOToken"] = IVariant("token-text");
    full["UserConfig"]["AutoRunTools"] = IVariant("tools");
    full["netStore"]["serverName"] = IVariant("srv");
    full["netStore"]["maxDataSize"] = IVariant(1234);
    full["peerStore"]["groupKey"] = IVariant("school");
    full["peerStore"]["enablePush"] = IVariant(true);
    full["rep"]["type"] = IVariant("replica");
    full["rep"]["replicaType"] = IVariant("SYMBOLIC");
    full["rep"]["fileStore"] = IVariant("memoryStore");
    full["tee1"]["type"] = IVariant("tee");
    full["tee1"]["primary"] = IVariant("netStore");
    full["tee1"]["secondary"] = IVariant("memoryStore");
    full["vol"]["type"] = IVariant("volume");
    full["vol"]["MaxSizeThreshold"] = IVariant(7);
    full["db"]["type"] = IVariant("sqlite");
    full["db"]["journal_mode"] = IVariant("WAL");
    full["updatenet"]["url"] = IVariant("http://127.0.0.1:8080/update");
    VSectionMap small;
    small["UserConfig"]["ClearTextPassword"] = IVariant("plain");
    small["UserConfig"]["AutoLogin"] = IVariant(true);
    small["AppConfig"]["ListenPort"] = IVariant(-1);
    return {{"full", bytesOf(printed(full))}, {"small", bytesOf(printed(small))}};
}

// The store sections as the factory may read them here: kinds that would reach the disk or start workers
// lose their type word, and a text naming the pack store ends the input.
bool makeFactorySafe(ConfigFile& config, const VSectionMap& sections) {
    for (const auto& [name, section] : sections) {
        if (name == AssetStoreMgr::sm_PACK_STORE_NAME)
            return false;
        for (const auto& [key, value] : section)
            if (value.toString() == AssetStoreMgr::sm_PACK_STORE_NAME)
                return false;
        const auto type = section.find("type");
        if (type == section.end())
            continue;
        bool made = false;
        for (const char* kind : kMadeKinds)
            made = made || type->second.toString() == kind;
        if (!made)
            config.erase(name, "type");
    }
    return true;
}

void readStores(const VSectionMap& sections) {
    ConfigFile config(true);
    for (const auto& [name, section] : sections)
        config.insert(name, section);
    if (!makeFactorySafe(config, sections))
        return;
    AssetStoreMgr::StoreConfig storeConfig;
    storeConfig.configuration = &config;
    storeConfig.localStoreType = "volume";
    storeConfig.netStoreType = "net";
    storeConfig.peerStoreType = "peer";
    storeConfig.updateFsStoreType = "volume";
    storeConfig.updateNetStoreType = "http";
    storeConfig.updatePeerStoreType = "peer";
    std::vector<CountedPointer<AssetStore>> made;
    int count = 0;
    for (const auto& [name, section] : sections) {
        if (++count > 8)
            break;
        made.push_back(AssetStoreMgr::findOrCreateStore(name, storeConfig));
    }
    for (const char* name : {"localStore", "netStore", "peerStore", "updatefs", "updatenet", "updatepeer"})
        made.push_back(AssetStoreMgr::findOrCreateStore(name, storeConfig));
    made.clear();
    AssetStoreMgr::clearSearchPaths();
}

void readNetApp(AConfigFile& config) {
    NetApp::resetSettings();
    NetApp::ConfigureNetwork(config, "NetApp", IVariant("ns.example.org"));
    NetApp::ConfigureProxy(config, "NetApp", nullptr);
    NetApp::ConfigureCDN(config, "NetApp", "ns.example.org");
    if (NetApp::sm_AlwaysUseSendProxy != NetApp::kProxyNever && !NetApp::sm_useHTTPForDownloadOnly &&
        (NetApp::sm_sendProxyURI.empty() || NetApp::sm_sendProxyURI.back() != '/'))
        __builtin_trap();
    for (const char* key : {"AllowListeners", "GoOnline", "UsePackFiles", "AllowPeering", "DevelopmentMode"})
        INetwork::startupFlag(config, key, true);
    for (const char* key : {"ListenPort", "UdpPort", "LastNSPort"})
        INetwork::startupPort(config, key, 12499);
    NetApp::resetSettings();
}

// The installation's key file with the input's first bytes (32 of them, or one more, or fewer when the input
// is short), private or readable by others by the last byte's lowest bit.
void readKeyFile(const uint8_t* data, size_t size) {
    const std::string folder = folders().root + "/keys";
    ::mkdir(folder.c_str(), 0700);
    const std::string path = folder + "/userconfig.key";
    ::unlink(path.c_str());
    if (size == 0)
        return;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size >= 33 ? 32 + (data[0] & 1) : size));
    }
    ::chmod(path.c_str(), (data[size - 1] & 1) ? 0644 : 0600);
    ByteString key;
    if (IUserLoggedIn::readInstallationKey(Str(folder.c_str()), key) && key.size() != 32)
        __builtin_trap();
}

void readUser(const Str& text) {
    {
        std::ofstream out(folders().ini, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    QX::ConfigChain chain;
    chain.insertConfig(new MemoryConfigFile(true), true, QX::ConfigChain::ROLE_STATUS);
    chain.insertConfig(new ConfigFile(Str(folders().ini.c_str()), true), true, QX::ConfigChain::ROLE_USER);
    IAppFrameworkConfigurationData config(&chain, Str(folders().data.c_str()), nullptr);
    IUserLoggedIn login(nullptr, &config, nullptr);
    login.readUserConfigData();
    // The token moved into memory: the file holds none any more.
    ConfigFile again(Str(folders().ini.c_str()), false);
    if (again.keyExists("UserConfig", "SSOToken"))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::writeSeedsIfAsked(networkConfigSeeds);
    AppLog::setMaxLogLevel(-1);
    fuzzsupport::shutDownThreadsAtExit();
    folders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384)
        return 0;
    const Str text(reinterpret_cast<const char*>(data), size);
    VSectionMap sections;
    ConfigFileParser(sections).parse(text);
    try {
        ConfigFile config(true);
        for (const auto& [name, section] : sections)
            config.insert(name, section);
        readNetApp(config);
        readStores(sections);
        readUser(text);
        readKeyFile(data, size);
    } catch (const IException&) {
    }
    return 0;
}
