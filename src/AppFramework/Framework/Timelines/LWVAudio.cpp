/*
 * Reads timed-words files into a list and maps phoneme codes to names and mouth positions. Both
 * code lookups share one binary search over a constant table, and each supplies its own default
 * when the code is absent. The word reader takes the header strictly in file order (signature,
 * version, four reserved bytes, count) before the entries. It turns an IException into a log
 * entry, so a caller sees a failure only as a shorter list.
 */
#include "AppFramework/Framework/Timelines/LWVAudio.h"

#include <algorithm>
#include <iterator>

#include "Res/Streams/ResStorage.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace QXAudio {

namespace {

constexpr unsigned kTimedWordsSig = 0x544D5353; // "TMSS"

struct PhonemeEntry {
    uint32_t code;
    const char* name;
    uint32_t mouth;
};

// Sorted by code. A code names an IPA symbol: one code point, or two packed as (first << 16) | second.
const PhonemeEntry kPhonemes[] = {
    {0x0, "x", 2},         {0x20, "#", 0},        {0x2D, ".", 0},       {0x5F, "x", 2},
    {0x61, "a", 1},        {0x62, "b", 2},        {0x64, "d", 4},       {0x65, "ey", 1},
    {0x66, "f", 4},        {0x67, "g", 0},        {0x68, "hh", 1},      {0x69, "iy", 4},
    {0x6A, "y", 0},        {0x6B, "k", 0},        {0x6C, "l", 1},       {0x6D, "m", 2},
    {0x6E, "n", 0},        {0x6F, "ow", 5},       {0x70, "p", 2},       {0x72, "r", 0},
    {0x73, "s", 0},        {0x74, "t", 4},        {0x75, "uw", 3},      {0x76, "v", 4},
    {0x77, "w", 3},        {0x7A, "z", 4},        {0xE6, "ae", 1},      {0xF0, "dh", 0},
    {0x14B, "nx", 4},      {0x251, "aa", 1},      {0x254, "ao", 1},     {0x259, "ax", 1},
    {0x25A, "er", 0},      {0x25B, "eh", 1},      {0x25D, "er", 0},     {0x261, "g", 0},
    {0x268, "ih", 0},      {0x26A, "ih", 0},      {0x26B, "l", 1},      {0x279, "r", 0},
    {0x27B, "r", 0},       {0x27E, "t", 4},       {0x283, "sh", 3},     {0x28A, "uh", 5},
    {0x28C, "ah", 1},      {0x292, "zh", 0},      {0x2A3, " ", 0},      {0x2A4, "jh", 0},
    {0x2A7, "ch", 0},      {0x3B8, "th", 0},      {0x61026A, "ay", 1},  {0x61028A, "aw", 1},
    {0x64028A, "ow", 1},   {0x640292, "jh", 0},   {0x650000, "ey", 1},  {0x65026A, "ey", 1},
    {0x6F028A, "ow", 1},   {0x740283, "ch", 0},   {0x750000, "uw", 3},  {0xE60000, "er", 0},
    {0x251026A, "aay", 1}, {0x251028A, "aaw", 1}, {0x2540069, "oy", 5}, {0x254026A, "oy", 5},
    {0x25B0000, "eh", 1},  {0x28C0000, "ah", 1},
};

// The binary search needs kPhonemes in strictly ascending code order; a row out of place can make
// other codes impossible to find. lower_bound stops at the first code not below the one asked for,
// so equality still has to be checked: 0x63 lands on the row for 0x64 and gives null.
const PhonemeEntry* findPhoneme(unsigned code) {
    const PhonemeEntry* end = std::end(kPhonemes);
    const PhonemeEntry* found = std::lower_bound(
        std::begin(kPhonemes), end, code, [](const PhonemeEntry& e, unsigned c) { return e.code < c; });
    return found != end && found->code == code ? found : nullptr;
}

} // namespace

void LWVAudio::PhonemeToString(unsigned code, QXString<char>& out) {
    const PhonemeEntry* entry = findPhoneme(code);
    out = entry != nullptr ? entry->name : " ";
}

uint32_t LWVAudio::PhonemeToMouth(unsigned code) {
    const PhonemeEntry* entry = findPhoneme(code);
    return entry != nullptr ? entry->mouth : 2;
}

void LWVAudio::ReadWords(const FileVer& file, std::vector<TimedString>& words) {
    words.clear();
    try {
        ResStorage s(file, false);
        // Returning here keeps an empty file from reaching the signature check and being logged as
        // corrupt.
        if (s.Size() == 0)
            return;
        if (s.ReadSig() != kTimedWordsSig)
            throw IException(IException::kFileVersion, "Invalid Signature.");
        s.ReadSig(); // version: not checked
        unsigned char reserved[4];
        s.ReadRaw(reserved, 4);
        uint32_t count = 0;
        // The check below bounds the count before memory is reserved for it: with 10 bytes left,
        // at most 10 / 3 = 3 words are accepted.
        s >> count;
        // A word takes at least three bytes: two times and a string length.
        if (count > s.Remaining() / 3)
            throw IException(IException::kFileHeader, "Word count beyond the file");
        words.reserve(Storage::reserveFor(count, sizeof(TimedString)));
        s.m_maxStringLength = kMaxWordBytes;
        // A word is appended only after its three fields have been read, so a failure within an
        // entry leaves just the complete words before it.
        for (uint32_t i = 0; i < count; ++i) {
            TimedString word;
            s >> word.startTime >> word.endTime >> word.text;
            words.push_back(std::move(word));
        }
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, "Audio", "LWVAudio", "GetWords",
               "Corrupt file: " << file.name << " (" << file.revision << "). Caught " << e);
    }
}

} // namespace QXAudio
