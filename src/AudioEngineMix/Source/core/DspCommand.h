// QXAudio::DspCommand: one command from the application side to the mixer (activation, deactivation, a
// parameter change), handed back by the mixer marked completed or not.
#pragma once

#include "AudioEngineMix/Source/core/IAudioProcessor.h"
#include "AudioEngineMix/Source/core/MReferenceCounted.h"

namespace QXAudio {

class DspCommand : public MReferenceCounted {
public:
    enum Kind : int {
        kSetParameter = 1,
        kBeginSync = 2,
        kEndSync = 3,
        kActivateStream = 4,
        kDeactivateStream = 5,
    };

    int m_type = 0;
    int m_channelId = -1;                       // stream slot; -1 when none
    float m_value = 0.0f;                       // volume, pan or parameter value
    float m_pan = 0.0f;                         // kind 4
    float m_pitch = 0.0f;                       // kind 4, carried only
    RefCountedPtr<IAudioProcessor> m_processor; // target of a parameter change; null for the mixer's own
    int m_parameterId = -1;
    bool m_completed = false;
};

} // namespace QXAudio
