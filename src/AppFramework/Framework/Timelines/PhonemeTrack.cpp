/*
 * Loads a phoneme file into a vector of timed codes and answers lookups by time or by index from
 * it. Open reports an IException through AudioErrorHandler and returns false. The lookups by time
 * share find and move the caller's hint only on a hit, so a caller that goes back in time has to
 * reset its hint.
 */
#include "AppFramework/Framework/Timelines/PhonemeTrack.h"

#include <cstdio>
#include <string>

#include "AudioEngineMix/Source/core/AudioErrorHandler.h"
#include "Res/Streams/ResStorage.h"
#include "Utils/Values/IException.h"

namespace QXAudio {

namespace {

constexpr unsigned kPhonemeFileSig = 0x50484F53; // "PHOS"

} // namespace

bool PhonemeTrack::Open(const FileVer& file) {
    // Set before the read and left set on failure: IsLoaded tells that Open has run, its return
    // value whether it succeeded.
    m_loaded = true;
    m_phonemes.clear();
    try {
        ResStorage s(file, false);
        const unsigned sig = s.ReadSig();
        if (sig != kPhonemeFileSig) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", sig);
            const std::string message = "Invalid signature in phoneme file: " + std::string(file.name) +
                                        " (" + std::to_string(file.revision) + "). Sig = " + hex;
            // The throw below ends in this method's own catch, so a bad signature is reported
            // twice: here with the value found, then as a corrupt file.
            AudioErrorHandler::Report(message.c_str(), -1);
            throw IException(IException::kFile, "Invalid Signature.");
        }
        if (s.ReadSig() > kMaxVersion)
            throw IException(IException::kFileSignature, "ResStorage::Read");
        unsigned char reserved[4];
        s.ReadRaw(reserved, 4);
        uint32_t count = 0;
        s >> count;
        // An entry takes at least three bytes.
        if (count > s.Remaining() / 3)
            throw IException(IException::kFileHeader, "Phoneme count beyond the file");
        m_phonemes.reserve(Storage::reserveFor(count, sizeof(TimedLong)));
        for (uint32_t i = 0; i < count; ++i) {
            TimedLong entry;
            // The file holds start, end, value, while TimedLong declares the value first, so the
            // fields are read one by one in file order.
            s >> entry.startTime >> entry.endTime >> entry.value;
            m_phonemes.push_back(entry);
        }
        return true;
    } catch (const IException& e) {
        const std::string message = "Corrupt phoneme file detected: [IException(" + std::to_string(e.code()) +
                                    ") " + std::string(e.message()) + "]" + std::string(file.name) + " (" +
                                    std::to_string(file.revision) + ")\n";
        AudioErrorHandler::Report(message.c_str(), 1);
        return false;
    }
}

long long PhonemeTrack::find(unsigned ms, const unsigned* hint) const {
    // The end time is exclusive: with entries 0-100 and 100-250, ms 100 gives index 1. A hint of 1
    // with ms 50 gives -1, as entry 0 is not looked at, and so does a hint past the last entry.
    for (size_t i = hint != nullptr ? *hint : 0; i < m_phonemes.size(); ++i)
        if (m_phonemes[i].startTime <= ms && ms < m_phonemes[i].endTime)
            return static_cast<long long>(i);
    return -1;
}

uint32_t PhonemeTrack::GetPhonemeAtTime(unsigned ms, unsigned* hint) const {
    const long long found = find(ms, hint);
    if (found < 0)
        return 0;
    if (hint != nullptr)
        *hint = static_cast<unsigned>(found);
    return m_phonemes[static_cast<size_t>(found)].value;
}

bool PhonemeTrack::GetPhonemeDataAtTime(unsigned ms, TimedLong& out, unsigned* hint) const {
    const long long found = find(ms, hint);
    if (found < 0) {
        out = TimedLong();
        return false;
    }
    if (hint != nullptr)
        *hint = static_cast<unsigned>(found);
    out = m_phonemes[static_cast<size_t>(found)];
    return true;
}

bool PhonemeTrack::GetPhonemeDataAtIndex(int i, TimedLong& out) const {
    // Negative indexes must be turned away before the cast to size_t, which would make them huge.
    if (i < 0 || i >= GetNumPhonemes()) {
        out = TimedLong();
        return false;
    }
    out = m_phonemes[static_cast<size_t>(i)];
    return true;
}

} // namespace QXAudio
