// The learner event log: events gathered into one record per activity, the record's customisation (which
// takes part in the Supervisor's transactions), enciphered record files and their upload.
//
// superengine::SuperLog is the engine's implementation of the ISuperLog facade (EngineServices.h). What it
// asks of the rest of the system (the session, the Supervisor, the clock, the network and the server) goes
// through SuperLogHost, whose default answers over IAdmin, CSupervisor, NetApp and NSuperLog; tests install
// their own.
#pragma once

#include <chrono>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "Net/Wire/AuthToken.h"
#include "Supervisor/Api/ScriptLog.h"
#include "Supervisor/Api/SuperLog.h"
#include "Supervisor/Engine/EngineServices.h"
#include "Utils/Threads/MNotificationSender.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/VDictionary.h"

namespace superengine {

// The event types' names and codes ("Error" 0 ... "OrfActivityEvent" 40; 255 for a name not among them).
struct SuperLogTypes {
    static constexpr unsigned char kUnknown = 255;
    static unsigned char stringToType(const QXString<char>& name);
    // "Unknown" for a code not in the table.
    static void typeToString(QXString<char>& out, unsigned type);
};

// The activity a record belongs to, as the Supervisor reports it.
struct SuperLogActivity {
    QXString<char> name;
    QXString<char> category;
    int32_t difficulty = 0;
    QXString<char> scoring;
};

// How the current record is presented: its name, category and whether it counts for scoring.
class LogRecordCustomization : public CountedBody {
public:
    LogRecordCustomization() = default;
    LogRecordCustomization(const LogRecordCustomization& other)
        : CountedBody(), m_nameMode(other.m_nameMode), m_nameText(other.m_nameText),
          m_category(other.m_category), m_scoringMode(other.m_scoringMode) {}
    LogRecordCustomization& operator=(const LogRecordCustomization& other);

    // 0: the activity's name; 1: the text then the name; 2: the name then the text; 3: the text alone.
    QXString<char> activityName(const QXString<char>& activityName) const;
    // The customised copy of `record` (entries shared).
    void getCurrentLogRecord(ISuperLogRecord& out, const ISuperLogRecord& record) const;
    bool scored(bool recordScored) const {
        return m_scoringMode == 2 || (recordScored && m_scoringMode != 1);
    }

    int m_nameMode = 0;
    QXString<char> m_nameText;
    QXString<char> m_category;
    int m_scoringMode = 0; // 0: the activity's flag; 1: not scored; 2: scored
};

// What the log asks of the system.
class SuperLogHost {
public:
    virtual ~SuperLogHost() = default;
    virtual bool loggedIn();
    virtual bool supervisorLoaded();
    // The current activity and whether it is scored; false when the Supervisor gives none.
    virtual bool currentActivity(SuperLogActivity& out, bool& scored);
    // The current activity path ("" when there is none).
    virtual QXString<char> activityPath();
    virtual bool inTransaction();
    virtual void runtimeContext(VDictionary& out);
    virtual uint64_t serverTime();
    // The session's token and identifier text; false when nobody is logged in.
    virtual bool session(AuthToken& token, QXString<char>& sessionId);
    virtual bool networkReady();
    // Sends one record to the server's learner log; throws IException on a transport failure.
    virtual bool sendLog(const AuthToken& token, const ISuperLogRecord& record, const QXString<char>& session,
                         unsigned long long& oid);
    // The folder of the record files ("<cache root>/superlog").
    virtual QXString<char> folder();
};

// One record file's clear contents.
struct SuperLogFile {
    uint32_t user = 0;
    // The session token the record was made under (empty in files of older installations).
    QXString<char> token;
    ISuperLogRecord record;
    QXString<char> sessionId;
};

// The record files: their clear layout, the two ciphers and the folder.
class SuperLogFiles {
public:
    // Clear bytes: the session's token (user number and text), the record, the session. The token lets the
    // record go to the server while its learner is logged out (the server takes it only while that session
    // is open); the file is enciphered.
    static ByteString encode(const AuthToken& token, const ISuperLogRecord& record,
                             const QXString<char>& sessionId);
    // A record without its token (as older installations wrote them): it waits for its learner's session.
    static ByteString encode(uint32_t user, const ISuperLogRecord& record, const QXString<char>& sessionId) {
        return encode(AuthToken(user, QXString<char>()), record, sessionId);
    }
    // Reads clear bytes; every count and length is checked against the bytes left. IException when damaged.
    static void decode(const ByteString& clear, SuperLogFile& out);
    // Enciphers with slot 0 (AES with HMAC).
    static ByteString encipher(const ByteString& clear);
    // Enciphers with slot 1, which only reads in the program (files of older installations; tests).
    static ByteString encipherLegacy(const ByteString& clear);
    // Makes the ciphers again from the key settings "SuperLogKey" and "SuperLogLegacyKey", after an
    // installation set its own keys.
    static void reloadKeys();
    // Tries slot 0, then slot 1 (legacy triple DES); false when neither reads the file.
    static bool decipherAndDecode(const ByteString& file, SuperLogFile& out);
    // The record number of a file name made only of decimal digits (at most 10 of them, below 2^32); -1
    // otherwise.
    static int64_t numberOf(const QXString<char>& name);
};

class SuperLog : public ISuperLog {
public:
    // `host` is not owned; null uses the default host.
    explicit SuperLog(SuperLogHost* host = nullptr);
    ~SuperLog() override;

