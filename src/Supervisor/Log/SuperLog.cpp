// The learner event log: records, customisation, storing and uploading.
#include "Supervisor/Log/SuperLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Net/Transport/NetApp.h"
#include "NetClient/IAdmin.h"
#include "NetClient/NSuperLog.h"
#include "Platform/FileBytes.h"
#include "Supervisor/Criteria/CriteriaParser.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Data/IActivityInformation.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Model/AActivity.h"
#include "Utils/Files/AtomicFileWriter.h"
#include "Utils/Files/IFile.h"
#include "Utils/Files/LocalFailure.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/ITime.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/QXTimer.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/Uuid.h"

#define SUPERLOG_LOG(level, function, text) QX_LOG(level, "Supervisor", "ISuperLog", function, text)

namespace superengine {

std::function<void(uint32_t number)> g_superLogWriteHook;

namespace {

std::atomic<uint32_t> g_retryDelay{300};
// The retry after a pass that could not reach the server at all.
std::atomic<uint32_t> g_unreachableRetryDelay{20};

SuperLogHost& defaultHost() {
    static SuperLogHost host;
    return host;
}

// The record files' folder state: the next number, guarding writing and listing.
struct Folder {
    QX::Mutex lock; // sm_NextEntryMutex
    uint32_t nextEntry = 1;
    QXString<char> initialised; // the folder nextEntry belongs to
};
Folder& folderState() {
    static Folder* folder = new Folder();
    return *folder;
}

// Sets the next number from the files present and removes temporary files a killed writer left.
void initialiseFolderLocked(Folder& state, const QXString<char>& folder);

// Records whose file could not be written (the folder's drive full, read-only or failing), kept for the
// upload passes of this run, oldest first; and why.
struct HeldRecords {
    std::mutex lock;
    std::deque<std::pair<QXString<char>, ByteString>> records; // folder, the file's bytes
    LocalFailure why;
};
HeldRecords& heldRecords() {
    static auto* held = new HeldRecords();
    return *held;
}

QXString<char> pathOf(const QXString<char>& folder, uint32_t number) {
    QXString<char> path;
    path.sprintf(folder.size() + 32, "%s/%08u", folder.c_str(), number);
    return path;
}

// The record files of the folder, by number.
std::vector<std::pair<uint32_t, QXString<char>>> listRecordFiles(const QXString<char>& folder) {
    std::vector<std::pair<uint32_t, QXString<char>>> files;
    std::error_code error;
    for (const auto& item : Platform::FolderEntries(folder.c_str(), error)) {
        const int64_t n = SuperLogFiles::numberOf(QXString<char>(item.path().filename().c_str()));
        if (n >= 0)
            files.emplace_back(static_cast<uint32_t>(n), QXString<char>(item.path().c_str()));
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return files;
}

bool readWhole(const QXString<char>& path, ByteString& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 64 * 1024 * 1024;
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ok = done == out.size();
    }
    ::close(fd);
    return ok;
}

} // namespace

// --- types and customisation ------------------------------------------------------------------------------

unsigned char SuperLogTypes::stringToType(const QXString<char>& name) {
    return ISuperLogEntry::stringToType(name);
}

void SuperLogTypes::typeToString(QXString<char>& out, unsigned type) {
    ISuperLogEntry::typeToString(out, type);
}

LogRecordCustomization& LogRecordCustomization::operator=(const LogRecordCustomization& other) {
    m_nameMode = other.m_nameMode;
    m_nameText = other.m_nameText;
    m_category = other.m_category;
    m_scoringMode = other.m_scoringMode;
    return *this;
}

QXString<char> LogRecordCustomization::activityName(const QXString<char>& name) const {
    switch (m_nameMode) {
    case 1:
        return m_nameText + name;
    case 2:
        return name + m_nameText;
    case 3:
        return m_nameText;
    default:
        return name;
    }
}

void LogRecordCustomization::getCurrentLogRecord(ISuperLogRecord& out, const ISuperLogRecord& record) const {
    out.m_startTime = record.m_startTime;
    out.m_activityName = activityName(record.m_activityName);
    out.m_activityCategory = m_category.empty() ? record.m_activityCategory : m_category;
    out.m_activityDifficulty = record.m_activityDifficulty;
    out.m_activityScoring = record.m_activityScoring;
    out.m_flag = scored(record.m_flag);
    out.m_entries = record.m_entries;
}

// --- the default host ------------------------------------------------------------------------------------

namespace {
// The logged-in learner, as the engine's session sees it.
unsigned sessionUser() {
    const std::optional<AuthToken> token = Session::installed().token();
    return token ? token->user : 0xFFFFFFFFu;
}
} // namespace

bool SuperLogHost::loggedIn() {
    return sessionUser() != 0xFFFFFFFFu;
}
bool SuperLogHost::supervisorLoaded() {
    return CSupervisor::loaded();
}
bool SuperLogHost::currentActivity(SuperLogActivity& out, bool& scored) {
    CountedPointer<CSupervisor> supervisor = CSupervisor::find(sessionUser());
    if (!supervisor)
        return false;
    CountedPointer<IActivityInformation> info = supervisor->getActInfoLocked();
    if (!info)
        return false;
    out.name = info->m_name;
    out.category = info->m_category;
    out.difficulty = info->m_difficulty;
    out.scoring = info->m_scoring;
    // The activity counts as scored when its scoring criterion holds on the learner's data now; without one,
    // or with one that does not compile or evaluate, it does not.
    scored = false;
    if (!info->m_scoring.empty()) {
        try {
            const CriteriaParser parser(info->m_scoring, true);
            CountedPointer<AGData> data = supervisor->GetData();
            if (parser.criteria() && data) {
                QX::MutexLock hold(data->mutex()); // as a rule's evaluation holds it
                scored = parser.criteria()->Evaluate(*data).toBool();
            }
        } catch (const IException& e) {
            SUPERLOG_LOG(AppLog::kWarning, "currentActivity",
                         "Caught " << e.toString() << " while evaluating the scoring of " << info->m_name
                                   << ": " << info->m_scoring);
        }
    }
    return true;
}
QXString<char> SuperLogHost::activityPath() {
    QXString<char> path;
    if (CountedPointer<CSupervisor> supervisor = CSupervisor::find(sessionUser())) {
        CSupervisor::ActivityList list;
        supervisor->GetCurrentActivityList(list);
        if (!CSupervisor::BuildActivityString(list, path))
            path.clear();
    }
    return path;
}
bool SuperLogHost::inTransaction() {
    CountedPointer<CSupervisor> supervisor = CSupervisor::find(sessionUser());
    return supervisor && supervisor->inTransaction();
}
void SuperLogHost::runtimeContext(VDictionary& out) {
    if (CountedPointer<CSupervisor> supervisor = CSupervisor::find(sessionUser()))
        supervisor->copyRuntimeContext(out);
}
uint64_t SuperLogHost::serverTime() {
    const int64_t now = IAdmin::serverTime().seconds();
    return now > 0 ? static_cast<uint64_t>(now) : 0;
}
bool SuperLogHost::session(AuthToken& token, QXString<char>& sessionId) {
    const std::optional<AuthToken> current = Session::installed().token();
    if (!current)
        return false;
    token = *current;
    sessionId.clear();
    IAdmin* admin = IAdmin::instance();
    if (admin && admin->isLoggedIn())
        admin->sessionID().toString(sessionId);
    return true;
}
bool SuperLogHost::networkReady() {
    return NetApp::ready();
}
bool SuperLogHost::sendLog(const AuthToken& token, const ISuperLogRecord& record,
                           const QXString<char>& session, unsigned long long& oid) {
    NSuperLog client;
    return client.sendLogEx(token, record, session, oid);
}
QXString<char> SuperLogHost::folder() {
    QXString<char> folder;
    if (!IAdmin::sm_cacheRootSet.load() || IAdmin::sm_cacheRootDir.empty())
        return folder; // no cache yet: nothing is stored
    folder.sprintf(IAdmin::sm_cacheRootDir.size() + 16, "%s/superlog", IAdmin::sm_cacheRootDir.c_str());
    return folder;
}

// --- the log ---------------------------------------------------------------------------------------------

const char* const SuperLog::cm_thrPolicy = "SuperLog";

// The upload monitor's state, shared with the passes queued on the worker.
struct SuperLog::Upload {
    std::mutex lock;
    std::condition_variable idle;
    int queued = 0;
    // Set by stopUploads: no pass starts and no retry is armed any more.
    bool stopped = false;
    // Held by pauseUploads: no pass starts until the count is back to 0.
    int paused = 0;
    std::unique_ptr<QXTimer<ITime>> retry;
    // The last pass stopped because the server could not be reached.
    std::atomic<bool> unreachable{false};
};

// The records waiting for the writer thread, oldest first. A caller that finds kMaxPending records waiting
// waits for room, so a disk slower than the logging holds the logger back instead of memory growing.
struct SuperLog::Writer {
    struct Pending {
        QXString<char> folder;
        ByteString file;
        QXString<char> sessionId;
    };
    static constexpr size_t kMaxPending = 64;

