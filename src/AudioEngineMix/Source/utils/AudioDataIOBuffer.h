// QXAudio::AudioDataIOBuffer: the buffer the engine makes for a data source: a mirrored ring for streaming,
// a memory buffer for a sound held whole.
#pragma once

#include <memory>

#include "AudioEngineMix/Source/utils/IDataIOBuffer.h"
#include "AudioEngineMix/Source/utils/MemoryBuffer.h"
#include "AudioEngineMix/Source/utils/StreamingRingBuffer.h"

namespace QXAudio {

class AudioDataIOBuffer : public IDataIOBuffer {
public:
    // A new buffer, or null when its storage could not be set up (a mirror that failed, memory not had): such
    // a buffer is never handed out.
    static RefCountedPtr<IDataIOBuffer> Create(bool streaming, unsigned size);

    AudioDataIOBuffer(bool streaming, unsigned size);

    bool HasStorage() const;

    bool IsStreaming() const override { return m_streaming; }
    void Clear() override;
    void ResetRead() override;
    ProducerAccess* GetProducerBuffer() override;
    ConsumerAccess* GetConsumerBuffer() override;

private:
    bool m_streaming;
    std::unique_ptr<StreamingRingBuffer> m_ringBuffer;
    std::unique_ptr<MemoryBuffer> m_memoryBuffer;
};

} // namespace QXAudio