    void logEvent(const QXString<char>& name, int type, const IVariant& data) override;
    void processQueue() override;
    void waitForPendingUploads() override {
        flushStores();
        waitForUploads();
    }
    // Closes the current record; afterwards events and closes are ignored for good.
    void shutdown() override;
    void beginTransaction() override;
    void commitTransaction() override;
    void rollbackTransaction() override;
    void abortTxnAtShutdown() override;
    void endSession() override;

    // The customisation in effect (the transaction's copy while one is open).
    CountedPointer<LogRecordCustomization> GetCustomization();
    uint64_t GetCurrentLogStartTime();
    QXString<char> GetCurrentLogName();
    bool GetCurrentLogScoring();
    QXString<char> GetCurrentLogCategory();
    int GetCurrentLogDifficulty();
    // A copy of the current record as it stands (tests and the benchmark).
    void currentRecord(ISuperLogRecord& out);
    bool isShutDown();

    // Sets the next number from the files present and removes temporary files a killed writer left.
    void initializeForwardCache();
    // Enciphers the current record, customised, and hands it to the log's writer thread, which writes it to
    // the next numbered file; false when there was nothing to store. The write (flushed to the disk) stays
    // off the caller's thread: records are closed on the main thread between frames.
    bool storeLog();
    // Waits until every record handed to the writer is on disk or reported lost (uploads, shutdown, tests).
    void flushStores();
    // One upload pass; the number of listed files that remain.
    unsigned forwardLogs();
    uint32_t nextEntry();

    // Starts a background upload pass on the "SuperLog" worker (nothing while the network is down); a retry
    // waiting is cancelled.
    void startUpload();
    // The network layer's status-change notification.
    void onNetworkChange(INotificationMsg&) { startUpload(); }
    // The delay of the retry after a pass that left files (300 s).
    static void setRetryDelay(uint32_t seconds);
    // The delay of the retry after a pass that could not reach the server (20 s, never above the other): a
    // server that comes back gets the waiting records within that time, whoever is logged in.
    static void setUnreachableRetryDelay(uint32_t seconds);
    bool lastPassUnreachable() const;
    bool retryPending();
    // Why records of this run that have not reached the server exist only in memory (their folder could not
    // be written: they are sent from memory while the run lasts); empty when there are none.
    static QXString<char> unsentOnlyInMemory();
    // Waits until no upload pass is queued or running (tests, shutdown).
    void waitForUploads();
    // The same for at most `limit`: false when a pass is still queued or running then (at the process's
    // exit, where nobody may be left to finish it).
    bool waitForUploads(std::chrono::milliseconds limit);
    // Ends background uploads for good: waits for a pass that runs and starts none after (the network's
    // clients go away next).
    void stopUploads();
    // Holds background uploads while the admin client is replaced: waits for a pass that runs and starts none
    // until as many resumes; the last resume starts a pass.
    void pauseUploads();
    // The same, waiting at most `limit` for the pass that runs: false when it still runs.
    bool pauseUploads(std::chrono::milliseconds limit);
    void resumeUploads();

    static const char* const cm_thrPolicy; // "SuperLog"

private:
    void closeRecordLocked();
    // Closes the record and begins the current activity's when the record is not the current activity's.
    void makeCurrent();
    void runUploadPass();
    // The writer thread's write of one record file; a record whose file cannot be written is held in memory
    // for the upload passes of this run.
    static void writeRecordFile(const QXString<char>& folder, const ByteString& file,
                                const QXString<char>& sessionId);
    // What one record (a file's bytes, or a record held in memory) comes to in an upload pass.
    enum class Sent { kSent, kDamaged, kWaits, kStop };
    Sent sendRecord(const ByteString& bytes, const QXString<char>& where, bool loggedIn,
                    const AuthToken& current);

    SuperLogHost* m_host;
    QX::Mutex m_lock;
    ISuperLogRecord m_record;
    CountedPointer<LogRecordCustomization> m_customization;
    CountedPointer<LogRecordCustomization> m_txnCustomization;
    int m_txnDepth = 0;
    bool m_shutDown = false;

    struct Upload;
    std::shared_ptr<Upload> m_upload;
    // Uncounts one queued upload pass (it ran, or it can no longer run) and wakes those waiting for none.
    static void passEnded(Upload& upload);
    struct Writer;
    std::unique_ptr<Writer> m_writer;
    std::unique_ptr<INotifyViaMember<SuperLog>> m_networkListener;
};

// The event log as scripts reach it: the installed log when it is a SuperLog, else nothing (and empty
// answers); a log that is shut down answers empty values and customises a copy attached to nothing.
class SuperLogScripts : public supapi::ScriptLog {
public:
    unsigned char stringToType(const String& name) override { return SuperLogTypes::stringToType(name); }
    void logEvent(const String& name, unsigned char type, const IVariant& data) override;
    bool currentLogStartTime(uint64_t& seconds) override;
    String currentLogName() override;
    bool currentLogScoring() override;
    String currentLogCategory() override;
    int32_t currentLogDifficulty() override;
    void customize(const String& category, const String& name, int32_t nameMode, int32_t scoreMode) override;
    void clearCustomization() override;
    void customizeName(const String& name, int32_t nameMode) override;
    void customizeCategory(const String& category) override;
    void customizeScore(int32_t scoreMode) override;
    void recordFault(const String& kind, const String& where, const String& message, bool now) override;

private:
    // The installed log when it is a SuperLog that still runs; null otherwise.
    static SuperLog* running();
    // The customisation in effect, or a new one attached to nothing.
    static CountedPointer<LogRecordCustomization> customization();
};

// A test hook: called inside the write of a record file, after the number is taken (kill tests).
extern std::function<void(uint32_t number)> g_superLogWriteHook;

} // namespace superengine