    std::mutex lock;
    std::condition_variable wake;    // a record was queued, or the writer is to stop
    std::condition_variable drained; // a record was written: room in the queue, maybe empty
    std::deque<Pending> queue;
    bool busy = false;
    bool stop = false;
    std::thread thread;

    void run() {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            wake.wait(guard, [this] { return stop || !queue.empty(); });
            if (queue.empty())
                return;
            Pending next = std::move(queue.front());
            queue.pop_front();
            busy = true;
            guard.unlock();
            SuperLog::writeRecordFile(next.folder, next.file, next.sessionId);
            guard.lock();
            busy = false;
            drained.notify_all();
        }
    }
};

namespace {
// One upload pass on the log's worker. A pass counted as queued is uncounted by the pass itself, or, when its
// policy is stopped before it ran (the program's end stops every policy, queued items unrun), by the item's
// end: a log-off waiting for the queued passes would otherwise wait for ever.
class UploadWork : public Work {
public:
    UploadWork(std::function<void()> pass, std::function<void()> dropped)
        : Work(false, 0), m_pass(std::move(pass)), m_dropped(std::move(dropped)) {}
    ~UploadWork() override {
        if (!m_started.load(std::memory_order_acquire))
            m_dropped();
    }
    void start() override {
        m_started.store(true, std::memory_order_release);
        m_pass();
    }

private:
    std::function<void()> m_pass;
    std::function<void()> m_dropped;
    std::atomic<bool> m_started{false};
};
} // namespace

