/*
 * Keeps a tree of links beside a source file system: open and create get the file from the source
 * and link it under a path built from name and revision, while remove deletes such links before
 * the source's file. requested notes the revisions wanted of a name, and done links them once a
 * file of that name is there. The timer drops notes that got no done in time. m_storeLock guards
 * the notes, which callers and the timer thread share.
 */
#include "Res/Files/ASFSReplica.h"

#include <charconv>
#include <utility>

#include "Res/Manager/AssetStoreMgr.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringFormatter.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/QXTimer.h"
#include "Utils/Values/IVariant.h"

namespace {

constexpr uint32_t kReplicaFirstTickSeconds = 90;
constexpr uint32_t kReplicaTickSeconds = 180;

// Stands for the revision while the replica paths of every revision of a name are matched.
constexpr char kReplicaRevisionMarker = '\x01';

// Whether a file name may become part of a replica path: not empty, not absolute, no "." or ".." component,
// no marker character. Anything else could place a link outside the replica base.
bool replicaNameStaysInside(const QXString<char>& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    size_t start = 0;
    // For "a/.." the parts are "a" and "..", and the second refuses the name. Running up to start
    // == size also covers a name that ends in a separator, whose last part is empty and passes.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == QXString<char>::npos)
            end = name.size();
        const QXString<char> part(name.substr(start, end - start));
        if (part == ".." || part == ".")
            return false;
        start = end + 1;
    }
    return name.find(kReplicaRevisionMarker) == QXString<char>::npos &&
           name.find('\0') == QXString<char>::npos;
}

QXString<char> formatReplicaPath(const QXString<char>& tmpl, const QXString<char>& base,
                                 const QXString<char>& name, const QXString<char>& revision) {
    // With base /r, name tex/a.png and revision 7, the template %b/%f/%v.ver gives
    // /r/tex/a.png/7.ver.
    StringFormatter::CharMap map{{'b', base}, {'f', name}, {'v', revision}};
    QXString<char> out;
    StringFormatter::format(out, tmpl, map, '%');
    return out;
}

QXString<char> replicaFolderOf(const QXString<char>& path) {
    const size_t slash = path.rfind('/');
    return slash == QXString<char>::npos ? QXString<char>(".") : QXString<char>(path.substr(0, slash));
}

} // namespace

ASFSReplica::ASFSReplica(const CountedPointer<ASFileSystem>& source)
    : m_source(source), m_pathTemplate("%b/%f/%v.ver") {
    // The callback holds a bare this, so the destructor ends the timer before it touches the maps.
    m_timer.reset(new QXTimer<ITime>(new FuncHandleM<ASFSReplica, void>(this, &ASFSReplica::counterCallback),
                                     kReplicaFirstTickSeconds, kReplicaTickSeconds));
}

ASFSReplica::~ASFSReplica() {
    m_timer.reset(); // waits for a running callback
    QX::MutexLock hold(m_storeLock);
    m_requested.clear();
    m_requestTicks.clear();
}

void ASFSReplica::registerStoreKind() {
    AssetStoreMgr::registerStoreKind("replica", [](const AssetStoreMgr::StoreKindArgs& args) -> AssetStore* {
        CountedPointer<ASFileSystem> source;
        // Any other kind of store, or none, gives a null source; the replica is still made, but
        // its open, create, remove and files then fail.
        source = dynamic_cast<ASFileSystem*>(args.first.get()); // a new reference
        ASFSReplica* replica = new ASFSReplica(source);
        const auto setting = [&](const char* key) {
            auto found = args.settings.find(QXString<char>(key));
            return found == args.settings.end() ? IVariant() : found->second;
        };
        const IVariant tmpl = setting("replicaPath");
        if (!tmpl.isNull())
            replica->pathTemplate(tmpl.toString());
        const IVariant base = setting("replicaBase");
        replica->replicaBase(base.isNull() ? args.name : base.toString());
        const IVariant symbolic = setting("symbolicLinks");
        if (!symbolic.isNull() && symbolic.toBool())
            replica->linkKind(kSymbolicLink);
        return replica;
    });
}

