// The natives of com.orrindal.AudioEngine, AudioChannel, AudioProcessor and AudioFileWriterAP, and
// ScriptAudioObjects, the audio processors the bridge lends scripts.
//
// Channels are the engine's own and live as long as it does; a channel handle is honoured only while it names
// a channel of the running engine's pool. Processors and channel entries are counted objects that the engine
// destroys when they leave a channel: the bridge holds a counted reference on each one it gives a handle for,
// so that a handle never names freed memory. Once the bridge is the only holder (the processor left its
// channel, or the channel refused it), the next registration lets it go and its handle becomes a tombstone,
// so that a script still using it fails clearly.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "AudioEngineMix/Source/core/IAudioProcessor.h"
#include "Interp/Native/NativeInterface.h"

class ScriptAudioObjects {
public:
    ScriptAudioObjects() = default;
    ScriptAudioObjects(const ScriptAudioObjects&) = delete;
    ScriptAudioObjects& operator=(const ScriptAudioObjects&) = delete;

    // The processor's handle (kind kAudioProcessor), held by the bridge from now on; 0 for null. Processors
    // only the bridge still holds are let go first.
    int32_t hold(NativeInterface::NativeResource& table, const QXAudio::RefCountedPtr<QXAudio::IAudioProcessor>& p);
    // Lets go of every held processor that nothing else holds; their handles become tombstones.
    void prune(NativeInterface::NativeResource& table);
    size_t size() const { return m_held.size(); }

private:
    std::unordered_map<const QXAudio::IAudioProcessor*, QXAudio::RefCountedPtr<QXAudio::IAudioProcessor>> m_held;
};

namespace audionatives {

#define AUDIO_NATIVE(name) uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

AUDIO_NATIVE(AudioEngine__hasMicrophone);
AUDIO_NATIVE(AudioEngine__isRecording);
AUDIO_NATIVE(AudioEngine__startRecording);
AUDIO_NATIVE(AudioEngine__stopRecording);
AUDIO_NATIVE(AudioEngine__acquireMicrophoneDataSource);
AUDIO_NATIVE(AudioEngine__releaseMicrophoneDataSource);
AUDIO_NATIVE(AudioEngine__getNumAudioChannels);
AUDIO_NATIVE(AudioEngine__getAudioChannel);
AUDIO_NATIVE(AudioEngine__getAvailableAudioChannel);
AUDIO_NATIVE(AudioEngine__releaseAudioChannel);
AUDIO_NATIVE(AudioEngine__play);
AUDIO_NATIVE(AudioEngine__getOutputSampleRate);

AUDIO_NATIVE(AudioChannel__getParameter);
AUDIO_NATIVE(AudioChannel__setParameter);
AUDIO_NATIVE(AudioChannel__getChannelId);
AUDIO_NATIVE(AudioChannel__getNumAudioProcessors);
AUDIO_NATIVE(AudioChannel__getAudioProcessor);
AUDIO_NATIVE(AudioChannel__insertAudioProcessor);
AUDIO_NATIVE(AudioChannel__removeAudioProcessor);
AUDIO_NATIVE(AudioChannel__setAudioProcessorAutoDispose);
AUDIO_NATIVE(AudioChannel__getAudioProcessorAutoDispose);
AUDIO_NATIVE(AudioChannel__insertAudioProcessor_Resampler);
AUDIO_NATIVE(AudioChannel__insertAudioProcessor_Tremolo);
AUDIO_NATIVE(AudioChannel__insertAudioProcessor_Fuzz);
AUDIO_NATIVE(AudioChannel__insertAudioProcessor_PeakRMS);
AUDIO_NATIVE(AudioChannel__insertAudioProcessor_Writer);
AUDIO_NATIVE(AudioChannel__removeAllAudioProcessors);
AUDIO_NATIVE(AudioChannel__hasAudioProcessorReturnData);
AUDIO_NATIVE(AudioChannel__getNextAudioProcessorReturnData);

AUDIO_NATIVE(AudioProcessor__getType);
AUDIO_NATIVE(AudioProcessor__getParameterAsFloat);
AUDIO_NATIVE(AudioProcessor__setParameterAsFloat);
AUDIO_NATIVE(AudioProcessor__getParameterAsString);
AUDIO_NATIVE(AudioProcessor__setParameterAsString);
AUDIO_NATIVE(AudioProcessor__getEnabled);
AUDIO_NATIVE(AudioProcessor__setEnabled);
AUDIO_NATIVE(AudioProcessor__registerForNotifications);
AUDIO_NATIVE(AudioProcessor__unregisterForNotifications);

AUDIO_NATIVE(AudioFileWriterAP__abortWriting);

#undef AUDIO_NATIVE

// The Writer's file for a script's file name: its last component in the recording upload directory, ".wav"
// appended when it has no extension. False for a name whose last component is empty, "." or "..".
bool writerPath(const QXString<char>& name, QXString<char>& path);

} // namespace audionatives
