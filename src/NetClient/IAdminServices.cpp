// IAdmin: permissions, configuration items, domains, avatar settings, the machine report, log uploads and the
// pass-through of other commands.
#include <algorithm>
#include <cstdio>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "NetClient/IAdmin.h"
#include "Utils/Crypto/GzipMessage.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/System/ITime.h"
#include "Utils/System/OS.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"

namespace {

// Reads a map of configuration section names to dictionaries; keys already present keep their values.
void readConfigItemMap(Request& request, IAdmin::ConfigItems& out) {
    const uint32_t count = request.readCount(Request::kMap, 2);
    for (uint32_t i = 0; i < count; ++i) {
        QXString<char> name;
        request >> name;
        VDictionary values;
        request >> static_cast<VDictionary::base_type&>(values);
        // The dictionary is taken off the reply before the insert is tried, so a repeated name
        // still leaves the stream at the start of the next entry.
        out.emplace(std::move(name), std::move(values));
    }
}

// Builds a dictionary of dictionaries keyed by section name, the shape that copyCachedItems takes
// apart again after a load.
IVariant configItemsVariant(const IAdmin::ConfigItems& items) {
    VDictionary out;
    for (const auto& [name, values] : items)
        out[name] = IVariant(values);
    return IVariant(out);
}

// Copies each dictionary entry of the cached value into `out`, replacing what is there; true when the
// value was a dictionary.
bool copyCachedItems(const VDictionary& section, const char* key, IAdmin::ConfigItems& out) {
    // A missing key and a value of another type both give false and leave `out` untouched, while
    // an empty dictionary counts as found and gives true.
    const auto it = section.find(key);
    if (it == section.end() || it->second.type() != IVariant::kDictionary)
        return false;
    const CountedPointer<VDictionary> items = it->second.toVDictionary();
    for (const auto& [name, values] : *items)
        out[name] = *values.toVDictionary();
    return true;
}

// The commands this client sends itself, which the pass-through refuses.
bool isOwnCommand(const QXString<char>& command) {
    // A name listed here is refused by RequestServer even when sm_requestServerCommands is empty
    // or contains it, so a command that gets its own method belongs in this list too.
    static const char* const own[] = {"login",       "ssoLogin",       "auth",       "logoff",
                                      "permissions", "getConfigItems", "getDomains", "setAvatarInfo",
                                      "requestLog",  "recordLog",      "ping"};
    return std::any_of(std::begin(own), std::end(own), [&](const char* c) { return command == c; });
}

// The outcome of recordLog reaches its listeners through this message; the "handle" entry lets
// them match it to the number that recordLog returned.
void postRecordLog(const VDictionary& result) {
    IThreadMessage::Post(IAdmin::GetMsgClass(), IAdmin::GetMsgCommandRecordLog(), IVariant(result));
}

} // namespace

// The result is never null: with nothing saved, or with an entry that is not an array, it is an
// empty set. checkAuth can therefore dereference it at once, and keeps the empty set until
// cachePermissions drops it.
std::unique_ptr<std::set<QXString<char>>> IAdmin::permissionsFromCache() {
    auto set = std::make_unique<std::set<QXString<char>>>();
    VDictionary section;
    if (loadCachedInfo(loginKey(), section)) {
        const auto it = section.find("permissions");
        if (it != section.end() && it->second.type() == IVariant::kArray)
            for (const IVariant& name : it->second.toVArray())
                set->insert(name.toString());
    }
    return set;
}

bool IAdmin::checkAuth(const QXString<char>& name, bool useCached) {
    QX::MutexLock hold(sm_classLock);
    if (!isLoggedIn())
        return false;
    if (!useCached) {
        // cachePermissions waits for the server and takes sm_classLock itself for short stretches,
        // so the lock is given up for the length of this block and taken again when `released`
        // goes out of scope.
        QX::MutexUnlock released(sm_classLock);
        cachePermissions();
    }
    // Tested after the lock is back, because the refresh may have left the pointer null. This also
    // fills the set on first use when useCached is true.
    if (!m_permissions)
        m_permissions = permissionsFromCache();
    return m_permissions->count(name) != 0;
}

