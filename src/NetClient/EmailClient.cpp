/*
 * Keeps the mail boxes of the logged-in learner in memory and does the exchanges with IEmail as
 * jobs on a background policy. A request such as batchSend() goes through queueJob() and posts()
 * to the policy named cm_policyName, where the method with the trailing underscore does the work.
 * Jobs call IEmail without holding m_lock, which guards the box lists, and the header and send
 * jobs announce their result with IThreadMessage. One instance exists at a time: instance()
 * replaces it when the user changes, EndSession() drops it, and after Shutdown() instance() throws
 * until Startup() is called.
 */
#include "NetClient/EmailClient.h"

#include <algorithm>

#include "Net/Transport/NetApp.h"
#include "NetClient/IAdmin.h"
#include "NetClient/IEmail.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

std::atomic<bool> EmailClient::sm_shutdown{false};

namespace {

// Owns the mail box. Whoever replaces or clears it uses exchange(), so each box is deleted by the
// one caller that took it out.
std::atomic<EmailClient*> g_emailClientInstance{nullptr};

// Deletes the mail box at process exit when Shutdown did not.
struct EmailClientExitGuard {
    ~EmailClientExitGuard() { delete g_emailClientInstance.exchange(nullptr); }
};
EmailClientExitGuard g_emailClientExitGuard;

} // namespace

const QXString<char>* EmailClient::GetMsgClass() {
    // Looked up once, on the first call; later calls return the same pointer.
    static const QXString<char>* const name = UniqueString::Get("EmailClient");
    return name;
}

const QXString<char>* EmailClient::GetMsgCommandNewHeaders() {
    static const QXString<char>* const name = UniqueString::Get("NewHeaders");
    return name;
}

const QXString<char>* EmailClient::GetMsgCommandBatchSend() {
    static const QXString<char>* const name = UniqueString::Get("BatchSend");
    return name;
}

EmailClient::EmailClient() : m_id(IAdmin::instance()->authToken().user) {}

EmailClient::EmailClient(unsigned int user) : m_id(user) {}

EmailClient::~EmailClient() {
    {
        // The flag goes up before the worker is stopped, so queueJob() accepts no further job for
        // this object. The lock is released again before ClearPolicy, because the running job may
        // need it to finish.
        QX::MutexLock hold(m_lock);
        m_shuttingDown = true;
    }
    // Stops the worker: a running job ends first, queued ones are dropped.
    ThreadManager::ClearPolicy(cm_policyName);
    // Waits for a thread still inside a locked section before the members are destroyed.
    QX::MutexLock hold(m_lock);
}

EmailClient* EmailClient::instance() {
    if (sm_shutdown.load())
        throw IException(static_cast<IException::Code>(5),
                         "Attempting to create an email client after email is shutdown.");
    EmailClient* existing = g_emailClientInstance.load();
    // The learner logged in now (IAdmin::authToken raises "Not logged in" when nobody is): a box of
    // another learner, made in a session that has ended, is never handed out.
    const unsigned int user = IAdmin::instance()->authToken().user;
    if (existing != nullptr && existing->m_id.userID == user)
        return existing;
    auto* created = new EmailClient(user);
    // The former learner's box is deleted here, so a pointer from an earlier instance() call must
    // not be kept across a change of user.
    delete g_emailClientInstance.exchange(created);
    return created;
}

void EmailClient::Startup() {
    sm_shutdown = false;
}

void EmailClient::EndSession() {
    delete g_emailClientInstance.exchange(nullptr);
    // Jobs of messages and addresses of the session may have made the worker without a mail box.
    ThreadManager::ClearPolicy(cm_policyName);
}

void EmailClient::Shutdown() {
    // Set before the box is deleted, so that instance() and posts() already refuse new work while
    // the worker is being stopped.
    sm_shutdown = true;
    delete g_emailClientInstance.exchange(nullptr);
    // Jobs of messages and addresses may have made the worker without a mail box.
    ThreadManager::ClearPolicy(cm_policyName);
}

bool EmailClient::connected() {
    return NetApp::ready();
}

// Takes ownership of `call`: it is deleted here after shutdown, otherwise handed to the background
// work.
void EmailClient::posts(FuncHandle* call, CountedBody* keep) {
    if (sm_shutdown.load()) {
        delete call;
        return;
    }
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(cm_policyName);
    policy->submit(
        new IBackgroundWork(call, "EmailClient::posts", static_cast<CountedBody*>(SmartBody::dupl(keep))));
}

void EmailClient::queueJob(void (EmailClient::*job)()) {
    // The job holds a plain pointer to this object and no reference, which is why the destructor
    // has to stop the worker first.
    auto* call = new FuncHandleM<EmailClient, void>(this, job);
    {
        QX::MutexLock hold(m_lock);
        if (m_shuttingDown) {
            delete call;
            return;
        }
    }
    posts(call, nullptr);
}

