// Fuzz target for the course builder's WAV reader. Input: a WAV file as it stands. Checks (traps): a file it
// takes has a rate the sound reader plays and whole samples; and the own sound container written of it
// decodes, through the program's own reader, to exactly those samples.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AudioEngineMix/FuzzSoundStore.h"
#include "AudioEngineMix/Source/core/AudioBuffer.h"
#include "AudioEngineMix/Source/data_sources/orrindalAudioIO.h"
#include "CourseBuild/PcmWav.h"
#include "CourseBuild/SoundFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    coursebuild::PcmWav sound;
    std::string error;
    if (!coursebuild::PcmWav::read(std::string_view(reinterpret_cast<const char*>(data), size), sound,
                                   error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    if (sound.rate < 1 || sound.rate > coursebuild::PcmWav::kMaxRate || sound.samples.empty() ||
        sound.samples.size() % 2 != 0 || sound.samples.size() > size)
        __builtin_trap();
    const std::string file = coursebuild::SoundFiles::ownContainer(sound, 1);
    fuzzsoundstore::soundStore().put("sound.pcm", reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                                     1);
    QXAudio::orrindalAudioIO reader;
    if (!reader.OpenForReading("sound.pcm") || reader.GetNumberOfFrames() != sound.sampleCount())
        __builtin_trap();
    std::vector<float> got(sound.sampleCount());
    QXAudio::AudioBuffer<float> buffer(got.data(), int(got.size()), 1);
    unsigned frames = unsigned(got.size());
    if (!reader.Read(&frames, &buffer))
        __builtin_trap();
    for (size_t i = 0; i < got.size(); ++i) {
        int16_t s;
        std::memcpy(&s, sound.samples.data() + 2 * i, 2);
        if (got[i] != (s < 0 ? float(s) / 32768.0f : float(s) / 32767.0f))
            __builtin_trap();
    }
    return 0;
}
