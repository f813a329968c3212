/*
 * Keeps many files as records in one data file, with an in-memory directory tree that finds them
 * and an index file that saves the tree. A file starts in create, which appends a record and lists
 * it as pending; write fills it, and complete moves it into the tree once its bytes are all there.
 * Removal marks the record and leaves its space in place until prune copies the live files into a
 * fresh container. Code that needs both locks takes the index lock before the data lock, and
 * nested calls take them again, so they must be recursive.
 */
#include "Res/Container/ASContainer.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

#include "Res/Container/ASArchive.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Utils/Files/IDir.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/QXTimer.h"
#include "Utils/Values/IException.h"

namespace {

// Header bytes of a new data file: compact magic 0x01234567, compact version 1.
const unsigned char kDataHeader[6] = {0xFF, 0x67, 0x45, 0x23, 0x01, 0x01};

} // namespace

ASContainer::DirEntry::DirEntry() = default;

ASContainer::DirEntry::~DirEntry() {
    clear();
}

// Files are marked invalid before their entries go, because a caller may still hold a counted
// handle to one of them.
void ASContainer::DirEntry::clear() {
    // Taken apart level by level, so that a deep tree (read from a damaged index) cannot exhaust the stack.
    std::vector<std::unique_ptr<DirEntry>> doomed;
    auto dismantle = [&doomed](DirEntry& dir) {
        for (auto& [leaf, file] : dir.m_files)
            if (file)
                file->markInvalid();
        dir.m_files.clear();
        // Subdirectories are moved out before their parent is destroyed. For a/b/c, a is emptied
        // with b already on the list, then b with c on it, so no destructor recurses into a child.
        for (auto& [name, sub] : dir.m_dirs)
            doomed.push_back(std::move(sub));
        dir.m_dirs.clear();
    };
    dismantle(*this);
    while (!doomed.empty()) {
        std::unique_ptr<DirEntry> dir = std::move(doomed.back());
        doomed.pop_back();
        dismantle(*dir);
    }
}

// Both "store" and "store.qxc" give the absolute path ending in "store", to which the callers add
// ".qxc" or ".qxi". The length test keeps size() - 4 from wrapping on a short path.
QXString<char> ASContainer::basePathOf(const QXString<char>& path) {
    QXString<char> base = IDir::absolutePath(path);
    if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".qxc") == 0)
        base.resize(base.size() - 4);
    return base;
}

bool ASContainer::createFile(const QXString<char>& path) {
    IFileUnix file(basePathOf(path) + ".qxc", IFile::WriteOnly, IFile::CreateAlways, IFile::SeekStart);
    return file.isOpen() && file.write(kDataHeader, sizeof kDataHeader) == sizeof kDataHeader;
}

ASContainer::ASContainer(const QXString<char>& path) : m_basePath(basePathOf(path)) {
    initialize(true);
    // The timer starts last, so that its callback cannot run on a store that is still being set
    // up.
    m_timer.reset(new QXTimer<ITime>(new FuncHandleM<ASContainer, void>(this, &ASContainer::timerCallback),
                                     kDeprecationPeriod, kDeprecationPeriod));
}

ASContainer::~ASContainer() {
    // This comes before the index lock is taken: waiting for a running callback while holding the
    // lock it needs would deadlock.
    stopTimer();
    QX::MutexLock hold(m_indexLock);
    // An exception must not leave a destructor, so a failed index write is logged and the teardown
    // goes on.
    try {
        if (m_indexDirty && !m_readOnly && m_dataFile.isOpen())
            writeIndex();
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Download", "ASContainer", "~ASContainer", "Caught " << e);
    }
    QX_LOG(AppLog::kDebug, "Download", "ASContainer", "~ASContainer",
           m_basePath << ": Clearing internal index.");
    clearIndex();
    QX_LOG(AppLog::kDebug, "Download", "ASContainer", "~ASContainer", m_basePath << ": Done clearing index.");
    QX::MutexLock data(m_dataLock);
    m_dataFile.close();
}

void ASContainer::stopTimer() {
    std::unique_ptr<QXTimer<ITime>> timer;
    {
        // The lock covers just the move of the pointer. A second call finds it null and does
        // nothing.
        QX::MutexLock hold(m_indexLock);
        timer = std::move(m_timer);
    }
    timer.reset(); // waits for a running callback, which takes the index lock
}

