/*
 * Stores downloaded pack files in a folder on disk. Opening a name gives a write-only handle that
 * fills a temporary file beside the final path, and done() moves each finished file into place and
 * tells whether all of them got there. A handle that fails passes the reason to its writer, which
 * keeps the latest one. If that failure is a lasting one, takeRefuge() can send later files to a
 * temporary folder that is deleted with the writer.
 */
#include "Res/Packs/ASPackWriter.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Res/Manager/AssetStoreReport.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IPath.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"

ASPackWriter::ASPackWriter(const QXString<char>& path) : m_base(IDir::absolutePath(path)) {
    // Decided once, here: a later write failure or a move to the refuge does not change what
    // isWriteable() answers.
    m_writeable = IDir::makeDir(m_base) && IDir::isdir(m_base) &&
                  IFile::accessible(m_base, IFile::AccessRead | IFile::AccessWrite);
}

ASPackWriter::~ASPackWriter() {
    if (!m_refuge.empty()) {
        // The error_code form does not throw on a failed removal, which would end the program if
        // it left a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(std::string(m_refuge.c_str()), ignored);
    }
}

// Gives the place for a new file: under the refuge once there is one, otherwise under the base
// folder. A refused name gives an empty path.
QXString<char> ASPackWriter::fullPath(const QXString<char>& name) const {
    QXString<char> relative;
    if (!IPath::assetNameToPath(name, relative))
        return QXString<char>();
    QX::MutexLock hold(m_lock);
    return (m_refuge.empty() ? m_base : m_refuge) + "/" + relative;
}

QXString<char> ASPackWriter::refugePath(const QXString<char>& name) const {
    QXString<char> relative;
    QX::MutexLock hold(m_lock);
    if (m_refuge.empty() || !IPath::assetNameToPath(name, relative))
        return QXString<char>();
    return m_refuge + "/" + relative;
}

// Once a refuge exists, the base folder's failure no longer counts as a refusal.
LocalFailure ASPackWriter::refusal() const {
    QX::MutexLock hold(m_lock);
    return m_refuge.empty() && m_lastFailure.lasts() ? m_lastFailure : LocalFailure();
}

void ASPackWriter::noteFailure(const LocalFailure& why) {
    QX::MutexLock hold(m_lock);
    m_lastFailure = why;
}

// True only for the call that makes the folder. StoreDataInLocalStore writes its refused files
// again on true, so the false of later calls leads it to hold them in memory instead.
bool ASPackWriter::takeRefuge() {
    QX::MutexLock hold(m_lock);
    if (!m_refuge.empty() || !m_lastFailure.lasts())
        return false;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/orrindal-packs.XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern has to be a writable string and holds
    // the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        QX_LOG(AppLog::kError, "Download", "ASPackWriter", "takeRefuge",
               "The pack cache " << m_lastFailure.text() << ", and no temporary folder can be made: "
                                 << LocalFailure::last(pattern.c_str()).text());
        return false;
    }
    m_refuge = pattern.c_str();
    m_lastFailure.noteDrive("cache", "This run keeps the packs it downloads in " + m_refuge + ".");
    return true;
}

// Cuts by length alone, so the path must lie under the base folder: with base "/c/packs",
// "/c/packs/a/b" gives "a/b" and the base itself gives an empty string.
QXString<char> ASPackWriter::getShortPath(const QXString<char>& path) const {
    return path.size() > m_base.size() ? QXString<char>(path.substr(m_base.size() + 1)) : QXString<char>();
}

CountedPointer<AssetFileHandle> ASPackWriter::open(const FileVer& ver, bool) {
    QX::MutexLock hold(m_lock);
    // fullPath takes m_lock again, as does noteFailure when the handle's constructor fails, so the
    // lock must admit the same thread twice.
    const QXString<char> path = fullPath(ver.name);
    if (path.empty()) {
        QX_LOG(AppLog::kError, "Download", "ASPackWriter", "open", "Refusing file name: " << ver.name);
        return nullptr;
    }
    IDir::makeDir(IPath::pathName(path));
    CountedPointer<ASPackWriterHandle> handle(new ASPackWriterHandle(path, this));
    // The constructor cannot return an error, so it marks a temporary file it could not create
    // with this value.
    if (handle->bytesWritten() == AssetFileHandle::kInvalidRevision)
        return nullptr;
    return CountedPointer<AssetFileHandle>(handle);
}

void ASPackWriter::flushCache(unsigned) {}

CountedPointer<AssetFileHandle> ASPackWriter::create(const FileVer& ver) {
    return open(ver, false);
}

bool ASPackWriter::isWriteable() const {
    return m_writeable;
}

bool ASPackWriter::remove(const FileVer& ver) {
    const QXString<char> refuge = refugePath(ver.name);
    const bool fromRefuge = !refuge.empty() && IFile::remove(refuge);
    QXString<char> relative;
    if (!IPath::assetNameToPath(ver.name, relative))
        return fromRefuge;
    // The removal stands left of the || so that it runs even when the refuge held a copy; swapped,
    // the base copy would stay.
    return IFile::remove(m_base + "/" + relative) || fromRefuge;
}

bool ASPackWriter::files(const QXString<char>& dir, std::vector<QXString<char>>& out) {
    QXString<char> relative;
    if (!IPath::assetNameToPath(dir, relative))
        return false;
    const QXString<char> path = m_base + "/" + relative;
    std::vector<QXString<char>> found;
    IDir().filelist(path, "*", found, 0);
    out.reserve(out.size() + found.size());
    for (const QXString<char>& file : found)
        out.push_back(IPath::fileName(file));
    // Tells whether this folder had files, whatever out held before; names are appended to it.
    return !found.empty();
}

bool ASPackWriter::allFiles(FileVerRegistry& out) {
    traverseAllFiles(m_base, out);
    return !out.empty();
}

