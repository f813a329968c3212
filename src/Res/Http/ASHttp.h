// ASHttp: the remote store that fetches single files with HTTP GET from a web server or a content-delivery
// network and writes each into the local store it is given. It takes no part in bringing asset groups local
// (preLoad does nothing) and publishes nothing; its one service is fetchRemoteFile, run on the calling
// thread.
//
// The request URL is m_pathTemplate with "%b" the escaped base URL, "%f" the file's name with "\" as "/" and
// "%v" "0": "%b/%f/%v.ver", or "%b/packStore/%f" on the content-delivery network (except for the update store
// "updatefs"). The factory makes it for store sections of type "http" (registerStoreKind), with the keys
// "localStore" and "url" and the settings "AppConfig" "HttpUserAgent", "HttpCAFile" and "HttpMaxBytes".
#pragma once

#include <cstdint>

#include "Res/Stores/AssetStoreProxy.h"
#include "Utils/Text/QXString.h"

class AssetStoreChain;

class ASHttp : public AssetStoreProxy {
public:
    ASHttp(const QXString<char>& localStoreName, const QXString<char>& url);
    ~ASHttp() override;

    // Sets m_baseUrl (the escaped URL), m_host and m_port (its host, and its port or its scheme's usual one);
    // nothing changes when the URL cannot be escaped.
    void ServerURL(const QXString<char>& url);

    // True with a memory store in the chain; otherwise when the chain has a writeable local store named
    // m_localStoreName.
    bool isCompatibleWithChain(const AssetStoreChain& chain) const override;
    void preLoad(AssetStoreChain& chain, AssetGroup& group) override;
    bool publishFile(AssetStoreChain& chain, const QX::FileInfo& info) override;
    // Downloads `name` and stores it (revision 1) in `localStore`. Failures: false with the results' error.
    bool fetchRemoteFile(const QXString<char>& name, FetchResults& results, LocalStore* localStore) override;
    QXString<char> whereText() const override { return "the web server at " + m_baseUrl; }
    QXString<char> remoteServer() const override { return m_baseUrl; }

    // The request URL of `name` under `pathTemplate` with `baseUrl` for "%b".
    static QXString<char> expandTemplate(const QXString<char>& pathTemplate, const QXString<char>& baseUrl,
                                         const QXString<char>& name);
    // Installs the maker of "http" stores with the store factory.
    static void registerStoreKind();

    const QXString<char>& localStoreName() const { return m_localStoreName; }
    const QXString<char>& pathTemplate() const { return m_pathTemplate; }
    const QXString<char>& baseUrl() const { return m_baseUrl; }
    const QXString<char>& host() const { return m_host; }
    uint16_t port() const { return m_port; }

    // Handed to each transfer: the User-Agent header, the trusted CA file (empty: the system's store), the
    // largest body accepted.
    QXString<char> m_userAgent;
    QXString<char> m_caFile;
    uint64_t m_maxBytes;

private:
    QXString<char> m_localStoreName;
    QXString<char> m_pathTemplate;
    QXString<char> m_baseUrl;
    QXString<char> m_host;
    uint16_t m_port = 80;
};