void ASContainer::timerCallback() {
    QX::MutexLock hold(m_indexLock);
    // A count of 1 means that the list itself holds the last reference, so no reader uses the file
    // any more and it can go.
    for (auto it = m_deprecated.begin(); it != m_deprecated.end();)
        it = it->second->refCount() == 1 ? m_deprecated.erase(it) : std::next(it);
}

bool ASContainer::hasDeprecationTimer() const {
    QX::MutexLock hold(m_indexLock);
    return m_timer != nullptr && m_timer->interval() == kDeprecationPeriod;
}

size_t ASContainer::deprecatedCount() const {
    QX::MutexLock hold(m_indexLock);
    return m_deprecated.size();
}

uint32_t ASContainer::totalBytes() const {
    QX::MutexLock hold(m_indexLock);
    return m_totalBytes;
}

uint32_t ASContainer::unusedBytes() const {
    QX::MutexLock hold(m_indexLock);
    return m_unusedBytes;
}

// Opens or reopens the data file under both locks. With `withIndex` false, as after a failed
// create or write, it neither loads nor rebuilds the index here.
void ASContainer::initialize(bool withIndex) {
    QX::MutexLock index(m_indexLock);
    QX::MutexLock data(m_dataLock);
    m_readOnly = false;
    m_dataFile.close();
    const QXString<char> path = dataPath();
    // Opening at the end makes tell() return the file's length, so 0 below means a new or empty
    // file that still lacks its header.
    if (!m_dataFile.open(path, IFile::ReadWrite, IFile::OpenAlways, IFile::SeekEnd)) {
        m_readOnly = true;
        // An empty file that cannot be written can never get its header, so it is closed again and
        // the store counts as empty.
        if (m_dataFile.open(path, IFile::ReadOnly, IFile::OpenExisting, IFile::SeekEnd) &&
            m_dataFile.tell() == 0)
            m_dataFile.close();
        if (!m_dataFile.isOpen()) {
            m_dataLength = 0;
            logStats();
            return; // an empty read-only store
        }
    }
    if (m_dataFile.tell() == 0) {
        if (!m_dataFile.seek(0, IFile::SeekStart) ||
            m_dataFile.write(kDataHeader, sizeof kDataHeader) != sizeof kDataHeader) {
            // Nothing can be stored here (a full disk): an empty read-only store, as for a missing folder.
            QX_LOG(AppLog::kWarning, "Download", "ASContainer", "ASContainer",
                   m_basePath << ": cannot write the data file's header");
            m_dataFile.truncate(0);
            m_dataFile.close();
            m_readOnly = true;
            m_dataLength = 0;
            logStats();
            return;
        }
    }
    checkDataHeader();
    if (withIndex) {
        // An index that was just loaded matches its file and needs no writing back. When none can
        // be loaded, buildIndex supplies the tree instead.
        if (loadIndex())
            m_indexDirty = false;
        else
            buildIndex();
    }
    logStats();
}

// A total of 0 is handled apart because the division would give no finite number to convert. As an
// example, 300 unused bytes of 1200 are logged as 25%.
void ASContainer::logStats() {
    // Counters read from a damaged index may put unused above total: 64 bits hold any such share.
    const int64_t percent =
        m_totalBytes == 0 ? 0 : static_cast<int64_t>(double(m_unusedBytes) / double(m_totalBytes) * 100.0);
    QX_LOG(AppLog::kInfo, "Download", "ASContainer", "ASContainer",
           m_basePath << " stats: " << percent << "% of " << (m_totalBytes / 1024) << "k unused");
}

bool ASContainer::isContainer() const {
    return true;
}

bool ASContainer::isWriteable() const {
    QX::MutexLock hold(m_dataLock);
    return m_dataFile.isOpen() && !m_readOnly;
}

void ASContainer::preLoad(AssetStoreChain& chain, AssetGroup& group) {
    {
        // The lock is given up before the base class runs. Keeping it would make a later call
        // there take the index lock second, against the order used elsewhere.
        QX::MutexLock hold(m_dataLock);
        if (!m_dataFile.isOpen())
            return;
    }
    LocalStore::preLoad(chain, group);
}

// Splits at both kinds of slash and drops empty parts: "/a//b\c" gives a, b and c, while "/" gives
// nothing. The views point into `name` and are valid only as long as its characters are.
std::vector<std::string_view> ASContainer::components(std::string_view name) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        if (end > start)
            parts.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Walks the directories and returns the address of the leaf's slot in the tree, so the caller must
