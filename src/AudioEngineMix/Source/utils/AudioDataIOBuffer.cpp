/*
 * Puts a streaming ring and a whole-sound memory buffer behind one interface. The constructor
 * makes just one of the two, and m_streaming then routes each call to it.
 */
#include "AudioEngineMix/Source/utils/AudioDataIOBuffer.h"

namespace QXAudio {

RefCountedPtr<IDataIOBuffer> AudioDataIOBuffer::Create(bool streaming, unsigned size) {
    // The counted pointer frees the buffer when the storage test fails.
    RefCountedPtr<AudioDataIOBuffer> buffer(new AudioDataIOBuffer(streaming, size));
    if (!buffer->HasStorage())
        return nullptr;
    return buffer;
}

AudioDataIOBuffer::AudioDataIOBuffer(bool streaming, unsigned size) : m_streaming(streaming) {
    if (streaming)
        m_ringBuffer = std::make_unique<StreamingRingBuffer>(size, false);
    else
        m_memoryBuffer = std::make_unique<MemoryBuffer>(size);
}

bool AudioDataIOBuffer::HasStorage() const {
    return m_streaming ? m_ringBuffer->HasStorage() : m_memoryBuffer->HasStorage();
}

void AudioDataIOBuffer::Clear() {
    if (m_streaming)
        m_ringBuffer->Reset(true, true);
    else
        m_memoryBuffer->ClearBuffer();
}

// Does nothing for a memory buffer: it is read by offset and keeps its data, so there is no read
// position to rewind.
void AudioDataIOBuffer::ResetRead() {
    if (m_streaming)
        m_ringBuffer->Reset(true, false);
}

ProducerAccess* AudioDataIOBuffer::GetProducerBuffer() {
    // The cast gives both branches a common pointer type.
    return m_streaming ? static_cast<ProducerAccess*>(m_ringBuffer.get()) : m_memoryBuffer.get();
}

ConsumerAccess* AudioDataIOBuffer::GetConsumerBuffer() {
    return m_streaming ? static_cast<ConsumerAccess*>(m_ringBuffer.get()) : m_memoryBuffer.get();
}

} // namespace QXAudio
