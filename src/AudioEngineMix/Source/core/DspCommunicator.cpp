#include "AudioEngineMix/Source/core/DspCommunicator.h"

#include "AudioEngineMix/Source/core/AudioErrorHandler.h"

namespace QXAudio {

DspCommunicator::DspCommunicator(AudioChannel* channel, DspProcessor* processor)
    : m_channel(channel), m_dspProcessor(processor) {}

bool DspCommunicator::addToCommandQueue(const RefCountedPtr<DspCommand>&) {
    return false; // no mixer takes commands yet
}

int DspCommunicator::channelId() const {
    return -1; // the channel's id, once communicators speak for channels
}

bool DspCommunicator::SendCommand(RefCountedPtr<DspCommand> command) {
    while (!m_backlog.empty()) {
        if (!addToCommandQueue(m_backlog.front())) {
            m_backlog.push_back(std::move(command));
            return false;
        }
        m_backlog.pop_front();
    }
    if (addToCommandQueue(command))
        return true;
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
    SendCommandSetParameter(nullptr, kParameterVolume, volume);
}

void DspCommunicator::ChangePan(float pan) {
    SendCommandSetParameter(nullptr, kParameterPan, pan);
}

} // namespace QXAudio