// hold the index lock while using it. With `create`, missing directories are added and the new
// slot is empty until the caller fills it. The result is null for a name without components.
CountedPointer<ASContainerFile>* ASContainer::slotOf(const QXString<char>& name, bool create) {
    const std::vector<std::string_view> parts = components(name);
    if (parts.empty())
        return nullptr;
    DirEntry* dir = &m_root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto found = dir->m_dirs.find(parts[i]);
        if (found == dir->m_dirs.end()) {
            if (!create)
                return nullptr;
            found = dir->m_dirs.emplace(QXString<char>(parts[i]), std::make_unique<DirEntry>()).first;
        }
        dir = found->second.get();
    }
    auto file = dir->m_files.find(parts.back());
    if (file != dir->m_files.end())
        return &file->second;
    if (!create)
        return nullptr;
    return &dir->m_files.emplace(QXString<char>(parts.back()), CountedPointer<ASContainerFile>())
                .first->second;
}

// A stored revision satisfies a request for the same or a lower one: with 7 in the tree, asking
// for 5 or 7 returns it and asking for 8 does not. Pending files are offered only with
// `includePending`, as their data may be incomplete.
CountedPointer<AssetFileHandle> ASContainer::open(const FileVer& ver, bool includePending) {
    QX::MutexLock hold(m_indexLock);
    if (CountedPointer<ASContainerFile>* slot = slotOf(ver.name, false)) {
        const CountedPointer<ASContainerFile>& file = *slot;
        if (file && file->state() != ASContainerFile::kRemoved && file->revision() >= ver.revision)
            return CountedPointer<AssetFileHandle>(file);
    }
    if (includePending) {
        auto [first, last] = m_pending.equal_range(ver.name);
        for (auto it = first; it != last; ++it)
            if (it->second->revision() >= ver.revision)
                return CountedPointer<AssetFileHandle>(it->second);
    }
    return nullptr;
}

