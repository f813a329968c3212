// SpeechText: the readable forms of a sound's timed words and phonemes, beside the sound in a course's
// sources, read into the records the speech files hold.
//
// sounds/<stem>.words, one word per line: start and end in ms, then the word (the rest of the line, UTF-8):
//     0 300 one
//     400 700 two
// sounds/<stem>.phonemes, one phoneme per line: start and end in ms, then the phoneme, written as its IPA
// symbol (one or two code points, e.g. "t", "ə", "aɪ", "tʃ") or as its code in hexadecimal ("0x0" is silence,
// "0x20" the pause between words, "0x650000" the code of "e" with an empty second part):
//     0 100 w
//     100 200 ʌ
//     200 300 n
// Blank lines and lines whose first character is "#" are skipped; a UTF-8 byte-order mark and CR line ends
// are taken. Every entry has start < end, starts at or after the end of the entry before it, and ends at or
// before the sound's end; a phoneme must be one the lip-sync table knows. Each fault is reported with its
// line, and the reader goes on to report the others.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "AppFramework/Framework/Timelines/LWVAudio.h"

namespace coursebuild {

class SpeechText {
public:
    struct Fault {
        unsigned line = 0;
        std::string what;
    };

    // Longest word taken (the speech reader's own bound).
    static constexpr uint32_t kMaxWordBytes = QXAudio::LWVAudio::kMaxWordBytes;

    // The words of `text` into `words`; false when any fault was found (`faults` says which).
    static bool readWords(std::string_view text, uint32_t soundMs, std::vector<QXAudio::TimedString>& words,
                          std::vector<Fault>& faults);
    // The phonemes of `text` into `phonemes`; false when any fault was found.
    static bool readPhonemes(std::string_view text, uint32_t soundMs,
                             std::vector<QXAudio::TimedLong>& phonemes, std::vector<Fault>& faults);
    // The code of a phoneme written as its symbol or in hexadecimal; false for anything the lip-sync table
    // does not list.
    static bool phonemeCode(std::string_view written, uint32_t& code);
};

} // namespace coursebuild