SuperLog::SuperLog(SuperLogHost* host)
    : m_host(host ? host : &defaultHost()), m_customization(new LogRecordCustomization()),
      m_upload(std::make_shared<Upload>()), m_writer(std::make_unique<Writer>()),
      m_networkListener(std::make_unique<INotifyViaMember<SuperLog>>(this, &SuperLog::onNetworkChange)) {
    initializeForwardCache();
    NetApp::notifier.AddListener(NetApp::GetNetworkStatusChangeReason(), m_networkListener.get(), false);
    startUpload();
}

SuperLog::~SuperLog() {
    NetApp::notifier.RemoveListener(NetApp::GetNetworkStatusChangeReason(), m_networkListener.get());
    {
        // The writer writes what is queued before it ends.
        std::lock_guard<std::mutex> guard(m_writer->lock);
        m_writer->stop = true;
        m_writer->wake.notify_all();
    }
    if (m_writer->thread.joinable())
        m_writer->thread.join();
    std::unique_ptr<QXTimer<ITime>> retry;
    {
        std::lock_guard<std::mutex> guard(m_upload->lock);
        retry = std::move(m_upload->retry);
    }
    retry.reset();
    waitForUploads();
}

void SuperLog::logEvent(const QXString<char>& name, int type, const IVariant& data) {
    // What the Supervisor reports is gathered before the log's lock is taken: the Supervisor calls into the
    // log while holding its own lock, so the log never waits for the Supervisor's lock while holding its own.
    SuperLogActivity activity;
    bool scored = false;
    const bool loggedIn = m_host->loggedIn();
    const bool loaded = m_host->supervisorLoaded();
    const bool known = loggedIn && loaded && m_host->currentActivity(activity, scored);
    if (!known) {
        if (!loaded) {
            SUPERLOG_LOG(AppLog::kInfo, "logEvent", "Trying to log when the Supervisor is no longer loaded.");
            return;
        }
        SUPERLOG_LOG(AppLog::kWarning, "logEvent",
                     "Possible problem. No good IActivityInfo from getCurrentActivityInfo()!");
        activity = SuperLogActivity();
        scored = false;
    }
    const uint64_t now = m_host->serverTime();
    const QXString<char> path = loggedIn ? m_host->activityPath() : QXString<char>();
    VDictionary context;
    const bool inTransaction = loggedIn && m_host->inTransaction();
    if (inTransaction)
        m_host->runtimeContext(context);

    QX::MutexLock guard(m_lock);
    if (m_shutDown)
        return;
    if (activity.name != m_record.m_activityName) {
        closeRecordLocked();
        m_record.m_startTime = now;
        m_record.m_activityName = activity.name;
        m_record.m_activityCategory = activity.category;
        m_record.m_activityDifficulty = activity.difficulty;
        m_record.m_activityScoring = activity.scoring;
        m_record.m_flag = scored;
        if (type != SessionStart) {
            m_record.m_entries.emplace_back(
                new ISuperLogEntry("Context", SupervisorContext, 0, IVariant(path)));
            if (inTransaction)
                m_record.m_entries.emplace_back(
                    new ISuperLogEntry("Continue transaction.", 37, 0, IVariant(context)));
        }
    } else if (known) {
        // The criterion as it holds now: a record scored by what its activity wrote (an answer's score) is
        // scored as of its last event, not by what the learner's data held before she played it.
        m_record.m_flag = scored;
    }
    const uint32_t offset = static_cast<uint32_t>(now - m_record.m_startTime);
    m_record.m_entries.emplace_back(
        new ISuperLogEntry(name, static_cast<unsigned char>(type & 0xFF), offset, data));
}