// Asks the server for the permissions of the current login, installs them, and saves them only if
// they differ from the saved ones. If no new set was installed, the group is asked for its latest
// login instead.
void IAdmin::cachePermissions() {
    {
        QX::MutexLock hold(sm_classLock);
        // Dropping the old set first means that a failed request leaves null behind, and the next
        // checkAuth then goes to the saved section rather than to outdated permissions.
        m_permissions.reset();
    }
    bool installed = false;
    if (NetApp::ready()) {
        try {
            // Called inside the try, so an IException from a missing login is logged here and
            // leads to the group fallback instead of reaching the caller.
            const AuthToken token = authToken();
            std::unique_ptr<Request> request(makeRequest("permissions", true));
            request->secure(true);
            *request << token;
            request->invoke(true, true);
            // The new set is made whole first and then swapped in, so a reader never sees a set being filled.
            auto fresh = std::make_unique<std::set<QXString<char>>>();
            *request >> *fresh;
            // The names come out of a std::set and are therefore sorted, which is what makes the
            // position-by-position comparison with the saved array below valid.
            IVariant::VArray names;
            for (const QXString<char>& name : *fresh)
                names.emplace_back(name);
            bool changed = false;
            {
                // One hold of the lock covers both the swap and the save, so no other holder sees
                // the new set in memory beside the old saved array.
                QX::MutexLock hold(sm_classLock);
                m_permissions = std::move(fresh);
                // Set before the save: if saving throws, the server's set is already in use and
                // the group is not asked.
                installed = true;
                const QXString<char> key = loginKey();
                VDictionary section;
                // The whole section is loaded and saved back because avatarInfo keeps "AvatarInfo"
                // under the same loginKey. With nothing saved yet the dictionary stays empty and
                // the result of the load does not matter.
                loadCachedInfo(key, section);
                const IVariant& cached = section["permissions"];
                // Sizes are compared first, so the loop cannot index past the saved array. Saved
                // [a, c] against new [a, b] passes the size test, differs at i = 1 and is written
                // again.
                bool same = cached.type() == IVariant::kArray && cached.toVArray().size() == names.size();
                for (size_t i = 0; same && i < names.size(); ++i)
                    same = cached.toVArray()[i].toString() == names[i].toString();
                if (!same) {
                    section["permissions"] = IVariant(names);
                    saveCachedInfo(key, section);
                    changed = true;
                }
            }
            // The group is told only after sm_classLock has been released, and only when the saved
            // array was really rewritten.
            if (changed)
                informGroupOfLatestLogin();
        } catch (const IException& e) {
            QX_LOG(AppLog::kInfo, "Net", "IAdmin", "cachePermissions", "Caught " << e);
        }
    }
    if (!installed)
        getLatestLoginFromGroup();
}

