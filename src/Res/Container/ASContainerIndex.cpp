// ASContainer's index: loading and writing the index file, rebuilding the index from the data file, and the
// header checks both files share.
//
// Index file: header (compact magic 0xFEDCBA97, compact version 1), then in compact integers the root
// directory block (file count, per file its leaf name and 7 header numbers, subdirectory count, per
// subdirectory its name and block), the pending count and entries (full name and 7 numbers), total bytes,
// unused bytes, and last the data file's length as 4 bytes, most significant first.
#include <algorithm>

#include "Res/Container/ASContainer.h"
#include "Utils/Files/AtomicFileWriter.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/FileStorage.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

[[noreturn]] void notAContainer() {
    throw IException(IException::kFileHeader, "Not a valid container.");
}

} // namespace

// Only the first change after a written index deletes the file; later calls find the flag set and
// skip the removal. A read-only store keeps its index file, though the flag is still set.
void ASContainer::markIndexDirty() {
    QX::MutexLock hold(m_dataLock);
    if (!m_indexDirty && !m_readOnly)
        IFile::remove(indexPath());
    m_indexDirty = true;
}

// Handles are marked invalid before the maps let go of them, because a caller may still hold one.
// The byte counters are left alone, so buildIndex zeroes them itself. loadIndex and buildIndex
// call this with the index lock already held, so that lock has to be re-entrant.
void ASContainer::clearIndex() {
    QX::MutexLock index(m_indexLock);
    for (auto& [name, file] : m_pending)
        file->markInvalid();
    for (auto& [name, file] : m_deprecated)
        file->markInvalid();
    m_pending.clear();
    m_deprecated.clear();
    m_root.clear();
    QX::MutexLock data(m_dataLock);
    // With the flag down, the markIndexDirty call that ends buildIndex deletes the old index file
    // again.
    m_indexDirty = false;
}

uint32_t ASContainer::checkHeader(const ByteString& bytes, uint32_t magic) {
    MemStorage s(bytes, false);
    s.m_compactInts = true;
    s.swapBytes(ByteOrder::swapFor(ByteOrder::LittleEndian));
    uint32_t found = 0;
    uint32_t version = 0;
    try {
        s >> found;
        if (found != magic) {
            // A writer of the opposite byte order; the records are read little-endian all the same.
            s.Seek(0, IFile::SeekStart);
            s.swapBytes(!ByteOrder::swapFor(ByteOrder::LittleEndian));
            s >> found;
            if (found != magic)
                notAContainer();
        }
        s >> version;
    } catch (const IException& e) {
        // The throw for a wrong magic lands in this handler too and passes through unchanged;
        // other read errors, such as running out of bytes, become the same header error.
        if (e.code() == IException::kFileHeader)
            throw;
        notAContainer(); // too short for a header
    }
    // Versions 0 and 1 pass, 2 and up are refused. loadIndex looks at the recorded value right
    // after its own call to decide where the data length is stored; a later check of the data file
    // overwrites it.
    m_version = version;
    if (version >= 2)
        throw IException(IException::kFileHeader, "Invalid format");
    return s.Tell();
}

// A file shorter than 10 bytes is no error in itself: whatever was read is parsed, and a failed
// read counts as zero bytes, which then fails as a bad header. On success the file is left
// positioned at the first record.
uint32_t ASContainer::checkDataHeader() {
    QX::MutexLock hold(m_dataLock);
    // A header is at most 10 bytes (two compact numbers of 5 bytes each).
    unsigned char bytes[10];
    int64_t got = 0;
    if (m_dataFile.seek(0, IFile::SeekStart))
        got = m_dataFile.read(bytes, sizeof bytes);
    try {
        const uint32_t length = checkHeader(ByteString(bytes, size_t(std::max<int64_t>(got, 0))), kDataMagic);
        m_dataFile.seek(length, IFile::SeekStart);
        return length;
    } catch (const IException&) {
        m_dataFile.close();
        throw;
    }
}

