// QXAudio::IDataIOBuffer: the reference-counted holder of a data source's sample buffer, seen by the producer
// and the consumer through their access interfaces.
#pragma once

#include "AudioEngineMix/Source/core/MReferenceCounted.h"
#include "AudioEngineMix/Source/utils/BufferAccess.h"

namespace QXAudio {

class IDataIOBuffer : public MReferenceCounted {
public:
    virtual bool IsStreaming() const = 0;
    // Empties the buffer. Only while neither side is active.
    virtual void Clear() = 0;
    // Makes what the buffer holds readable again from the start, where the buffer can.
    virtual void ResetRead() = 0;
    virtual ProducerAccess* GetProducerBuffer() = 0;
    virtual ConsumerAccess* GetConsumerBuffer() = 0;
};

} // namespace QXAudio
