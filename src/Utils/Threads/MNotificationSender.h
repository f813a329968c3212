// Notifications: a sender delivers an INotificationMsg (reason and sender) synchronously to the listeners
// registered with it for that reason. Reasons are interned tokens compared by address.
//
//   MNotificationSender           listeners in registration order; safe when a listener removes itself or
//                                 another during a delivery. For one thread at a time.
//   MTNotificationSender          the same, every operation under the sender's own mutex.
//   MNotificationSenderPriorityQ  one-shot listeners that fire, smallest priority first, once a threshold
//                                 reaches their priority.
//
// When a sender goes away it tells every remaining listener the reason "Disconnect":
//
//     class Scroller {
//         INotifyViaMember<Scroller> m_listener{this, &Scroller::onNotify};
//         void onNotify(INotificationMsg& msg) {
//             if (msg.reason().str() == MNotificationSender::GetDisconnectReason()) ...
//         }
//     };
//     clock.AddListener(INotificationReason("Tick"), &m_listener, false);
//     ...
//     clock.RemoveListener(INotificationReason("Tick"), &m_listener); // before the listener goes away
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "Utils/Threads/Mutex.h"
#include "Utils/Text/UniqueString.h"

// A reason: an interned token; two reasons are equal when their interned pointers are.
using INotificationReason = ITokenString;

class ANotificationSender;

// What a listener is told. Senders with data of their own derive from it; listeners read the sender back.
// The reason and the sender are referred to, not copied: a message lives only for its delivery.
class INotificationMsg {
public:
    INotificationMsg(const INotificationReason& reason, ANotificationSender& sender) noexcept
        : m_reason(reason), m_sender(sender) {}
    // The reason is referred to: a temporary would be gone before the message is delivered.
    INotificationMsg(INotificationReason&&, ANotificationSender&) = delete;

    const INotificationReason& reason() const noexcept { return m_reason; }
    ANotificationSender& sender() const noexcept { return m_sender; }

private:
    const INotificationReason& m_reason;
    ANotificationSender& m_sender;
};

// A listener. It belongs to whoever registers it, must stay alive while registered and is removed by its
// owner before it is destroyed.
class ANotifyMethod {
public:
    ANotifyMethod() = default;
    virtual ~ANotifyMethod() = default;

    ANotifyMethod(const ANotifyMethod&) = delete;
    ANotifyMethod& operator=(const ANotifyMethod&) = delete;

    virtual void OnNotify(INotificationMsg& message) = 0;
};

// Calls a plain function (none when it is null).
class INotifyViaFunction : public ANotifyMethod {
public:
    using Function = void (*)(INotificationMsg&);

    explicit INotifyViaFunction(Function function = nullptr) noexcept : m_function(function) {}

    void OnNotify(INotificationMsg& message) override {
        if (m_function)
            m_function(message);
    }

private:
    Function m_function;
};

// Calls a member function of its owner.
template <class T> class INotifyViaMember : public ANotifyMethod {
public:
    using Method = void (T::*)(INotificationMsg&);

    INotifyViaMember(T* owner, Method method) noexcept : m_owner(owner), m_method(method) {}

    void OnNotify(INotificationMsg& message) override { (m_owner->*m_method)(message); }

private:
    T* m_owner;
    Method m_method;
};

namespace notification_detail {

// The calls now running on a sender (deliveries, disconnections), innermost first. A sender destroyed by
// one of its own listeners marks them, and each then returns without touching the sender again.
class RunningCalls {
public:
    class Call {
    public:
// A Call lives on the stack of the call it marks and unlinks itself when that call returns; GCC's optimiser
// sees only the address of a local being stored.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
        explicit Call(RunningCalls& calls) noexcept : m_calls(calls), m_outer(calls.m_innermost) {
            calls.m_innermost = this;
        }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        ~Call() {
            if (!m_destroyed)
                m_calls.m_innermost = m_outer;
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

        // The sender was destroyed during this call.
        bool senderDestroyed() const noexcept { return m_destroyed; }

    private:
        friend class RunningCalls;
        RunningCalls& m_calls;
        Call* m_outer;
        bool m_destroyed = false;
    };

    RunningCalls() = default;
    ~RunningCalls() {
        for (Call* call = m_innermost; call; call = call->m_outer)
            call->m_destroyed = true;
    }
    RunningCalls(const RunningCalls&) = delete;
    RunningCalls& operator=(const RunningCalls&) = delete;

private:
    Call* m_innermost = nullptr;
};

} // namespace notification_detail

class ANotificationSender {
public:
    ANotificationSender() = default;
    virtual ~ANotificationSender() = default;

