// A temporary installation for the self-update's tests: launch, resource, data and caches folders, an
// installed version 1 (manifest, an executable, a data file, a file the update removes), a version 2 made
// with tests/data/AppFramework/Communication/update_manifest.py (configparser, sha256sum, openssl), a signing
// key pair made with openssl, and the store "updatefs" (in memory) on the search path "update". The server's
// answer for the latest version, and its runtime format, are set by the test.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Communication/IAppUpdate.h"
#include "AppFramework/Communication/UpdateStaging.h"
#include "AppFramework/Communication/UpdateVerifier.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Res/Client/IResSuper.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/ResTestSupport.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Files/ManifestFile.h"

namespace appupdatetest {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, the same as an empty file, so a caller
// that must tell the two apart checks for existence first, as serve() does for the signature.
inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the parent folders and replaces what the file held. The stream is a temporary that closes
// at the end of its statement, so the bytes are written out before another program opens the file.
inline void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Uses lstat, so a link gives its own mode. The mask drops the file type and keeps the permission,
// set-id and sticky bits: 0100755 becomes 0755. A path that cannot be examined gives -1, which no
// mode can equal.
inline int modeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Every entry below `root` (links not followed): relative path -> kind, mode and the bytes' digest.
inline std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        // The leading slash stays: root /t/app and path /t/app/orrindal give /orrindal. tree()
        // relies on it when it puts the folder's name in front.
        const std::string relative = path.substr(root.size());
        struct stat info {};
        ::lstat(path.c_str(), &info);
        // The full st_mode, file type included, so that a chmod shows as a difference even when
        // the bytes are equal. A regular file of mode 0644 (0100644) starts with 33188; a folder
        // has nothing after the number.
        std::string what = std::to_string(info.st_mode);
        if (S_ISREG(info.st_mode))
            what += ":" + std::string(
                              UpdateVerifier::sha256Hex(readAll(path).data(), readAll(path).size()).c_str());
        else if (S_ISLNK(info.st_mode))
            what += ">" + fs::read_symlink(path).string();
        out[relative] = what;
    }
    return out;
}

// One version of a file of the test installation.
struct FileSpec {
    // Also keys the digest overrides of writeManifest() and forms part of the content file's name,
    // so it must be unique within one list.
    std::string section;
    std::string name;
    std::string relativePath; // below the location's folder
    std::string location;     // APP, RESOURCE, DATA
    std::string type;         // FILE, EXE, MAN
    int version;
    std::string bytes;
    std::string status = "CURRENT";
};

// A typical test calls install(), then serve() with a key, then runUpdate(), and compares the
// returned state, tree() or m_lastText. The server's behaviour sits in plain members that the
// hooks read when called, so a test can change them after SetUp(). The hooks, the signing key and
// the folders are static state shared by the whole process, hence the resets in TearDown().
class UpdateWorld : public ::testing::Test {
public:
    void SetUp() override {
        m_app = m_dir / "app";
        m_resource = m_dir / "resource";
        m_data = m_dir / "data";
        m_cache = m_dir / "cache";
        m_server = m_dir / "server";
        for (const std::string& d : {m_app, m_resource, m_data, m_cache, m_server})
            fs::create_directories(d);
        // The order here is app, data, resource, caches, not that of the members; all are plain
        // strings, so a swap would still compile.
        ManifestFileEntry::setDirectories(m_app.c_str(), m_data.c_str(), m_resource.c_str(), m_cache.c_str());
        QXString<char> manifest;
        ManifestFile::defaultManifestName(OS::GetPlatform(), manifest);
        m_manifestName = manifest.c_str();

        if (m_key.empty()) {
            // This pair must come first: makeKey() exports the public key of the first pair only,
            // and that is the one set for the verifier below. A signature made with m_otherKey
            // does not match it.
            makeKey(m_key);
            makeKey(m_otherKey);
        }
        UpdateVerifier::signingKey().set(ByteString(m_publicKey.begin(), m_publicKey.end()));

        m_store = CountedPointer<restest::MemLocalStore>(new restest::MemLocalStore);
        AssetStoreMgr::registerStore("updatefs", m_store.get());
        AssetStoreMgr::StoreConfig stores;
        stores.configuration = &m_config;
        AssetStoreMgr::registerPath("update", "updatefs", stores);

        IAppUpdate::sm_ownsInstall = [this] { return m_owned; };
        IAppUpdate::sm_latestVersionQuery = [this](const QXString<char>& name, unsigned& latest) {
            EXPECT_EQ(std::string(name.c_str()), m_manifestName);
            latest = unsigned(m_latest);
            return m_serverAnswers;
        };
        IAppUpdate::sm_pauseSeconds = 0;
        IResSuper::installPubRTFormatVersionQuery([this] { return m_serverFormat; });
        m_action = IAppUpdate::getDefaultAction();
        IAppUpdate::setDefaultAction(IAppUpdate::kUpdate);

        // Version 1, installed; version 2: the executable changes, a file is new (in a new folder), one goes.
        m_v1 = {{"exe", "orrindal", "", "APP", "EXE", 1, std::string(3000, 'o')},
                {"keep", "keep.txt", "", "RESOURCE", "FILE", 1, "kept as it is\n"},
                {"gone", "gone.txt", "", "RESOURCE", "FILE", 1, "this file goes\n"},
                {"man", m_manifestName, "", "RESOURCE", "MAN", 1, ""}};
        // The executable grows from 3000 bytes to 70009. The entry "keep" stays at version 1, so
        // serve() does not offer it; "gone" rises to version 2 only to carry its PRUNE status;
        // "new" lands in the folder "sub", which version 1 does not have.
        m_v2 = {{"exe", "orrindal", "", "APP", "EXE", 2, std::string(70000, 'n') + "new build"},
                {"keep", "keep.txt", "", "RESOURCE", "FILE", 1, "kept as it is\n"},
                {"gone", "gone.txt", "", "RESOURCE", "FILE", 2, "", "PRUNE"},
                {"new", "new.txt", "sub", "RESOURCE", "FILE", 2, "a new file\n"},
                {"man", m_manifestName, "", "RESOURCE", "MAN", 2, ""}};
    }

