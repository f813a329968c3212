#include "Utils/Threads/IThreadMessage.h"

#include <vector>

#include "Utils/Text/UniqueString.h"

IThreadMessage::IThreadMessage(const QXString<char>* className, const QXString<char>* messageName,
                               const IVariant& argument)
    : m_className(className), m_messageName(messageName), m_argument(argument) {}

IThreadMessage::~IThreadMessage() = default;

void IThreadMessage::Post(const QXString<char>* className, const QXString<char>* messageName,
                          const IVariant& argument) {
    CountedPointer<IThreadMessage> message(new IThreadMessage(className, messageName, argument));
    GetQueue()->Post(message);
}

void IThreadMessage::Post(const char* className, const char* messageName, const IVariant& argument) {
    Post(UniqueString::Get(className), UniqueString::Get(messageName), argument);
}

void IThreadMessage::Post(const QXString<char>& className, const QXString<char>& messageName,
                          const IVariant& argument) {
    Post(UniqueString::Get(className), UniqueString::Get(messageName), argument);
}

void IThreadMessage::Post(const CountedPointer<IThreadMessage>& message) {
    GetQueue()->Post(message);
}

IThreadMessageQueue* IThreadMessage::GetQueue() {
    // Made on first use (thread-safe initialisation of function statics) and never destroyed: worker
    // threads may still post, and handlers held in static objects still unregister, while the process exits.
    static IThreadMessageQueue* queue = new IThreadMessageQueue;
    return queue;
}

int32_t IThreadMessage::ProcessQueue() {
    return GetQueue()->Process();
}

IThreadMessageQueue::IThreadMessageQueue() = default;

IThreadMessageQueue::~IThreadMessageQueue() = default;

void IThreadMessageQueue::Post(const CountedPointer<IThreadMessage>& message) {
    if (!message)
        return;
    QX::MutexLock hold(m_queueMutex);
    m_messages.push_back(message);
}

void IThreadMessageQueue::Get(MessageList& list) {
    MessageList old;
    {
        QX::MutexLock hold(m_queueMutex);
        old.swap(list);
        list.swap(m_messages);
    }
    // The old contents are released outside the lock: releasing a message may run arbitrary destructors.
}

void IThreadMessageQueue::requeueFront(MessageList& messages) {
    QX::MutexLock hold(m_queueMutex);
    m_messages.splice(m_messages.begin(), messages);
}

int32_t IThreadMessageQueue::Process() {
    MessageList taken;
    Get(taken);
    const int32_t count = static_cast<int32_t>(taken.size());

    auto next = taken.begin();
    try {
        QX::MutexLock hold(m_handlerMutex);
        while (next != taken.end()) {
            // Advance first: on an exception, [next, end) are the messages no handler has seen.
            const CountedPointer<IThreadMessage>& message = *next++;
            deliver(message->className(), message);
            if (message->className() != nullptr)
                deliver(nullptr, message);
        }
    } catch (...) {
        // The handler mutex is released here; the two mutexes are never held together.
        MessageList pending;
        pending.splice(pending.begin(), taken, next, taken.end());
        requeueFront(pending);
        throw;
    }
    return count;
}

void IThreadMessageQueue::Register(AMThreadMessageHandler* handler, const QXString<char>* className) {
    if (!handler)
        return;
    QX::MutexLock hold(m_handlerMutex);
    // Inserted after the entries of equal key: registrations of one class keep their order.
    m_handlers.emplace(className, handler);
}

void IThreadMessageQueue::Unregister(AMThreadMessageHandler* handler, const QXString<char>* className) {
    QX::MutexLock hold(m_handlerMutex);
    auto [it, end] = m_handlers.equal_range(className);
    while (it != end) {
        if (it->second == handler)
            it = m_handlers.erase(it);
        else
            ++it;
    }
}

bool IThreadMessageQueue::isRegistered(const QXString<char>* key, AMThreadMessageHandler* handler) const {
    auto [it, end] = m_handlers.equal_range(key);
    for (; it != end; ++it)
        if (it->second == handler)
            return true;
    return false;
}

void IThreadMessageQueue::deliver(const QXString<char>* key, const CountedPointer<IThreadMessage>& message) {
    // A handler may register or unregister handlers (itself included) while it runs, on this thread: work
    // from a copy of the matching entries, and call none that is no longer registered.
    std::vector<AMThreadMessageHandler*> targets;
    auto [it, end] = m_handlers.equal_range(key);
    for (; it != end; ++it)
        targets.push_back(it->second);
    for (size_t i = 0; i < targets.size(); ++i) {
        // Before the first call nothing can have changed.
        if (i > 0 && !isRegistered(key, targets[i]))
            continue;
        targets[i]->HandleThreadMessage(message);
    }
}
