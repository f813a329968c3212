// QXAudio::IAudioDataSource, what every data source offers its channel, and IAudioDataSourceBuffered, a
// source that hands out its samples through a buffer the engine gives it.
#pragma once

#include "AudioEngineMix/Source/core/AudioBuffer.h"
#include "AudioEngineMix/Source/core/AudioFormat.h"
#include "AudioEngineMix/Source/core/MReferenceCounted.h"
#include "AudioEngineMix/Source/utils/IDataIOBuffer.h"
#include "Utils/Text/QXString.h"

namespace QXAudio {

class IAudioChannel;
class IAudioEngine;

// A part of a sound in seconds.
struct AudioTimeRange {
    float start = 0.0f;
    float end = 0.0f;

    bool operator==(const AudioTimeRange&) const = default;
};

class IAudioDataSource : public MReferenceCounted {
public:
    virtual QXString<char> GetDebugName() const = 0;
    virtual bool IsValid() = 0;
    virtual bool IsSharable() const = 0;
    virtual bool IsStreaming() const { return false; }
    virtual DataSourceLocation GetBufferingType() const = 0;
    virtual void SetBufferingType(DataSourceLocation location) = 0;
    virtual bool CanModifyFormat() const = 0;
    virtual bool SetAudioFormat(const AudioFormat& format) = 0;
    virtual const AudioFormat* GetAudioFormat() const = 0;
    virtual bool HasFinished() = 0;
    virtual void SetTimeRange(const AudioTimeRange& range) = 0;
    virtual AudioTimeRange GetTimeRange() = 0;
    virtual float GetDuration() = 0;
    virtual float GetSourceDuration() = 0;
    virtual unsigned GetTotalSizeInBytes() = 0;
    virtual void SetNumTimesToPlay(unsigned times) = 0;
    virtual unsigned GetNumTimesToPlay() const = 0;
    virtual bool ResetToBeginning() = 0;
    virtual void OnAssignedChannel(IAudioEngine* engine, IAudioChannel* channel) = 0;
    virtual void OnUnassignedChannel(IAudioEngine* engine, IAudioChannel* channel) = 0;
    virtual void SeekToTime(float seconds) = 0;
    // Points `buffer` at the next samples (in place, valid until the next call); the frames handed out.
    virtual unsigned GetAudioSamples(AudioBuffer<float>& buffer) = 0;
    virtual double GetTimePlayed() = 0;
};

class IAudioDataSourceBuffered : public IAudioDataSource {
public:
    bool IsSharable() const override { return !IsStreaming(); }

    virtual bool DoesBufferData() const = 0;
    // Keeps `buffer` and fills it for the first time; true when nothing more needs fetching.
    virtual bool AttachBuffer(RefCountedPtr<IDataIOBuffer> buffer) = 0;
    virtual RefCountedPtr<IDataIOBuffer> GetDataBuffer() = 0;
    virtual ProducerAccess* GetProducerBuffer() {
        RefCountedPtr<IDataIOBuffer> buffer = GetDataBuffer();
        return buffer ? buffer->GetProducerBuffer() : nullptr;
    }
    virtual ConsumerAccess* GetConsumerBuffer() {
        RefCountedPtr<IDataIOBuffer> buffer = GetDataBuffer();
        return buffer ? buffer->GetConsumerBuffer() : nullptr;
    }
    virtual bool LoadInitialBuffer() = 0;
    virtual unsigned GetBytesFetched() = 0;
    virtual unsigned GetBytesPlayed() = 0;
    // Decodes at most `bytes` into `dst`; the bytes written.
    virtual unsigned WriteAudioSamples(unsigned char* dst, unsigned bytes) = 0;
};

} // namespace QXAudio
