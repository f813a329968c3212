#include "Utils/Log/BackgroundLogger.h"

#include <deque>
#include <exception>
#include <utility>

#include "Utils/Threads/FuncHandle.h"
#include "Utils/Values/IException.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"

// The entries on their way to the target, oldest first. Each work item delivers the oldest one; a flush
// delivers all. Delivering is serialised, so the target sees them one at a time and in order whoever
// delivers them.
class BackgroundLogger::Queue : public CountedBody {
public:
    explicit Queue(CountedPointer<ALogger> target) : m_target(std::move(target)) {}

    void push(bool rotation, int32_t level, const QXString<char>& line) {
        QX::MutexLock hold(m_entriesLock);
        m_entries.push_back(Entry{rotation, level, line});
    }

    void deliverOldest() {
        QX::MutexLock hold(m_deliverLock);
        Entry entry;
        if (pop(entry))
            deliver(entry);
    }

    void deliverAll() {
        QX::MutexLock hold(m_deliverLock);
        Entry entry;
        while (pop(entry))
            deliver(entry);
    }

private:
    struct Entry {
        bool rotation = false;
        int32_t level = 0;
        QXString<char> line;
    };

    bool pop(Entry& entry) {
        QX::MutexLock hold(m_entriesLock);
        if (m_entries.empty())
            return false;
        entry = std::move(m_entries.front());
        m_entries.pop_front();
        return true;
    }

    void deliver(Entry& entry) {
        // Nothing is logged about a failing target: the report would come straight back here.
        try {
            if (entry.rotation)
                m_target->rotate();
            else
                m_target->logMsgCopy(entry.level, std::move(entry.line));
        } catch (const IException&) {
        } catch (const std::exception&) {
        }
    }

    const CountedPointer<ALogger> m_target;
    // Held while an entry is delivered; taken before m_entriesLock. The logging thread only ever takes
    // m_entriesLock, so it never waits for the destination.
    QX::Mutex m_deliverLock;
    QX::Mutex m_entriesLock;
    std::deque<Entry> m_entries;
};

BackgroundLogger::BackgroundLogger(ALogger* target)
    : ALogger(target ? target->levelMask() : 0, target ? target->formatFlags() : 0), m_target(target) {
    if (!m_target)
        return;
    m_queue = CountedPointer<Queue>(new Queue(m_target));
    m_policy = ThreadManager::GetThreadPolicy("BackgroundLogger");
}

BackgroundLogger::~BackgroundLogger() {
    flush();
}

void BackgroundLogger::flush() {
    if (m_queue)
        m_queue->deliverAll();
}

void BackgroundLogger::submit(const char* name) {
    if (m_policy && !m_policy->stopping()) {
        try {
            auto* keep = static_cast<Queue*>(SmartBody::dupl(m_queue.get()));
            m_policy->submit(new IBackgroundWork(new FuncHandleM(keep, &Queue::deliverOldest), name, keep));
            return;
        } catch (const IException&) {
            // No worker could be started: written below instead.
        }
    }
    // The policy has stopped (shutdown) and will run nothing more: write what is queued, this entry last.
    m_queue->deliverAll();
}

void BackgroundLogger::rotate() {
    if (!m_target)
        return;
    m_queue->push(true, 0, QXString<char>());
    submit("BackgroundLogger::rotate");
}

bool BackgroundLogger::logMsg(int32_t level, const QXString<char>& line) {
    if (!m_target)
        return false;
    // Changes made to this logger reach the target.
    if (m_target->levelMask() != levelMask())
        m_target->levelMask(levelMask());
    if (m_target->formatFlags() != formatFlags())
        m_target->formatFlags(formatFlags());
    m_queue->push(false, level, line);
    submit("BackgroundLogger::logMsg");
    return true;
}