// Reserves the whole record at the end of the data file and returns a pending handle to fill. Null
// means that the store is not writeable, the name is unusable, the tree already holds this
// revision or a newer one, or the file could not be extended.
CountedPointer<AssetFileHandle> ASContainer::create(const FileVer& ver) {
    QX::MutexLock hold(m_indexLock);
    if (!isWriteable())
        return nullptr;
    // A name the files cannot hold (longer than their string limit, or without a component) would make the
    // record unreadable and cost every record after it at the next rebuild.
    if (ver.name.size() > kMaxName || components(ver.name).empty()) {
        QX_LOG(AppLog::kWarning, "Download", "ASContainer", "create",
               "Refusing file name: " << ver.name.substr(0, 256));
        return nullptr;
    }
    if (open(ver, false))
        return nullptr;
    // A second request for a revision that is still being filled shares the pending record instead
    // of reserving the space twice.
    auto [first, last] = m_pending.equal_range(ver.name);
    for (auto it = first; it != last; ++it)
        if (it->second->revision() == ver.revision)
            return CountedPointer<AssetFileHandle>(it->second);

    CountedPointer<ASContainerFile> file(
        new ASContainerFile(this, ver.name, ver.revision, ver.size, ver.size));
    try {
        QX::MutexLock data(m_dataLock);
        markIndexDirty();
        if (!m_dataFile.seek(0, IFile::SeekEnd))
            throw IException(IException::kFile, "Seek to end failure");
        const int64_t end = m_dataFile.tell();
        if (end != int64_t(m_dataLength))
            QX_LOG(AppLog::kError, "Download", "ASContainer", "create", "Datafile out of sync");
        // Sizes and offsets are 32-bit: a record must end below 4 GiB.
        const uint64_t recordEnd = uint64_t(end) + 4 + ver.name.size() + kRecordHeader + file->m_capacity;
        if (end < 0 || recordEnd > 0xFFFFFFFFu)
            throw IException(IException::kFile, "File creation error in container");
        // The name is stored behind a four-byte length. With the end at 1000 and a name of 10
        // characters, the header starts at 1014 and the data follows kRecordHeader bytes later.
        file->m_headerOffset = static_cast<uint32_t>(end + 4 + int64_t(ver.name.size()));
        file->m_dataOffset = file->m_headerOffset + kRecordHeader;

        MemStorage record(true);
        // Fixed-width, little-endian fields give the header the same size whatever its values, so
        // writeRecordHeader can later overwrite it in place, and the file does not depend on the
        // host's byte order.
        record.m_compactInts = false;
        record.swapBytes(ByteOrder::sm_hostByteOrder != ByteOrder::LittleEndian);
        record << ver.name;
        // The last field, the data offset, is written as 0 here and gets its real value when
        // writeRecordHeader first rewrites the header.
        record << file->revision() << file->bytesWritten() << file->size() << file->m_capacity
               << file->state() << file->m_headerOffset << uint32_t(0);
        if (m_dataFile.write(record.m_buffer.data(), record.m_buffer.size()) !=
            int64_t(record.m_buffer.size()))
            throw IException(IException::kFile, "File creation error in container");
        // Writing the last byte alone extends the file over the full capacity. With data at 2000
        // and a capacity of 500, the byte goes to 2499 and the file must then end at 2500, which
        // is checked below.
        if (file->m_capacity != 0) {
            const unsigned char zero = 0;
            if (!m_dataFile.seek(int64_t(file->m_dataOffset) + file->m_capacity - 1, IFile::SeekStart) ||
                m_dataFile.write(&zero, 1) != 1)
                throw IException(IException::kFile, "File creation error in container");
        }
        m_dataFile.flush();
        m_dataFile.seek(0, IFile::SeekEnd);
        const int64_t eof = m_dataFile.tell();
        const uint64_t expected = uint64_t(file->m_dataOffset) + file->m_capacity;
        if (eof < 0 || uint64_t(eof) != expected) {
            QX_LOG(AppLog::kWarning, "Download", "ASContainer", "create",
                   "Preparing to throw because sanity check failed for file. Data offset = "
                       << file->m_dataOffset << ", capacity = " << file->m_capacity
                       << ", current eof = " << eof << ", and expected eof = " << expected);
            throw IException(IException::kFile, "File creation error in container");
        }
        // The known length advances only after the checks, so until then it marks the end of the
        // last good record.
        m_dataLength = static_cast<uint32_t>(eof);
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Download", "ASContainer", "create", "Caught " << e);
        QX::MutexLock data(m_dataLock);
        // Cuts off the partly written record by returning to the length from before this call,
        // then reopens the file while the in-memory tree stays in use.
        m_dataFile.truncate(m_dataLength);
        try {
            initialize(false);
        } catch (const IException& again) {
            QX_LOG(AppLog::kWarning, "Download", "ASContainer", "create", "Caught " << again);
        }
        return nullptr;
    }
    m_totalBytes += file->size();
    m_pending.emplace(ver.name, file);
    return CountedPointer<AssetFileHandle>(file);
}

// The caller must hold the data lock, since the seek and the write share one file position. A
// length of 0 only seeks.
void ASContainer::writeAt(uint32_t offset, const void* data, uint32_t length, const char* failure) {
    if (!m_dataFile.seek(offset, IFile::SeekStart))
        throw IException(IException::kFile, failure);
    if (length != 0 && m_dataFile.write(data, length) != int64_t(length))
        throw IException(IException::kFile, "Data write failure");
}

// Repeats short reads until `length` bytes have arrived. Reaching the end of the file early throws
// just as a read error does, so a return means that the buffer is full.
void ASContainer::readAt(uint32_t offset, void* buffer, uint32_t length, const char* failure) {
    if (!m_dataFile.seek(offset, IFile::SeekStart))
        throw IException(IException::kFile, failure);
    uint32_t got = 0;
    while (got < length) {
        const int64_t n = m_dataFile.read(static_cast<unsigned char*>(buffer) + got, length - got);
        if (n <= 0)
            throw IException(IException::kFile, "Data read failure");
        got += static_cast<uint32_t>(n);
    }
}

// Overwrites the record's header with the current fields of `file`; the caller holds the data
// lock.
void ASContainer::writeRecordHeader(const ASContainerFile& file) {
    MemStorage header(true);
    header.m_compactInts = false;
    header.swapBytes(ByteOrder::sm_hostByteOrder != ByteOrder::LittleEndian);
    header << file.revision() << file.bytesWritten() << file.size() << file.m_capacity << file.state()
           << file.m_headerOffset << file.m_dataOffset;
    writeAt(file.m_headerOffset, header.m_buffer.data(), kRecordHeader, "Seek to header failure");
    // The data begins directly behind the header, so any other position means that the two offsets
    // do not belong together.
    if (m_dataFile.tell() != int64_t(file.m_dataOffset))
        throw IException(IException::kFile, "Data offset corruption");
}