// Goes depth first and names files relative to the base: "x" in "/c/packs/a" is entered as "a/x",
// with revision 1 because the path carries none.
void ASPackWriter::traverseAllFiles(const QXString<char>& dir, FileVerRegistry& out) {
    std::vector<QXString<char>> subdirs;
    IDir().dirlist(dir, subdirs, 0);
    for (const QXString<char>& sub : subdirs) {
        traverseAllFiles(sub, out);
        const QXString<char> shortPath = getShortPath(sub);
        std::vector<QXString<char>> names;
        files(shortPath, names);
        for (const QXString<char>& name : names) {
            const QXString<char> relative = shortPath + "/" + name;
            out.addOrUpdateEntry(
                FileVer(relative, 1, static_cast<uint32_t>(IFile::size(m_base + "/" + relative))));
        }
    }
}

// Empties the base folder's subfolders of files but leaves the folders, and does not touch the
// refuge.
void ASPackWriter::Purge() {
    QX::MutexLock hold(m_lock);
    purgeFiles(m_base);
}

void ASPackWriter::purgeFiles(const QXString<char>& dir) {
    std::vector<QXString<char>> subdirs;
    IDir().dirlist(dir, subdirs, 0);
    for (const QXString<char>& sub : subdirs) {
        purgeFiles(sub);
        const QXString<char> shortPath = getShortPath(sub);
        std::vector<QXString<char>> names;
        files(shortPath, names);
        // A file that cannot be removed ends the work in its own folder only; the other folders
        // are still purged.
        for (const QXString<char>& name : names)
            if (!IFile::remove(m_base + "/" + shortPath + "/" + name))
                break;
    }
}

// Every handle is finished even after one fails. On false, writeBatchInto counts the whole batch
// as refused, including files already in place. The writer's lock is not held here, because a
// failing MarkEOF holds the handle's lock while it takes the writer's; the opposite order could
// deadlock.
bool ASPackWriter::done(const std::vector<CountedPointer<AssetFileHandle>>& handles) {
    bool kept = true;
    for (const CountedPointer<AssetFileHandle>& handle : handles) {
        if (!handle)
            continue;
        handle->MarkEOF();
        if (const auto* own = dynamic_cast<const ASPackWriterHandle*>(handle.get()))
            kept = own->kept() && kept;
    }
    return kept;
}

// The temporary file sits in the same folder as the final one, so the rename stays within one file
// system.
ASPackWriterHandle::ASPackWriterHandle(const QXString<char>& path, ASPackWriter* writer)
    : AssetFileHandle(path, 0, 0), m_writer(writer), m_path(path), m_temporary(path + ".tmp") {
    if (!m_file.open(m_temporary, IFile::WriteOnly, IFile::CreateAlways, IFile::SeekStart)) {
        fail("ASPackWriterHandle", "Cannot create", m_temporary);
        m_bytesWritten = kInvalidRevision;
        m_valid = false;
    }
}

ASPackWriterHandle::~ASPackWriterHandle() {
    // A file that never reached its place leaves no temporary file behind.
    if (!m_kept) {
        m_file.close();
        IFile::remove(m_temporary);
    }
}

// The cause is fetched first, before logging can disturb it. m_failed is never reset: later writes
// return 0 and MarkEOF does nothing, so a partial file cannot replace an older copy.
void ASPackWriterHandle::fail(const char* function, const char* what, const QXString<char>& path) {
    const LocalFailure why = LocalFailure::last(path);
    m_failed = true;
    QX_LOG(AppLog::kError, "Download", "ASPackWriter", function, what << " " << why.text());
    if (m_writer)
        m_writer->noteFailure(why);
}

bool ASPackWriterHandle::kept() const {
    QX::MutexLock hold(m_lock);
    return m_kept;
}

int32_t ASPackWriterHandle::FileSeekWrite(const unsigned char* data, int32_t n, int32_t offset) {
    QX::MutexLock hold(m_lock);
    if (!isValid() || !m_file.isOpen() || m_failed || n < 0 || offset < 0 || (data == nullptr && n > 0))
        return 0;
    if (!m_file.seek(offset, IFile::SeekStart)) {
        fail("FileSeekWrite", "Cannot seek in", m_temporary);
        return 0;
    }
    if (n > 0 && m_file.write(data, uint64_t(n)) != n) {
        fail("FileSeekWrite", "Cannot write", m_temporary);
        return 0;
    }
    // The end of this write, not a running total: 100 bytes at 0 and then 50 at 20 leave
    // m_bytesWritten at 70 and the size at 100. Two non-negative int32_t values cannot overflow
    // the unsigned sum.
    const uint32_t end = uint32_t(offset) + uint32_t(n);
    m_bytesWritten = end;
    if (size() < end)
        m_size = end;
    return n;
}

// A second call does nothing, as the file is closed by then.
void ASPackWriterHandle::MarkEOF() {
    QX::MutexLock hold(m_lock);
    if (!m_file.isOpen() || m_failed)
        return;
    // Flushed before the rename, so that a write error showing up only now leaves the older copy
    // in place.
    if (!m_file.flush()) {
        fail("MarkEOF", "Cannot write", m_temporary);
        return;
    }
    m_file.close();
    // One rename replaces an older copy: the final path holds either the old file or the whole new one.
    if (!IFile::rename(m_temporary, m_path)) {
        fail("MarkEOF", "Cannot put in place", m_path);
        return;
    }
    m_kept = true;
    // A good copy in place of one set aside as damaged: the damage is mended.
    AssetStoreReport::mended(m_path);
    IFile::remove(m_path + ".damaged");
}

int32_t ASPackWriterHandle::read(unsigned char*&, int32_t, int32_t) {
    return 0;
}
