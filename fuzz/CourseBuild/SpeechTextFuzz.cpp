// Fuzz target for the course builder's speech text readers (timed words and phonemes) and the files they
// become. Input: a byte choosing the reader (even: words, odd: phonemes), two bytes of the sound's length in
// ms (little-endian), then the text. Checks (traps): a reading without faults gives entries in order that
// neither overlap nor pass the sound's end, words of at most the reader's length and phonemes the lip-sync
// table knows; and the ".tms" or ".pho" file written of them reads back through the program's own reader
// entry for entry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "AppFramework/Framework/Timelines/PhonemeTrack.h"
#include "AppFramework/Framework/Timelines/WordTrack.h"
#include "AudioEngineMix/FuzzSoundStore.h"
#include "CourseBuild/SoundFiles.h"
#include "CourseBuild/SpeechText.h"

namespace {

using coursebuild::SpeechText;

template <class Entry> void checkTimes(const std::vector<Entry>& entries, uint32_t soundMs) {
    uint32_t previousEnd = 0;
    for (const Entry& e : entries) {
        if (e.startTime >= e.endTime || e.startTime < previousEnd || e.endTime > soundMs)
            __builtin_trap();
        previousEnd = e.endTime;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const bool phonemes = (data[0] & 1) != 0;
    const uint32_t soundMs = uint32_t(data[1]) | uint32_t(data[2]) << 8;
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    std::vector<SpeechText::Fault> faults;
    if (!phonemes) {
        std::vector<QXAudio::TimedString> words;
        const bool ok = SpeechText::readWords(text, soundMs, words, faults);
        if (ok != faults.empty())
            __builtin_trap();
        if (!ok)
            return 0;
        checkTimes(words, soundMs);
        const std::string file = coursebuild::SoundFiles::timedWords(words, 1);
        fuzzsoundstore::soundStore().put("speech.tms", reinterpret_cast<const uint8_t*>(file.data()),
                                         file.size(), 1);
        QXAudio::WordTrack track;
        track.Open(FileVer("speech.tms", 0, 0));
        if (track.GetNumWords() != int(words.size()))
            __builtin_trap();
        for (size_t i = 0; i < words.size(); ++i) {
            QXAudio::TimedString read;
            if (words[i].text.empty() || words[i].text.size() > SpeechText::kMaxWordBytes ||
                !track.GetWordDataAtIndex(int(i), read) || read.text != words[i].text ||
                read.startTime != words[i].startTime || read.endTime != words[i].endTime)
                __builtin_trap();
        }
        return 0;
    }
    std::vector<QXAudio::TimedLong> entries;
    const bool ok = SpeechText::readPhonemes(text, soundMs, entries, faults);
    if (ok != faults.empty())
        __builtin_trap();
    if (!ok)
        return 0;
    checkTimes(entries, soundMs);
    const std::string file = coursebuild::SoundFiles::timedPhonemes(entries, 1);
    fuzzsoundstore::soundStore().put("speech.pho", reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                                     1);
    QXAudio::PhonemeTrack track;
    if (!track.Open(FileVer("speech.pho", 0, 0)) || track.GetNumPhonemes() != int(entries.size()))
        __builtin_trap();
    for (size_t i = 0; i < entries.size(); ++i) {
        QXAudio::TimedLong read;
        QXString<char> name;
        QXAudio::LWVAudio::PhonemeToString(entries[i].value, name);
        if (name == " " && QXAudio::LWVAudio::PhonemeToMouth(entries[i].value) == 2)
            __builtin_trap();
        if (!track.GetPhonemeDataAtIndex(int(i), read) || read.value != entries[i].value ||
            read.startTime != entries[i].startTime || read.endTime != entries[i].endTime)
            __builtin_trap();
    }
    return 0;
}
