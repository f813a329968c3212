// QXAudio::WordTrack: the timed words of a spoken audio track, read from its ".tms" file, with the lookups
// that subtitles and the word-spoken property use (linear scans).
#pragma once

#include <vector>

#include "AppFramework/Framework/Timelines/LWVAudio.h"

namespace QXAudio {

class WordTrack {
public:
    // Reads the words (LWVAudio::ReadWords) and marks the track loaded; always true.
    bool Open(const FileVer& file);
    bool IsLoaded() const noexcept { return m_loaded; }
    int GetNumWords() const noexcept { return static_cast<int>(m_words.size()); }

    // Word i; false and a cleared record outside 0..count-1.
    bool GetWordDataAtIndex(int i, TimedString& out) const;
    // The first word with start <= ms < end and its 1-based position; empty and 0 when none.
    QXString<char> GetWordAtTime(unsigned ms, unsigned& index) const;
    bool GetWordDataAtTime(unsigned ms, TimedString& out, unsigned& index) const;
    // Every word with start >= from and end <= to (unsigned comparisons), in file order.
    std::vector<TimedString> GetClippedWords(int from, int to) const;

    const QXString<char>& GetSpeaker() const noexcept { return m_speaker; }
    const QXString<char>& GetAccent() const noexcept { return m_accent; }

private:
    std::vector<TimedString> m_words;
    bool m_loaded = false;
    QXString<char> m_speaker;
    QXString<char> m_accent;
};

} // namespace QXAudio
