// QXAudio::IAudioBackend: the engine's view of a sound device, with the CallbackHandler the backend calls
// from the device's thread, and AudioBackendDescription, the name and creation function under which the
// driver registry offers a backend.
#pragma once

#include "AudioEngineMix/Source/core/AudioBuffer.h"
#include "AudioEngineMix/Source/core/AudioFormat.h"
#include "AudioEngineMix/Source/core/MReferenceCounted.h"
#include "Utils/Text/QXString.h"

namespace QXAudio {

enum AudioIODirection : int { kAudioIOInput = 0, kAudioIOOutput = 1 };

// System notifications passed between the device, the engine and the runtime (device codes 101 to 104).
enum AudioSystemNotification : int {};

class IAudioBackend : public MReferenceCounted {
public:
    class CallbackHandler {
    public:
        virtual ~CallbackHandler() = default;
        // On return `frames` holds the frames produced; bit 0 of `flags` means that nothing was produced.
        virtual int OnDeviceRenderCallback(AudioBuffer<float>& buffer, unsigned& frames, unsigned& flags) = 0;
        virtual int OnDeviceCaptureCallback(unsigned char* data, unsigned frames, bool silent) = 0;
        virtual int OnDeviceNotificationCallback(int notification, int value, void* context) = 0;
    };

    virtual bool HasOutputDevice() = 0;
    virtual bool HasInputDevice() = 0;
    virtual bool RequiresInputPermissions() = 0;
    virtual int HasInputDevicePermission() = 0;
    virtual QXString<char> GetName() const = 0;
    virtual int Initialize(CallbackHandler* handler, AudioFormat* output, AudioFormat* input,
                           float latency) = 0;
    // Why the last Initialize failed, as the device layer said it; empty when it did not fail or the back
    // end cannot tell.
    virtual QXString<char> FailureReason() const { return QXString<char>(); }
    virtual void Shutdown() = 0;
    virtual int Start(AudioIODirection direction) = 0;
    virtual int Pause(AudioIODirection direction) = 0;
    virtual int Resume(AudioIODirection direction) = 0;
    virtual int Stop(AudioIODirection direction) = 0;
    virtual double GetDeviceLatency(AudioIODirection direction) = 0;
    virtual float GetMasterVolume() = 0;
    virtual void SetMasterVolume(float volume) = 0;
    virtual int GetMaxBytesPerBufferRequest(AudioIODirection direction) = 0;
    virtual bool IsAudioFormatSupported(const AudioFormat& format, AudioIODirection direction) = 0;
    virtual int OnSystemNotification(AudioSystemNotification notification, int value, void* context) {
        return 0;
    }
};

struct AudioBackendDescription {
    QXString<char> name;
    IAudioBackend* (*create)(); // a new backend (count 0)
};

} // namespace QXAudio
