#include "Utils/Threads/MNotificationSender.h"

#include <algorithm>

#include <cxxabi.h>

#include "Utils/Log/AppLog.h"

namespace {

// Heap order: the entry with the smallest priority on top.
bool laterPriority(const MNotificationSenderPriorityQ::iListenerPQ& a,
                   const MNotificationSenderPriorityQ::iListenerPQ& b) noexcept {
    return a.priority > b.priority;
}

// Tells one listener that its sender disconnects. A listener that throws is logged, not propagated: the
// others must still be told, and senders disconnect in their destructors.
void tellDisconnect(ANotifyMethod* listener, INotificationMsg& message, const char* className) {
    try {
        listener->OnNotify(message);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        QX_LOG(AppLog::kError, "RT", className, "disconnectFromListeners",
               "A Listener has failed to call disconnect before it was deleted!");
    }
}

} // namespace

// ---- MNotificationSender ----

MNotificationSender::~MNotificationSender() {
    MNotificationSender::disconnectFromListeners();
}

const QXString<char>* MNotificationSender::GetDisconnectReason() {
    // Looked up on each call rather than kept: the interning table may be cleared by the exit handlers.
    return UniqueString::Get("Disconnect");
}

void MNotificationSender::AddListener(const INotificationReason& reason, ANotifyMethod* listener,
                                      bool notifyNow) {
    for (const iListener& entry : m_listeners)
        if (!entry.removed && entry.listener == listener && entry.reason == reason)
            return;
    m_listeners.push_back({reason, listener, false});
    if (notifyNow && listener) {
        INotificationMsg message(reason, *this);
        listener->OnNotify(message);
    }
}

void MNotificationSender::RemoveListener(const INotificationReason& reason, ANotifyMethod* listener) {
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        if (it->listener == listener && it->reason == reason) {
            if (m_depth == 0) {
                it = m_listeners.erase(it);
                continue;
            }
            it->removed = true; // a delivery may be standing on it; the outermost one erases it
        }
        ++it;
    }
}

void MNotificationSender::NotifyListeners(INotificationMsg& message) {
    if (m_suppressed != 0)
        return;
    notification_detail::RunningCalls::Call call(m_calls);
    struct Depth {
        MNotificationSender& sender;
        const notification_detail::RunningCalls::Call& call;
        explicit Depth(MNotificationSender& s, const notification_detail::RunningCalls::Call& c)
            : sender(s), call(c) {
            ++sender.m_depth;
        }
        ~Depth() {
            if (!call.senderDestroyed())
                --sender.m_depth;
        }
    } depth(*this, call);

    // During a delivery entries are never erased except here by the outermost one, and only the entry it
    // stands on, after reading its successor; so a listener may remove itself or any other.
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        auto next = std::next(it);
        if (it->removed) {
            if (m_depth == 1)
                m_listeners.erase(it);
        } else if (it->reason == message.reason() && it->listener) {
            it->listener->OnNotify(message);
            if (call.senderDestroyed())
                return;
        }
        it = next;
    }
}

void MNotificationSender::disconnectFromListeners() {
    if (m_listeners.empty())
        return;
    const INotificationReason reason(GetDisconnectReason());
    INotificationMsg message(reason, *this);
    notification_detail::RunningCalls::Call call(m_calls);

    if (m_depth == 0) {
        // Take each entry off before telling its listener, so that whatever the listener does to the list
        // cannot disturb the loop.
        while (!m_listeners.empty()) {
            const iListener entry = m_listeners.back();
            m_listeners.pop_back();
            if (entry.removed || !entry.listener)
                continue;
            tellDisconnect(entry.listener, message, "MNotificationSender");
            if (call.senderDestroyed())
                return;
        }
        return;
    }

    // Called from inside a delivery: mark instead of erasing (the delivery stands on an entry), walking
    // backwards over the entries there are now; the outermost delivery erases them.
    auto it = m_listeners.end();
    const auto first = m_listeners.begin();
    while (it != first) {
        --it;
        if (it->removed)
            continue;
        it->removed = true;
        if (!it->listener)
            continue;
        tellDisconnect(it->listener, message, "MNotificationSender");
        if (call.senderDestroyed())
            return;
    }
}

