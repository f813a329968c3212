// QXAudio::IAudioChannel: one voice of the engine's pool as callers hold it (volume, pan, pitch, pause, stop,
// effect processors and their results), with ChannelParameters, the optional settings of a play request.
#pragma once

#include <map>
#include <memory>

#include "AudioEngineMix/Source/Api/AudioProcessorDataOut.h"
#include "AudioEngineMix/Source/core/AudioFormat.h"
#include "AudioEngineMix/Source/core/IAudioProcessor.h"
#include "AudioEngineMix/Source/core/MReferenceCounted.h"

namespace QXAudio {

// Sets out the contract between a pooled voice, the engine that gives it work and the mixer that
// reads it. A voice receives its engine and source through assignAndPlay, is read block by block
// through GetAudioSamples, and is handed back through makeAvailable. Playback state and mixer
// connection are two separate enums, so neither can be inferred from the other. Processor results
// wait in a map of queues, one per processor object.
class IAudioDataSource;
class IAudioEngine;

// The defaults are neutral (volume 1, centred pan, pitch factor 1, zero silence times), so a
// caller sets only what should differ.
struct ChannelParameters {
    float volume = 1.0f;
    float pan = 0.0f; // -1 left ... +1 right
    float pitchScaleFactor = 1.0f;
    float silenceStart = 0.0f; // seconds
    float silenceEnd = 0.0f;
};

// Orders processors by identity.
// Orders processors by identity; a raw pointer finds its entry without a reference being taken.
struct ProcessorIdentityLess {
    using is_transparent = void;
    // Both key forms reduce to a plain address through these overloads, so one comparison serves
    // key against key and key against raw pointer, in either order.
    static const IAudioProcessor* raw(const RefCountedPtr<IAudioProcessor>& p) { return p.get(); }
    static const IAudioProcessor* raw(const IAudioProcessor* p) { return p; }
    // Equal addresses give false both ways, which the map takes as the same key; two processors of
    // the same kind therefore keep separate entries. Iteration follows addresses, not the order in
    // which processors were added.
    template <class A, class B> bool operator()(const A& a, const B& b) const { return raw(a) < raw(b); }
};

// Each processor's results, render thread to application thread.
using AudioProcessorReturnData = std::map<RefCountedPtr<IAudioProcessor>,
                                          std::unique_ptr<AudioProcessorRecordQueue>, ProcessorIdentityLess>;

class IAudioChannel : public MReferenceCounted {
public:
    enum State : int { kAvailable = 0, kPlaying = 1, kPaused = 2, kStopping = 3, kFinished = 4 };
    // The two in-between values can mark a change that has been asked for but not yet carried out,
    // since the mixer applies queued commands only on a later render callback.
    enum connectState : int { kDisconnected = 0, kConnecting = 1, kConnected = 2, kDisconnecting = 3 };

    virtual bool SetParameters(const ChannelParameters& parameters) = 0;
    virtual void SetVolume(float volume) = 0;
    virtual void SetPan(float pan) = 0;
    virtual void SetPitchScaleFactor(float factor) = 0;
    virtual float GetVolume() const = 0;
    virtual float GetPan() const = 0;
    virtual float GetPitchScaleFactor() const = 0;
    virtual bool Play() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Stop() = 0;
    virtual bool IsAvailable() const = 0;
    virtual bool IsPlaying() const = 0;
    virtual bool IsPaused() const = 0;
    virtual bool IsFinished() const = 0;
    virtual double GetTimePlayed() = 0;
    virtual bool SetExclusiveUse(bool exclusive) = 0;
    virtual bool IsExclusiveUse() const = 0;
    virtual unsigned GetChannelId() const = 0;
    virtual void Disconnect() = 0;
    virtual const AudioFormat* GetSourceAudioFormat() const = 0;
    virtual const AudioFormat& GetOutputAudioFormat() const = 0;
    virtual IAudioDataSource* GetAudioSource() const = 0;
    virtual void SetSilenceRange(float start, float end) = 0;
    virtual void GetSilenceRange(float& start, float& end) = 0;
    // `frames` and `flags` are references, so read them again after the call instead of assuming
    // that the requested count was delivered.
    virtual unsigned GetAudioSamples(AudioBuffer<float>& buffer, unsigned& frames, unsigned& flags) = 0;
    virtual bool AddAudioProcessor(RefCountedPtr<IAudioProcessor> processor) = 0;
    virtual bool RemoveAudioProcessor(RefCountedPtr<IAudioProcessor> processor) = 0;
    virtual int GetNumProcessors() const = 0;
    virtual RefCountedPtr<IAudioProcessor> GetAudioProcessor(int index) = 0;
    virtual void RemoveAllAudioProcessors() = 0;
    virtual bool HasReturnData() = 0;
    // Hands out the map itself by reference; its queues are held by unique_ptr, so it cannot be
    // copied.
    virtual AudioProcessorReturnData& GetAudioProcessorsReturnData() = 0;
    virtual bool GetAudioProcessorDisposeOnFinish() = 0;
    virtual void SetAudioProcessorDisposeOnFinish(bool dispose) = 0;
    virtual connectState getConnectState() const = 0;
    virtual void setConnectState(connectState state) = 0;
    virtual void makeAvailable(IAudioEngine* engine) = 0;
    virtual bool assignAndPlay(IAudioEngine* engine, const RefCountedPtr<IAudioDataSource>& source,
                               ChannelParameters* parameters) = 0;
};

} // namespace QXAudio
