// Thread messages: results that background threads send to the thread that drains the process-wide queue
// (the main thread, once per frame). A message names a class (the kind of receiver), a message (the command)
// and carries one IVariant; it is delivered to the handlers registered for its class and to the catch-all
// handlers registered under the null class.
//
//     IThreadMessage::Post("IAdmin", "Complete", IVariant(true));     // any thread
//     IThreadMessage::ProcessQueue();                                  // the main thread, once per frame
//
// Class and message names are interned (UniqueString) and compared by address.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <set>

#include "Utils/Values/IVariant.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class IThreadMessageQueue;

class IThreadMessage : public CountedBody {
public:
    // The names must be interned pointers; they are stored unchanged.
    IThreadMessage(const QXString<char>* className, const QXString<char>* messageName,
                   const IVariant& argument);
    ~IThreadMessage() override;

    const QXString<char>* className() const noexcept { return m_className; }
    const QXString<char>* messageName() const noexcept { return m_messageName; }
    const IVariant& argument() const noexcept { return m_argument; }

    // Makes a message from interned names and posts it.
    static void Post(const QXString<char>* className, const QXString<char>* messageName,
                     const IVariant& argument);
    // Interns both names first (a null text is the empty name), then posts.
    static void Post(const char* className, const char* messageName, const IVariant& argument);
    static void Post(const QXString<char>& className, const QXString<char>& messageName,
                     const IVariant& argument);
    // Posts a message the caller made; null is ignored.
    static void Post(const CountedPointer<IThreadMessage>& message);

    // The process-wide queue.
    static IThreadMessageQueue* GetQueue();
    // Delivers what was queued when the call began; returns how many messages that was.
    static int32_t ProcessQueue();

private:
    const QXString<char>* m_className;
    const QXString<char>* m_messageName;
    IVariant m_argument;
};

// Abstract receiver of thread messages; runs on the thread that processes the queue.
class AMThreadMessageHandler {
public:
    AMThreadMessageHandler() = default;
    virtual ~AMThreadMessageHandler() = default;

    AMThreadMessageHandler(const AMThreadMessageHandler&) = delete;
    AMThreadMessageHandler& operator=(const AMThreadMessageHandler&) = delete;

    virtual void HandleThreadMessage(const CountedPointer<IThreadMessage>& message) = 0;
};

class IThreadMessageQueue {
public:
    using MessageList = std::list<CountedPointer<IThreadMessage>>;

    IThreadMessageQueue();
    virtual ~IThreadMessageQueue();

    IThreadMessageQueue(const IThreadMessageQueue&) = delete;
    IThreadMessageQueue& operator=(const IThreadMessageQueue&) = delete;

    // Appends a reference to the message, from any thread; null is ignored.
    void Post(const CountedPointer<IThreadMessage>& message);
    // Moves every queued message into `list` (whose old contents are dropped) and empties the queue.
    void Get(MessageList& list);

    // Takes every queued message at once and hands each, in posting order, to the handlers of its class
    // (registration order), then, for a message with a class, to the catch-all handlers. Messages posted
    // meanwhile, also by the handlers, wait for the next call. Returns the number of messages taken.
    //
    // An exception from a handler leaves Process at once; the messages of this call that no handler has
    // seen yet go back to the front of the queue, ahead of newer ones, for the next call.
    int32_t Process();

    // Adds the pair; a second registration of the same pair is a second entry (the handler is then called
    // twice per message). A null class registers for every message.
    void Register(AMThreadMessageHandler* handler, const QXString<char>* className);
    // Removes every entry of the pair. A handler unregistered while Process delivers is not called again by
    // that delivery.
    void Unregister(AMThreadMessageHandler* handler, const QXString<char>* className);

private:
    using HandlerMap =
        std::multimap<const QXString<char>*, AMThreadMessageHandler*, std::less<const QXString<char>*>>;

    // Calls the handlers registered under `key`, as they were when the call began, skipping those
    // unregistered meanwhile. The caller holds the handler mutex.
    void deliver(const QXString<char>* key, const CountedPointer<IThreadMessage>& message);
    bool isRegistered(const QXString<char>* key, AMThreadMessageHandler* handler) const;
    // Puts messages back at the front of the queue, in their order.
    void requeueFront(MessageList& messages);

    QX::Mutex m_queueMutex;
    MessageList m_messages;
    QX::Mutex m_handlerMutex;
    HandlerMap m_handlers;
};

// A handler that forwards to a member function of its owner. It registers for nothing at construction and
// unregisters from every class it registered for when destroyed.
//
//     IThreadMessageHandler<Login> m_handler{&Login::onMessage, this};
//     m_handler.RegisterFor(UniqueString::Get("IAdmin"));
template <class T> class IThreadMessageHandler : public AMThreadMessageHandler {
public:
    using Method = void (T::*)(const CountedPointer<IThreadMessage>&);

    IThreadMessageHandler(Method method, T* owner) : m_method(method), m_owner(owner) {}
    ~IThreadMessageHandler() override {
        for (const QXString<char>* className : m_classes)
            IThreadMessage::GetQueue()->Unregister(this, className);
    }

    // Registers with the queue for the class (every call registers once more).
    void RegisterFor(const QXString<char>* className) {
        m_classes.insert(className);
        IThreadMessage::GetQueue()->Register(this, className);
    }
    // Unregisters every registration for the class.
    void UnregisterFor(const QXString<char>* className) {
        IThreadMessage::GetQueue()->Unregister(this, className);
        m_classes.erase(className);
    }

    void HandleThreadMessage(const CountedPointer<IThreadMessage>& message) override {
        (m_owner->*m_method)(message);
    }

private:
    Method m_method;
    T* m_owner;
    std::set<const QXString<char>*, std::less<const QXString<char>*>> m_classes;
};