void SuperLog::closeRecordLocked() {
    storeLog();
    if (!m_record.m_activityName.empty())
        startUpload();
    m_record.m_startTime = 0;
    m_record.m_activityName.clear();
    m_record.m_activityCategory.clear();
    m_record.m_activityDifficulty = 0;
    m_record.m_activityScoring.clear();
    m_record.m_entries.clear();
    m_record.m_flag = false;
}

void SuperLog::processQueue() {
    QX::MutexLock guard(m_lock);
    if (!m_shutDown)
        closeRecordLocked();
}

void SuperLog::endSession() {
    QX::MutexLock guard(m_lock);
    if (m_shutDown)
        return;
    closeRecordLocked();
    m_customization = CountedPointer<LogRecordCustomization>(new LogRecordCustomization());
    m_txnCustomization = nullptr;
    m_txnDepth = 0;
}

void SuperLog::shutdown() {
    {
        QX::MutexLock guard(m_lock);
        if (m_shutDown)
            return;
        closeRecordLocked();
        m_shutDown = true;
    }
    flushStores();
    waitForUploads();
}

void SuperLog::makeCurrent() {
    SuperLogActivity activity;
    bool scored = false;
    const bool known = m_host->currentActivity(activity, scored);
    const uint64_t now = m_host->serverTime();
    QX::MutexLock guard(m_lock);
    if (m_shutDown)
        return;
    if (known && activity.name == m_record.m_activityName) {
        m_record.m_flag = scored; // as in logEvent: the criterion as it holds now
        return;
    }
    closeRecordLocked();
    m_record.m_startTime = now;
    m_record.m_activityName = activity.name;
    m_record.m_activityCategory = activity.category;
    m_record.m_activityDifficulty = activity.difficulty;
    m_record.m_activityScoring = activity.scoring;
    m_record.m_flag = scored;
}

void SuperLog::beginTransaction() {
    QX::MutexLock guard(m_lock);
    if (m_txnDepth++ == 0)
        m_txnCustomization =
            CountedPointer<LogRecordCustomization>(new LogRecordCustomization(*m_customization));
}
void SuperLog::rollbackTransaction() {
    QX::MutexLock guard(m_lock);
    if (m_txnDepth > 0 && --m_txnDepth == 0)
        m_txnCustomization = CountedPointer<LogRecordCustomization>();
}
void SuperLog::commitTransaction() {
    QX::MutexLock guard(m_lock);
    if (m_txnDepth > 0 && --m_txnDepth == 0) {
        if (m_txnCustomization)
            m_customization = m_txnCustomization;
        m_txnCustomization = CountedPointer<LogRecordCustomization>();
    }
}
void SuperLog::abortTxnAtShutdown() {
    QX::MutexLock guard(m_lock);
    m_txnDepth = 0;
    m_txnCustomization = CountedPointer<LogRecordCustomization>();
}

