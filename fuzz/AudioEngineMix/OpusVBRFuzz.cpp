// Fuzz target for the "OVBR" container reader over an in-memory store. Input: the asset file.
#include "AudioEngineMix/Source/data_sources/OpusVBRBlockIO.h"
#include "OpusReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QXAudio::OpusVBRAudioIO reader(new QXAudio::OpusVBRBlockIO);
    opusreaderfuzz::exercise(reader, data, size);
    return 0;
}