// Leaves the file position at the end. Lengths beyond 32 bits are capped, so a file of 5 GiB
// reports 0xFFFFFFFF, while a closed file or a failed seek reports 0.
uint32_t ASContainer::dataFileLength() {
    if (!m_dataFile.isOpen() || !m_dataFile.seek(0, IFile::SeekEnd))
        return 0;
    const int64_t length = m_dataFile.tell();
    return length < 0 ? 0 : length > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(length);
}

// Stores a piece of a record's data and returns `len`, or 0 when the arguments are refused or the
// writing fails. The piece must lie within the reserved capacity, because the next record may
// start right behind it.
int32_t ASContainer::write(ASContainerFile& file, const unsigned char* data, int32_t len, int32_t offset) {
    if (len < 0 || offset < 0 || (data == nullptr && len > 0))
        return 0;
    bool failed = false;
    {
        QX::MutexLock hold(m_dataLock);
        if (!m_dataFile.isOpen() || m_readOnly || uint64_t(offset) + uint64_t(len) > file.m_capacity)
            return 0;
        try {
            // The data goes first and the header second, so a data write that fails is not counted
            // in bytesWritten.
            writeAt(file.m_dataOffset + uint32_t(offset), data, uint32_t(len), "Seek to data failure");
            const uint32_t end = uint32_t(offset) + uint32_t(len);
            // bytesWritten is the highest end reached so far: with 100 bytes written, rewriting
            // bytes 50 to 80 leaves the header and the index alone.
            if (end > file.bytesWritten()) {
                file.m_bytesWritten = end;
                if (file.size() < end)
                    file.m_size = end;
                markIndexDirty();
                writeRecordHeader(file);
            }
            m_dataFile.flush();
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "Download", "ASContainer", "write", "Caught " << e);
            failed = true;
        }
    }
    if (failed) {
        // The data lock was released at the end of the block above, so that the two locks can be
        // taken here in the usual order.
        QX::MutexLock index(m_indexLock);
        QX::MutexLock data(m_dataLock);
        try {
            initialize(false);
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "Download", "ASContainer", "write", "Caught " << e);
        }
    }
    // Done without the data lock because complete takes the index lock first. A write of length 0
    // to an empty file also gets here with 0 == 0 and completes it; for a file that is no longer
    // pending, complete changes nothing.
    if (file.bytesWritten() == file.size())
        complete(file);
    return failed ? 0 : len;
}

int32_t ASContainer::read(ASContainerFile& file, unsigned char* data, int32_t len, int32_t offset) {
    if (data == nullptr || len <= 0 || offset < 0 || uint32_t(offset) >= file.m_capacity)
        return 0;
    // Reading stops at the record's capacity: with 100 bytes reserved, asking for 50 at offset 90
    // yields at most 10. A short count is also returned when the file ends or a read fails.
    const uint32_t wanted = std::min<uint32_t>(uint32_t(len), file.m_capacity - uint32_t(offset));
    const int64_t start = int64_t(file.m_dataOffset) + offset;
    QX::MutexLock hold(m_dataLock); // the descriptor stays open for the read
    uint32_t got = 0;
    while (got < wanted) {
        const int64_t n = m_dataFile.readAt(data + got, wanted - got, start + got);
        if (n <= 0)
            break;
        got += static_cast<uint32_t>(n);
    }
    return static_cast<int32_t>(got);
}