// Returns what the server says about the name, or, when the call fails, whether a saved copy could
// be used. A server answer of "not found" is final: it returns false without trying the saved
// copy.
bool IAdmin::getConfigItems(const QXString<char>& name, ConfigItems& temporary, ConfigItems& permanent) {
    // One key serves the save, the notice to the group and the fallback; the name "ui" gives
    // "CONFIG.ui".
    const QXString<char> section = "CONFIG." + name;
    bool result = false;
    try {
        IAdmin* admin = instance();
        std::unique_ptr<Request> request(admin->makeRequest("getConfigItems", true));
        *request << name;
        request->invoke(true, true);
        // Stays at 0 when the reply carries no time, and is saved in that form.
        ITime server(0);
        readConfigItemsReply(*request, result, temporary, permanent, server);
        // Built from scratch rather than loaded, so entries of an earlier answer are not carried
        // over. After "not found" both maps are empty and the dictionary holds only SERVER_TIME.
        VDictionary cached;
        cached["SERVER_TIME"] = IVariant(server);
        if (!temporary.empty())
            cached["TEMP_CONFIG"] = configItemsVariant(temporary);
        if (!permanent.empty())
            cached["PERM_CONFIG"] = configItemsVariant(permanent);
        saveCachedInfo(section, cached);
        informGroupOfLatestConfig(section);
        return result;
    } catch (const IException& e) {
        QX_LOG(AppLog::kInfo, "Net", "IAdmin", "getConfigItems",
               "The server's settings cannot be fetched (" << e.message()
                                                           << "): the ones kept from before hold");
    } catch (...) {
        QX_LOG(AppLog::kError, "Net", "IAdmin", "getConfigItems", "Caught unknown exception");
    }
    // The flag may already be true if the reply broke off after its first value, so it is reset
    // before the saved copy decides.
    result = false;
    getLatestConfigFromGroup(section);
    VDictionary cached;
    if (loadCachedInfo(section, cached) && !cached.empty()) {
        // Either map alone is enough for success, since empty maps were left out when the section
        // was saved.
        if (copyCachedItems(cached, "TEMP_CONFIG", temporary))
            result = true;
        if (copyCachedItems(cached, "PERM_CONFIG", permanent))
            result = true;
    }
    return result;
}

// The reply is positional: the flag, then the temporary and the permanent map only if the flag is
// true, then possibly a time. Changing the order of the reads would misinterpret the stream.
void IAdmin::readConfigItemsReply(Request& reply, bool& found, ConfigItems& temporary, ConfigItems& permanent,
                                  ITime& serverTime) {
    reply >> found;
    if (found) {
        readConfigItemMap(reply, temporary);
        readConfigItemMap(reply, permanent);
    } else {
        // Nothing follows the flag in this case, so the maps are emptied here to keep the caller's
        // earlier entries from passing as an answer.
        temporary.clear();
        permanent.clear();
    }
    // The time is optional; looking at the next type first avoids reading past the end, and
    // serverTime then keeps the caller's value.
    if (reply.nextType() != Request::kEnd)
        reply >> serverTime;
}

// The dictionary is read whatever the flag says, so `out` can hold entries even when the result is
// false.
bool IAdmin::readDomainsReply(Request& reply, VDictionary& out) {
    bool result = false;
    reply >> result >> static_cast<VDictionary::base_type&>(out);
    return result;
}

bool IAdmin::getDomains(const QXString<char>& query, VDictionary& out) {
    try {
        std::unique_ptr<Request> request(makeRequest("getDomains", true));
        *request << query << static_cast<const VDictionary::base_type&>(VDictionary());
        request->timeout(-1);
        request->invoke(true, true);
        return readDomainsReply(*request, out);
    } catch (const IException& e) {
        // Only IException becomes a false result here; unlike in getConfigItems, other exceptions
        // travel on to the caller.
        QX_LOG(AppLog::kInfo, "Net", "IAdmin", "getDomains", "Caught " << e);
        return false;
    }
}

// Writes each number followed by a space, so {3, 0, 12} becomes "3 0 12 " with a trailing space
// and an empty list becomes an empty string. It takes m_fieldsLock itself; avatarInfo calls it
// with that lock free and sm_classLock held.
QXString<char>& IAdmin::calcAvatarString(QXString<char>& out) const {
    out.clear();
    QX::MutexLock hold(m_fieldsLock);
    for (int32_t value : m_avatarInfo) {
        out += std::to_string(value);
        out += ' ';
    }
    return out;
}

