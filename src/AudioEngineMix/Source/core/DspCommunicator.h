// QXAudio::DspCommunicator: how the application side talks to the mixer. It builds commands for a channel
// (parameter changes, volume, pan) and offers them to the mixer's bounded command queue; commands the queue
// refuses wait in a backlog and go first, in order, when the next command is sent.
#pragma once

#include <deque>

#include "AudioEngineMix/Source/core/DspCommand.h"

namespace QXAudio {

class AudioChannel;
class DspProcessor;

class DspCommunicator {
public:
    // Parameter ids of the mixer's own parameters.
    static constexpr int kParameterVolume = 98;
    static constexpr int kParameterPan = 99;
    static constexpr int kParameterMasterPitch = 100;

    DspCommunicator(AudioChannel* channel, DspProcessor* processor);

    DspCommunicator(const DspCommunicator&) = delete;
    DspCommunicator& operator=(const DspCommunicator&) = delete;

    // True when `command` itself entered the mixer's queue; otherwise it waits in the backlog behind the
    // older ones. The first refusal of a run is reported ("DspProcessor command queue is full.", -1).
    bool SendCommand(RefCountedPtr<DspCommand> command);
    void SendCommandSetParameter(RefCountedPtr<IAudioProcessor> processor, int parameterId, float value);
    void ChangeVolume(float volume);
    void ChangePan(float pan);
    // Activation of this communicator's channel (`channel` is the same channel, held by its owner).
    void ActivateAudioStream(RefCountedPtr<AudioChannel> channel, float volume, float pan, float pitch);
    void DeactivateAudioStream(RefCountedPtr<AudioChannel> channel);
    // Offers the backlog again, oldest first, without a new command; true when it is empty afterwards. The
    // engine calls it every frame, so a last refused command still arrives.
    bool Flush();
    // Releases the commands still waiting, unsent. A channel's own activation waiting here holds the channel,
    // so the engine drops the backlogs when it shuts down, after the mixer has stopped.
    void DropBacklog() { m_backlog.clear(); }

    // The class-wide sync-batch bounds (kinds 2 and 3); nothing in this system sends them.
    static const RefCountedPtr<DspCommand> m_beginSyncCmd;
    static const RefCountedPtr<DspCommand> m_endSyncCmd;

    AudioChannel* GetChannel() const noexcept { return m_channel; }
    DspProcessor* GetDspProcessor() const noexcept { return m_dspProcessor; }

    // The commands waiting, oldest first.
    const std::deque<RefCountedPtr<DspCommand>>& GetBacklog() const noexcept { return m_backlog; }

private:
    // Offers a command to the mixer's queue.
    bool addToCommandQueue(const RefCountedPtr<DspCommand>& command);
    int channelId() const;

    AudioChannel* m_channel;
    DspProcessor* m_dspProcessor;
    std::deque<RefCountedPtr<DspCommand>> m_backlog;
};

} // namespace QXAudio
