#include "Res/Files/ASFileSystem.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Res/Manager/AssetStoreMgr.h"
#include "Utils/Files/AtomicFileWriter.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IPath.h"
#include "Utils/Files/LocalFailure.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

// The folder part of a store name ("." for none) and its leaf.
QXString<char> folderOf(const QXString<char>& name) {
    const size_t slash = name.rfind('/');
    return slash == QXString<char>::npos ? QXString<char>(".") : QXString<char>(name.substr(0, slash));
}

QXString<char> leafOf(const QXString<char>& name) {
    const size_t slash = name.rfind('/');
    return slash == QXString<char>::npos ? name : QXString<char>(name.substr(slash + 1));
}

// A small file read whole (at most `limit` bytes); false when it does not open.
bool readSmallFile(const QXString<char>& path, ByteString& out, uint64_t limit) {
    IFileUnix file(path, IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart);
    if (!file.isOpen())
        return false;
    QXString<char> text;
    file.readInto(text, limit);
    out.assign(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return true;
}

MemStorage compactReader(const ByteString& bytes) {
    MemStorage s(bytes, false);
    s.m_compactInts = true;
    s.swapBytes(ByteOrder::swapFor(ByteOrder::LittleEndian));
    return s;
}

} // namespace

ASFileSystem::ASFileSystem(const QXString<char>& path, uint32_t capacity)
    : m_root(IDir::absolutePath(path)), m_capacity(capacity), m_names(m_root) {
    m_writeable = IDir::makeDir(m_root) && IDir::isdir(m_root) &&
                  IFile::accessible(m_root, IFile::AccessRead | IFile::AccessWrite);
}

ASFileSystem::~ASFileSystem() = default;

QXString<char> ASFileSystem::storeName(const QXString<char>& name) {
    QXString<char> relative;
    if (!IPath::assetNameToPath(name, relative))
        return QXString<char>();
    return relative;
}

QXString<char> ASFileSystem::fullTempPath(const QXString<char>& name) const {
    return fullPath(folderOf(name) + "/" + s_tempFilePrefix + leafOf(name));
}

QXString<char> ASFileSystem::indexPath(const QXString<char>& name) const {
    return fullPath(folderOf(name) + "/" + s_idxFile);
}

QXString<char> ASFileSystem::getShortPath(const QXString<char>& path) const {
    return path.size() > m_root.size() ? QXString<char>(path.substr(m_root.size() + 1)) : QXString<char>();
}

bool ASFileSystem::isFileStore() const {
    return true;
}
bool ASFileSystem::isWriteable() const {
    return m_writeable;
}

size_t ASFileSystem::cachedRevisions() const {
    QX::MutexLock hold(m_lock);
    return m_cache.size();
}

size_t ASFileSystem::listedFolders() const {
    QX::MutexLock hold(m_lock);
    return m_names.listedFolders();
}

void ASFileSystem::flushCache(unsigned flags) {
    if (!(flags & 0x1))
        return;
    QX::MutexLock hold(m_lock);
    m_cache.clear();
    m_cacheOrder.clear();
    m_names.forget();
}

bool ASFileSystem::unregister(const QXString<char>& name, const ASFileSystemFile* handle) {
    QX::MutexLock hold(m_lock);
    auto found = m_open.find(name);
    if (found == m_open.end() || found->second != handle)
        return false;
    m_open.erase(found);
    return true;
}

CountedPointer<ASFileSystemFile> ASFileSystem::makeHandle(const QXString<char>& name, bool readOnly,
                                                          ASFileSystemNames::Held held) {
    return CountedPointer<ASFileSystemFile>(new ASFileSystemFile(name, this, readOnly, held));
}