// The server decides first: a refusal returns false, and an exception leaves the call, in both
// cases before the values held here change. Without networking the values are taken locally and
// the result is true.
bool IAdmin::avatarInfo(const std::vector<int32_t>& values) {
    if (NetApp::ready()) {
        const AuthToken token = authToken(); // 3072 "Not logged in" leaves this call
        std::unique_ptr<Request> request(makeRequest("setAvatarInfo", true));
        request->secure(true); // the token travels enciphered
        *request << token << token.user << values;
        request->invoke(true, true);
        bool accepted = false;
        *request >> accepted;
        if (!accepted)
            return false;
    }
    {
        // Held for the assignment alone and released before sm_classLock is taken, because
        // calcAvatarString locks m_fieldsLock again further down.
        QX::MutexLock hold(m_fieldsLock);
        m_avatarInfo = values;
    }
    QX::MutexLock hold(sm_classLock);
    // Without sm_config nothing is saved, yet the call still succeeds with the values in memory.
    if (sm_config) {
        const QXString<char> key = loginKey();
        VDictionary section;
        loadCachedInfo(key, section);
        QXString<char> text;
        section["AvatarInfo"] = IVariant(calcAvatarString(text));
        saveCachedInfo(key, section);
    }
    return true;
}

// Writes the report as a plain sequence without field names, so order and types are the format and
// the reader must follow them exactly. Disk, processor and multimedia parts each begin with a flag
// that tells whether their details follow.
void IAdmin::writeMachineReport(Request& r, const QXString<char>& domain, bool flag) {
    OS::ePlatform platform{};
    OS::eSystem system{};
    OS::GetInfo(platform, system);
    OS::MemInfo memory;
    OS::GetMemoryInfo(memory);
    // The memory figures are written whether or not they could be obtained; memory.valid, sent
    // near the end, tells the reader if they count.
    r << domain << NetApp::localHost() << NetApp::localHostIP() << static_cast<unsigned char>(system)
      << static_cast<unsigned char>(platform) << memory.memoryLoad << memory.totalPhysical
      << memory.availablePhysical << memory.totalSwap << memory.availableSwap << memory.totalVirtual
      << memory.availableVirtual;
    uint64_t freeBytes = 0, totalBytes = 0, availableBytes = 0;
    QXString<char> error;
    const bool disk = OS::GetDiskInfo(".", freeBytes, totalBytes, availableBytes, error);
    r << disk;
    // The casts fix the type that is streamed, whichever integer type uint64_t stands for on the
    // platform. A failed disk query sends the error text in place of the three numbers, while the
    // processor and multimedia parts send nothing after a false flag.
    if (disk)
        r << static_cast<unsigned long long>(freeBytes) << static_cast<unsigned long long>(totalBytes)
          << static_cast<unsigned long long>(availableBytes);
    else
        r << error;
    OS::CPUInfo cpu;
    const bool processor = OS::GetCPUInformation(cpu);
    r << processor;
    if (processor)
        r << cpu.machineClass << cpu.model << static_cast<int>(cpu.frequencyMHz)
          << static_cast<int>(cpu.processorCount) << static_cast<int>(cpu.pageSize);
    OS::MMInfo media;
    const bool multimedia = OS::GetMultimediaInfo(media);
    r << multimedia;
    if (multimedia)
        r << static_cast<unsigned int>(media.openGLNumber);
    const OS::ServicePackInfo& pack = OS::GetServicePackInfo();
    r << flag << OS::GetPatchLevel() << pack.majorVersion << pack.minorVersion << pack.buildNumber;
    // Unlike openGLNumber, these fields and the resolutions below are sent even when
    // GetMultimediaInfo returned false, so the reader takes them in both cases.
    r << media.openGLSupported << media.openGLAccelerated << media.openGLMajor << media.openGLMinor
      << media.openGLRelease << media.openGLText;
    r << memory.valid << static_cast<unsigned char>(OS::GetArch());
    r << media.maxRes.width << media.maxRes.height << media.minRes.width << media.minRes.height
      << media.curRes.width << media.curRes.height << media.has1024x768 << media.has1280x720;
}

// Sends the machine report and returns the server's answer. A failure of any kind is logged and
// gives false, which a caller cannot tell from a server that does not want the log.
bool IAdmin::requestLog(const QXString<char>& domain, bool flag) {
    try {
        IAdmin* admin = instance();
        std::unique_ptr<Request> request(admin->makeRequest("requestLog", true));
        request->secure(true);
        request->timeout(10);
        writeMachineReport(*request, domain, flag);
        request->invoke(true, true);
        bool wanted = false;
        *request >> wanted;
        return wanted;
    } catch (const IException& e) {
        QX_LOG(AppLog::kInfo, "Net", "IAdmin", "requestLog",
               "The server cannot be asked whether it wants the last run's log (" << e.message() << ")");
    } catch (...) {
        QX_LOG(AppLog::kNote, "Net", "IAdmin", "requestLog", "Caught unknown exception");
    }
    return false;
}

