// QXAudio::MemoryBuffer: a flat buffer that holds a whole sound, written once from the start and read by
// absolute offset (so it can be played again without being refilled).
#pragma once

#include "AudioEngineMix/Source/utils/BufferAccess.h"

namespace QXAudio {

class MemoryBuffer final : public ProducerAccess, public ConsumerAccess {
public:
    // `size` zero-filled bytes, nothing readable. Storage that cannot be had (or more than 2 GiB) leaves a
    // buffer of 0 bytes whose HasStorage() is false.
    explicit MemoryBuffer(unsigned size);
    ~MemoryBuffer();

    MemoryBuffer(const MemoryBuffer&) = delete;
    MemoryBuffer& operator=(const MemoryBuffer&) = delete;

    bool HasStorage() const noexcept { return !m_failed; }

    // True once anything was written (a memory buffer is filled in one go).
    bool IsFull() const override;
    void GetWritingRange(validStreamingRange& range) override;
    // A count beyond the free bytes (or below 0) is cut to them.
    void CommitWrite(int bytes) override;

    bool IsEmpty() const override;
    // Not read sequentially: leaves `range` as it is.
    void GetReadingRange(validStreamingRange& range) override;
    // From `offset` to the end of the written bytes; empty at or past that end.
    void GetReadingRange(validStreamingRange& range, unsigned offset) override;
    // Nothing: reads do not consume.
    void CommitRead(int bytes) override;

    void ClearBuffer();

private:
    unsigned char* m_data = nullptr;
    int m_size = 0;
    int m_readable = 0;
    int m_written = 0;
    bool m_failed = false;
};

} // namespace QXAudio