CountedPointer<AssetFileHandle> ASFileSystem::open(const FileVer& ver, bool writable) {
    const QXString<char> name = storeName(ver.name);
    if (name.empty())
        return nullptr;
    QX::MutexLock hold(m_lock);
    // A fresh handle serves when its file is there at the wanted revision, and complete unless for writing.
    auto qualifies = [&](ASFileSystemFile& h) {
        return !h.missing() && h.revision() >= ver.revision && (writable || !h.unfinished());
    };
    auto found = m_open.find(name);
    if (found == m_open.end() || found->second->refCount() <= 0) {
        // A name the folders do not hold is answered without the disk.
        const ASFileSystemNames::Held held = m_names.held(name);
        if (held == ASFileSystemNames::Held::kAbsent)
            return nullptr;
        // A store this user cannot write is opened for reading only, whatever the caller asks.
        CountedPointer<ASFileSystemFile> handle = makeHandle(name, !writable || !m_writeable, held);
        m_open[name] = handle.get();
        if (!qualifies(*handle)) {
            unregister(name, handle.get());
            handle->markInvalid();
            return nullptr;
        }
        return CountedPointer<AssetFileHandle>(handle);
    }
    CountedPointer<ASFileSystemFile> registered;
    registered = found->second; // a reference of our own
    if (!registered || registered->revision() < ver.revision)
        return nullptr;
    if (!writable)
        return registered->unfinished() ? nullptr : CountedPointer<AssetFileHandle>(registered);
    if (registered->revision() != ver.revision)
        return nullptr;
    if (!registered->readOnly())
        return CountedPointer<AssetFileHandle>(registered);
    CountedPointer<ASFileSystemFile> replacement = makeHandle(name, false, m_names.held(name));
    if (!qualifies(*replacement)) {
        replacement->markInvalid();
        return nullptr;
    }
    registered->markInvalid(); // still reads; no longer unregisters the name or completes the file
    m_open[name] = replacement.get();
    return CountedPointer<AssetFileHandle>(replacement);
}

bool ASFileSystem::writeSidecar(const QXString<char>& name, uint32_t revision, uint32_t size) {
    MemStorage s(true);
    s.m_compactInts = true;
    s.swapBytes(ByteOrder::swapFor(ByteOrder::LittleEndian));
    s << revision << size;
    return AtomicFileWriter::replace(fullTempPath(name), s.m_buffer.data(), s.m_buffer.size());
}

CountedPointer<AssetFileHandle> ASFileSystem::create(const FileVer& ver) {
    return createHandle(ver, false);
}

CountedPointer<AssetFileHandle> ASFileSystem::createForBatch(const FileVer& ver) {
    return createHandle(ver, true);
}

CountedPointer<AssetFileHandle> ASFileSystem::createHandle(const FileVer& ver, bool batch) {
    const QXString<char> name = storeName(ver.name);
    if (name.empty()) {
        QX_LOG(AppLog::kError, "Download", "ASFileSystem", "create", "Refusing file name: " << ver.name);
        return nullptr;
    }
    QX::MutexLock hold(m_lock);
    auto found = m_open.find(name);
    if (found != m_open.end() && found->second->refCount() > 0) {
        const ASFileSystemFile& registered = *found->second;
        if (registered.revision() == ver.revision && registered.size() == ver.size)
            return open(ver, true);
        return nullptr;
    }
    // An unfinished download of this revision resumes, when its file holds no more than the sidecar's size.
    ByteString sidecar;
    if (m_names.held(name) != ASFileSystemNames::Held::kComplete &&
        readSmallFile(fullTempPath(name), sidecar, 64)) {
        uint32_t revision = 0, size = 0;
        try {
            MemStorage s = compactReader(sidecar);
            s >> revision >> size;
            const uint64_t length = IFile::size(fullPath(name));
            if (revision == ver.revision && length != UINT64_MAX && length <= size)
                if (CountedPointer<AssetFileHandle> resumed = open(ver, true))
                    return resumed;
        } catch (const IException&) {
            // A damaged sidecar: the download starts again.
        }
    }
    // Start afresh: the old file goes first and the new one is made last, so that a crash at any point
    // leaves no file whose bytes could be taken for this revision.
    const QXString<char> folder = IPath::pathName(fullPath(name));
    if (!IDir::makeDir(folder)) {
        refuse(LocalFailure::last(folder));
        return nullptr;
    }
    IFile::remove(fullPath(name));
    if (ver.size != 0) {
        if (!writeSidecar(name, ver.revision, ver.size)) {
            refuse(LocalFailure::last(fullTempPath(name)));
            return nullptr;
        }
    } else {
        IFile::remove(fullTempPath(name));
        index(name, true, ver.revision);
    }
    // The new file's handle is made with it: its numbers are known, nothing needs to be read back.
    CountedPointer<ASFileSystemFile> handle(new ASFileSystemFile(name, this, ver));
    if (handle->missing()) {
        refuse(LocalFailure::last(fullPath(name)));
        IFile::remove(fullTempPath(name));
        return nullptr;
    }
    if (handle->revision() < ver.revision) {
        // An empty file of the invalid revision: its index entry reads back as 0.
        handle->markInvalid();
        return nullptr;
    }
    handle->m_batch = batch;
    m_open[name] = handle.get();
    return CountedPointer<AssetFileHandle>(handle);
}