bool SuperLog::isShutDown() {
    QX::MutexLock guard(m_lock);
    return m_shutDown;
}

CountedPointer<LogRecordCustomization> SuperLog::GetCustomization() {
    QX::MutexLock guard(m_lock);
    return m_txnCustomization ? m_txnCustomization : m_customization;
}

uint64_t SuperLog::GetCurrentLogStartTime() {
    makeCurrent();
    QX::MutexLock guard(m_lock);
    return m_record.m_startTime;
}
int SuperLog::GetCurrentLogDifficulty() {
    makeCurrent();
    QX::MutexLock guard(m_lock);
    return m_record.m_activityDifficulty;
}
QXString<char> SuperLog::GetCurrentLogName() {
    makeCurrent();
    QX::MutexLock guard(m_lock);
    return GetCustomization()->activityName(m_record.m_activityName);
}
bool SuperLog::GetCurrentLogScoring() {
    makeCurrent();
    QX::MutexLock guard(m_lock);
    return GetCustomization()->scored(m_record.m_flag);
}
QXString<char> SuperLog::GetCurrentLogCategory() {
    makeCurrent();
    QX::MutexLock guard(m_lock);
    CountedPointer<LogRecordCustomization> custom = GetCustomization();
    return custom->m_category.empty() ? m_record.m_activityCategory : custom->m_category;
}

void SuperLog::currentRecord(ISuperLogRecord& out) {
    QX::MutexLock guard(m_lock);
    out.m_startTime = m_record.m_startTime;
    out.m_activityName = m_record.m_activityName;
    out.m_activityCategory = m_record.m_activityCategory;
    out.m_activityDifficulty = m_record.m_activityDifficulty;
    out.m_activityScoring = m_record.m_activityScoring;
    out.m_entries = m_record.m_entries;
    out.m_flag = m_record.m_flag;
}

// --- storing ---------------------------------------------------------------------------------------------

void SuperLog::initializeForwardCache() {
    const QXString<char> folder = m_host->folder();
    if (folder.empty())
        return;
    Folder& state = folderState();
    QX::MutexLock guard(state.lock);
    initialiseFolderLocked(state, folder);
}

namespace {
void initialiseFolderLocked(Folder& state, const QXString<char>& folder) {
    state.initialised = folder;
    std::error_code error;
    std::filesystem::create_directories(folder.c_str(), error);
    uint32_t highest = 0;
    for (const auto& item : Platform::FolderEntries(folder.c_str(), error)) {
        const std::string name = item.path().filename().string();
        const size_t dot = name.find(".tmp");
        // A temporary file a killed writer left behind: its record never became a file.
        if (dot != std::string::npos &&
            SuperLogFiles::numberOf(QXString<char>(name.substr(0, dot).c_str())) >= 0) {
            std::filesystem::remove(item.path(), error);
            continue;
        }
        const int64_t n = SuperLogFiles::numberOf(QXString<char>(name.c_str()));
        if (n > highest)
            highest = static_cast<uint32_t>(n);
    }
    state.nextEntry = highest == 0xFFFFFFFFu ? highest : highest + 1;
}
} // namespace

uint32_t SuperLog::nextEntry() {
    flushStores();
    QX::MutexLock guard(folderState().lock);
    return folderState().nextEntry;
}

bool SuperLog::storeLog() {
    if (storeDisabled())
        return false;
    ISuperLogRecord copy;
    {
        QX::MutexLock guard(m_lock);
        GetCustomization()->getCurrentLogRecord(copy, m_record);
    }
    AuthToken token;
    QXString<char> sessionId;
    if (copy.m_activityName.empty() || copy.m_startTime == 0 || !m_host->session(token, sessionId))
        return false;
    const QXString<char> folder = m_host->folder();
    if (folder.empty())
        return false;
    try {
        ByteString file = SuperLogFiles::encipher(SuperLogFiles::encode(token, copy, sessionId));
        std::unique_lock<std::mutex> guard(m_writer->lock);
        m_writer->drained.wait(guard, [this] { return m_writer->queue.size() < Writer::kMaxPending; });
        m_writer->queue.push_back(Writer::Pending{folder, std::move(file), sessionId});
        if (!m_writer->thread.joinable())
            m_writer->thread = std::thread([writer = m_writer.get()] { writer->run(); });
        m_writer->wake.notify_one();
        return true;
    } catch (const IException& e) {
        SUPERLOG_LOG(AppLog::kWarning, "storeLog", "Caught " << e.message());
    } catch (const std::exception& e) {
        SUPERLOG_LOG(AppLog::kWarning, "storeLog", "Caught " << e.what());
    } catch (...) {
        SUPERLOG_LOG(AppLog::kError, "storeLog", "Caught unknown exception");
    }
    return false;
}