// pread takes its own offset and leaves the shared file position where it was. A call interrupted
// by a signal is repeated, other errors return -1, and a closed file returns 0.
int64_t ASContainer::DataFile::readAt(void* buffer, uint64_t length, int64_t offset) {
    if (m_fd < 0)
        return 0;
    for (;;) {
        const ssize_t n = ::pread(m_fd, buffer, length, offset);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// Moves a filled file from the pending list into the tree. It returns false for a file that is not
// pending, which makes a repeated call harmless.
bool ASContainer::complete(ASContainerFile& file) {
    QX::MutexLock hold(m_indexLock);
    auto [first, last] = m_pending.equal_range(file.m_fullName);
    // Matching by address is needed because several revisions of one name can be pending together.
    auto entry = std::find_if(first, last, [&file](const auto& e) { return e.second.get() == &file; });
    if (entry == last)
        return false;
    // This reference keeps the object, and with it `file`, alive after the pending entry is
    // erased.
    const CountedPointer<ASContainerFile> keep = entry->second;
    CountedPointer<ASContainerFile>* slot = slotOf(file.m_fullName, true);
    if (slot == nullptr)
        return false;
    CountedPointer<ASContainerFile>& held = *slot;
    // If revision 8 finished before 7, the tree keeps 8 and the late 7 merely leaves the pending
    // list.
    if (held && held->state() != ASContainerFile::kRemoved && held->revision() >= file.revision()) {
        m_pending.erase(entry);
        return true;
    }
    if (held && held->state() != ASContainerFile::kRemoved)
        remove(*held);
    // A second reference beside the slot's own means that a reader still has the old file, so it
    // is parked on the deprecated list before the slot is overwritten.
    if (held && held->state() == ASContainerFile::kRemoved && held->refCount() >= 2)
        deprecate(held);
    file.m_size = file.bytesWritten();
    held = keep;
    {
        // The dirty mark is set under the data lock here, as it is in create, write and remove.
        QX::MutexLock data(m_dataLock);
        markIndexDirty();
    }
    m_pending.erase(entry);
    return true;
}

void ASContainer::deprecate(const CountedPointer<ASContainerFile>& file) {
    m_deprecated.emplace(file->m_fullName, file);
}

// Marks the file removed in memory and in its record's header. The bytes stay where they are and
// are added to the unused count.
bool ASContainer::remove(ASContainerFile& file) {
    QX::MutexLock index(m_indexLock);
    QX::MutexLock data(m_dataLock);
    if (m_readOnly || !m_dataFile.isOpen())
        return false;
    // The state is changed first because writeRecordHeader stores whatever state the object has.
    file.m_state = ASContainerFile::kRemoved;
    markIndexDirty();
    try {
        unsigned char bytes[kRecordHeader];
        readAt(file.m_headerOffset, bytes, kRecordHeader, "Seek to header failure");
        MemStorage header(ByteString(bytes, kRecordHeader), false);
        header.m_compactInts = false;
        header.swapBytes(ByteOrder::sm_hostByteOrder != ByteOrder::LittleEndian);
        uint32_t revision, written, size, capacity, headerOffset;
        int32_t state;
        header >> revision >> written >> size >> capacity >> state >> headerOffset;
        // The header on disk is compared before it is overwritten, so that a handle whose offsets
        // no longer fit the data file does not damage another record.
        if (headerOffset != file.m_headerOffset || capacity != file.m_capacity)
            return false;
        writeRecordHeader(file);
        m_unusedBytes += file.size();
        m_dataFile.flush();
        return true;
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Download", "ASContainer", "remove", "Caught " << e);
        return false;
    }
}

// Removes pending revisions up to the given one, then the file in the tree if it qualifies.
bool ASContainer::remove(const FileVer& ver) {
    QX::MutexLock hold(m_indexLock);
    bool removed = false;
    auto [first, last] = m_pending.equal_range(ver.name);
    for (auto it = first; it != last;) {
        if (it->second->revision() > ver.revision) {
            ++it;
            continue;
        }
        remove(*it->second);
        // The count includes the pending list's own reference, so 2 means that somebody else still
        // holds the file. It has to be tested before the erase.
        if (it->second->refCount() >= 2)
            deprecate(it->second);
        it = m_pending.erase(it);
        removed = true;
    }
    CountedPointer<AssetFileHandle> found = open(ver, false);
    if (found) {
        auto* file = static_cast<ASContainerFile*>(found.get());
        // Revision 0 accepts whatever revision the tree holds. Otherwise open may return a newer
        // file, which is kept: with 7 stored, a request for 7 removes it and a request for 5 does
        // not.
        if (file->state() != ASContainerFile::kRemoved &&
            (ver.revision == 0 || ver.revision >= file->revision())) {
            file->m_state = ASContainerFile::kRemoved;
            if (remove(*file))
                removed = true;
        }
    }
    return removed;
}

// Appends the leaf names directly inside one directory: with a/x and a/b/y stored, listing "a"
// adds just x. The root has no components and therefore gives false, as does an unknown directory.
bool ASContainer::files(const QXString<char>& dirName, std::vector<QXString<char>>& out) {
    QX::MutexLock hold(m_indexLock);
    const std::vector<std::string_view> parts = components(dirName);
    if (parts.empty())
        return false;
    const DirEntry* dir = &m_root;
    for (std::string_view part : parts) {
        auto found = dir->m_dirs.find(part);
        if (found == dir->m_dirs.end())
            return false;
        dir = found->second.get();
    }
    for (const auto& [leaf, file] : dir->m_files)
        out.push_back(leaf);
    return true;
}

bool ASContainer::allFiles(FileVerRegistry& out) {
    QX::MutexLock hold(m_indexLock);
    // An explicit list replaces recursion, so a deep tree does not use up the call stack. The
    // names come out with a leading slash, such as /a/x, which components drops again on lookup.
    std::vector<std::pair<const DirEntry*, QXString<char>>> todo{{&m_root, QXString<char>()}};
    while (!todo.empty()) {
        auto [dir, prefix] = std::move(todo.back());
        todo.pop_back();
        for (const auto& [leaf, file] : dir->m_files)
            if (file)
                out.addOrUpdateEntry(FileVer(prefix + "/" + leaf, file->revision(), file->size()));
        // Pushed in reverse, so that directories come out in ascending order.
        for (auto it = dir->m_dirs.rbegin(); it != dir->m_dirs.rend(); ++it)
            todo.emplace_back(it->second.get(), prefix + "/" + it->first);
    }
    return !out.empty();
}

void ASContainer::flushCache(unsigned flags) {
    // Either bit of 0xC writes a changed index, and 0x4 also flushes the data file, so 0x8 alone
    // saves just the index.
    if (flags & 0xC) {
        QX::MutexLock hold(m_indexLock);
        if (m_indexDirty && isWriteable())
            writeIndex();
    }
    if (flags & 0x4) {
        QX::MutexLock hold(m_dataLock);
        m_dataFile.flush();
    }
}

void ASContainer::Purge() {
    if (!isWriteable())
        return;
    // Both locks are held until the store is open again, so that no other thread meets the closed
    // data file.
    QX::MutexLock index(m_indexLock);
    QX::MutexLock data(m_dataLock);
    flushCache(0x8 | 0x4);
    m_dataFile.close();
    clearIndex();
    IFileUnix file(dataPath(), IFile::WriteOnly, IFile::CreateAlways, IFile::SeekStart);
    if (file.isOpen())
        file.write(kDataHeader, sizeof kDataHeader);
    file.close();
    initialize(true);
}

void ASContainer::prune() {
    // Held for the whole copy, so that the tree cannot change between listing and copying.
    // ASArchive calls open on this same thread, which takes the lock once more.
    QX::MutexLock hold(m_indexLock);
    if (!isWriteable())
        return;
    FileVerRegistry registry;
    // The list can include files marked removed, but open does not return those, so the archive
    // leaves them out of the new container.
    allFiles(registry);
    const QXString<char> temporary = m_basePath + "_#_";
    // Leftovers of an interrupted run must go first, or the new container would open with old
    // records in it.
    IFile::remove(temporary + ".qxc");
    IFile::remove(temporary + ".qxi");
    {
        // The three pointers share this block so that the new container is destroyed, and its
        // files closed, before the renames below.
        CountedPointer<ASContainer> target(new ASContainer(temporary));
        CountedPointer<ASArchive> archive(new ASArchive(*this, *target));
        CountedPointer<AssetGroup> group(new AssetGroup(QXString<char>()));
        group->Add(registry);
        AssetStoreChain chain;
        archive->preLoad(chain, *group);
    } // the new container writes its index as it goes

    QX::MutexLock data(m_dataLock);
    clearIndex();
    m_dataFile.close();
    // The old index goes before the data is replaced. If the process stops in between, there is a
    // data file without an index, not one beside an index for other data.
    IFile::remove(indexPath());
    // The fresh data file replaces the old one in one rename, so that a failure or a crash at any point
    // leaves one whole data file under the store's name.
    if (IFile::rename(temporary + ".qxc", dataPath())) {
        // Losing the new index costs only time, because initialize rebuilds it from the data file.
        if (!IFile::rename(temporary + ".qxi", indexPath()))
            IFile::remove(temporary + ".qxi");
    } else {
        QX_LOG(AppLog::kWarning, "Download", "ASContainer", "prune",
               m_basePath << ": cannot replace the data file");
        IFile::remove(temporary + ".qxc");
        IFile::remove(temporary + ".qxi");
    }
    // Runs after success and failure alike and opens whichever data file now has the store's name.
    initialize(true);
}
