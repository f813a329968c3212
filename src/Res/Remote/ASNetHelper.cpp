/*
 * Runs one pushed download for an asset group and writes what arrives into the local store. The
 * run method asks for the group's wanted files, storeData gathers the arriving chunks in m_state
 * and flushes once enough is staged, and run writes the rest when the transfer ends or throws.
 * Staging and flushing happen under m_lock. The sender has to be set before run, which filters the
 * files by the sender's host.
 */
#include "Res/Remote/ASNetHelper.h"

#include "Res/Integrity/ContentDigests.h"
#include "Res/Stores/AssetGroup.h"
#include "Utils/Log/AppLog.h"

ASNet::ASNetHelper::ASNetHelper(uint32_t ticks, LocalStore* local, AssetGroup& group)
    : PushDownload(ticks), m_local(local), m_group(group),
      m_state(FileVerList(group.wanted().begin(), group.wanted().end())) {
    m_group.AddListener(AssetGroup::GetInterruptReason(), &m_listener, false);
}

ASNet::ASNetHelper::~ASNetHelper() {
    // The listener goes first, so that an interrupt no longer reaches a helper that is being torn
    // down.
    m_group.RemoveListener(AssetGroup::GetInterruptReason(), &m_listener);
    deinitialize();
}

void ASNet::ASNetHelper::onInterrupt(INotificationMsg&) {
    cancel();
}

void ASNet::ASNetHelper::sender(const Endpoint& endpoint, bool server) {
    QX::MutexLock hold(m_lock);
    m_state.sender = endpoint;
    m_state.fromServer = server;
}

bool ASNet::ASNetHelper::run(uint32_t chunkSize, const QXString<char>& searchPath, int32_t waitValue,
                             bool groupFlag, uint32_t runtimeVersion) {
    // A sender that gave a file which was not the publisher's is not asked for it again.
    FileVerList files;
    for (const FileVer& wanted : m_group.wanted())
        if (!ContentDigests::avoided(m_state.sender.host, wanted.name))
            files.push_back(wanted);
    // Having nothing to ask of this sender counts as finished, even while the group still wants
    // the files it is avoided for.
    if (files.empty())
        return true;
    bool finished = false;
    try {
        finished = download(files, chunkSize, searchPath, waitValue, groupFlag, runtimeVersion);
    } catch (...) {
        deinitialize();
        QX::MutexLock hold(m_lock);
        m_state.stageRemainingInfos();
        flushLocked();
        throw;
    }
    // Late callbacks find no receiver from here on; what was staged is written.
    deinitialize();
    QX::MutexLock hold(m_lock);
    m_state.stageRemainingInfos();
    flushLocked();
    return finished;
}

bool ASNet::ASNetHelper::storeData(std::list<QX::FileInfo>& pieces) {
    if (pieces.empty())
        return false;
    QX::MutexLock hold(m_lock);
    m_state.parse(pieces);
    // The limit is strict: exactly 4194304 staged bytes do not trigger a write. The file still
    // arriving is not consolidated yet, so its pieces stay in the state.
    if (m_state.stagedBytes > ASNet::kFlushThreshold && m_state.hasConsolidated())
        flushLocked();
    return true;
}

void ASNet::ASNetHelper::flushLocked() {
    if (m_state.hasConsolidated()) {
        std::set<QXString<char>> stored;
        m_state.flush(nullptr, m_local, stored);
        // Names that were not stored stay wanted, so another source can still be asked for them.
        static_cast<FileVerList&>(m_group.wanted()).removeByFilename(stored);
        m_stored.insert(stored.begin(), stored.end());
    }
}

uint64_t ASNet::ASNetHelper::receivedBytes() const {
    QX::MutexLock hold(m_lock);
    return m_state.receivedBytes;
}

size_t ASNet::ASNetHelper::storedCount() const {
    QX::MutexLock hold(m_lock);
    return m_stored.size();
}