bool ASContainer::loadIndex() {
    QX::MutexLock hold(m_indexLock);
    // Starting from an empty tree means that each early return of false below leaves nothing half
    // loaded.
    clearIndex();
    const QXString<char> path = indexPath();
    IFileUnix file(path, IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart);
    if (!file.isOpen())
        return false;
    try {
        const uint64_t size = IFile::size(path);
        if (size > 0xFFFFFFFFu)
            throw IException(IException::kFile, "Index file too large");
        QXString<char> text;
        if (file.readInto(text, size) != size)
            throw IException(IException::kFile, "Short read of the index file");
        file.close();
        const ByteString bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        const uint32_t headerLength = checkHeader(bytes, kIndexMagic);
        MemStorage s(bytes, false);
        s.m_compactInts = true;
        s.m_maxStringLength = kMaxName;
        s.swapBytes(ByteOrder::swapFor(ByteOrder::LittleEndian));
        s.Seek(headerLength, IFile::SeekStart);
        uint32_t recorded = 0;
        // Version 1 keeps the data length in the last 4 bytes, uncompacted, so a stale index is
        // recognised before its tree is parsed. Bytes 00 01 02 03 give 0x00010203, or 66051.
        // Version 0 has it as a compact number straight after the header.
        if (m_version != 0) {
            if (bytes.size() < headerLength + 4u)
                throw IException(IException::kFile, "Index file too short");
            const unsigned char* tail = bytes.data() + bytes.size() - 4;
            recorded = uint32_t(tail[0]) << 24 | uint32_t(tail[1]) << 16 | uint32_t(tail[2]) << 8 | tail[3];
        } else {
            s >> recorded;
        }
        {
            QX::MutexLock data(m_dataLock);
            m_dataLength = dataFileLength();
            // An index describes the data file at one exact length; a file that has grown or
            // shrunk since then makes it stale.
            if (m_dataLength != recorded)
                return false;
        }
        readBlock(s, static_cast<uint32_t>(bytes.size()));
        uint32_t pending = 0;
        s >> pending;
        for (uint32_t i = 0; i < pending; ++i) {
            QXString<char> name;
            s >> name;
            CountedPointer<ASContainerFile> entry(new ASContainerFile(this, name, 0, 0, 0));
            entry->streamIn(s);
            // A pending entry outside the data file or already removed is dropped alone, while
            // numbers that contradict each other make entryFits throw and discard the whole index.
            if (!entryFits(*entry) || entry->state() == ASContainerFile::kRemoved)
                continue;
            m_pending.emplace(name, entry);
        }
        s >> m_totalBytes >> m_unusedBytes;
        return true;
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Download", "ASContainer", "loadIndex", "Caught " << e);
        clearIndex();
        return false;
    }
}

// With a header at 100 and a capacity of 50 the record ends at 100 + 28 + 50 = 178, so the data
// file must have at least 178 bytes, and the data offset must be 128, or 0 for not set. The sum is
// made in 64 bits: in 32 bits, an offset of 0xFFFFFFF0 plus 28 would wrap to 12 and seem to fit.
bool ASContainer::entryFits(ASContainerFile& entry) const {
    if (uint64_t(entry.m_headerOffset) + kRecordHeader + entry.m_capacity > m_dataLength)
        return false;
    // The numbers of a record the data file holds: anything else is an index that disagrees with the data.
    if (entry.bytesWritten() > entry.m_capacity ||
        (entry.m_dataOffset != 0 && entry.m_dataOffset != entry.m_headerOffset + kRecordHeader))
        throw IException(IException::kFile, "Index entry disagrees with the data file");
    entry.m_dataOffset = entry.m_headerOffset + kRecordHeader;
    return true;
}