void ASFSReplica::replicaBase(const QXString<char>& path) {
    m_replicaBase = path;
    // A base that cannot be made or accessed makes isWriteable false even when the source can be
    // written.
    m_writeable = IDir::makeDir(path) && IFile::accessible(path, 6);
}

QXString<char>& ASFSReplica::makeReplicaPath(QXString<char>& out, const FileVer& v) const {
    // A refused name adds nothing to out; createReplica and remove take an empty path to mean that
    // there is no replica to handle.
    if (!linkable(v.name))
        return out;
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, v.revision).ptr;
    out += formatReplicaPath(m_pathTemplate, m_replicaBase, v.name, QXString<char>(digits, end - digits));
    return out;
}

bool ASFSReplica::linkable(const QXString<char>& name) const {
    return replicaNameStaysInside(name);
}

bool ASFSReplica::createReplica(const FileVer& v, const QXString<char>& sourcePath) {
    QXString<char> path;
    makeReplicaPath(path, v);
    if (path.empty())
        return false;
    if (IFile::exists(path))
        return true;
    IDir::makeDir(replicaFolderOf(path));
    switch (m_linkKind) {
    case kSymbolicLink:
        return IFile::symlink(sourcePath, path);
    case kHardLink:
        return IFile::hardlink(sourcePath, path);
    // Any other kind makes no link, yet the call succeeds, so that open and create can still hand
    // out the source's handle.
    default:
        return true;
    }
}

template <class Make>
CountedPointer<AssetFileHandle> ASFSReplica::withReplica(const FileVer& ver, Make make) {
    if (!m_source)
        return nullptr;
    CountedPointer<AssetFileHandle> handle = make(*m_source);
    if (!handle)
        return nullptr;
    // The link is named after ver but points at the file the handle reports. If it cannot be made,
    // the caller gets null although the source did open or create the file.
    if (!createReplica(ver, m_source->fullPath(handle->filename())))
        return nullptr;
    return handle;
}

CountedPointer<AssetFileHandle> ASFSReplica::open(const FileVer& ver, bool acceptPartial) {
    return withReplica(ver, [&](ASFileSystem& source) { return source.open(ver, acceptPartial); });
}

CountedPointer<AssetFileHandle> ASFSReplica::create(const FileVer& ver) {
    return withReplica(ver, [&](ASFileSystem& source) { return source.create(ver); });
}

bool ASFSReplica::isWriteable() const {
    return m_source && m_source->isWriteable() && m_writeable;
}

