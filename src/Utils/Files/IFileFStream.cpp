/*
 * Gives file access over a stdio FILE stream, with the open flag checked before the stream is
 * used. open() has createModeStr() turn the access and open modes into an fopen mode string, and
 * marks the stream it gets as owned. That ownership flag decides whether close() and the
 * destructor may call fclose, so a wrapped stream outlives this object.
 */
#include "Utils/Files/IFileFStream.h"

#include <cerrno>

IFileFStream::IFileFStream(FILE* stream) : m_stream(stream) {
    m_isOpen = stream != nullptr;
}

IFileFStream::~IFileFStream() {
    if (m_isOpen && m_ownsStream)
        IFileFStream::close();
}

int64_t IFileFStream::read(void* buffer, uint64_t length) {
    if (!m_isOpen)
        return 0;
    char* p = static_cast<char*>(buffer);
    uint64_t done = 0;
    // A second pass happens only after an interruption. If 40 of 100 bytes had arrived by then,
    // the next fread asks for 60 at p + 40. End of file or a real error leaves through the break
    // with the short count.
    while (done < length) {
        done += fread(p + done, 1, length - done, m_stream);
        // A signal during the underlying read sets the error flag; carry on where it stopped.
        if (done < length && ferror(m_stream) && errno == EINTR) {
            clearerr(m_stream);
            continue;
        }
        break;
    }
    return static_cast<int64_t>(done);
}

int64_t IFileFStream::write(const void* data, uint64_t length) {
    if (!m_isOpen)
        return 0;
    const char* p = static_cast<const char*>(data);
    uint64_t done = 0;
    while (done < length) {
        done += fwrite(p + done, 1, length - done, m_stream);
        if (done < length && ferror(m_stream) && errno == EINTR) {
            clearerr(m_stream);
            continue;
        }
        break;
    }
    return static_cast<int64_t>(done);
}

bool IFileFStream::seek(int64_t offset, SeekPos pos) {
    if (!m_isOpen)
        return false;
    const int whence = seekOrigin(pos);
    if (whence < 0) {
        errno = EINVAL;
        return false;
    }
    return fseeko(m_stream, offset, whence) == 0;
}

int64_t IFileFStream::tell() {
    if (!m_isOpen)
        return -1;
    return ftello(m_stream);
}

bool IFileFStream::flush() {
    if (!m_isOpen)
        return false;
    return fflush(m_stream) == 0;
}

void IFileFStream::close() {
    if (!m_isOpen || !m_ownsStream)
        return;
    // The stream is unusable after fclose whatever it returns, so the state is reset without
    // looking at the result.
    fclose(m_stream);
    m_stream = nullptr;
    m_ownsStream = false;
    m_isOpen = false;
}

bool IFileFStream::createModeStr(const QXString<char>& path, AccessMode access, OpenMode openMode,
                                 QXString<char>& mode) const {
    bool exists = false;
    if (!validateParameters(path, access, openMode, exists))
        return false;
    // OpenAlways counts as creating only when the path is missing, because a "w" mode would empty
    // an existing file. With WriteOnly on an existing file it yields "r+b", which keeps the
    // contents.
    const bool create =
        openMode == CreateNew || openMode == CreateAlways || (openMode == OpenAlways && !exists);
    if (create)
        mode = access == WriteOnly ? "w" : "w+";
    else
        mode = access == ReadOnly ? "r" : "r+";
    mode.push_back(translateMode());
    return true;
}

bool IFileFStream::open(const QXString<char>& path, AccessMode access, OpenMode openMode, SeekPos pos) {
    if (m_isOpen)
        close();
    QXString<char> mode;
    if (!createModeStr(path, access, openMode, mode)) {
        m_isOpen = false;
        return false;
    }
    if (m_isOpen) {
        // A wrapped stream that close() left open is let go, not closed.
        m_stream = nullptr;
        m_isOpen = false;
    }
    // "e" opens the descriptor close-on-exec; fopen skips mode letters it does not know, such as 't'.
    m_stream = fopen(path.c_str(), (mode + 'e').c_str());
    // Set even when fopen failed; close() and the destructor also test m_isOpen, so a null stream
    // is never closed.
    m_ownsStream = true;
    m_isOpen = m_stream != nullptr;
    if (m_isOpen)
        seek(0, pos);
    return m_isOpen;
}

bool IFileFStream::truncate(int64_t length) {
    if (!m_isOpen)
        return false;
    clearerr(m_stream);
    // Buffered bytes must reach the descriptor before its length changes. Otherwise 10 bytes
    // pending at offset 100 would be written after a cut to 50 and make the file 110 bytes long
    // again.
    if (fflush(m_stream) != 0)
        return false;
    return truncateDescriptor(fileno(m_stream), length);
}

char IFileFStream::translateMode() const {
    return m_translateMode;
}

void IFileFStream::translateMode(char suffix) {
    m_translateMode = suffix;
}
