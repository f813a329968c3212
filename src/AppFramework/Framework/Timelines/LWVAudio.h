// Timed words and phonemes of spoken audio tracks (TimedString, TimedLong), and LWVAudio: the reader of the
// timed-words file (".tms") and the phoneme code table with each phoneme's name and mouth position.
#pragma once

#include <cstdint>
#include <vector>

#include "Utils/Files/FileVer.h"
#include "Utils/Text/QXString.h"

namespace QXAudio {

// A word and the time it is spoken, in ms from the start of the sound: start <= t < end.
struct TimedString {
    uint32_t startTime = 0;
    uint32_t endTime = 0;
    QXString<char> text;
};

// A phoneme code and its time, in ms.
struct TimedLong {
    uint32_t value = 0;
    uint32_t startTime = 0;
    uint32_t endTime = 0;
};

class LWVAudio {
public:
    // Longest word text a timed-words file may hold.
    static constexpr uint32_t kMaxWordBytes = 1024;

    // Clears `words` and reads the ".tms" file into it. A missing or empty file gives no words and no log
    // entry; any other failure is logged and keeps the words read before it.
    static void ReadWords(const FileVer& file, std::vector<TimedString>& words);

    // The phoneme's name; " " for a code not in the table.
    static void PhonemeToString(unsigned code, QXString<char>& out);
    // The phoneme's mouth position 0-5; 2 (the rest shape) for a code not in the table.
    static uint32_t PhonemeToMouth(unsigned code);
};

} // namespace QXAudio