void ASFileSystem::refuse(const LocalFailure& why) {
    QX_LOG(AppLog::kError, "Download", "ASFileSystem", "create", "Cannot write " << why.text());
    if (!why.lasts())
        return;
    QX::MutexLock hold(m_lock);
    if (m_refused.failed())
        return;
    m_refused = why;
    why.noteDrive("store " + name(), "This run keeps what it downloads for that store in memory.");
}

LocalFailure ASFileSystem::refusal() const {
    QX::MutexLock hold(m_lock);
    return m_refused;
}

bool ASFileSystem::remove(const FileVer& ver) {
    const QXString<char> name = storeName(ver.name);
    if (name.empty())
        return false;
    IFile::remove(fullTempPath(name));
    if (!IFile::remove(fullPath(name)))
        return false;
    index(name, false, 0);
    return true;
}

bool ASFileSystem::files(const QXString<char>& dir, std::vector<QXString<char>>& out) {
    QXString<char> path = m_root;
    if (!dir.empty() && dir != ".") {
        const QXString<char> relative = storeName(dir);
        if (relative.empty())
            return false;
        path = fullPath(relative);
    }
    std::vector<QXString<char>> found;
    IDir().filelist(path, "*", found, 0);
    for (const QXString<char>& file : found)
        out.push_back(IPath::fileName(file));
    return !found.empty();
}

bool ASFileSystem::allFiles(FileVerRegistry& out) {
    traverseAllFiles(m_root, out);
    return !out.empty();
}

void ASFileSystem::traverseAllFiles(const QXString<char>& dir, FileVerRegistry& out) {
    std::vector<QXString<char>> subdirs;
    IDir().dirlist(dir, subdirs, 0);
    for (const QXString<char>& sub : subdirs) {
        traverseAllFiles(sub, out);
        const QXString<char> shortPath = getShortPath(sub);
        std::vector<QXString<char>> names;
        files(shortPath, names);
        for (const QXString<char>& leaf : names) {
            const QXString<char> name = shortPath + "/" + leaf;
            CountedPointer<AssetFileHandle> handle = open(FileVer(name, 0, 0), false);
            if (!handle)
                continue; // an unfinished download: nothing to list yet
            const uint32_t revision = static_cast<ASFileSystemFile&>(*handle).contentRevision();
            out.addOrUpdateEntry(FileVer(name, revision, handle->bytesWritten()));
        }
    }
}

void ASFileSystem::Purge() {
    if (!m_writeable)
        return;
    QX::MutexLock hold(m_lock);
    std::vector<QXString<char>> subdirs;
    IDir().dirlist(m_root, subdirs, 0);
    for (const QXString<char>& sub : subdirs) {
        if (qxstring_detail::compareNoCase(sub, m_root + "/QX") != 0)
            continue;
        purgeFiles(sub);
        // The folder's own files go too, or the folder could not be removed.
        std::vector<QXString<char>> names;
        files(getShortPath(sub), names);
        for (const QXString<char>& leaf : names)
            IFile::remove(sub + "/" + leaf);
        IDir::removeSubDirs(sub);
        IDir::rd(sub);
        return;
    }
}