void EmailClient::retrieveNewHeaders() {
    queueJob(&EmailClient::retrieveNewHeaders_);
}

void EmailClient::saveDrafts() {
    queueJob(&EmailClient::saveDrafts_);
}

void EmailClient::batchSend() {
    queueJob(&EmailClient::batchSend_);
}

void EmailClient::retrieveNewHeaders_() {
    if (!connected())
        return;
    Box received;
    IEmail email;
    // Runs before the lock is taken, so the boxes stay usable during the exchange.
    const int value = email.retrieveHeaders(m_id.userID, received);
    QX::MutexLock hold(m_lock);
    m_inBox.insert(m_inBox.end(), received.begin(), received.end());
    IThreadMessage::Post(GetMsgClass(), GetMsgCommandNewHeaders(), IVariant(value));
}

void EmailClient::saveDrafts_() {
    Box copy;
    Drafts(copy);
    IEmail email;
    email.saveDrafts(m_id.userID, copy);
}

void EmailClient::batchSend_() {
    // Only the messages in this copy are moved after a successful send. With three messages copied
    // and a fourth queued during the send, three reach the sent box and the fourth waits for the
    // next batch. On failure the out box stays as it was; the result is posted either way.
    Box copy;
    OutBox(copy);
    IEmail email;
    const bool success = email.batchSendMail(copy);
    if (success)
        moveMsgs(copy);
    IThreadMessage::Post(GetMsgClass(), GetMsgCommandBatchSend(), IVariant(success));
}

CountedPointer<EmailMessage> EmailClient::newMessage() {
    CountedPointer<EmailMessage> message(new EmailMessage);
    message->from = m_id;
    message->avatarInfo = IAdmin::instance()->avatarSettings();
    QX::MutexLock hold(m_lock);
    // The list and the caller share one message object, so later edits by the caller show in the
    // draft.
    m_drafts.push_back(message);
    return message;
}

void EmailClient::discardDraft(const CountedPointer<EmailMessage>& message) {
    QX::MutexLock hold(m_lock);
    // Matches the object itself, not its content; a message that is not among the drafts changes
    // nothing.
    const auto it =
        std::find_if(m_drafts.begin(), m_drafts.end(),
                     [&](const CountedPointer<EmailMessage>& m) { return m.get() == message.get(); });
    if (it != m_drafts.end())
        m_drafts.erase(it);
}

bool EmailClient::queueForSend(const CountedPointer<EmailMessage>& message) {
    return moveMsg(message, m_drafts, m_outBox);
}

// True means the message was added to `target`, even if `source` did not hold it; only a null
// message gives false.
bool EmailClient::moveMsg(const CountedPointer<EmailMessage>& message, Box& source, Box& target) {
    if (!message)
        return false;
    QX::MutexLock hold(m_lock);
    const auto it = std::find_if(source.begin(), source.end(), [&](const CountedPointer<EmailMessage>& m) {
        return m.get() == message.get();
    });
    CountedPointer<EmailMessage> kept = message; // the source's entry may be the caller's reference
    if (it != source.end())
        source.erase(it);
    target.push_back(kept);
    return true;
}

void EmailClient::moveMsgs(const Box& messages) {
    // Held across the whole loop so that other threads see the batch move at once. moveMsg() locks
    // m_lock again, so the mutex must allow the same thread to re-enter.
    QX::MutexLock hold(m_lock);
    for (const CountedPointer<EmailMessage>& m : messages)
        moveMsg(m, m_outBox, m_sentBox);
}

void EmailClient::copyBox(const Box& box, Box& out) {
    QX::MutexLock hold(m_lock);
    // Copies the list but not the messages, which stay shared with the box.
    out = box;
}

void EmailClient::InBox(Box& out) {
    copyBox(m_inBox, out);
}

void EmailClient::OutBox(Box& out) {
    copyBox(m_outBox, out);
}

void EmailClient::Drafts(Box& out) {
    copyBox(m_drafts, out);
}

void EmailClient::SentBox(Box& out) {
    copyBox(m_sentBox, out);
}

void EmailClient::AddressBook(std::vector<EmailID>& out) {
    QX::MutexLock hold(m_lock);
    out = m_addressBook;
}

// Takes no lock, so pass a copy such as InBox() fills. Null entries are skipped, and an empty box
// gives false.
bool EmailClient::MailBoxHasUnreadItems(Box& messages) {
    return std::any_of(messages.begin(), messages.end(),
                       [](const CountedPointer<EmailMessage>& m) { return m && !m->read; });
}
