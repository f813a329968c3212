// ASNet::ASNetHelper: the pushed download of one ASNet transfer. It keeps one consolidation state for the
// whole transfer, so that a file whose pieces come in several callbacks is stored whole; files are written
// when more than 4 MiB are staged and at the end, and each stored name leaves the group's list at once. An
// interrupt of the group cancels the push.
#pragma once

#include <cstdint>
#include <list>
#include <set>

#include "Res/Download/PushDownload.h"
#include "Res/Remote/ASNet.h"
#include "Utils/Threads/MNotificationSender.h"

class AssetGroup;
class LocalStore;

class ASNet::ASNetHelper : public PushDownload {
public:
    // Listens for the group's interrupt until it goes.
    ASNetHelper(uint32_t ticks, LocalStore* local, AssetGroup& group);
    ~ASNetHelper() override;

    // Runs the push for the group's current list; what is left staged is written at the end.
    bool run(uint32_t chunkSize, const QXString<char>& searchPath, int32_t waitValue, bool groupFlag,
             uint32_t runtimeVersion);
    // Consumes one chunk (the first reply's or a callback's); false for an empty one.
    bool storeData(std::list<QX::FileInfo>& pieces) override;

    // Who sends the files, for their checks.
    void sender(const Endpoint& endpoint, bool server);

    uint64_t receivedBytes() const;
    size_t storedCount() const;

private:
    void onInterrupt(INotificationMsg& message);
    // Writes what is consolidated and takes the stored names off the group's list (under m_lock).
    void flushLocked();

    LocalStore* m_local;
    AssetGroup& m_group;
    ASNet::ParseFileInfoState m_state;
    std::set<QXString<char>> m_stored;
    INotifyViaMember<ASNetHelper> m_listener{this, &ASNetHelper::onInterrupt};
};