// The returned handle only identifies the upload; success or failure arrives in the message from
// postRecordLog. In synchronous mode that message is posted before this call returns, so a
// listener can see the handle before the caller does.
uint32_t IAdmin::recordLog(const QXString<char>& path, const QXString<char>& description,
                           const QXString<char>& domain, bool synchronous) {
    static uint32_t s_nextHandle = 1;
    uint32_t handle = 0;
    {
        QX::MutexLock hold(sm_classLock);
        // The counter is shared by all callers, and the lock keeps two uploads from getting the
        // same number. Counting starts at 1.
        handle = s_nextHandle++;
    }
    if (synchronous) {
        recordLogFile(path, description, domain, handle);
    } else {
        // The argument types are strings by value, not references, since the caller's strings may
        // be gone by the time the work runs.
        ThreadManager::GetThreadPolicy()->submit(new IBackgroundWork(
            new FuncHandleGA4<void, QXString<char>, QXString<char>, QXString<char>, unsigned int>(
                &IAdmin::recordLogFile, path, description, domain, handle),
            "IAdmin::recordLog"));
    }
    return handle;
}

// Fills `content` with the whole file up to kMaxWholeLog bytes, and otherwise with a window from
// the start, one around the middle and one from the end, with notes on the gaps between them.
bool IAdmin::readLogContent(const QXString<char>& path, QXString<char>& content, QXString<char>& error) {
    IFileUnix file(path, IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart);
    if (!file.isOpen()) {
        file.lastError(error);
        return false;
    }
    // A failed seek becomes -1 and is caught by the same test as an empty file, so a log of zero
    // bytes is also reported as not readable.
    const int64_t size = file.seek(0, IFile::SeekEnd) ? file.tell() : -1;
    if (size <= 0 || !file.seek(0, IFile::SeekStart)) {
        file.lastError(error);
        return false;
    }
    auto readWindow = [&](uint64_t length) {
        QXString<char> piece;
        file.readInto(piece, length);
        content += piece;
    };
    // Whole kilobytes only, rounded down: a gap of 2560 bytes is reported as 2.
    auto skipNote = [&](int64_t from, int64_t to) {
        char note[64];
        std::snprintf(note, sizeof note, "\n\n ... skipped %d kbytes ...\n\n",
                      static_cast<int>((to - from) / 1024));
        content += note;
    };
    content.clear();
    const uint64_t total = static_cast<uint64_t>(size);
    if (total <= kMaxWholeLog) {
        readWindow(total);
        return true;
    }
    // The extra 128 bytes leave room for the two notes, each of which is cut to fit a 64-byte
    // buffer.
    content.reserve(kMaxWholeLog + 128);
    readWindow(kLogWindow);
    // Starts 512 KiB before the halfway point: for a file of 10485760 bytes that is 5242880 -
    // 524288 = 4718592.
    const int64_t middle = size / 2 - 0x80000;
    // file.tell() gives the place where the previous window really ended, so the note has to be
    // written before the seek moves the position.
    skipNote(file.tell(), middle);
    file.seek(middle, IFile::SeekStart);
    readWindow(kLogWindow);
    // Counted back from the size measured at the start, so lines appended to the log in the
    // meantime are not included.
    const int64_t last = size - static_cast<int64_t>(kLogWindow);
    skipNote(file.tell(), last);
    file.seek(last, IFile::SeekStart);
    readWindow(kLogWindow);
    return true;
}

