// ASNet: the remote store that fetches files from a "Download" service: the maker's server or, for the peer
// store, another installation. It holds no files: preLoad downloads what an asset group still misses into the
// chain's memory store or a named local store and takes the stored names off the group's list. Transfers are
// pulled ("prepare", then "getNext") or pushed ("pushDownload", then callbacks through ASNetHelper). Pieces
// are consolidated per file, validated (contiguous from 0 to the file's size) and written in batches, at the
// latest whenever more than 4 MiB are staged. It also fetches single files and ".md5" companions for the
// pack manager, asks the service for revisions (dir) and publishes.
//
// What the store trusts of the sender: nothing about names. A piece is kept only when its name equals, in any
// letter case, a name the transfer asked for, and it is stored under the asked name; other pieces are
// dropped with one warning per transfer. The local store's own name rule still applies.
//
// The factory makes it for store sections of type "net" (registerStoreKind).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "Net/Wire/Endpoint.h"
#include "Res/Stores/AssetStoreProxy.h"
#include "Utils/Files/FileInfo.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Text/QXString.h"

class AssetGroup;
class AssetStoreChain;
class Download;
class IException;
class LocalStore;
class MemoryStore;

class ASNet : public AssetStoreProxy {
public:
    // Staged bytes above this are written before the transfer goes on.
    static constexpr uint32_t kFlushThreshold = 4194304;

    // The consolidation state of one transfer.
    class ParseFileInfoState {
    public:
        // The names the transfer asked for: pieces of other names are dropped, the others take the asked
        // name's spelling.
        explicit ParseFileInfoState(const FileVerList& requested);

        // Moves the pieces into the state (the list is left empty).
        void parse(std::list<QX::FileInfo>& pieces);
        // Moves the current file's pieces to the consolidated list.
        void stageRemainingInfos();
        // Drops every consolidated file whose pieces do not cover it exactly, with the logged reasons.
        void validateConsolidatedFileInfos();
        // Validates, stores into `memory` when given, else into `local`, adds the names stored to `stored`,
        // then empties the consolidated list and the staged count.
        void flush(MemoryStore* memory, LocalStore* local, std::set<QXString<char>>& stored);
        bool hasConsolidated() const;

        std::list<std::vector<QX::FileInfo>> consolidated;
        QXString<char> currentName;
        uint32_t currentRevision = 0;
        uint32_t currentSize = 0;
        std::vector<QX::FileInfo> currentPieces;
        uint64_t receivedBytes = 0;
        uint32_t stagedBytes = 0;
        uint32_t currentBytes = 0;
        // Pieces dropped because their name was not asked for.
        uint32_t droppedPieces = 0;
        // Who sends the files (named when one is refused) and whether it is the configured server (whose
        // digest table is taken without a signature when no signing key is set).
        Endpoint sender;
        bool fromServer = false;
        // Files refused because their bytes are not the publisher's.
        uint32_t refusedFiles = 0;

    private:
        // Takes out of the consolidated list every file whose bytes are not the publisher's (logged; the
        // sender is avoided for it) and every digest table that is not to be taken; installs the tables
        // taken.
        void checkDigests();

        // Lower-case name -> the asked spelling.
        std::map<QXString<char>, QXString<char>> m_requested;
        bool m_warned = false;
    };

    class ASNetHelper;

    ASNet(const QXString<char>& localStoreName, const QXString<char>& serviceName);
    ~ASNet() override;

    // True while networking is started.
    bool isStoreEnabled() const override;
    // True with a memory store in the chain; otherwise when the chain has a writeable local store of the
    // configured name.
    bool isCompatibleWithChain(const AssetStoreChain& chain) const override;
    void preLoad(AssetStoreChain& chain, AssetGroup& group) override;
    // Brings the group's files local from `endpoint` (empty: the configured server) with the wait value.
    virtual void preLoad(AssetStoreChain& chain, AssetGroup& group, const Endpoint& endpoint,
                         int32_t waitValue);
    bool dir(FileVer& ver) override;
    bool dir(FileVerList& list) override;
    // Replaces `list` with the service's answer; false when no endpoint could be configured.
    virtual bool dir(FileVerList& list, const Endpoint& endpoint);
    // The newest revision of `name` the configured server holds: 0 when it answers that it holds none; none
    // when it cannot be asked or does not answer.
    std::optional<uint32_t> serverRevision(const QXString<char>& name);
    bool publishFile(AssetStoreChain& chain, const QX::FileInfo& info) override;
    bool publishFileList(AssetStoreChain& chain, const std::list<QX::FileInfo>& files) override;
    // The cached increment; asks the service while it is 0.
    uint32_t publishingIncrement() const override;
    using AssetStore::publishingIncrement;
    void flushCache(unsigned flags) override;
    // "the course server at host:port" (the configured server; the name server's when none is configured).
    QXString<char> whereText() const override;
    QXString<char> remoteServer() const override;
    bool fetchRemoteFile(const QXString<char>& name, FetchResults& results, LocalStore* localStore) override;
    bool fetchRemoteFileChecksum(const QXString<char>& name, const Endpoint* server, LocalStore* localStore,
                                 QXString<char>* checksum) override;

    // "host:port" into the server endpoint; text that does not parse leaves it empty.
    void serverEP(const QXString<char>& text);
    const Endpoint& serverEP() const noexcept { return m_serverEndpoint; }

    // Installs the maker of "net" stores with the store factory.
    static void registerStoreKind();

    const QXString<char>& localStoreName() const noexcept { return m_localStoreName; }
    const QXString<char>& serviceName() const noexcept { return m_serviceName; }

    // Settings (set at creation, before use).
    uint32_t m_chunkSize = 4096;
    bool m_pushEnabled = true;
    uint32_t m_pushTimeout = 15;
    QXString<char> m_serverName;
    QXString<char> m_searchPath;

private:
    // Points the client at `endpoint`, else at the server name's endpoint, else leaves it on the service
    // name; false when the server name cannot be found.
    bool configureEndpoint(Download& client, const Endpoint& endpoint) const;
    // The endpoint a pushed download goes to; false when the server name cannot be found.
    bool pushEndpoint(const Endpoint& given, Endpoint& out, bool& byName) const;
    // Runs a pulled transfer of `files`; returns the received bytes. `interruptible`: the group may stop it.
    uint64_t pulledTransfer(Download& client, const FileVerList& files, AssetGroup* group, int32_t waitValue,
                            bool groupFlag, std::set<QXString<char>>& stored, MemoryStore* memory,
                            LocalStore* local, const Endpoint& sender);
    // Whether `endpoint` (as given to preLoad) names the configured server: empty, or its endpoint.
    bool isServer(const Endpoint& endpoint) const;
    // One transfer of the group's files from `endpoint`.
    void preLoadOnce(AssetStoreChain& chain, AssetGroup& group, const Endpoint& endpoint, int32_t waitValue,
                     LocalStore* local);
    // The 5122 rule shared by the fetches: posts and re-raises the mismatch, logs and swallows the rest.
    static void handleDownloadException(const IException& e, const char* category, const char* className,
                                        const char* function, int32_t priority);

    QXString<char> m_localStoreName;
    QXString<char> m_serviceName;
    Endpoint m_serverEndpoint;
};