void ASFileSystem::purgeFiles(const QXString<char>& dir) {
    std::vector<QXString<char>> subdirs;
    IDir().dirlist(dir, subdirs, 0);
    for (const QXString<char>& sub : subdirs) {
        purgeFiles(sub);
        const QXString<char> shortPath = getShortPath(sub);
        std::vector<QXString<char>> names;
        files(shortPath, names);
        for (const QXString<char>& leaf : names)
            if (!IFile::remove(fullPath(shortPath + "/" + leaf)))
                break;
    }
}

void ASFileSystem::readIndex(const QXString<char>& name, std::map<QXString<char>, uint32_t>& entries) {
    entries.clear();
    // A folder known to hold no index has nothing to read.
    const QXString<char> folder = folderOf(name);
    if (m_names.held(folder == "." ? QXString<char>(s_idxFile) : folder + "/" + s_idxFile) ==
        ASFileSystemNames::Held::kAbsent)
        return;
    ByteString bytes;
    if (!readSmallFile(indexPath(name), bytes, IFile::size(indexPath(name))))
        return;
    try {
        MemStorage s = compactReader(bytes);
        s.m_maxStringLength = 8192;
        uint32_t count = 0;
        s >> count;
        for (uint32_t i = 0; i < count; ++i) {
            QXString<char> entry;
            uint32_t revision = 0;
            s >> entry >> revision;
            entries[entry] = revision;
        }
    } catch (const IException& e) {
        QX_LOG(AppLog::kNote, "Download", "ASFileSystem", "readIndex", e);
    }
}

int32_t ASFileSystem::keptHead(const QXString<char>& name, const struct stat& status, unsigned char* out) {
    QX::MutexLock hold(m_lock);
    return m_names.head(name, status, out, ASFileSystemNames::kHeadBytes);
}

void ASFileSystem::keepHead(const QXString<char>& name, const struct stat& status, const unsigned char* bytes,
                            int32_t length) {
    QX::MutexLock hold(m_lock);
    m_names.rememberHead(name, status, bytes, length);
}

void ASFileSystem::forgetHead(const QXString<char>& name) {
    QX::MutexLock hold(m_lock);
    m_names.forgetHead(name);
}

void ASFileSystem::mergeIndex(const std::map<QXString<char>, uint32_t>& entries) {
    const uint64_t wanted = uint64_t(entries.size()) + m_cache.size();
    uint64_t evict = wanted > m_capacity ? wanted - m_capacity : 0;
    while (evict > 0 && !m_cacheOrder.empty()) {
        m_cache.erase(m_cacheOrder.front());
        m_cacheOrder.pop_front();
        --evict;
    }
    for (const auto& [name, stored] : entries) {
        const uint32_t revision = stored == AssetFileHandle::kInvalidRevision ? 0 : stored;
        auto cached = m_cache.find(name);
        if (cached != m_cache.end()) {
            cached->second = std::max(cached->second, revision);
        } else {
            m_cache.emplace(name, revision);
            m_cacheOrder.push_back(name);
        }
    }
}

uint32_t ASFileSystem::version(const AssetFileHandle& handle) {
    QX::MutexLock hold(m_lock);
    const QXString<char> name = handle.filename();
    auto cached = m_cache.find(name);
    if (cached != m_cache.end())
        return cached->second;
    std::map<QXString<char>, uint32_t> entries;
    readIndex(name, entries);
    mergeIndex(entries);
    cached = m_cache.find(name);
    return cached == m_cache.end() ? 0 : cached->second;
}

bool ASFileSystem::indexAll(const std::vector<std::pair<QXString<char>, uint32_t>>& added) {
    if (added.empty())
        return true;
    const QXString<char>& first = added.front().first;
    QX::MutexLock hold(m_lock);
    std::map<QXString<char>, uint32_t> entries;
    readIndex(first, entries);
    for (const auto& [name, revision] : added)
        entries[name] = revision;
    mergeIndex(entries);
    MemStorage s(true);
    s.m_compactInts = true;
    s.swapBytes(ByteOrder::swapFor(ByteOrder::LittleEndian));
    s << static_cast<uint32_t>(entries.size());
    for (const auto& [entry, stored] : entries)
        s << entry << stored;
    const bool written = AtomicFileWriter::replace(indexPath(first), s.m_buffer.data(), s.m_buffer.size());
    if (!written)
        QX_LOG(AppLog::kWarning, "Download", "ASFileSystem", "index",
               "Cannot write " << LocalFailure::last(indexPath(first)).text());
    // The merge keeps the larger revision; the one just recorded is the file's.
    for (const auto& [name, revision] : added)
        m_cache[name] = revision == AssetFileHandle::kInvalidRevision ? 0 : revision;
    return written;
}

