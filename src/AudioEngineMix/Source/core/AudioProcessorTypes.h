// The records passed to and filled by the engine's audio processors: set-up data, the output configuration a
// processor reports, the data of one Process call and the results a processor may append for its block.
#pragma once

#include <string>
#include <vector>

#include "AudioEngineMix/Source/Api/AudioProcessorDataOut.h"
#include "AudioEngineMix/Source/core/AudioBuffer.h"

namespace QXAudio {

struct AudioProcessorSetupData {
    int numChannels = 0;
    int sampleRate = 0;
    int maxFrames = 0; // the most frames one Process call will be asked for
};

struct AudioProcessorOutputConfig {
    int numChannels = 0;
    int sampleRate = 0;
    // Set to 1 by the rack and by the processors that write them; no stage reads them.
    int reserved1 = 1;
    int reserved2 = 1;
};

struct AudioProcessData {
    AudioBuffer<float>* buffer = nullptr; // processed in place
    bool dataSourceFinished = false;      // the first stage's source has no more data
    AudioProcessorDataOut* dataOut = nullptr;
};

} // namespace QXAudio
