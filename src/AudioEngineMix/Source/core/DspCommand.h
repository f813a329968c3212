// QXAudio::DspCommand: one command from the application side to the mixer (activation, deactivation, a
// parameter change, a sync batch's bounds), handed back by the mixer marked completed or not; device
// notifications travel back the same way.
#pragma once

#include <atomic>

#include "AudioEngineMix/Source/core/IAudioProcessor.h"
#include "AudioEngineMix/Source/core/MReferenceCounted.h"

namespace QXAudio {

class AudioChannel;

class DspCommand : public MReferenceCounted {
public:
    enum Kind : int {
        kSetParameter = 1,
        kBeginSync = 2,
        kEndSync = 3,
        kActivateStream = 4,
        kDeactivateStream = 5,
    };
    // m_channelId of a begin-sync command whose batch is closed.
    static constexpr int kBatchClosed = -2;

    DspCommand() = default;
    ~DspCommand() override; // releases m_processor, then m_channel

    RefCountedPtr<AudioChannel> m_channel; // kinds 4 and 5
    int m_type = 0;
    // Stream slot; -1 when none. Atomic because a begin-sync command is closed (kBatchClosed) by the
    // application while the mixer may already be looking at it.
    std::atomic<int> m_channelId{-1};
    float m_value = 0.0f;                       // volume, pan or parameter value
    float m_pan = 0.0f;                         // kind 4
    float m_pitch = 0.0f;                       // kind 4, carried only
    RefCountedPtr<IAudioProcessor> m_processor; // target of a parameter change; null for the mixer's own
    int m_parameterId = -1;
    bool m_completed = false;
};

} // namespace QXAudio
