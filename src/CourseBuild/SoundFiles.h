// SoundFiles: the files a course's sound becomes in the built store, in the forms the program reads: the own
// sound container of 16-bit PCM ("AUDO", which the audio-track node opens as "<name>.pcm"), the timed words
// (".tms", "TMSS") and the timed phonemes (".pho", "PHOS"). Each header carries the file's revision in the
// four bytes after the version (most significant first), where the file-system store looks for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AppFramework/Framework/Timelines/LWVAudio.h"

namespace coursebuild {

struct PcmWav;

class SoundFiles {
public:
    // The newest format version each reader takes.
    static constexpr uint32_t kVersion = 0x10005;

    // The sound in the own container; its samples follow the header directly.
    static std::string ownContainer(const PcmWav& sound, uint32_t revision);
    static std::string timedWords(const std::vector<QXAudio::TimedString>& words, uint32_t revision);
    static std::string timedPhonemes(const std::vector<QXAudio::TimedLong>& phonemes, uint32_t revision);
};

} // namespace coursebuild