void SuperLog::writeRecordFile(const QXString<char>& folder, const ByteString& file,
                               const QXString<char>& sessionId) {
    Folder& state = folderState();
    QX::MutexLock guard(state.lock);
    // Another learner's log may have moved the numbering to its folder since this record was queued.
    if (state.initialised != folder)
        initialiseFolderLocked(state, folder);
    uint32_t number = 0;
    // Never over an existing file: a number taken by a file another process wrote is skipped.
    do
        number = state.nextEntry++;
    while (IFile::exists(pathOf(folder, number)) && state.nextEntry != 0);
    if (g_superLogWriteHook)
        g_superLogWriteHook(number);
    if (!AtomicFileWriter::replace(pathOf(folder, number), file.data(), file.size())) {
        const LocalFailure why = LocalFailure::last(pathOf(folder, number));
        SUPERLOG_LOG(AppLog::kWarning, "storeLog",
                     "Unable to write log record #" << number << ": " << why.text()
                                                    << "; the record is kept in memory and sent from there");
        HeldRecords& held = heldRecords();
        std::lock_guard<std::mutex> hold(held.lock);
        const bool first = held.records.empty();
        held.records.emplace_back(folder, file);
        if (first || !held.why.failed()) {
            held.why = why;
            if (why.lasts())
                why.noteDrive("data folder", "This run keeps the learner's records in memory: they reach the "
                                             "course server while this computer is connected to it.");
        }
        return;
    }
    SUPERLOG_LOG(AppLog::kDebug, "storeLog",
                 "Wrote log record #" << number << ", for sessionID: " << sessionId);
}

void SuperLog::flushStores() {
    std::unique_lock<std::mutex> guard(m_writer->lock);
    m_writer->drained.wait(guard, [this] { return m_writer->queue.empty() && !m_writer->busy; });
}

// --- uploading -------------------------------------------------------------------------------------------

