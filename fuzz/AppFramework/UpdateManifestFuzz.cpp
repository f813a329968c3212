// Fuzz target for the self-update's manifests as a whole run reads them (IAppUpdate::run on the calling
// thread): the installed manifest from the resource folder, then the newer one and its signature from the
// update store, compared, and every file it lists fetched, checked against its digest and put in place. The
// newer manifest is signed here with the target's own key (set as the deployment's key), so that the run goes
// past the signature to the reading and comparison; every other file the store is asked for holds the same
// bytes, whose digest the seeds carry. Nothing may crash or report to a sanitizer, and the run ends in a
// final state. Checks (traps): nothing is written outside the installation's four folders (a file beside
// them stays as it is and no other entry appears in their parent folder).
//
// Input: the installed manifest's length (two bytes, big-endian), the installed manifest, then the newer
// manifest. The newer manifest's version is the one the server announces. Seeds: manifests written by the
// configuration writer (ORRINDAL_FUZZ_WRITE_SEEDS=<folder> update_manifest_fuzz writes them).
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <cryptopp/dsa.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/sha.h>

#include "AppFramework/Communication/IAppUpdate.h"
#include "AppFramework/Communication/UpdateVerifier.h"
#include "Res/Client/IResSuper.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Support/FuzzSupport.h"
#include "TestSupport/BytesStore.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Config/ConfigFileParser.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Files/ManifestFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"

