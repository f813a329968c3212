/*
 * Turns a file name into a request URL, runs one download for it on the calling thread and hands
 * the body to a local store. The constructor settles the URL template, and ServerURL fills the
 * base URL, host and port that fetchRemoteFile combines with it. The work item writes straight
 * into the FileInfo that is stored afterwards. registerStoreKind supplies the maker that builds
 * such a store from a section's settings and then replaces the transfer defaults with configured
 * ones.
 */
#include "Res/Http/ASHttp.h"

#include <list>
#include <set>
#include <vector>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/LargeBufferCache.h"
#include "Res/Http/HttpDownloadWork.h"
#include "Res/Http/HttpUrl.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Res/Stores/LocalStore.h"
#include "Utils/Config/AConfigFile.h"
#include "Utils/Files/FileInfo.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringFormatter.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IVariant.h"

ASHttp::ASHttp(const QXString<char>& localStoreName, const QXString<char>& url)
    : m_userAgent(HttpDownloadWork::kDefaultUserAgent), m_maxBytes(HttpDownloadWork::kDefaultMaxBytes),
      m_localStoreName(localStoreName) {
    ServerURL(url);
    // The choice is made once, here; a later change of sm_useCDN does not alter the template of an
    // existing store.
    if (NetApp::sm_useCDN && localStoreName != AssetStoreMgr::sm_UPDATE_FS_NAME)
        m_pathTemplate = QXString<char>("%b/") + AssetStoreMgr::sm_PACK_STORE_NAME + "/%f";
    else
        m_pathTemplate = "%b/%f/%v.ver";
}

ASHttp::~ASHttp() = default;

void ASHttp::ServerURL(const QXString<char>& url) {
    QXString<char> escaped;
    if (!HttpUrl::escape(url, escaped))
        return;
    m_baseUrl = escaped;
    QXString<char> host;
    if (HttpUrl::host(escaped, host))
        m_host = host;
    // The port the transfers go to, for the log's "from <host>:<port>": the URL's own, else its scheme's.
    uint16_t port = 0;
    if (HttpUrl::port(escaped, port))
        m_port = port;
}

bool ASHttp::isCompatibleWithChain(const AssetStoreChain& chain) const {
    if (chain.m_memoryStore)
        return true;
    LocalStore* local = chain.findLocalStoreByName(m_localStoreName);
    return local && local->isWriteable();
}

void ASHttp::preLoad(AssetStoreChain&, AssetGroup&) {}

bool ASHttp::publishFile(AssetStoreChain&, const QX::FileInfo&) {
    return false;
}

QXString<char> ASHttp::expandTemplate(const QXString<char>& pathTemplate, const QXString<char>& baseUrl,
                                      const QXString<char>& name) {
    QXString<char> file;
    StringFormatter::xform(file, name, '\\', '/');
    // With the template "%b/%f/%v.ver", the base "B" and the name "x\y.dat", the result is
    // "B/x/y.dat/0.ver".
    const StringFormatter::CharMap values{{'b', baseUrl}, {'f', file}, {'v', QXString<char>("0")}};
    QXString<char> url;
    StringFormatter::format(url, pathTemplate, values, '%');
    return url;
}

bool ASHttp::fetchRemoteFile(const QXString<char>& name, FetchResults& results, LocalStore* localStore) {
    {
        StringStream source;
        source << m_host << ":" << m_port;
        results.source = source.str();
    }
    // One group with one file, the shape StoreDataInLocalStore takes. `info` refers into this
    // list, so whatever is filled in below is what gets stored.
    std::list<std::vector<QX::FileInfo>> files(1, std::vector<QX::FileInfo>(1));
    QX::FileInfo& info = files.front().front();

    QXString<char> error;
    {
        CountedPointer<HttpDownloadWork> work(HttpDownloadWork::create());
        work->m_host = m_host;
        work->m_url = expandTemplate(m_pathTemplate, m_baseUrl, name);
        work->m_output = &info.data;
        work->m_userAgent = m_userAgent;
        work->m_caFile = m_caFile;
        work->m_maxBytes = m_maxBytes;
        // start returns when the transfer has ended and turns exceptions into m_error, so done is
        // reached after a failure too and drops the proxy choice with its password.
        work->start();
        work->done();
        error = work->m_error;
    }
    // This test must come before the body is used: a response such as 404 leaves its page in
    // info.data, and only the error tells it from the wanted file.
    if (!error.empty()) {
        results.error = error;
        return false;
    }
    // Transfers that got no first byte or were interrupted midway set no m_error and are caught
    // here by their empty body. A file that is really empty on the server is refused as well.
    if (info.data.empty()) {
        results.error = "Downloaded 0 bytes";
        return false;
    }
    info.name = name;
    info.revision = 1;
    info.size = static_cast<uint32_t>(info.data.size());
    info.offset = 0;
    std::set<QXString<char>> stored;
    // A body above 2147483647 bytes is not stored, whatever HttpMaxBytes allows; `stored` then
    // stays empty and the call ends with the storing error below.
    if (info.data.size() <= 0x7FFFFFFF)
        AssetStoreMgr::StoreDataInLocalStore(files, localStore, stored);
    // A large body's storage is kept for the next large transfer.
    LargeBufferCache::give(info.data);
    // The set of stored names is the only sign of success, and one file was offered, so exactly
    // one name is expected. The byte count comes from info.size because info.data has been given
    // away by now.
    if (stored.size() == 1) {
        results.bytes = info.size;
        return true;
    }
    results.error = "ASHttp: Error storing data into local store, file: " + name;
    return false;
}

void ASHttp::registerStoreKind() {
    AssetStoreMgr::registerStoreKind("http", [](const AssetStoreMgr::StoreKindArgs& args) -> AssetStore* {
        // A missing key gives a null variant, which lets the isNull tests below leave the store's
        // own value alone when nothing was set.
        const auto setting = [&](const char* key) {
            auto found = args.settings.find(QXString<char>(key));
            return found == args.settings.end() ? IVariant() : found->second;
        };
        ASHttp* store = new ASHttp(setting("localStore").toString(), setting("url").toString());
        const IVariant version = setting("runtimeVersion");
        if (!version.isNull())
            store->runtimeVersion(static_cast<uint32_t>(version.toInt32()));
        const IVariant allow = setting("allowRuntimeVersionChange");
        if (!allow.isNull())
            store->allowRuntimeVersionChanges(allow.toBool());
        // Without a configuration the store keeps the defaults from its constructor.
        if (AConfigFile* config = args.config ? args.config->configuration : nullptr) {
            store->m_userAgent = config
                                     ->findValue("AppConfig", "HttpUserAgent",
                                                 IVariant(HttpDownloadWork::kDefaultUserAgent), false)
                                     .toString();
            store->m_caFile = config->findValue("AppConfig", "HttpCAFile", IVariant(""), false).toString();
            // Read as a signed number so that a negative setting can be refused; cast to unsigned
            // first, -1 would become an enormous limit.
            const int64_t limit =
                config
                    ->findValue("AppConfig", "HttpMaxBytes",
                                IVariant(static_cast<int64_t>(HttpDownloadWork::kDefaultMaxBytes)), false)
                    .toInt64();
            if (limit > 0)
                store->m_maxBytes = static_cast<uint64_t>(limit);
            else
                QX_LOG(
                    AppLog::kWarning, "Download", "ASHttp", "registerStoreKind",
                    "Setting [AppConfig] HttpMaxBytes refused (not a positive number of bytes); the default "
                    "is kept");
        }
        return store;
    });
}
