#include "Res/Packs/ASPackWriter.h"

#include "Utils/Files/FileVer.h"
#include "Utils/Files/IDir.h"
#include "Utils/Files/IPath.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"

ASPackWriter::ASPackWriter(const QXString<char>& path) : m_base(IDir::absolutePath(path)) {
    m_writeable = IDir::makeDir(m_base) && IDir::isdir(m_base) &&
                  IFile::accessible(m_base, IFile::AccessRead | IFile::AccessWrite);
}

ASPackWriter::~ASPackWriter() = default;

QXString<char> ASPackWriter::fullPath(const QXString<char>& name) const {
    QXString<char> relative;
    if (!IPath::assetNameToPath(name, relative))
        return QXString<char>();
    return m_base + "/" + relative;
}

QXString<char> ASPackWriter::getShortPath(const QXString<char>& path) const {
    return path.size() > m_base.size() ? QXString<char>(path.substr(m_base.size() + 1)) : QXString<char>();
}

CountedPointer<AssetFileHandle> ASPackWriter::open(const FileVer& ver, bool) {
    QX::MutexLock hold(m_lock);
    const QXString<char> path = fullPath(ver.name);
    if (path.empty()) {
        QX_LOG(AppLog::kError, "Download", "ASPackWriter", "open", "Refusing file name: " << ver.name);
        return nullptr;
    }
    IDir::makeDir(IPath::pathName(path));
    CountedPointer<ASPackWriterHandle> handle(new ASPackWriterHandle(path));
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
    const QXString<char> path = fullPath(ver.name);
    return !path.empty() && IFile::remove(path);
}

bool ASPackWriter::files(const QXString<char>& dir, std::vector<QXString<char>>& out) {
    const QXString<char> path = fullPath(dir);
    if (path.empty())
        return false;
    std::vector<QXString<char>> found;
    IDir().filelist(path, "*", found, 0);
    out.reserve(out.size() + found.size());
    for (const QXString<char>& file : found)
        out.push_back(IPath::fileName(file));
    return !found.empty();
}

bool ASPackWriter::allFiles(FileVerRegistry& out) {
    traverseAllFiles(m_base, out);
    return !out.empty();
}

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
        for (const QXString<char>& name : names)
            if (!IFile::remove(m_base + "/" + shortPath + "/" + name))
                break;
    }
}

void ASPackWriter::done(const std::vector<CountedPointer<AssetFileHandle>>& handles) {
    QX::MutexLock hold(m_lock);
    for (const CountedPointer<AssetFileHandle>& handle : handles)
        if (handle)
            handle->MarkEOF();
}

ASPackWriterHandle::ASPackWriterHandle(const QXString<char>& path)
    : AssetFileHandle(path, 0, 0), m_path(path), m_temporary(path + ".tmp") {
    if (!m_file.open(m_temporary, IFile::WriteOnly, IFile::CreateAlways, IFile::SeekStart)) {
        m_bytesWritten = kInvalidRevision;
        m_valid = false;
    }
}

ASPackWriterHandle::~ASPackWriterHandle() = default;

int32_t ASPackWriterHandle::FileSeekWrite(const unsigned char* data, int32_t n, int32_t offset) {
    QX::MutexLock hold(m_lock);
    if (!isValid() || !m_file.isOpen() || n < 0 || offset < 0 || (data == nullptr && n > 0))
        return 0;
    if (!m_file.seek(offset, IFile::SeekStart))
        return 0;
    if (n > 0 && m_file.write(data, uint64_t(n)) != n)
        return 0;
    const uint32_t end = uint32_t(offset) + uint32_t(n);
    m_bytesWritten = end;
    if (size() < end)
        m_size = end;
    return n;
}

void ASPackWriterHandle::MarkEOF() {
    QX::MutexLock hold(m_lock);
    if (!m_file.isOpen())
        return;
    m_file.close();
    // One rename replaces an older copy: the final path holds either the old file or the whole new one.
    IFile::rename(m_temporary, m_path);
}

int32_t ASPackWriterHandle::read(unsigned char*&, int32_t, int32_t) {
    return 0;
}
