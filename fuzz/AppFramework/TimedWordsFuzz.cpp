// Fuzz target for the timed-words reader (".tms") over an in-memory store: any file gives words or a logged
// failure, never a crash, a sanitizer report or an allocation the input did not pay for. Checks (traps): no
// more words than the input has bytes for, no word text above the reader's limit, lookups within the list.
//
// Input: the asset file as it stands.
#include <cstddef>
#include <cstdint>

#include "AppFramework/Framework/Timelines/WordTrack.h"
#include "AudioEngineMix/FuzzSoundStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsoundstore::soundStore().put("fuzz.tms", data, size, 1);
    QXAudio::WordTrack track;
    track.Open(FileVer("fuzz.tms", 0, 0));
    if (static_cast<size_t>(track.GetNumWords()) > size / 3 + 1)
        __builtin_trap();
    for (int i = 0; i < track.GetNumWords(); ++i) {
        QXAudio::TimedString word;
        if (!track.GetWordDataAtIndex(i, word) || word.text.size() > QXAudio::LWVAudio::kMaxWordBytes)
            __builtin_trap();
        unsigned index = 0;
        track.GetWordAtTime(word.startTime, index);
        if (index > static_cast<unsigned>(track.GetNumWords()))
            __builtin_trap();
    }
    track.GetClippedWords(0, 1 << 30);
    return 0;
}
