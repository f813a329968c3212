// QXAudio::StreamingRingBuffer: a ring of bytes between one producer thread and one consumer thread. Each
// side moves only its own position; the fill count is the one shared value and changes atomically, so a
// reader never sees uncommitted bytes and a writer never overwrites unread ones. In the mirrored form the
// storage is mapped twice back to back, so every range is contiguous even where it wraps.
#pragma once

#include <atomic>

#include "AudioEngineMix/Source/utils/BufferAccess.h"
#include "Platform/MirroredMemory.h"

namespace QXAudio {

class StreamingRingBuffer final : public ProducerAccess, public ConsumerAccess {
public:
    // The smallest power of two that is at least `bytes`; 1 for 0 or less.
    static unsigned ComputeTrueStreamingBufferSize(int bytes);

    // Plain: `size` bytes from the heap, and ranges end at the end of the storage. Mirrored: `size` raised to
    // a power of two and then to whole pages (at least one page). A mirrored buffer that cannot be set up
    // (or one above 1 GiB) reports why through AudioErrorHandler and has no storage: HasStorage() is false
    // and every range is empty.
    StreamingRingBuffer(unsigned size, bool plainStorage);
    ~StreamingRingBuffer();

    StreamingRingBuffer(const StreamingRingBuffer&) = delete;
    StreamingRingBuffer& operator=(const StreamingRingBuffer&) = delete;

    bool HasStorage() const noexcept { return m_data != nullptr; }
    int GetSize() const noexcept { return m_size; }
    int GetFill() const noexcept { return m_fill.load(std::memory_order_acquire); }

    bool IsFull() const override;
    void GetWritingRange(validStreamingRange& range) override;
    // A count beyond the free bytes (or below 0) is cut to them.
    void CommitWrite(int bytes) override;

    bool IsEmpty() const override;
    void GetReadingRange(validStreamingRange& range) override;
    // A ring is not read by offset: leaves `range` as it is.
    void GetReadingRange(validStreamingRange& range, unsigned offset) override;
    // A count beyond the readable bytes (or below 0) is cut to them.
    void CommitRead(int bytes) override;

    // rewind: everything readable again from offset 0 (a ring that holds a whole sound); then empty: nothing
    // readable and both positions at 0. Only while neither side is active.
    void Reset(bool rewind, bool empty);

private:
    bool m_plainStorage;
    unsigned char* m_data = nullptr;
    int m_size = 0;
    // The shared count and each side's position sit on cache lines of their own, so that the two threads do
    // not take a line from each other on every commit.
    alignas(64) std::atomic<int> m_fill{0};
    alignas(64) int m_writePos = 0;
    alignas(64) int m_readPos = 0;
    Platform::MirroredMemory m_mirror;
};

} // namespace QXAudio