void ASFileSystem::index(const QXString<char>& name, bool add, uint32_t revision) {
    if (add) {
        indexAll({{name, revision}});
        return;
    }
    QX::MutexLock hold(m_lock);
    std::map<QXString<char>, uint32_t> entries;
    readIndex(name, entries);
    entries.erase(name);
    mergeIndex(entries);
    if (m_cache.erase(name) != 0)
        m_cacheOrder.remove(name);
}

ASFileSystemFile::ASFileSystemFile(const QXString<char>& name, ASFileSystem* store, bool readOnly,
                                   ASFileSystemNames::Held held)
    : AssetFileHandle(name, 0, 0), m_readOnly(readOnly) {
    m_store = store;
    bool opened = m_file.open(store->fullPath(name), readOnly ? IFile::ReadOnly : IFile::ReadWrite,
                              IFile::OpenExisting, IFile::SeekStart);
    if (!opened && !readOnly && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // A file this user may not write (an installed store, a read-only mount) is still read: the handle
        // reads, and a write through it fails.
        opened = m_file.open(store->fullPath(name), IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart);
        m_readOnly = opened;
    }
    if (!opened) {
        m_bytesWritten = kInvalidRevision;
        m_valid = false;
        return;
    }
    struct stat status {};
    if (!m_file.status(status) || status.st_size < 0 || status.st_size >= off_t(kInvalidRevision)) {
        m_bytesWritten = kInvalidRevision;
        m_valid = false;
        return;
    }
    m_bytesWritten = static_cast<uint32_t>(status.st_size);
    m_position = 0;
    // The sidecar is looked for only where the store does not know that there is none.
    ByteString sidecar;
    if (held != ASFileSystemNames::Held::kComplete && readSmallFile(store->fullTempPath(name), sidecar, 64)) {
        uint32_t revision = 0,
                 size = kInvalidRevision; // a damaged sidecar: an unfinished file of unknown end
        try {
            MemStorage s = compactReader(sidecar);
            s >> revision >> size;
        } catch (const IException&) {
            revision = 0;
            size = kInvalidRevision;
        }
        m_revision = revision;
        m_size = size;
        m_unfinished = true;
        // A writer stopped between its last byte and the sidecar's removal: the file is whole.
        if (size != kInvalidRevision && m_bytesWritten >= size)
            finish();
        return;
    }
    m_size = m_bytesWritten.load();
    // A read-only handle of a file the store has read the start of, unchanged since, starts with those bytes.
    const bool keepsHead = m_readOnly && isValid();
    if (keepsHead)
        m_headLength = store->keptHead(name, status, m_head);
    const bool headKnown = m_headLength >= 0;
    const uint32_t carried = contentRevision();
    if (keepsHead && !headKnown && m_headLength >= 0)
        store->keepHead(name, status, m_head, m_headLength);
    m_revision = carried != 0 ? carried : store->version(*this);
}

ASFileSystemFile::ASFileSystemFile(const QXString<char>& name, ASFileSystem* store, const FileVer& ver)
    : AssetFileHandle(name, ver.revision, ver.size), m_readOnly(false) {
    m_store = store;
    if (!m_file.open(store->fullPath(name), IFile::ReadWrite, IFile::CreateAlways, IFile::SeekStart)) {
        m_bytesWritten = kInvalidRevision;
        m_valid = false;
        return;
    }
    m_position = 0;
    if (ver.size != 0) {
        m_unfinished = true; // the sidecar holds ver's revision and size
        return;
    }
    // No sidecar: an empty file is complete at once, with the revision create() recorded in the index
    // (an empty file carries none).
    m_revision = store->version(*this);
}

ASFileSystemFile::~ASFileSystemFile() {
    if (isValid())
        m_store->unregister(m_name, this);
    m_file.close();
}