unsigned SuperLog::forwardLogs() {
    // Records still on their way to the disk go in this pass.
    flushStores();
    const QXString<char> folder = m_host->folder();
    m_upload->unreachable.store(false);
    if (folder.empty())
        return 0;
    // The session of the learner logged in now, if any: records without a token of their own (written by
    // older installations) go under it when they are hers.
    AuthToken current;
    QXString<char> unusedSession;
    const bool loggedIn = m_host->session(current, unusedSession);
    std::vector<std::pair<uint32_t, QXString<char>>> files;
    size_t processed = 0;
    size_t others = 0;
    for (;;) {
        {
            QX::MutexLock guard(folderState().lock);
            files = listRecordFiles(folder);
        }
        processed = 0;
        others = 0;
        if (!files.empty())
            SUPERLOG_LOG(AppLog::kDebug, "forwardLogs",
                         "About to process " << files.size() << " clickstream records");
        bool stopped = false;
        for (const auto& [number, path] : files) {
            try {
                ByteString bytes;
                Sent outcome = Sent::kDamaged;
                if (!readWhole(path, bytes)) {
                    const LocalFailure why = LocalFailure::last(path);
                    if (why.kind() == LocalFailure::Kind::kMissing)
                        continue; // gone meanwhile
                    SUPERLOG_LOG(AppLog::kNote, "forwardLogs",
                                 "Unabled to open file, or invalid file, while opening " << why.text());
                } else {
                    outcome = sendRecord(bytes, path, loggedIn, current);
                }
                if (outcome == Sent::kStop) {
                    stopped = true;
                    break;
                }
                if (outcome == Sent::kWaits) {
                    ++others;
                    continue;
                }
                if (outcome == Sent::kDamaged) {
                    // Kept for whoever looks into it, but never read again: a record is not thrown away.
                    QXString<char> movedTo;
                    if (!IFile::setAside(path, movedTo)) {
                        SUPERLOG_LOG(AppLog::kError, "forwardLogs",
                                     "Unable to set aside " << LocalFailure::last(path).text());
                        stopped = true;
                        break;
                    }
                    SUPERLOG_LOG(AppLog::kWarning, "forwardLogs",
                                 "Setting aside the damaged Supervisor Logfile " << path << " as "
                                                                                 << movedTo);
                    ++processed;
                    continue;
                }
                if (!IFile::remove(path)) {
                    SUPERLOG_LOG(AppLog::kError, "forwardLogs",
                                 "Unable to remove " << LocalFailure::last(path).text());
                    stopped = true;
                    break;
                }
                ++processed;
            } catch (const IException& e) {
                SUPERLOG_LOG(AppLog::kNote, "forwardLogs",
                             "Caught IException: " << e.message() << ", and stopping loop.");
                stopped = true;
                break;
            }
        }
        if (stopped || files.empty() || processed + others != files.size() || processed == 0)
            break;
    }
    size_t remaining = files.size() - processed - others;
    // Then the records whose file could not be written, oldest first, while nothing stopped the pass.
    if (remaining == 0) {
        HeldRecords& held = heldRecords();
        for (;;) {
            std::pair<QXString<char>, ByteString> record;
            {
                std::lock_guard<std::mutex> hold(held.lock);
                auto mine = std::find_if(held.records.begin(), held.records.end(),
                                         [&folder](const auto& r) { return r.first == folder; });
                if (mine == held.records.end())
                    break;
                record = *mine;
                held.records.erase(mine);
            }
            const Sent outcome = sendRecord(record.second, "a record held in memory", loggedIn, current);
            if (outcome == Sent::kStop || outcome == Sent::kWaits) {
                std::lock_guard<std::mutex> hold(held.lock);
                held.records.push_front(std::move(record));
                remaining += outcome == Sent::kStop ? 1 : 0;
                break;
            }
        }
    }
    if (remaining != 0)
        SUPERLOG_LOG(AppLog::kInfo, "forwardLogs",
                     "Deferring upload with " << remaining << " files remaining");
    return static_cast<unsigned>(remaining);
}

SuperLog::Sent SuperLog::sendRecord(const ByteString& bytes, const QXString<char>& where, bool loggedIn,
                                    const AuthToken& current) {
    SuperLogFile file;
    if (!SuperLogFiles::decipherAndDecode(bytes, file)) {
        SUPERLOG_LOG(AppLog::kWarning, "forwardLogs", "Corrupt Supervisor Logfile: " << where);
        return Sent::kDamaged;
    }
    // A record of the learner logged in now goes under her session (also one made in a session the server
    // never knew, offline); any other under the token it was made under, so that it leaves while its learner
    // is logged out or another learner is logged in. A record of another learner without a token (an older
    // installation's) waits for that learner's session.
    const bool ownSession = loggedIn && file.user == current.user;
    AuthToken token = ownSession ? current : AuthToken(file.user, file.token);
    if (token.token.empty())
        return Sent::kWaits;
    SUPERLOG_LOG(AppLog::kDebug, "forwardLogs",
                 "Processing " << where << " for session ID: " << file.sessionId);
    unsigned long long oid = 0;
    bool sent = false;
    try {
        sent = m_host->sendLog(token, file.record, file.sessionId, oid);
    } catch (const IException& e) {
        SUPERLOG_LOG(AppLog::kWarning, "forwardLogs",
                     "Caught " << e.message() << " while sending log for activity in " << where);
        // The server could not be reached: the next try comes soon, so that the records leave shortly after
        // it is back (a refusal waits for the full retry delay).
        if (e.code() >= IException::kNet && e.code() <= IException::kNetLast)
            m_upload->unreachable.store(true);
        return Sent::kStop;
    } catch (...) {
        SUPERLOG_LOG(AppLog::kError, "forwardLogs",
                     "Unknown exception caught while sending log for activity in " << where);
        return Sent::kStop;
    }
    if (!sent && !ownSession) {
        // Refused under its own token (that session is closed, or was never the server's): it waits for its
        // learner's next session, and the records behind it go on.
        SUPERLOG_LOG(AppLog::kInfo, "forwardLogs",
                     "The server refused " << where << " under its own session; it waits for its learner");
        return Sent::kWaits;
    }
    if (!sent) {
        SUPERLOG_LOG(AppLog::kWarning, "forwardLogs",
                     "NSuperLog::sendLogEx() returned false for activity in "
                     " while sending log for activity in "
                         << where << ".  Suspending upload.");
        return Sent::kStop;
    }
    SUPERLOG_LOG(AppLog::kDebug, "forwardLogs",
                 "Successfully uploaded " << where << " for session{ID: " << file.sessionId
                                          << ", Oid: " << oid << "} removing file.");
    return Sent::kSent;
}