void ASContainer::readBlock(Storage& s, uint32_t indexLength) {
    // Read without recursion: a damaged index may nest directories as deeply as its bytes allow.
    struct Frame {
        DirEntry* dir;
        QXString<char> path;
        // Subdirectories of this directory still to be read; the frame is popped at 0, and reading
        // goes on with its parent's next one.
        uint32_t dirsLeft;
    };
    // Reads the files of one directory and returns its subdirectory count, leaving the stream at
    // the first subdirectory's name. Skipped entries are still streamed in full, since the next
    // entry starts right behind them.
    auto readDir = [&](DirEntry& dir, const QXString<char>& path) -> uint32_t {
        uint32_t count = 0;
        s >> count;
        for (uint32_t i = 0; i < count; ++i) {
            QXString<char> leaf;
            s >> leaf;
            const QXString<char> fullName = path.empty() ? leaf : path + "/" + leaf;
            CountedPointer<ASContainerFile> entry(new ASContainerFile(this, fullName, 0, 0, 0));
            entry->streamIn(s);
            if (!entryFits(*entry)) {
                QX_LOG(AppLog::kNote, "Download", "ASContainer", "loadIndex",
                       "Invalid index node for " << leaf);
                continue;
            }
            if (entry->state() == ASContainerFile::kRemoved)
                continue;
            dir.m_files[leaf] = entry;
        }
        uint32_t dirs = 0;
        s >> dirs;
        // Each subdirectory takes up bytes of the index, so a count as large as the index itself
        // cannot be true: in an index of 500 bytes, 500 is refused.
        if ((dirs & 0x80000000u) != 0 || dirs >= indexLength)
            throw IException(IException::kFile, "Invalid length (number of directories) in container.");
        return dirs;
    };
    std::vector<Frame> stack;
    stack.push_back({&m_root, QXString<char>(), readDir(m_root, QXString<char>())});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.dirsLeft == 0) {
            stack.pop_back();
            continue;
        }
        --top.dirsLeft;
        QXString<char> name;
        s >> name;
        // A directory name that occurs twice is merged into the same entry.
        auto found = top.dir->m_dirs.find(name);
        if (found == top.dir->m_dirs.end())
            found = top.dir->m_dirs.emplace(name, std::make_unique<DirEntry>()).first;
        DirEntry* child = found->second.get();
        QXString<char> path = top.path.empty() ? name : top.path + "/" + name;
        const uint32_t dirs = readDir(*child, path);
        // This may move the stack's frames, so `top` must not be used after it. The child pointer
        // stays good because the map owns each directory through its own allocation.
        stack.push_back({child, std::move(path), dirs});
    }
}