uint32_t ASFileSystemFile::contentRevision() {
    if (bytesWritten() < 12 || !AssetStoreMgr::IsKnownType(*this))
        return 0;
    unsigned char bytes[4];
    if (FileSeekRead(bytes, 4, 8) != 4)
        return 0;
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

void ASFileSystemFile::finish() {
    IFile::remove(m_store->fullTempPath(m_name));
    m_unfinished = false;
    m_size = bytesWritten();
    if (contentRevision() == 0)
        m_store->index(m_name, true, m_revision);
}

int32_t ASFileSystemFile::FileSeekWrite(const unsigned char* data, int32_t len, int32_t offset) {
    forgetHeadBefore(offset);
    QX::MutexLock hold(m_lock);
    if (!isValid() || m_readOnly || len < 0 || offset < 0 || (data == nullptr && len > 0))
        return 0;
    // Pieces that follow each other are written without a seek: the descriptor is already there.
    if (m_position != offset && !m_file.seek(offset, IFile::SeekStart)) {
        m_position = -1;
        return 0;
    }
    m_position = offset;
    const int64_t written = len > 0 ? m_file.write(data, uint64_t(len)) : 0;
    afterWrite(offset, len, written);
    return static_cast<int32_t>(written);
}

void ASFileSystemFile::forgetHeadBefore(int64_t offset) {
    // A write over the file's start: what the store kept of it goes first, before this handle's lock is taken
    // (the store's lock is not taken under a handle's, but for a file's completion). A reader that keeps the
    // start again before the write lands kept it with the file's times before the write, which the write
    // changes.
    if (offset < kHeadBytes)
        m_store->forgetHead(m_name);
}

void ASFileSystemFile::afterWrite(int64_t offset, int64_t requested, int64_t written) {
    if (written == requested) {
        // This handle is the file's one writer: a whole write makes it end at least where the write did.
        m_position = offset + requested;
        if (requested > 0 && m_position > int64_t(m_bytesWritten.load()) &&
            m_position < int64_t(kInvalidRevision))
            m_bytesWritten = static_cast<uint32_t>(m_position);
    } else {
        // A failed write may have written part of the data: the length is asked of the file.
        m_position = -1;
        if (m_file.seek(0, IFile::SeekEnd)) {
            const int64_t length = m_file.tell();
            m_position = length;
            if (length >= 0 && length < int64_t(kInvalidRevision))
                m_bytesWritten = static_cast<uint32_t>(length);
        }
    }
    completeIfWhole();
}

int32_t ASFileSystemFile::FileSeekWriteGather(const WriteBuffer* buffers, size_t count, int32_t offset) {
    int64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        if (buffers[i].len < 0 || (buffers[i].data == nullptr && buffers[i].len > 0))
            return AssetFileHandle::FileSeekWriteGather(buffers, count, offset);
        total += buffers[i].len;
    }
    forgetHeadBefore(offset);
    {
        QX::MutexLock hold(m_lock);
        // Nothing to write, bytes past 32 bits, or a write that completes the file before its last buffer:
        // one write per buffer gives each its own outcome.
        const bool single = total > 0 && offset >= 0 && int64_t(offset) + total <= INT32_MAX &&
                            !(m_unfinished && size() != kInvalidRevision && int64_t(offset) + total > size());
        if (single) {
            if (!isValid() || m_readOnly)
                return 0;
            if (m_position != offset && !m_file.seek(offset, IFile::SeekStart)) {
                m_position = -1;
                return 0;
            }
            m_position = offset;
            const int64_t written = m_file.writeGather(buffers, count);
            afterWrite(offset, total, written);
            return static_cast<int32_t>(written);
        }
    }
    return AssetFileHandle::FileSeekWriteGather(buffers, count, offset);
}

bool ASFileSystemFile::Descriptor::status(struct stat& out) {
    return m_isOpen && fstat(m_fd, &out) == 0;
}

