// Fuzz target for the "OPUS" container reader over an in-memory store. Input: the asset file.
#include "AudioEngineMix/Source/data_sources/OpusContainerBlockIO.h"
#include "OpusReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QXAudio::orrindalOpusAudioIO reader(new QXAudio::OpusContainerBlockIO);
    opusreaderfuzz::exercise(reader, data, size);
    return 0;
}