namespace {

namespace fs = std::filesystem;
using Str = QXString<char>;
using Signer = CryptoPP::ECDSA<CryptoPP::ECP, CryptoPP::SHA256>;

// What every file the update store holds besides the manifest and its signature.
constexpr const char kContent[] = "new content of an updated file\n";

struct World {
    std::string root;    // holds the installation's folders and the sentinel
    std::string install; // parent of the four folders
    std::string manifestName;
    Signer::PrivateKey key;
    CountedPointer<testsupport::BytesStore> store;
    ConfigFile config{true};
};

World& world() {
    static World* made = [] {
        auto* w = new World;
        w->root = fuzzsupport::makeTempFolder("update_manifest_fuzz_");
        w->install = w->root + "/install";
        Str name;
        ManifestFile::defaultManifestName(OS::GetPlatform(), name);
        w->manifestName = name.c_str();
        CryptoPP::AutoSeededRandomPool random;
        w->key.Initialize(random, CryptoPP::ASN1::secp256r1());
        Signer::PublicKey publicKey;
        w->key.MakePublicKey(publicKey);
        CryptoPP::ByteQueue der;
        publicKey.Save(der);
        ByteString publicDer(static_cast<size_t>(der.MaxRetrievable()), 0);
        der.Get(publicDer.data(), publicDer.size());
        UpdateVerifier::signingKey().set(publicDer);

        w->store = CountedPointer<testsupport::BytesStore>(new testsupport::BytesStore);
        w->store->m_fallback = std::string(kContent);
        AssetStoreMgr::registerStore("updatefs", w->store.get());
        AssetStoreMgr::StoreConfig stores;
        stores.configuration = &w->config;
        AssetStoreMgr::registerPath("update", "updatefs", stores);
        IAppUpdate::sm_ownsInstall = [] { return true; };
        IAppUpdate::sm_pauseSeconds = 0;
        IResSuper::installPubRTFormatVersionQuery([] { return 0u; });
        IAppUpdate::setDefaultAction(IAppUpdate::kUpdate);
        return w;
    }();
    return *made;
}

ByteString signature(const std::string& text) {
    CryptoPP::AutoSeededRandomPool random;
    Signer::Signer signer(world().key);
    std::string plain(signer.MaxSignatureLength(), '\0');
    const size_t length = signer.SignMessage(random, reinterpret_cast<const CryptoPP::byte*>(text.data()),
                                             text.size(), reinterpret_cast<CryptoPP::byte*>(plain.data()));
    std::string der(3 + 2 * (3 + length / 2 + 1), '\0');
    const size_t derLength = CryptoPP::DSAConvertSignatureFormat(
        reinterpret_cast<CryptoPP::byte*>(der.data()), der.size(), CryptoPP::DSA_DER,
        reinterpret_cast<const CryptoPP::byte*>(plain.data()), length, CryptoPP::DSA_P1363);
    return ByteString(reinterpret_cast<const unsigned char*>(der.data()), derLength);
}

// One manifest entry as the update tests lay them out.
VDictionary entry(const char* name, int version, const char* type, const char* location, const char* status,
                  const char* relativePath, bool digest) {
    VDictionary e;
    e["name"] = IVariant(name);
    e["version"] = IVariant(version);
    e["type"] = IVariant(type);
    e["location"] = IVariant(location);
    e["status"] = IVariant(status);
    if (*relativePath)
        e["relativePath"] = IVariant(relativePath);
    if (digest)
        e["sha256"] = IVariant(UpdateVerifier::sha256Hex(kContent, sizeof kContent - 1));
    return e;
}

std::string manifestText(int version, bool second) {
    const std::string& own = world().manifestName;
    VSectionMap m;
    m["Header"]["format"] = IVariant(2);
    m["Header"]["version"] = IVariant(version);
    m["F1"] = entry(own.c_str(), version, "MAN", "RESOURCE", "CURRENT", "", false);
    m["F2"] = entry("orrindal-bin", version, "EXE", "APP", "CURRENT", "", second);
    m["F3"] = entry("lessons.dat", second ? 2 : 1, "FILE", "DATA", "CURRENT", "packs", second);
    m["F4"] = entry("old.dat", 1, "FILE", "DATA", second ? "PRUNE" : "CURRENT", "", second);
    if (second)
        m["F5"] = entry("notes.txt", 2, "FILE", "CACHE", "CURRENT", "", true);
    StringStream out;
    for (const auto& [name, section] : m)
        ConfigFileParser::print(name, section, out);
    return out.str();
}

fuzzsupport::Seeds updateManifestSeeds() {
    const std::string installed = manifestText(1, false);
    auto input = [&](const std::string& newer) {
        ByteString bytes;
        bytes.push_back(static_cast<unsigned char>(installed.size() >> 8));
        bytes.push_back(static_cast<unsigned char>(installed.size() & 0xFF));
        bytes.append(reinterpret_cast<const unsigned char*>(installed.data()), installed.size());
        bytes.append(reinterpret_cast<const unsigned char*>(newer.data()), newer.size());
        return bytes;
    };
    return {{"update", input(manifestText(2, true))}, {"same_version", input(installed)}};
}

void freshInstallation() {
    World& w = world();
    std::error_code error;
    fs::remove_all(w.install, error);
    for (const char* folder : {"app", "data", "resource", "cache"})
        fs::create_directories(w.install + "/" + folder, error);
    std::ofstream(w.install + "/sentinel", std::ios::binary | std::ios::trunc) << "beside the folders";
    ManifestFileEntry::setDirectories(Str((w.install + "/app").c_str()), Str((w.install + "/data").c_str()),
                                      Str((w.install + "/resource").c_str()),
                                      Str((w.install + "/cache").c_str()));
}

// Only the four folders and the sentinel, unchanged, are in the installation's folder.
bool stayedInside() {
    const World& w = world();
    std::set<std::string> names;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(w.install, error))
        names.insert(item.path().filename().string());
    if (names != std::set<std::string>{"app", "cache", "data", "resource", "sentinel"})
        return false;
    std::ifstream in(w.install + "/sentinel", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text == "beside the folders";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    AppLog::setMaxLogLevel(-1);
    fuzzsupport::shutDownThreadsAtExit();
    world();
    fuzzsupport::writeSeedsIfAsked(updateManifestSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 16384)
        return 0;
    const size_t installedLength = std::min<size_t>((size_t(data[0]) << 8) | data[1], size - 2);
    const std::string installed(reinterpret_cast<const char*>(data + 2), installedLength);
    const std::string newer(reinterpret_cast<const char*>(data + 2 + installedLength), size - 2 - installedLength);

    World& w = world();
    freshInstallation();
    std::ofstream(w.install + "/resource/" + w.manifestName, std::ios::binary | std::ios::trunc) << installed;
    ManifestFile announced;
    announced.parse(Str(newer.data(), newer.size()));
    const unsigned latest = announced.m_version;
    IAppUpdate::sm_latestVersionQuery = [latest](const Str&, unsigned& out) {
        out = latest;
        return true;
    };
    w.store->put(Str(w.manifestName.c_str()), newer, latest);
    const ByteString signed_ = signature(newer);
    w.store->put(Str((w.manifestName + ".sig").c_str()), signed_.data(), signed_.size(), latest);
    IAppUpdate::setDefaultAction(IAppUpdate::kUpdate);

    CountedPointer<IAppUpdate> update(new IAppUpdate(0));
    update->run();
    const IAppUpdate::UpdateState state = update->state();
    if (state <= IAppUpdate::kStaging)
        __builtin_trap();
    if (!stayedInside())
        __builtin_trap();
    return 0;
}
