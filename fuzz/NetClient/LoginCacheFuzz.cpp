// Fuzz target for the login cache file: the input is either the file's bytes as found on disk, or the
// deciphered body of the file (its sections), which the target enciphers with the cache's default key first.
// The cache is then opened as at start-up and every reader of cached values runs: an offline login (crypt
// text, token, avatar text, school year), permissions, the domain history and the starting points. Only
// IException may come out, never a crash or another exception.
//
// Input: one settings byte (bit 0: the bytes are the file as it stands), then the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <cryptopp/secblock.h>

#include "NetClient/IAdmin.h"
#include "Utils/Crypto/ABlockCipherImpl.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Files/IDir.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IException.h"

namespace {

bool loginCacheKey(CryptoPP::SecByteBlock& key) {
    return Security::KeySetting::find("LoginCacheKey")->get(key);
}

char g_cacheFuzzFolder[] = "/tmp/login_cache_fuzzXXXXXX";

const std::string& folder() {
    static const std::string path = [] {
        if (!mkdtemp(g_cacheFuzzFolder))
            abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(g_cacheFuzzFolder, ignored);
        });
        return std::string(g_cacheFuzzFolder);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static Security::QXBlockCipherDefault* cipher = new Security::QXBlockCipherDefault(&loginCacheKey);
    const ByteString body(data + 1, size - 1);
    const ByteString file = (data[0] & 1) ? body : cipher->encipher(body);
    IDir::makeDir(folder() + "/cache");
    const std::string path = folder() + "/cache/login.xcf";
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    IAdmin::initialize(folder().c_str());
    try {
        IAdmin* admin = IAdmin::instance();
        admin->login("ann.oak.school", "Pw-Secret-41", "");
        admin->checkAuth("chat", true);
        IVariant history;
        IAdmin::GetDomainHistory(history);
        std::vector<QXString<char>> points;
        IAdmin::LoadCachedStartingPoints(1001, points);
        IAdmin::HasPreviousLogin();
    } catch (const IException&) {
    }
    IAdmin::deinitialize();
    IThreadMessage::ProcessQueue();
    return 0;
}