bool ASFSReplica::remove(const FileVer& ver) {
    if (!m_source)
        return false;
    if (ver.revision != 0 && linkable(ver.name)) {
        // Only replicas that exist are deleted: the folder that holds the replicas of ver's name is listed
        // and the entries whose revision is between 1 and ver's are removed. When the revision is part of a
        // folder rather than the last component, only ver's own replica is looked at.
        const QXString<char> pattern = formatReplicaPath(m_pathTemplate, m_replicaBase, ver.name,
                                                         QXString<char>(1, kReplicaRevisionMarker));
        // Removing revision 3 of tex/a.png under /r with the template %b/%f/%v.ver looks in
        // /r/tex/a.png for names with an empty prefix and the suffix .ver; 1.ver and 3.ver go,
        // 4.ver stays. A template such as %b/%v/%f has a slash after the marker and takes the
        // branch for a single path.
        const size_t marker = pattern.find(kReplicaRevisionMarker);
        const size_t slash = pattern.rfind('/');
        if (marker != QXString<char>::npos && (slash == QXString<char>::npos || slash < marker) &&
            pattern.find(kReplicaRevisionMarker, marker + 1) == QXString<char>::npos) {
            const QXString<char> folder = replicaFolderOf(pattern);
            const size_t leafStart = slash == QXString<char>::npos ? 0 : slash + 1;
            const QXString<char> prefix(pattern.substr(leafStart, marker - leafStart));
            const QXString<char> suffix(pattern.substr(marker + 1));
            std::vector<QXString<char>> doomed;
            IDir search;
            QXString<char> entry;
            IDir::FileType type;
            for (bool more = search.findFirst(folder + "/*", entry, type); more;
                 more = search.findNext(entry, type)) {
                // Demanding more than prefix and suffix together leaves at least one character for
                // the number, so *first below can be read.
                if (entry.size() <= prefix.size() + suffix.size() ||
                    entry.compare(0, prefix.size(), prefix) != 0 ||
                    entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
                    continue;
                const char* first = entry.data() + prefix.size();
                const char* last = entry.data() + entry.size() - suffix.size();
                uint32_t revision = 0;
                const auto parsed = std::from_chars(first, last, revision);
                // The whole middle part has to be a number as to_chars writes it: 3a, 03, 0 and
                // values too large for 32 bits are passed over.
                if (parsed.ec != std::errc() || parsed.ptr != last || *first == '0' ||
                    revision > ver.revision)
                    continue;
                doomed.push_back(folder + "/" + entry);
            }
            search.findClose();
            // Deleting waits until the listing is closed, so that it does not change the folder
            // being read.
            for (const QXString<char>& path : doomed)
                IFile::remove(path);
        } else {
            QXString<char> path;
            makeReplicaPath(path, ver);
            if (!path.empty())
                IFile::remove(path);
        }
    }
    return m_source->remove(ver);
}

bool ASFSReplica::files(const QXString<char>& dir, std::vector<QXString<char>>& out) {
    return m_source ? m_source->files(dir, out) : false;
}

void ASFSReplica::requested(const FileVer& ver) {
    QX::MutexLock hold(m_storeLock);
    // A new request renews the tick of the name, and with it the life of its earlier requests.
    m_requested[ver.name].push_back(ver);
    m_requestTicks[ver.name] = m_tick;
}

void ASFSReplica::done(const std::set<FileVer>& files) {
    for (const FileVer& f : files) {
        // open also links f's own revision, and its success means that m_source is not null for
        // the fullPath call below.
        CountedPointer<AssetFileHandle> handle = open(f, false);
        if (!handle) {
            QX_LOG(AppLog::kNote, "Res", "ASFSReplica", "done",
                   "Unable to open requested file when it should be there! " << f.name << "(" << f.revision
                                                                             << ")");
            continue;
        }
        FileVerList wanted;
        {
            QX::MutexLock hold(m_storeLock);
            m_requestTicks.erase(f.name);
            auto found = m_requested.find(f.name);
            if (found == m_requested.end())
                continue;
            wanted = std::move(found->second);
            m_requested.erase(found);
        }
        // The links are made outside the lock: they touch the disk, and the timer thread takes the lock.
        const QXString<char> sourcePath = m_source->fullPath(handle->filename());
        // With 4, 5 and 5 noted and revision 5 arrived, 4 and 5 are both linked to the file just
        // opened.
        wanted.removeDuplicates();
        for (const FileVer& v : wanted)
            createReplica(v, sourcePath);
    }
}

void ASFSReplica::counterCallback() {
    QX::MutexLock hold(m_storeLock);
    const uint32_t old = m_tick;
    m_tick = old + 1;
    // Returning while m_tick is below 3 leaves old at 2 or more, so old - 2 below cannot wrap.
    if (m_tick < 3)
        return;
    for (auto it = m_requestTicks.begin(); it != m_requestTicks.end();) {
        // A name requested at tick 5 survives the callbacks that start at 5 and 6 and goes at the
        // one that starts at 7, two to three intervals later. A later done then still links the
        // arriving file itself, but no other revisions.
        if (it->second <= old - 2) {
            m_requested.erase(it->first);
            it = m_requestTicks.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<uint32_t> ASFSReplica::requestedRevisions(const QXString<char>& name) const {
    QX::MutexLock hold(m_storeLock);
    std::vector<uint32_t> out;
    auto found = m_requested.find(name);
    // Order and duplicates of the requests are kept, since duplicates are dropped only when done
    // makes the links; an unknown name gives an empty list.
    if (found != m_requested.end())
        for (const FileVer& v : found->second)
            out.push_back(v.revision);
    return out;
}

bool ASFSReplica::hasRequestTick(const QXString<char>& name) const {
    QX::MutexLock hold(m_storeLock);
    return m_requestTicks.count(name) != 0;
}
