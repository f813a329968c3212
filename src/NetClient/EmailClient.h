// EmailClient: the logged-in user's mail box, a process-wide singleton made on first use: in-box, out-box,
// drafts and sent box, and an address book, in memory only. Everything that talks to the server runs as a
// job on the one thread of the policy "Email"; callers return at once and learn of the outcome through
// thread messages ("EmailClient", "NewHeaders" / "BatchSend").
//
// The network start-up calls Startup, its shutdown Shutdown: between Shutdown and the next Startup,
// instance() refuses with IException 5 and every job queued is dropped.
//
// The box is the session's: the login controller ends it with EndSession when the learner logs off (or a
// login it had begun is undone), and instance() never hands out a box made for another learner than the one
// logged in now, so that nothing of one learner's mail reaches the next one on the same computer.
#pragma once

#include <atomic>
#include <vector>

#include "NetClient/EmailID.h"
#include "NetClient/EmailMessage.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/SmartBody.h"

class CountedBody;
class FuncHandle;

class EmailClient {
public:
    using Box = std::vector<CountedPointer<EmailMessage>>;

    static constexpr const char* cm_policyName = "Email";
    static constexpr const char* sm_RE = "RE: ";
    static constexpr const char* sm_FWD = "FWD: ";

    // Made from the logged-in user's object id (IAdmin::authToken raises its own error when nobody is).
    EmailClient();
    // For that user (tests).
    explicit EmailClient(unsigned int user);
    virtual ~EmailClient();

    EmailClient(const EmailClient&) = delete;
    EmailClient& operator=(const EmailClient&) = delete;

    // The logged-in learner's box, made when there is none or the one there was made for another learner
    // (who logged off); IException 3072 "Not logged in" when nobody is logged in.
    static EmailClient* instance();
    static void Startup();
    static void Shutdown();
    // The learner's session ended: the box goes, with its jobs (a running one ends first, queued ones are
    // dropped). Unlike Shutdown, the next learner's first use makes a box at once.
    static void EndSession();
    static bool connected();
    // Queues `call` (adopted) on the mail worker, keeping `keep` alive until it has run (a reference of its
    // own; null for none). Dropped, and deleted, while mail is shut down.
    static void posts(FuncHandle* call, CountedBody* keep);

    void retrieveNewHeaders();
    void saveDrafts();
    void batchSend();

    CountedPointer<EmailMessage> newMessage();
    void discardDraft(const CountedPointer<EmailMessage>& message);
    bool queueForSend(const CountedPointer<EmailMessage>& message);
    bool moveMsg(const CountedPointer<EmailMessage>& message, Box& source, Box& target);
    void moveMsgs(const Box& messages);

    void InBox(Box& out);
    void OutBox(Box& out);
    void Drafts(Box& out);
    void SentBox(Box& out);
    void AddressBook(std::vector<EmailID>& out);
    const EmailID& id() const { return m_id; }

    static bool MailBoxHasUnreadItems(Box& messages);

    // The jobs.
    void retrieveNewHeaders_();
    void saveDrafts_();
    void batchSend_();

    static const QXString<char>* GetMsgClass();             // "EmailClient"
    static const QXString<char>* GetMsgCommandNewHeaders(); // "NewHeaders"
    static const QXString<char>* GetMsgCommandBatchSend();  // "BatchSend"

    static std::atomic<bool> sm_shutdown;

private:
    void queueJob(void (EmailClient::*job)());
    void copyBox(const Box& box, Box& out);

    QX::Mutex m_lock;
    EmailID m_id;
    Box m_inBox;
    Box m_outBox;
    Box m_drafts;
    Box m_sentBox;
    std::vector<EmailID> m_addressBook;
    bool m_shuttingDown = false;
};