int64_t ASFileSystemFile::Descriptor::readAt(void* buffer, uint64_t length, int64_t offset) {
    if (!m_isOpen)
        return 0;
    ssize_t n;
    do {
        n = ::pread(m_fd, buffer, length, off_t(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t ASFileSystemFile::Descriptor::writeGather(const WriteBuffer* buffers, size_t count) {
    if (!m_isOpen)
        return 0;
    std::vector<iovec> pending;
    pending.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (buffers[i].len > 0)
            pending.push_back({const_cast<unsigned char*>(buffers[i].data), size_t(buffers[i].len)});
    int64_t done = 0;
    size_t first = 0;
    while (first < pending.size()) {
        const int n = static_cast<int>(std::min<size_t>(pending.size() - first, IOV_MAX));
        const ssize_t written = ::writev(m_fd, pending.data() + first, n);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return 0;
        done += written;
        // Past the buffers written whole; a buffer written in part goes on from where the call stopped.
        size_t left = size_t(written);
        while (first < pending.size() && left >= pending[first].iov_len) {
            left -= pending[first].iov_len;
            ++first;
        }
        if (left > 0) {
            pending[first].iov_base = static_cast<char*>(pending[first].iov_base) + left;
            pending[first].iov_len -= left;
        }
    }
    return done;
}

void ASFileSystemFile::completeIfWhole() {
    if (!m_unfinished || size() == kInvalidRevision || bytesWritten() < size())
        return;
    if (m_batch)
        m_completePending = true;
    else
        finish();
}

void ASFileSystemFile::finishBatched() {
    IFile::remove(m_store->fullTempPath(m_name));
    m_unfinished = false;
    m_size = bytesWritten();
}

bool ASFileSystem::done(const std::vector<CountedPointer<AssetFileHandle>>& handles) {
    // The batch's whole files, their revisions by folder where the content carries none.
    std::vector<CountedPointer<ASFileSystemFile>> whole;
    std::map<QXString<char>, std::vector<std::pair<QXString<char>, uint32_t>>> byFolder;
    for (const CountedPointer<AssetFileHandle>& handle : handles) {
        auto* file = dynamic_cast<ASFileSystemFile*>(handle.get());
        if (!file || file->m_store.get() != this)
            continue;
        QX::MutexLock hold(file->m_lock);
        if (!file->m_completePending)
            continue;
        file->m_completePending = false;
        CountedPointer<ASFileSystemFile> held;
        held = file;
        whole.push_back(held);
        if (file->contentRevision() == 0)
            byFolder[folderOf(file->m_name)].emplace_back(file->m_name, file->m_revision);
    }
    // The indexes first, the sidecars after: a crash in between leaves whole files with their sidecars,
    // which complete when next opened; never a complete file whose revision is not recorded.
    bool indexed = true;
    for (const auto& [folder, added] : byFolder)
        indexed = indexAll(added) && indexed;
    for (const CountedPointer<ASFileSystemFile>& file : whole) {
        QX::MutexLock hold(file->m_lock);
        file->finishBatched();
    }
    return indexed;
}

void ASFileSystemFile::MarkEOF() {}

int32_t ASFileSystemFile::read(unsigned char*& data, int32_t len, int32_t offset) {
    QX::MutexLock hold(m_lock);
    // Positioned reads: one system call per read instead of a seek and a read, and the descriptor's position
    // (which the writes follow in m_position) stays where it was.
    if (len <= 0 || offset < 0)
        return 0;
    // No write goes through a read-only handle, and a new revision replaces the file (this descriptor keeps
    // the old one); a handle opened for writing the same file in place makes this one invalid first, after
    // which every read goes to the file again.
    if (m_readOnly && !m_unfinished && isValid() && int64_t(offset) + len <= kHeadBytes) {
        if (m_headLength < 0) {
            const int64_t n = m_file.readAt(m_head, uint64_t(kHeadBytes), 0);
            if (n < 0)
                return 0;
            m_headLength = static_cast<int32_t>(n);
        }
        if (offset + len <= m_headLength) {
            std::memcpy(data, m_head + offset, size_t(len));
            return len;
        }
    }
    int32_t got = 0;
    while (got < len) {
        const int64_t n = m_file.readAt(data + got, uint64_t(len - got), int64_t(offset) + got);
        if (n <= 0)
            break;
        got += static_cast<int32_t>(n);
    }
    return got;
}
