/*
 * Serialises sounds, timed words and timed phonemes into byte strings. Each kind builds its bytes
 * in a MemStorage, starting with the shared head of signature, version and revision, and returns
 * them as a string that may contain zero bytes.
 */
#include "CourseBuild/SoundFiles.h"

#include "CourseBuild/PcmWav.h"
#include "Utils/Storage/MemStorage.h"

namespace coursebuild {

namespace {

// Packs four characters with the first in the highest byte: "AUDO" becomes 0x4155444F. The array
// type makes the compiler refuse literals of another length.
uint32_t soundSignature(const char (&four)[5]) {
    return uint32_t(uint8_t(four[0])) << 24 | uint32_t(uint8_t(four[1])) << 16 |
           uint32_t(uint8_t(four[2])) << 8 | uint32_t(uint8_t(four[3]));
}

std::string soundBytes(const MemStorage& s) {
    return std::string(reinterpret_cast<const char*>(s.m_buffer.data()), s.m_buffer.size());
}

// Signature, version and revision: the first twelve bytes of every file here.
void soundHead(MemStorage& s, const char (&signature)[5], uint32_t revision) {
    s.WriteSig(soundSignature(signature));
    s.WriteSig(SoundFiles::kVersion);
    s.WriteSig(revision);
}

} // namespace

std::string SoundFiles::ownContainer(const PcmWav& sound, uint32_t revision) {
    const auto dataLength = static_cast<uint32_t>(sound.samples.size());
    // The offset is a compact number inside the header it ends: grown until the header holds its own size.
    auto header = [&](uint32_t dataOffset) {
        MemStorage s(true);
        soundHead(s, "AUDO", revision);
        s << 0u;
        // Compact integers are switched off for these fields and must be back on for the length
        // and offset after them.
        s.m_compactInts = false;
        s << uint16_t(1) << uint16_t(1) << sound.rate << uint32_t(sound.rate * 2) << uint16_t(2)
          << uint16_t(16) << uint16_t(0);
        s.m_compactInts = true;
        s << dataLength << dataOffset;
        return soundBytes(s);
    };
    // A larger offset may take more bytes and so lengthen the header. The loop stops once a header
    // naming a given size has that size; `head` may still name an older offset, so the last line
    // builds it anew.
    std::string head = header(0);
    while (head.size() != header(uint32_t(head.size())).size())
        head = header(uint32_t(head.size()));
    return header(uint32_t(head.size())) + sound.samples;
}

std::string SoundFiles::timedWords(const std::vector<QXAudio::TimedString>& words, uint32_t revision) {
    MemStorage s(true);
    soundHead(s, "TMSS", revision);
    s << uint32_t(words.size());
    for (const QXAudio::TimedString& word : words)
        s << word.startTime << word.endTime << word.text;
    return soundBytes(s);
}

std::string SoundFiles::timedPhonemes(const std::vector<QXAudio::TimedLong>& phonemes, uint32_t revision) {
    MemStorage s(true);
    soundHead(s, "PHOS", revision);
    s << uint32_t(phonemes.size());
    for (const QXAudio::TimedLong& phoneme : phonemes)
        s << phoneme.startTime << phoneme.endTime << phoneme.value;
    return soundBytes(s);
}

} // namespace coursebuild