// ---- MTNotificationSender ----

MTNotificationSender::MTNotificationSender() : m_mutex(std::make_shared<QX::Mutex>()) {}

MTNotificationSender::~MTNotificationSender() {
    const std::shared_ptr<QX::Mutex> mutex = m_mutex;
    QX::MutexLock hold(*mutex);
    MNotificationSender::disconnectFromListeners();
}

void MTNotificationSender::AddListener(const INotificationReason& reason, ANotifyMethod* listener,
                                       bool notifyNow) {
    const std::shared_ptr<QX::Mutex> mutex = m_mutex;
    QX::MutexLock hold(*mutex);
    MNotificationSender::AddListener(reason, listener, notifyNow);
}

void MTNotificationSender::RemoveListener(const INotificationReason& reason, ANotifyMethod* listener) {
    const std::shared_ptr<QX::Mutex> mutex = m_mutex;
    QX::MutexLock hold(*mutex);
    MNotificationSender::RemoveListener(reason, listener);
}

void MTNotificationSender::NotifyListeners(INotificationMsg& message) {
    const std::shared_ptr<QX::Mutex> mutex = m_mutex;
    QX::MutexLock hold(*mutex);
    MNotificationSender::NotifyListeners(message);
}

void MTNotificationSender::disconnectFromListeners() {
    const std::shared_ptr<QX::Mutex> mutex = m_mutex;
    QX::MutexLock hold(*mutex);
    MNotificationSender::disconnectFromListeners();
}

// ---- MNotificationSenderPriorityQ ----

MNotificationSenderPriorityQ::~MNotificationSenderPriorityQ() {
    disconnectFromListeners();
}

void MNotificationSenderPriorityQ::AddListenerByPriority(const INotificationReason& reason, uint32_t priority,
                                                         ANotifyMethod* listener) {
    for (const iListenerPQ& entry : m_queue)
        if (entry.listener == listener && entry.reason == reason)
            return;
    m_queue.push_back({reason, listener, priority});
    std::push_heap(m_queue.begin(), m_queue.end(), laterPriority);
}

void MNotificationSenderPriorityQ::AddListener(const INotificationReason&, ANotifyMethod*, bool) {}

void MNotificationSenderPriorityQ::RemoveListener(const INotificationReason& reason,
                                                  ANotifyMethod* listener) {
    auto it = std::find_if(m_queue.begin(), m_queue.end(), [&](const iListenerPQ& entry) {
        return entry.listener == listener && entry.reason == reason;
    });
    if (it == m_queue.end())
        return;
    m_queue.erase(it);
    std::make_heap(m_queue.begin(), m_queue.end(), laterPriority);
}

void MNotificationSenderPriorityQ::notifyListeners(uint32_t threshold, INotificationMsg& message) {
    if (m_suppressed != 0)
        return;
    notification_detail::RunningCalls::Call call(m_calls);
    // The queue is looked at afresh after every call: listeners may add, remove or disconnect meanwhile.
    while (!m_queue.empty() && m_queue.front().priority <= threshold) {
        std::pop_heap(m_queue.begin(), m_queue.end(), laterPriority);
        const iListenerPQ entry = m_queue.back();
        m_queue.pop_back();
        if (!entry.listener)
            continue;
        entry.listener->OnNotify(message);
        if (call.senderDestroyed())
            return;
    }
}

void MNotificationSenderPriorityQ::disconnectFromListeners() {
    if (m_queue.empty())
        return;
    const INotificationReason reason(MNotificationSender::GetDisconnectReason());
    INotificationMsg message(reason, *this);
    notification_detail::RunningCalls::Call call(m_calls);
    while (!m_queue.empty()) {
        std::pop_heap(m_queue.begin(), m_queue.end(), laterPriority);
        const iListenerPQ entry = m_queue.back();
        m_queue.pop_back();
        if (!entry.listener)
            continue;
        tellDisconnect(entry.listener, message, "MNotificationSenderPriorityQ");
        if (call.senderDestroyed())
            return;
    }
}