void ASContainer::buildIndex() {
    QX::MutexLock index(m_indexLock);
    QX::MutexLock data(m_dataLock);
    QX_LOG(AppLog::kNote, "Download", "ASContainer", "buildIndex", m_basePath << ": Building Index");
    m_totalBytes = 0;
    m_unusedBytes = 0;
    clearIndex();
    m_dataLength = dataFileLength();
    // Called outside the try block on purpose: a wrong header throws to the caller and is not
    // handled as a damaged tail to be cut.
    const uint32_t headerLength = checkDataHeader();
    uint32_t position = headerLength;
    // A descriptor of its own: the stream closes the file it reads when the data runs out.
    IFileUnix scan(dataPath(), IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart);
    if (!scan.isOpen()) {
        // Nothing is known about the records: serve none this time, and cut nothing.
        QX_LOG(AppLog::kWarning, "Download", "ASContainer", "buildIndex",
               m_basePath << ": cannot read the data file");
        m_readOnly = true;
        // Returning here also skips markIndexDirty, so an index file on disk stays.
        return;
    }
    try {
        FileStorage s(scan, false);
        s.m_compactInts = false;
        s.m_maxStringLength = kMaxName;
        s.swapBytes(ByteOrder::swapFor(ByteOrder::LittleEndian));
        if (!s.Seek(headerLength, IFile::SeekStart))
            throw IException(IException::kGeneral, "IException thrown.");
        while (position < m_dataLength) {
            QXString<char> name;
            s >> name;
            // Each record stores its own header offset, which must equal the place where it was
            // found. A record at 10 with a 5-byte name has its header at 10 + 4 + 5 = 19 and its
            // data at 47; with a capacity of 100 the next record starts at 147.
            const uint32_t header = s.Tell();
            CountedPointer<ASContainerFile> file(new ASContainerFile(this, name, 0, 0, 0));
            file->streamIn(s);
            if (file->m_headerOffset != header ||
                uint64_t(header) + kRecordHeader + file->m_capacity > m_dataLength ||
                file->bytesWritten() > file->m_capacity)
                throw IException(IException::kGeneral, "IException thrown.");
            file->m_dataOffset = header + kRecordHeader;
            m_totalBytes += file->size();
            if (file->state() == ASContainerFile::kRemoved) {
                // A removed record counts in both totals, as its bytes still lie in the data file.
                m_unusedBytes += file->size();
            } else if (file->bytesWritten() < file->size()) {
                m_pending.emplace(name, file);
            } else if (CountedPointer<ASContainerFile>* slot = slotOf(name, true)) {
                // The newest revision takes the slot, wherever it lies in the file, and the size
                // of the one it replaces becomes unused. At equal revisions the earlier record
                // stays.
                if (!*slot || (*slot)->revision() < file->revision()) {
                    if (*slot)
                        m_unusedBytes += (*slot)->size();
                    *slot = file;
                }
            } else {
                m_unusedBytes += file->size(); // a name without components has no place in the tree
            }
            if (!s.Seek(file->m_dataOffset + file->m_capacity, IFile::SeekStart))
                throw IException(IException::kGeneral, "IException thrown.");
            // Moves only once the whole record is accepted, so after an exception it marks the end
            // of the last good one. If records end at 147 and 300 and the third is damaged, the
            // file is cut to 300.
            position = file->m_dataOffset + file->m_capacity;
        }
    } catch (const IException&) {
        QX_LOG(AppLog::kWarning, "", "ASContainer", "buidIndex",
               "Corruption detected in container " << m_basePath << ". Truncating");
        const uint32_t cut = std::min(m_dataLength, position);
        if (!m_readOnly)
            m_dataFile.truncate(cut);
        m_dataLength = cut;
    }
    // A pending file that a complete one of the same or a newer revision supersedes is dropped.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // Asking for revision 0 or newer finds the live file whatever its revision. This waits
        // until the scan is over because the complete record may come after the pending one. With
        // revision 5 live, a pending 3 is dropped and a pending 7 stays.
        CountedPointer<AssetFileHandle> live = open(FileVer(it->first, 0, 0), false);
        if (live && it->second->revision() <= live->revision()) {
            m_unusedBytes += it->second->size();
            it->second->markInvalid();
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    markIndexDirty();
}

// Writes each directory before its subdirectories, in the order readBlock expects, with a stack of
// iterators in place of recursion.
void ASContainer::writeBlock(Storage& s, const DirEntry& root) const {
    auto writeFiles = [&s](const DirEntry& dir) {
        // Slots can be empty, and the loop below skips them. The count must leave them out as
        // well, or the reader would take the following bytes for files.
        const auto held = std::count_if(dir.m_files.begin(), dir.m_files.end(),
                                        [](const auto& entry) { return bool(entry.second); });
        s << static_cast<uint32_t>(held);
        for (const auto& [leaf, file] : dir.m_files) {
            if (!file)
                continue;
            s << leaf;
            file->streamOut(s);
        }
        s << static_cast<uint32_t>(dir.m_dirs.size());
    };
    using Next = std::map<QXString<char>, std::unique_ptr<DirEntry>, std::less<>>::const_iterator;
    std::vector<std::pair<const DirEntry*, Next>> stack;
    writeFiles(root);
    stack.emplace_back(&root, root.m_dirs.begin());
    while (!stack.empty()) {
        auto& [dir, next] = stack.back();
        if (next == dir->m_dirs.end()) {
            stack.pop_back();
            continue;
        }
        // The iterator is advanced before the child is pushed, since the push may move the stack
        // and leave `next` dangling.
        const auto current = next++;
        s << current->first;
        const DirEntry* child = current->second.get();
        writeFiles(*child);
        stack.emplace_back(child, child->m_dirs.begin());
    }
}

void ASContainer::writeIndex() {
    QX::MutexLock index(m_indexLock);
    // Held to the end so that the data file cannot change between recording its length and
    // clearing the flag.
    QX::MutexLock data(m_dataLock);
    MemStorage s(true);
    s.m_compactInts = true;
    s.swapBytes(ByteOrder::swapFor(ByteOrder::LittleEndian));
    s << kIndexMagic << kVersion;
    writeBlock(s, m_root);
    s << static_cast<uint32_t>(m_pending.size());
    for (const auto& [name, file] : m_pending) {
        s << name;
        file->streamOut(s);
    }
    s << m_totalBytes << m_unusedBytes;
    s.WriteBig(dataFileLength());
    // If the replacement fails the flag stays set, so a later flush tries again.
    if (AtomicFileWriter::replace(indexPath(), s.m_buffer.data(), s.m_buffer.size()))
        m_indexDirty = false;
}
