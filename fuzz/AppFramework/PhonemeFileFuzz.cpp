// Fuzz target for the phoneme file reader (".pho") over an in-memory store: any file gives phonemes or a
// reported failure, never a crash, a sanitizer report or an allocation the input did not pay for. Checks
// (traps): no more entries than the input has bytes for; a hint always names an entry.
//
// Input: the asset file as it stands.
#include <cstddef>
#include <cstdint>

#include "AppFramework/Framework/Timelines/PhonemeTrack.h"
#include "AudioEngineMix/FuzzSoundStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsoundstore::soundStore().put("fuzz.pho", data, size, 1);
    QXAudio::PhonemeTrack track;
    track.Open(FileVer("fuzz.pho", 0, 0));
    if (static_cast<size_t>(track.GetNumPhonemes()) > size / 3 + 1)
        __builtin_trap();
    unsigned hint = 0;
    for (int i = 0; i < track.GetNumPhonemes(); ++i) {
        QXAudio::TimedLong entry;
        if (!track.GetPhonemeDataAtIndex(i, entry))
            __builtin_trap();
        const uint32_t code = track.GetPhonemeAtTime(entry.startTime, &hint);
        if (code != 0 && hint >= static_cast<unsigned>(track.GetNumPhonemes()))
            __builtin_trap();
        QXString<char> name;
        QXAudio::LWVAudio::PhonemeToString(code, name);
        if (QXAudio::LWVAudio::PhonemeToMouth(code) > 5)
            __builtin_trap();
    }
    return 0;
}
