/*
 * Defines the destructor here, where AudioChannel is a complete type.
 */
#include "AudioEngineMix/Source/core/DspCommand.h"

#include "AudioEngineMix/Source/core/AudioChannel.h"

namespace QXAudio {

DspCommand::~DspCommand() {
    m_processor.reset();
    m_channel.reset();
}

} // namespace QXAudio
