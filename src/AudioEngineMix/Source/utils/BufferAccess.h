// The two views of a sample buffer: the producer's (writes into the free part) and the consumer's (reads the
// written part). Ranges point into the buffer's own storage; callers work in place and then commit.
#pragma once

namespace QXAudio {

struct validStreamingRange {
    unsigned char* data = nullptr;
    unsigned length = 0; // bytes
};

class ProducerAccess {
public:
    virtual bool IsFull() const = 0;
    // The free bytes that may be written now, from the write position on.
    virtual void GetWritingRange(validStreamingRange& range) = 0;
    // Makes `bytes` written bytes readable.
    virtual void CommitWrite(int bytes) = 0;

protected:
    ~ProducerAccess() = default;
};

class ConsumerAccess {
public:
    virtual bool IsEmpty() const = 0;
    // The written bytes not yet read, from the read position on.
    virtual void GetReadingRange(validStreamingRange& range) = 0;
    // The readable bytes from an absolute offset on (buffers read by offset).
    virtual void GetReadingRange(validStreamingRange& range, unsigned offset) = 0;
    // Frees `bytes` read bytes for writing.
    virtual void CommitRead(int bytes) = 0;

protected:
    ~ConsumerAccess() = default;
};

} // namespace QXAudio
