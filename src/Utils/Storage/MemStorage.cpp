/*
 * Implements a stream over a byte buffer that the object owns. The base reads typed values
 * straight from m_buffer through the pointers lent at construction, while Write, Read and Seek use
 * the same m_buffer and m_position, so both paths share one position. A write leaves the position
 * after its last byte, so reading that data back takes a Seek first. The owner may change m_buffer
 * directly, which is why Write, Read and Remaining compare the position with the current size.
 */
#include "Utils/Storage/MemStorage.h"

#include <algorithm>
#include <cstring>

#include "Utils/Values/IException.h"

// Every constructor lends the buffer and the position to the base, which then reads without calling Read.

MemStorage::MemStorage(bool writeMode) : Storage(writeMode, true) {
    lendWindow(&m_buffer, &m_position);
}

MemStorage::MemStorage(const ByteString& bytes, bool writeMode) : Storage(writeMode, true), m_buffer(bytes) {
    lendWindow(&m_buffer, &m_position);
}

MemStorage::MemStorage(const MemStorage& other)
    : Storage(other.m_writeMode, true), m_position(other.m_position), m_buffer(other.m_buffer) {
    m_maxStringLength = other.m_maxStringLength;
    // The pointers lent must be to this object's own members; with those of `other`, reads here
    // would use its buffer and move its position.
    lendWindow(&m_buffer, &m_position);
}

MemStorage::MemStorage(const MemStorage& other, bool writeMode)
    : Storage(writeMode, true), m_buffer(other.m_buffer) {
    lendWindow(&m_buffer, &m_position);
}

MemStorage::~MemStorage() = default;

MemStorage& MemStorage::operator=(const MemStorage& other) {
    if (this != &other) {
        // The window lent at construction points at these members, whose addresses do not change,
        // so new contents need no second lendWindow.
        m_buffer = other.m_buffer;
        m_position = other.m_position;
        m_maxStringLength = other.m_maxStringLength;
        m_writeMode = other.m_writeMode;
    }
    return *this;
}

MemStorage& MemStorage::operator=(const ByteString& bytes) {
    m_buffer = bytes;
    m_position = 0;
    return *this;
}

void MemStorage::assume(const ByteString& bytes, bool writeMode) {
    m_buffer = bytes;
    m_position = 0;
    m_writeMode = writeMode;
}

void MemStorage::Write(const void* data, unsigned int length) {
    if (data == nullptr || length == 0)
        return;
    // The owner may have shortened m_buffer below the position; writing then continues at the end.
    const size_t size = m_buffer.size();
    // With 10 bytes, position 8 and length 5, `at` is 8 and `needed` 13: two bytes are
    // overwritten, three appended, and the position ends at 13.
    const size_t at = m_position < size ? static_cast<size_t>(m_position) : size;
    const size_t needed = std::max(size, at + length);
    const size_t capacity = m_buffer.capacity();
    if (needed > capacity) {
        // Geometric growth from 1 KiB, so that a large buffer written in small pieces costs linear time.
        m_buffer.reserve(std::max(2 * std::max<size_t>(capacity, 512), needed));
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    const size_t overlap = std::min<size_t>(length, size - at);
    if (overlap > 0)
        std::memcpy(m_buffer.data() + at, bytes, overlap);
    if (overlap < length)
        m_buffer.append(bytes + overlap, length - overlap);
    m_position = at + length;
}

void MemStorage::Read(void* buffer, unsigned int length) {
    const size_t size = m_buffer.size();
    // The position is tested first because size - m_position is unsigned and would wrap to a huge
    // number if the buffer had been cut below the position.
    if (m_position > size || length > size - m_position)
        throw IException(IException::kGeneral, "MemStorage::Read past end");
    if (length > 0) {
        std::memcpy(buffer, m_buffer.data() + m_position, length);
        m_position += length;
    }
}

uint32_t MemStorage::Size() {
    return static_cast<uint32_t>(m_buffer.size());
}

uint32_t MemStorage::Tell() {
    return static_cast<uint32_t>(m_position);
}

bool MemStorage::Seek(long offset, IFile::SeekPos from) {
    const auto size = static_cast<int64_t>(m_buffer.size());
    int64_t target = static_cast<int64_t>(m_position);
    bool overflow = false;
    switch (from) {
    case IFile::SeekStart:
        target = offset;
        break;
    case IFile::SeekEnd:
        overflow = __builtin_add_overflow(size, offset, &target);
        break;
    case IFile::SeekCurrent:
        overflow = __builtin_add_overflow(static_cast<int64_t>(m_position), offset, &target);
        break;
    default:
        break;
    }
    // A sum that does not fit int64_t is refused here, before its wrapped result could pass the
    // range test.
    if (overflow)
        return false;
    if (target < 0 || target > size)
        return false;
    m_position = static_cast<uint64_t>(target);
    return true;
}

uint64_t MemStorage::Remaining() {
    const size_t size = m_buffer.size();
    return m_position < size ? size - m_position : 0;
}

void MemStorage::Size(unsigned int length) {
    m_buffer.resize(length);
    if (m_position > length)
        m_position = length;
}
