// Fuzz target for the own sound container reader ("AUDO", "ADPC", "GSMA") over an in-memory store: any file
// must open or be refused with a report, and an opened one must read, seek and read again without a crash, a
// sanitizer report or more frames than asked. Only the reader's own AudioException may leave a read (data
// that ends before a PCM or GSM request).
//
// Input: the asset file as it stands.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AudioEngineMix/Source/core/AudioException.h"
#include "AudioEngineMix/Source/data_sources/orrindalAudioIO.h"
#include "FuzzSoundStore.h"
#include "Utils/Values/IException.h"

using namespace QXAudio;

namespace {

void orrindalFuzzReadSome(orrindalAudioIO& reader, unsigned total) {
    std::vector<float> block(4096);
    unsigned done = 0;
    while (done < total) {
        AudioBuffer<float> buffer(block.data(), 4096, 1);
        unsigned frames = 4096;
        if (!reader.Read(&frames, &buffer))
            return;
        if (frames > 4096)
            __builtin_trap();
        if (frames == 0)
            return;
        done += frames;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsoundstore::soundStore().put("fuzz.wav.pcm", data, size, 1);
    orrindalAudioIO reader;
    try {
        if (!reader.OpenForReading("fuzz.wav.pcm"))
            return 0;
        if (!reader.IsValid())
            return 0;
        const unsigned frames = reader.GetNumberOfFrames();
        const unsigned limit = frames < 200000 ? frames : 200000;
        try {
            orrindalFuzzReadSome(reader, limit);
        } catch (const AudioException&) {
        }
        try {
            reader.Seek(limit / 2);
            orrindalFuzzReadSome(reader, 10000);
            reader.Seek(limit / 3);
            orrindalFuzzReadSome(reader, 10000);
        } catch (const AudioException&) {
        }
    } catch (const IException&) {
    }
    return 0;
}