void IAdmin::recordLogFile(QXString<char> path, QXString<char> description, QXString<char> domain,
                           unsigned int handle) {
    QXString<char> content;
    QXString<char> error;
    // An unreadable file ends here with its own message carrying the handle, so a listener gets an
    // answer although recordLog_ is never reached.
    if (!readLogContent(path, content, error)) {
        VDictionary result;
        result["retval"] = IVariant(false);
        result["handle"] = IVariant(handle);
        result["errcode"] = IVariant(7168);
        result["errMessage"] = IVariant(error);
        QX_LOG(AppLog::kInfo, "Net", "IAdmin", "recordLogFile", path << " - " << error);
        postRecordLog(result);
        return;
    }
    instance()->recordLog_(content, description, domain, handle);
}

// Packs and sends the content, then posts the outcome. The result starts out as a success; an
// IException turns "retval" to false and adds the error entries, so both cases share the one post
// at the end.
void IAdmin::recordLog_(const QXString<char>& content, const QXString<char>& description,
                        const QXString<char>& domain, unsigned int handle) {
    VDictionary result;
    result["retval"] = IVariant(true);
    result["handle"] = IVariant(handle);
    try {
        if (!NetApp::ready())
            throw IException(static_cast<IException::Code>(3111), "Networking is not available.");
        // The content as one Storage string, as one gzip member at level 6 (zlib in one pass: the whole
        // content is in memory already).
        MemStorage plain(true);
        plain << content;
        ByteString blob;
        Security::gzipMessage(plain.m_buffer.data(), plain.m_buffer.size(), 6, blob);
        std::unique_ptr<Request> request(makeRequest("recordLog", true));
        request->secure(true); // the log may hold anything: enciphered
        // Grows with the compressed size and never drops below 10: a blob of 1048576 bytes gives
        // 64, one of 100000 bytes gives 6 and is raised to 10.
        request->timeout(std::max<int>(10, static_cast<int>(blob.size() / 16384)));
        *request << NetApp::localHost() << NetApp::localHostIP() << description << blob << domain;
        request->invoke(true, true);
        unsigned int oid = 0;
        *request >> oid;
        result["oid"] = IVariant(oid);
    } catch (const IException& e) {
        result["retval"] = IVariant(false);
        result["errcode"] = IVariant(static_cast<int32_t>(e.code()));
        result["errMessage"] = IVariant(e.message());
        QX_LOG(AppLog::kInfo, "Net", "IAdmin", "recordLog_", "Caught " << e);
    }
    postRecordLog(result);
}

// Sends a command chosen by the caller and delivers the reply as a message. In asynchronous mode
// it queues itself with the flag set to false, so the permission check and its exception 3075
// happen on the worker thread, and this object must outlive the queued work.
void IAdmin::RequestServer(QXString<char> command, IVariant argument, bool asynchronous,
                           QXString<char> messageClass, QXString<char> messageCommand) {
    if (asynchronous) {
        ThreadManager::GetThreadPolicy("pool")->submit(new IBackgroundWork(
            new FuncHandleMA5<IAdmin, void, QXString<char>, IVariant, bool, QXString<char>, QXString<char>>(
                this, &IAdmin::RequestServer, command, argument, false, messageClass, messageCommand),
            "RequestServer"));
        return;
    }
    {
        // Guards sm_requestServerCommands for the check alone and is released before the request
        // goes out.
        QX::MutexLock hold(sm_classLock);
        // An empty list admits every command that is not the client's own. With a list of just
        // "stats", "stats" passes and "echo" is refused.
        if (isOwnCommand(command) ||
            (!sm_requestServerCommands.empty() && sm_requestServerCommands.count(command) == 0))
            throw IException(static_cast<IException::Code>(3075),
                             "RequestServer: command " + command + " is not allowed");
    }
    std::unique_ptr<Request> request(makeRequest(command, true));
    request->secure(true);
    *request << argument;
    request->invoke(true, true);
    IVariant result;
    *request >> result;
    // Both names are needed to address the message; if either is empty the reply is read and
    // dropped.
    if (!messageClass.empty() && !messageCommand.empty())
        IThreadMessage::Post(messageClass, messageCommand, result);
}
