/*
 * Hands bytes from one writing thread to one reading thread through fixed storage, either a heap
 * block or memory mapped twice in a row. Each side asks for a range, works on it in place, then
 * commits the bytes it used, which moves its own position and changes m_fill for the other side to
 * see. The positions are plain ints because a commit touches only its own; Reset writes both.
 */
#include "AudioEngineMix/Source/utils/StreamingRingBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "AudioEngineMix/Source/core/AudioErrorHandler.h"

namespace QXAudio {

namespace {
constexpr unsigned long long kMaxMirroredBytes = 1ull << 30;

unsigned long long nextPowerOfTwo(unsigned long long bytes) {
    unsigned long long size = 1;
    while (size < bytes)
        size <<= 1;
    return size;
}
} // namespace

unsigned StreamingRingBuffer::ComputeTrueStreamingBufferSize(int bytes) {
    // A negative count becomes 0 before the cast, which would otherwise make it so huge that the
    // doubling loop never ends.
    return static_cast<unsigned>(nextPowerOfTwo(bytes > 0 ? static_cast<unsigned long long>(bytes) : 0));
}

StreamingRingBuffer::StreamingRingBuffer(unsigned size, bool plainStorage) : m_plainStorage(plainStorage) {
    if (plainStorage) {
        if (size > 0 && size <= kMaxMirroredBytes) {
            m_data = new (std::nothrow) unsigned char[size]();
            m_size = m_data ? static_cast<int>(size) : 0;
        }
        return;
    }
    const size_t page = Platform::mirrorPageSize();
    unsigned long long bytes = nextPowerOfTwo(size);
    // With 4096-byte pages, 5000 has become 8192 and stays so, while 100 has become 128 and is
    // raised to 4096.
    bytes = std::max<unsigned long long>((bytes + page - 1) / page * page, page);
    if (bytes > kMaxMirroredBytes) {
        m_mirror.failedStep = "Buffer allocation";
        m_mirror.error = EINVAL;
    } else {
        m_mirror = Platform::createMirroredMemory(bytes);
    }
    if (!m_mirror.base) {
        char message[256];
        snprintf(message, sizeof message, "%s:%d: %s: %s", __FILE__, __LINE__, m_mirror.failedStep,
                 strerror(m_mirror.error));
        AudioErrorHandler::Report(message, -1);
        return;
    }
    m_data = m_mirror.base;
    m_size = static_cast<int>(bytes);
}

StreamingRingBuffer::~StreamingRingBuffer() {
    if (m_plainStorage)
        delete[] m_data;
    else
        Platform::releaseMirroredMemory(m_mirror);
}

bool StreamingRingBuffer::IsFull() const {
    // Without storage the fill and m_size are both 0, so IsFull and IsEmpty are both true.
    return m_fill.load(std::memory_order_acquire) == m_size;
}

bool StreamingRingBuffer::IsEmpty() const {
    return m_fill.load(std::memory_order_acquire) == 0;
}

void StreamingRingBuffer::GetWritingRange(validStreamingRange& range) {
    if (!m_data) {
        range = {};
        return;
    }
    int length = m_size - m_fill.load(std::memory_order_acquire);
    // With size 100, m_writePos 80 and a fill of 30, 70 bytes are free but the range has 20; after
    // those are committed, the next call gives the other 50 from offset 0.
    if (m_plainStorage)
        length = std::min(length, m_size - m_writePos);
    range.data = m_data + m_writePos;
    range.length = static_cast<unsigned>(length);
}

void StreamingRingBuffer::CommitWrite(int bytes) {
    // Without storage m_size is 0, and the modulo below would divide by zero.
    if (!m_data)
        return;
    bytes = std::clamp(bytes, 0, m_size - m_fill.load(std::memory_order_acquire));
    m_writePos = (m_writePos + bytes) % m_size;
    // The release publishes the bytes written before this commit to the consumer's acquiring load.
    m_fill.fetch_add(bytes, std::memory_order_acq_rel);
}

void StreamingRingBuffer::GetReadingRange(validStreamingRange& range) {
    if (!m_data) {
        range = {};
        return;
    }
    int length = m_fill.load(std::memory_order_acquire);
    if (m_plainStorage)
        length = std::min(length, m_size - m_readPos);
    range.data = m_data + m_readPos;
    range.length = static_cast<unsigned>(length);
}

void StreamingRingBuffer::GetReadingRange(validStreamingRange&, unsigned) {}

void StreamingRingBuffer::CommitRead(int bytes) {
    if (!m_data)
        return;
    bytes = std::clamp(bytes, 0, m_fill.load(std::memory_order_acquire));
    m_readPos = (m_readPos + bytes) % m_size;
    m_fill.fetch_sub(bytes, std::memory_order_acq_rel);
}

void StreamingRingBuffer::Reset(bool rewind, bool empty) {
    if (rewind) {
        m_readPos = 0;
        m_fill.store(m_size, std::memory_order_release);
    }
    if (empty) {
        m_fill.store(0, std::memory_order_release);
        m_writePos = 0;
    }
}

} // namespace QXAudio
