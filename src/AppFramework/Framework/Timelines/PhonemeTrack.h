// QXAudio::PhonemeTrack: the timed phonemes of a spoken audio track, read from its ".pho" file. Lookups by
// time start at the caller's hint and never go backwards, so a playing track inspects about one entry a
// frame.
#pragma once

#include <vector>

#include "AppFramework/Framework/Timelines/LWVAudio.h"

namespace QXAudio {

class PhonemeTrack {
public:
    // Newest file version read.
    static constexpr uint32_t kMaxVersion = 0x10005;

    // Reads the file and marks the track loaded; false (reported, the entries read so far kept) on failure.
    bool Open(const FileVer& file);
    bool IsLoaded() const noexcept { return m_loaded; }
    int GetNumPhonemes() const noexcept { return static_cast<int>(m_phonemes.size()); }

    // The code of the first entry from *hint on (entry 0 for a null hint) with start <= ms < end, its index
    // stored through `hint`; 0 (silence), the hint untouched, when there is none.
    uint32_t GetPhonemeAtTime(unsigned ms, unsigned* hint) const;
    bool GetPhonemeDataAtTime(unsigned ms, TimedLong& out, unsigned* hint) const;
    bool GetPhonemeDataAtIndex(int i, TimedLong& out) const;

private:
    // The index of the entry found, or -1.
    long long find(unsigned ms, const unsigned* hint) const;

    std::vector<TimedLong> m_phonemes;
    bool m_loaded = false;
};

} // namespace QXAudio
