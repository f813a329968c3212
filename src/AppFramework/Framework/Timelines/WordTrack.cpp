/*
 * Answers lookups in a track's timed words by index, by time or by range, working on the words
 * that Open read.
 */
#include "AppFramework/Framework/Timelines/WordTrack.h"

namespace QXAudio {

bool WordTrack::Open(const FileVer& file) {
    m_loaded = true;
    LWVAudio::ReadWords(file, m_words);
    return true;
}

bool WordTrack::GetWordDataAtIndex(int i, TimedString& out) const {
    if (i < 0 || i >= GetNumWords()) {
        out = TimedString();
        return false;
    }
    out = m_words[static_cast<size_t>(i)];
    return true;
}

QXString<char> WordTrack::GetWordAtTime(unsigned ms, unsigned& index) const {
    TimedString word;
    GetWordDataAtTime(ms, word, index);
    return word.text;
}

bool WordTrack::GetWordDataAtTime(unsigned ms, TimedString& out, unsigned& index) const {
    for (size_t i = 0; i < m_words.size(); ++i) {
        // The end is exclusive: where one word ends at 200 and the next starts at 200, time 200
        // finds the later one.
        if (m_words[i].startTime <= ms && ms < m_words[i].endTime) {
            out = m_words[i];
            // Counted from 1 so that 0 can mean no word; subtract 1 before passing it to
            // GetWordDataAtIndex.
            index = static_cast<unsigned>(i + 1);
            return true;
        }
    }
    out = TimedString();
    index = 0;
    return false;
}

std::vector<TimedString> WordTrack::GetClippedWords(int from, int to) const {
    std::vector<TimedString> clipped;
    for (const TimedString& word : m_words)
        // Compared unsigned, as the times are held: an end of -1 takes every word from the start on.
        if (word.startTime >= static_cast<uint32_t>(from) && word.endTime <= static_cast<uint32_t>(to))
            clipped.push_back(word);
    return clipped;
}

} // namespace QXAudio
