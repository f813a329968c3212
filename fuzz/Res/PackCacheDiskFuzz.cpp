// Fuzz target for what the pack cache reads back from its folder at start-up and when lessons open: the
// cached global manifest (found through its checksum file, checked against that checksum, inflated and
// parsed), the same bytes as a local manifest, and a pack file registered from disk, whose assets are then
// read through the open-file list. The checksums are those of the input's files, so that the reads get past
// the checks (a damaged file that fails them is the case the reads must survive in any event). Nothing may
// crash or raise but an IException.
//
// Input: a 4-byte little-endian length n, the n bytes of the manifest file (gzip), then the pack file. Seeds:
// manifests and packs of the test writer (tests/data/Res/pack_manifest_writer.py), put together this way.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Net/Transport/NetApp.h"
#include "Res/Packs/PackCacheManager.h"
#include "Support/FuzzSupport.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

void packDiskWrite(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

QXString<char> packDiskMd5(const uint8_t* data, size_t size) {
    CryptoPP::Weak::MD5 md5;
    md5.Update(data, size);
    unsigned char digest[CryptoPP::Weak::MD5::DIGESTSIZE];
    md5.Final(digest);
    static const char kHex[] = "0123456789abcdef";
    QXString<char> hex;
    for (unsigned char b : digest) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 15]);
    }
    return hex;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    AppLog::setMaxLogLevel(-1);
    NetApp::sm_fetchLatestManifest = false; // the cache alone, no server
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = fuzzsupport::makeTempFolder("pack_cache_disk_fuzz_");
    // A manager serves 256 inputs (its workers take a tenth of a second to stop), each with pack names of
    // its own, so that no registration or open file of an earlier input stands for this one's.
    static std::unique_ptr<PackCacheManager> manager;
    static unsigned served = 0;
    if (size < 4 || size > (1 << 20))
        return 0;
    if (!manager || served % 256 == 0) {
        manager.reset();
        manager = std::make_unique<PackCacheManager>(folder.c_str(), 1, 1);
        manager->ResetContext("ctx", {}, nullptr);
    }
    const std::string packName = "ctx/packs/p" + std::to_string(served++ % 256) + ".pack";

    const size_t declared =
        size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
    const size_t manifestSize = declared < size - 4 ? declared : size - 4;
    const uint8_t* manifest = data + 4;
    const uint8_t* pack = manifest + manifestSize;
    const size_t packSize = size - 4 - manifestSize;

    std::error_code ignored;
    std::filesystem::remove_all(folder + "/ctx", ignored);
    std::filesystem::create_directories(folder + "/ctx/packs", ignored);
    const QXString<char> manifestMd5 = packDiskMd5(manifest, manifestSize);
    const std::string global = folder + "/ctx/global." + std::string(manifestMd5.c_str()) + ".manifest";
    packDiskWrite(global, manifest, manifestSize);
    std::filesystem::copy_file(
        global, folder + "/ctx/local." + std::string(manifestMd5.c_str()) + ".manifest", ignored);
    std::ofstream(folder + "/ctx/global.manifest.md5") << manifestMd5.c_str() << "\n";
    packDiskWrite(folder + "/" + packName, pack, packSize);

    try {
        manager->LoadGlobalManifest();
        manager->SetLocalManifestChecksum(manifestMd5);
        PackReferenceMap references;
        references[packName.c_str()] = PackReference{0, packName.c_str(), 2, packDiskMd5(pack, packSize)};
        if (manager->RegisterPacksFromDisk(references)) {
            PackHeader header;
            if (!manager->fetchPackHeaderFromDisk(packName.c_str(), header))
                __builtin_trap(); // registered a moment ago
            for (const PackAssetEntry& entry : header) {
                std::vector<unsigned char> bytes;
                manager->ReadAssetBytes(entry.m_name, bytes);
            }
        }
        std::vector<unsigned char> none;
        if (manager->ReadAssetBytes("no/such/asset", none))
            __builtin_trap();
    } catch (const IException&) {
    }
    return 0;
}