QXString<char> SuperLog::unsentOnlyInMemory() {
    HeldRecords& held = heldRecords();
    std::lock_guard<std::mutex> hold(held.lock);
    if (held.records.empty())
        return QXString<char>();
    return held.why.failed() ? held.why.text() : QXString<char>("records are kept in memory");
}

void SuperLog::setRetryDelay(uint32_t seconds) {
    g_retryDelay.store(seconds);
}

void SuperLog::setUnreachableRetryDelay(uint32_t seconds) {
    g_unreachableRetryDelay.store(seconds);
}

bool SuperLog::lastPassUnreachable() const {
    return m_upload->unreachable.load();
}

bool SuperLog::retryPending() {
    std::lock_guard<std::mutex> guard(m_upload->lock);
    return m_upload->retry != nullptr;
}

void SuperLog::startUpload() {
    if (!m_host->networkReady())
        return;
    std::unique_ptr<QXTimer<ITime>> retry;
    {
        std::lock_guard<std::mutex> guard(m_upload->lock);
        if (m_upload->stopped || m_upload->paused > 0)
            return;
        retry = std::move(m_upload->retry);
        ++m_upload->queued;
    }
    retry.reset();
    CountedPointer<ThreadPolicy> policy = ThreadManager::GetThreadPolicy(cm_thrPolicy);
    if (!policy) {
        passEnded(*m_upload);
        return;
    }
    policy->submit(new UploadWork([this] { runUploadPass(); }, [upload = m_upload] { passEnded(*upload); }));
}

void SuperLog::passEnded(Upload& upload) {
    std::lock_guard<std::mutex> guard(upload.lock);
    --upload.queued;
    upload.idle.notify_all();
}

void SuperLog::runUploadPass() {
    if (m_host->networkReady() && forwardLogs() != 0) {
        const uint32_t delay = m_upload->unreachable.load()
                                   ? std::min(g_unreachableRetryDelay.load(), g_retryDelay.load())
                                   : g_retryDelay.load();
        std::lock_guard<std::mutex> guard(m_upload->lock);
        if (!m_upload->retry && !m_upload->stopped)
            m_upload->retry = std::make_unique<QXTimer<ITime>>(
                new FuncHandleM<SuperLog, void>(this, &SuperLog::startUpload), delay, 0);
    }
    passEnded(*m_upload);
}

void SuperLog::waitForUploads() {
    std::unique_lock<std::mutex> guard(m_upload->lock);
    m_upload->idle.wait(guard, [this] { return m_upload->queued == 0; });
}

bool SuperLog::waitForUploads(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(m_upload->lock);
    return m_upload->idle.wait_for(guard, limit, [this] { return m_upload->queued == 0; });
}

void SuperLog::stopUploads() {
    std::unique_ptr<QXTimer<ITime>> retry;
    {
        std::lock_guard<std::mutex> guard(m_upload->lock);
        m_upload->stopped = true;
        retry = std::move(m_upload->retry);
    }
    retry.reset(); // a retry timer firing now finds the log stopped
    waitForUploads();
}

void SuperLog::pauseUploads() {
    {
        std::lock_guard<std::mutex> guard(m_upload->lock);
        ++m_upload->paused;
    }
    waitForUploads();
}

bool SuperLog::pauseUploads(std::chrono::milliseconds limit) {
    {
        std::lock_guard<std::mutex> guard(m_upload->lock);
        ++m_upload->paused;
    }
    return waitForUploads(limit);
}

void SuperLog::resumeUploads() {
    {
        std::lock_guard<std::mutex> guard(m_upload->lock);
        if (m_upload->paused == 0 || --m_upload->paused > 0)
            return;
    }
    startUpload();
}

} // namespace superengine
