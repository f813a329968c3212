/*
 * Holds a whole sound in one block that is filled from the front and read by absolute offset.
 * Reading uses nothing up; only ClearBuffer empties it.
 */
#include "AudioEngineMix/Source/utils/MemoryBuffer.h"

#include <algorithm>
#include <climits>
#include <new>

namespace QXAudio {

MemoryBuffer::MemoryBuffer(unsigned size) {
    if (size == 0)
        return;
    // Larger sizes don't fit the int counters and count as a failed allocation; a size of 0 does
    // not.
    if (size <= static_cast<unsigned>(INT_MAX))
        m_data = new (std::nothrow) unsigned char[size]();
    m_failed = m_data == nullptr;
    m_size = m_data ? static_cast<int>(size) : 0;
}

MemoryBuffer::~MemoryBuffer() {
    delete[] m_data;
}

// Full as soon as anything is committed, even with space left.
bool MemoryBuffer::IsFull() const {
    return m_readable > 0;
}

bool MemoryBuffer::IsEmpty() const {
    return m_readable == 0;
}

void MemoryBuffer::GetWritingRange(validStreamingRange& range) {
    range.data = m_data ? m_data + m_written : nullptr;
    range.length = static_cast<unsigned>(m_size - m_written);
}

void MemoryBuffer::CommitWrite(int bytes) {
    // With 80 of 100 bytes written, a commit of 50 adds only 20.
    m_written += std::clamp(bytes, 0, m_size - m_written);
    m_readable = m_written;
}

void MemoryBuffer::GetReadingRange(validStreamingRange&) {}

void MemoryBuffer::GetReadingRange(validStreamingRange& range, unsigned offset) {
    const unsigned readable = static_cast<unsigned>(m_readable);
    // An offset past the data gives an empty range.
    const unsigned start = std::min(offset, readable);
    range.data = m_data ? m_data + start : nullptr;
    range.length = readable - start;
}

void MemoryBuffer::CommitRead(int) {}

void MemoryBuffer::ClearBuffer() {
    m_readable = m_written = 0;
}

} // namespace QXAudio