    // The lambdas installed by SetUp() capture this fixture, so they must be cleared before it is
    // destroyed. sm_installNotOwnedReason and sm_beforeRename are cleared too, although only a
    // test itself would have set them.
    void TearDown() override {
        IAppUpdate::sm_ownsInstall = nullptr;
        IAppUpdate::sm_installNotOwnedReason = nullptr;
        IAppUpdate::sm_latestVersionQuery = nullptr;
        IAppUpdate::sm_pauseSeconds = 1;
        UpdateStaging::sm_beforeRename = nullptr;
        IResSuper::installPubRTFormatVersionQuery(nullptr);
        KeyAssetFile::setServerRTFormatVersion(KeyAssetFile::GetRuntimeFormatVersion(), false);
        IAppUpdate::setDefaultAction(m_action);
        IAppUpdate::setDisableUpdate(false);
        UpdateVerifier::signingKey().reset();
        AssetStoreMgr::unregisterPath("update");
        AssetStoreMgr::unregisterStore(m_store.get());
        ManifestFileEntry::setDirectories(".", ".", ".", ".");
    }

    // `pem` receives the path of the key file, not its contents: key0.pem, then key1.pem. The
    // public half, in DER form, is kept in memory just for the first call.
    void makeKey(std::string& pem) {
        pem = m_dir / ("key" + std::to_string(m_keys++) + ".pem");
        testsupport::runProgram(
            {"openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", pem});
        if (m_publicKey.empty()) {
            const std::string der = m_dir / "public.der";
            testsupport::runProgram({"openssl", "ec", "-in", pem, "-pubout", "-outform", "DER", "-out", der});
            m_publicKey = readAll(der);
        }
    }

    // `root` is a suffix, added after the location's folder and the relative path; pathOf() passes
    // an empty one. A location other than APP or DATA means the resource folder.
    std::string folderOf(const FileSpec& f, const std::string& root) const {
        const std::string base = f.location == "APP" ? m_app : f.location == "DATA" ? m_data : m_resource;
        return f.relativePath.empty() ? base + root : base + "/" + f.relativePath + root;
    }
    std::string pathOf(const FileSpec& f) const { return folderOf(f, "") + "/" + f.name; }

