/*
 * Builds commands for one channel and offers them to the mixer, keeping refused ones in order.
 * Every command goes through SendCommand, which empties the backlog before it offers the new one.
 * Flush does the same without a new command. A command leaves the backlog once the mixer has
 * accepted it.
 */
#include "AudioEngineMix/Source/core/DspCommunicator.h"

#include "AudioEngineMix/Source/core/AudioChannel.h"
#include "AudioEngineMix/Source/core/AudioErrorHandler.h"
#include "AudioEngineMix/Source/core/DspProcessor.h"

namespace QXAudio {

namespace {
DspCommand* makeSyncBoundCommand(int kind) {
    DspCommand* command = new DspCommand;
    command->m_type = kind;
    command->m_channelId = -1;
    command->m_parameterId = 0;
    return command;
}
} // namespace

const RefCountedPtr<DspCommand> DspCommunicator::m_beginSyncCmd(makeSyncBoundCommand(DspCommand::kBeginSync));
const RefCountedPtr<DspCommand> DspCommunicator::m_endSyncCmd(makeSyncBoundCommand(DspCommand::kEndSync));

DspCommunicator::DspCommunicator(AudioChannel* channel, DspProcessor* processor)
    : m_channel(channel), m_dspProcessor(processor) {}

bool DspCommunicator::addToCommandQueue(const RefCountedPtr<DspCommand>& command) {
    // A missing mixer counts as a refusal, so commands then gather in the backlog.
    return m_dspProcessor && m_dspProcessor->AddToCommandQueue(command);
}

int DspCommunicator::channelId() const {
    return m_channel ? static_cast<int>(m_channel->GetChannelId()) : -1;
}

bool DspCommunicator::Flush() {
    while (!m_backlog.empty()) {
        // Stops at the first refusal: trying the ones behind it could let a newer value arrive
        // before an older one.
        if (!addToCommandQueue(m_backlog.front()))
            return false;
        m_backlog.pop_front();
    }
    return true;
}

void DspCommunicator::ActivateAudioStream(RefCountedPtr<AudioChannel>, float volume, float pan, float pitch) {
    RefCountedPtr<DspCommand> command(new DspCommand);
    command->m_type = DspCommand::kActivateStream;
    // The command takes a counted reference to the channel, which keeps it alive until the command
    // is released.
    command->m_channel = m_channel;
    command->m_channelId = channelId();
    command->m_value = volume;
    command->m_pan = pan;
    command->m_pitch = pitch;
    command->m_parameterId = -1;
    SendCommand(std::move(command));
}

void DspCommunicator::DeactivateAudioStream(RefCountedPtr<AudioChannel>) {
    RefCountedPtr<DspCommand> command(new DspCommand);
    command->m_type = DspCommand::kDeactivateStream;
    command->m_channel = m_channel;
    command->m_channelId = channelId();
    command->m_parameterId = -1;
    SendCommand(std::move(command));
}

bool DspCommunicator::SendCommand(RefCountedPtr<DspCommand> command) {
    // With A and B waiting and C new, if A is accepted and B refused, the backlog becomes B, C. C
    // is not tried, as it would overtake B.
    while (!m_backlog.empty()) {
        if (!addToCommandQueue(m_backlog.front())) {
            m_backlog.push_back(std::move(command));
            return false;
        }
        m_backlog.pop_front();
    }
    // The queue is given a copy of the pointer, so the command is still held here for the backlog
    // if it is refused.
    if (addToCommandQueue(command))
        return true;
    // Reached only when the backlog was empty, so a long jam gives one report and not one per
    // command.
    AudioErrorHandler::Report("DspProcessor command queue is full.", -1);
    m_backlog.push_back(std::move(command));
    return false;
}

void DspCommunicator::SendCommandSetParameter(RefCountedPtr<IAudioProcessor> processor, int parameterId,
                                              float value) {
    RefCountedPtr<DspCommand> command(new DspCommand);
    command->m_type = DspCommand::kSetParameter;
    command->m_processor = std::move(processor);
    command->m_parameterId = parameterId;
    command->m_value = value;
    command->m_channelId = channelId();
    SendCommand(std::move(command));
}

void DspCommunicator::ChangeVolume(float volume) {
    // A null processor marks the value as one of the mixer's own; the channel id then picks the
    // stream slot.
    SendCommandSetParameter(nullptr, kParameterVolume, volume);
}

void DspCommunicator::ChangePan(float pan) {
    SendCommandSetParameter(nullptr, kParameterPan, pan);
}

} // namespace QXAudio