    ANotificationSender(const ANotificationSender&) = delete;
    ANotificationSender& operator=(const ANotificationSender&) = delete;

    virtual void AddListener(const INotificationReason& reason, ANotifyMethod* listener, bool notifyNow) = 0;
    virtual void RemoveListener(const INotificationReason& reason, ANotifyMethod* listener) = 0;

    bool isSuppressed() const noexcept { return m_suppressed != 0; }

protected:
    // While not 0, deliveries return at once without calling anyone. Subclasses decide when to raise it.
    int32_t m_suppressed = 0;
};

class MNotificationSender : public ANotificationSender {
public:
    struct iListener {
        INotificationReason reason;
        ANotifyMethod* listener; // not owned
        bool removed;            // removed during a delivery; erased by the outermost one
    };

    MNotificationSender() = default;
    // Tells the remaining listeners "Disconnect".
    ~MNotificationSender() override;

    // Appends an entry unless the listener is already registered for the reason (then nothing happens, and
    // no immediate notice is sent). With `notifyNow`, the new listener is told the reason at once.
    void AddListener(const INotificationReason& reason, ANotifyMethod* listener, bool notifyNow) override;
    // Erases every entry of the reason and listener; during a delivery they are only marked removed (they
    // receive nothing more) and erased later.
    void RemoveListener(const INotificationReason& reason, ANotifyMethod* listener) override;
    // Calls, in registration order on this thread, every listener registered for the message's reason.
    // Exceptions from listeners go to the caller.
    virtual void NotifyListeners(INotificationMsg& message);
    // Tells every listener "Disconnect", last registered first, once per entry whatever its reason, and
    // drops them all. An exception from a listener is logged and the others are still told.
    virtual void disconnectFromListeners();

    // The interned "Disconnect".
    static const QXString<char>* GetDisconnectReason();

    // The entries, including those marked removed. For inspection.
    const std::list<iListener>& listeners() const noexcept { return m_listeners; }

private:
    std::list<iListener> m_listeners;
    // The NotifyListeners calls now running on this sender.
    int32_t m_depth = 0;
    notification_detail::RunningCalls m_calls;
};

// An MNotificationSender whose operations run under its own mutex; listeners run on the notifying thread
// with the mutex held, and may add or remove listeners on the same sender (the mutex lets its holder lock
// again) while other threads wait.
class MTNotificationSender : public MNotificationSender {
public:
    MTNotificationSender();
    ~MTNotificationSender() override;

    void AddListener(const INotificationReason& reason, ANotifyMethod* listener, bool notifyNow) override;
    void RemoveListener(const INotificationReason& reason, ANotifyMethod* listener) override;
    void NotifyListeners(INotificationMsg& message) override;
    void disconnectFromListeners() override;

private:
    // Shared with the calls running on it, so that a sender destroyed by one of its own listeners leaves the
    // mutex alive until that delivery has released it.
    std::shared_ptr<QX::Mutex> m_mutex;
};

// One-shot listeners in a heap, smallest priority on top. For one thread at a time.
class MNotificationSenderPriorityQ : public ANotificationSender {
public:
    struct iListenerPQ {
        INotificationReason reason;
        ANotifyMethod* listener; // not owned
        uint32_t priority;
    };

    MNotificationSenderPriorityQ() = default;
    // Tells the remaining listeners "Disconnect", smallest priority first.
    ~MNotificationSenderPriorityQ() override;

    // Queues the listener at `priority` unless it is already queued for the reason (its priority then stays).
    void AddListenerByPriority(const INotificationReason& reason, uint32_t priority, ANotifyMethod* listener);
    // Does nothing here: subclasses queue by a priority of their own through AddListenerByPriority.
    void AddListener(const INotificationReason& reason, ANotifyMethod* listener, bool notifyNow) override;
    // Removes the entry of the reason and listener.
    void RemoveListener(const INotificationReason& reason, ANotifyMethod* listener) override;
    // Unless suppressed, takes off the queue and notifies, smallest priority first, every entry whose
    // priority is not above `threshold`, including entries queued by the listeners meanwhile. Each listener
    // fires once and must queue again for a later notice. Exceptions from listeners go to the caller (the
    // entry is already off the queue).
    void notifyListeners(uint32_t threshold, INotificationMsg& message);
    // Takes every entry off the queue, smallest priority first, and tells its listener "Disconnect". An
    // exception from a listener is logged and the others are still told.
    void disconnectFromListeners();

    size_t size() const noexcept { return m_queue.size(); }

private:
    std::vector<iListenerPQ> m_queue; // a heap, smallest priority first
    notification_detail::RunningCalls m_calls;
};