    // The manifest of `files` written by the reference script; signed with `key` when given.
    std::string writeManifest(const std::vector<FileSpec>& files, int version, const std::string& out,
                              const std::string& key, const std::string& header = "",
                              const std::map<std::string, std::string>& digests = {}) {
        std::string entries;
        for (const FileSpec& f : files) {
            std::string file;
            if (f.type != "MAN") {
                // Section and version together keep the two versions apart: content-exe-1 and
                // content-exe-2.
                file = m_dir / ("content-" + f.section + "-" + std::to_string(f.version));
                writeFile(file, f.bytes);
            }
            // A raw JSON value: true when there is a content file, false for the manifest's own
            // entry. An override from `digests` goes in as it stands, so a digest given as text
            // must bring its own quotes.
            std::string digest = file.empty() ? "false" : "true";
            if (const auto it = digests.find(f.section); it != digests.end())
                digest = it->second;
            entries += std::string(entries.empty() ? "" : ",") + "{\"section\":\"" + f.section +
                       "\",\"name\":\"" + f.name + "\",\"version\":\"" + std::to_string(f.version) +
                       "\",\"type\":\"" + f.type + "\",\"location\":\"" + f.location + "\",\"status\":\"" +
                       f.status + "\"" +
                       (f.relativePath.empty() ? "" : ",\"relativePath\":\"" + f.relativePath + "\"") +
                       (file.empty() ? "" : ",\"file\":\"" + file + "\"") + ",\"digest\":" + digest + "}";
        }
        // Nothing is escaped on the way into the JSON, so names and paths must be free of quotes
        // and backslashes. `header` is likewise raw JSON, the members without the braces.
        const std::string json = "{\"header\":{" + header + "},\"entries\":[" + entries + "]}";
        testsupport::runProgram({"/usr/bin/python3",
                                 testsupport::dataPath("AppFramework/Communication/update_manifest.py"), out,
                                 std::to_string(version), key, json});
        return readAll(out);
    }

    // Version 1 in place: its files and its manifest.
    void install() {
        for (const FileSpec& f : m_v1)
            if (f.type != "MAN") {
                // The mode is set explicitly after writing, so that it does not depend on the
                // umask of the test run; tree() compares modes as well as bytes.
                writeFile(pathOf(f), f.bytes);
                ::chmod(pathOf(f).c_str(), f.type == "EXE" ? 0755 : 0644);
            }
        writeManifest(m_v1, 1, m_resource + "/" + m_manifestName, "");
        ::chmod((m_resource + "/" + m_manifestName).c_str(), 0644);
    }

    // Version 2 "downloaded": its signed manifest and its changed files in the update store.
    void serve(const std::string& key, const std::string& header = "",
               const std::map<std::string, std::string>& digests = {}) {
        const std::string out = m_server + "/" + m_manifestName;
        m_manifestV2 = writeManifest(m_v2, 2, out, key, header, digests);
        m_store->add(m_manifestName, 2, uint32_t(m_manifestV2.size()), m_manifestV2);
        if (fs::exists(out + ".sig")) {
            const std::string signature = readAll(out + ".sig");
            m_store->add(m_manifestName + ".sig", 2, uint32_t(signature.size()), signature);
        }
        // With the lists from SetUp() this offers "orrindal" and "new.txt": "keep" is still
        // version 1 and "gone" is not CURRENT.
        for (const FileSpec& f : m_v2)
            if (f.type != "MAN" && f.version == 2 && f.status == "CURRENT")
                m_store->add(f.name, 2, uint32_t(f.bytes.size()), f.bytes);
    }

    // The installation as a whole: launch, resource and data folders.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> all;
        // Keys start at the folder's name, such as /resource/sub/new.txt, so they do not contain
        // the temporary folder's path. The caches and server folders are left out, so a backup or
        // a download there does not count as a change.
        for (const std::string& root : {m_app, m_resource, m_data})
            for (auto& [path, what] : snapshot(root))
                all[root.substr(m_dir.path().size()) + path] = what;
        return all;
    }

    IAppUpdate::UpdateState runUpdate(int* compare = nullptr) {
        CountedPointer<IAppUpdate> update(new IAppUpdate(0));
        // Called directly, so the update has finished on this thread before its result and its
        // queued texts are read.
        update->run();
        if (compare)
            *compare = update->compareResult();
        // The texts in order: the last one the run gave.
        QXString<char> text;
        while (update->Wait(0, text)) {
        }
        m_lastText = text.c_str();
        return update->state();
    }

    std::string backup() const { return m_cache + "/backup"; }

    // Declared first and so destroyed last, after the store and the configuration.
    testsupport::ScopedTempDir m_dir;
    std::string m_app, m_resource, m_data, m_cache, m_server;
    std::string m_manifestName;
    // The first two are paths of PEM files; the third holds the public key's DER bytes.
    std::string m_key, m_otherKey, m_publicKey;
    int m_keys = 0;
    ConfigFile m_config;
    CountedPointer<restest::MemLocalStore> m_store;
    std::vector<FileSpec> m_v1, m_v2;
    std::string m_manifestV2;
    std::string m_lastText;
    bool m_owned = true;
    bool m_serverAnswers = true;
    int m_latest = 2;
    // Equal to the program's own format by default, so a test of a format mismatch must change it.
    uint32_t m_serverFormat = KeyAssetFile::GetRuntimeFormatVersion();
    IAppUpdate::UpdateAction m_action = IAppUpdate::kUpdate;
};

} // namespace appupdatetest
