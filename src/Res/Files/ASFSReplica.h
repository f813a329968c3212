// ASFSReplica: a local store in front of a file-system store (its source). Every operation goes to the
// source; every file opened or created through it also gets a replica, a hard or symbolic link to the
// source's file at a path made from a template of the file's name and revision, so that the replicas form a
// second directory tree over the same data without copies. Revisions requested before a batch of downloads
// is done are linked when it is; requests left unanswered are forgotten on a timer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Res/Files/ASFileSystem.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Threads/Mutex.h"

class ITime;
template <class T> class QXTimer;

class ASFSReplica : public LocalStore {
public:
    static constexpr uint32_t kSymbolicLink = 0;
    static constexpr uint32_t kHardLink = 1;

    // Holds `source` (may be null); template "%b/%f/%v.ver", hard links, not writeable; starts the timer
    // (first call after 90 s, then every 180 s).
    explicit ASFSReplica(const CountedPointer<ASFileSystem>& source);
    ~ASFSReplica() override;

    // Registers the maker of the "replica" store type with the store factory.
    static void registerStoreKind();

    // The directory under which replicas are made (%b); the store is writeable when it can be created and is
    // readable and writable.
    void replicaBase(const QXString<char>& path);
    const QXString<char>& replicaBase() const noexcept { return m_replicaBase; }
    // The path template: %b the base, %f the file's name, %v its revision in decimal.
    void pathTemplate(const QXString<char>& tmpl) { m_pathTemplate = tmpl; }
    const QXString<char>& pathTemplate() const noexcept { return m_pathTemplate; }
    // kSymbolicLink, kHardLink, or any other value for no link at all.
    void linkKind(uint32_t kind) noexcept { m_linkKind = kind; }
    uint32_t linkKind() const noexcept { return m_linkKind; }

    // Appends v's replica path to `out` and answers it. A name that could leave the base (absolute, or with a
    // ".." component) gives no path: `out` stays as it was and false is answered by the callers below.
    QXString<char>& makeReplicaPath(QXString<char>& out, const FileVer& v) const;
    // Links v's replica to the file at `sourcePath` unless something already exists there; true when the
    // replica exists afterwards (or no link is wanted).
    bool createReplica(const FileVer& v, const QXString<char>& sourcePath);

    // The source's handle once its replica exists (named with the requested name and revision); null without
    // a source, without the file, or when the link cannot be made.
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool acceptPartial) override;
    CountedPointer<AssetFileHandle> create(const FileVer& ver) override;
    bool isWriteable() const override;
    // Deletes the replicas of ver's name that exist, for revisions 1 to ver's, then answers the source's
    // remove.
    bool remove(const FileVer& ver) override;
    bool files(const QXString<char>& dir, std::vector<QXString<char>>& out) override;
    // Remembers the request and when it was made.
    void requested(const FileVer& ver) override;
    // Links every requested revision of each finished file (the highest of each name) and forgets the
    // requests.
    void done(const std::set<FileVer>& files);
    using LocalStore::done;
    // The timer's tick: forgets requests made two ticks ago or earlier.
    void counterCallback();

    // What is remembered of a name's requests (for inspection): its revisions, and whether a tick is kept.
    std::vector<uint32_t> requestedRevisions(const QXString<char>& name) const;
    bool hasRequestTick(const QXString<char>& name) const;

private:
    bool linkable(const QXString<char>& name) const;
    template <class Make> CountedPointer<AssetFileHandle> withReplica(const FileVer& ver, Make make);

    CountedPointer<ASFileSystem> m_source;
    QXString<char> m_replicaBase;
    QXString<char> m_pathTemplate;
    bool m_writeable = false;
    uint32_t m_linkKind = kHardLink;
    mutable QX::Mutex m_storeLock;
    uint32_t m_tick = 0;
    std::map<QXString<char>, FileVerList> m_requested;
    std::map<QXString<char>, uint32_t> m_requestTicks;
    std::unique_ptr<QXTimer<ITime>> m_timer;
};
