/*
 * Reads hand-written lists of timed words or phonemes, one entry a line, and gathers faults by
 * line number instead of stopping at the first. readTimedLines does the work common to both: it
 * splits lines, parses and checks the times, and passes the rest of a line to a callback that
 * validates it and stores the entry. The result vector is cleared first while faults are appended,
 * so one fault list can serve several calls. After a false result the vector may still hold the
 * good entries.
 */
#include "CourseBuild/SpeechText.h"

#include <functional>

namespace coursebuild {

namespace {

bool speechBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view speechTrimmed(std::string_view s) {
    while (!s.empty() && speechBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && speechBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The next field of `line` (up to a blank), taken off its front; empty at the end.
std::string_view speechField(std::string_view& line) {
    // Trims both ends of the caller's view as well, so repeated calls step through the fields
    // whatever blanks lie between them.
    line = speechTrimmed(line);
    size_t end = 0;
    while (end < line.size() && !speechBlank(line[end]))
        ++end;
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

// Decimal digits only, at most 32 bits.
bool speechMs(std::string_view text, uint32_t& out) {
    // Ten digits are enough for 4294967295, the largest 32-bit value, and keep the sum far from
    // overflowing 64 bits. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value > 0xFFFFFFFFu)
        return false;
    out = uint32_t(value);
    return true;
}

// The code points of well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool speechCodePoints(std::string_view text, std::vector<uint32_t>& out) {
    // The lead byte tells how many bytes follow (`more`) and the smallest code point that needs
    // that length (`least`). The bytes C3 A9 give 0x03 << 6 | 0x29 = 0xE9, which is at least 0x80
    // and passes; C0 AF gives 0x2F, below 0x80, and is refused as overlong. On failure `out` may
    // hold the points read so far.
    out.clear();
    for (size_t i = 0; i < text.size();) {
        const auto b = uint8_t(text[i]);
        uint32_t cp = 0;
        size_t more = 0;
        uint32_t least = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F, more = 1, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F, more = 2, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07, more = 3, least = 0x10000;
        } else {
            return false;
        }
        // Must come before the loop, which reads text[i + more]. The subtraction can't wrap, as i
        // is less than the size.
        if (text.size() - i - 1 < more)
            return false;
        for (size_t k = 1; k <= more; ++k) {
            const auto c = uint8_t(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (c & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out.push_back(cp);
        i += more + 1;
    }
    return true;
}

// One timed entry per line: start, end and what follows; `take` reads the rest of the line (false with its
// reason). Entries are checked against each other and the sound's length.
bool readTimedLines(
    std::string_view text, uint32_t soundMs, std::vector<SpeechText::Fault>& faults,
    const std::function<bool(uint32_t start, uint32_t end, std::string_view rest, std::string& why)>& take) {
    // The list may already hold faults from earlier calls, so success is judged by whether it has
    // grown.
    const size_t faultsBefore = faults.size();
    // Some editors put a UTF-8 byte order mark at the start; left in, it would spoil the first
    // number.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    unsigned number = 0;
    bool haveEntry = false;
    uint32_t previousEnd = 0;
    while (!text.empty()) {
        // Counts blank and comment lines too, so the number matches what an editor shows.
        ++number;
        const size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // The last line may lack its line feed: find then gives npos, substr takes all that is
        // left, and the text is emptied to end the loop.
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::string_view content = speechTrimmed(line);
        if (content.empty() || content.front() == '#')
            continue;
        auto fault = [&](const std::string& what) { faults.push_back({number, what}); };
        std::string_view rest = content;
        uint32_t start = 0, end = 0;
        const std::string_view startText = speechField(rest);
        const std::string_view endText = speechField(rest);
        // Without readable times there is nothing to compare the next entry with, so previousEnd
        // stays as it was.
        if (!speechMs(startText, start) || !speechMs(endText, end)) {
            fault("expected \"<start ms> <end ms> ...\", found \"" + std::string(content) + "\"");
            continue;
        }
        std::string why;
        // One fault at most is reported for a line, the first that applies. An entry may start
        // exactly where the one above ends, and may end exactly at the sound's end.
        if (start >= end)
            why = "starts at " + std::to_string(start) + " ms, not before its end " + std::to_string(end) +
                  " ms";
        else if (haveEntry && start < previousEnd)
            why = "starts at " + std::to_string(start) + " ms, before the entry above ends (" +
                  std::to_string(previousEnd) + " ms): entries must be in order and must not overlap";
        else if (end > soundMs)
            why = "ends at " + std::to_string(end) + " ms, beyond the sound's end (" +
                  std::to_string(soundMs) + " ms)";
        if (!why.empty()) {
            // The callback runs only for entries whose times passed, so a line with bad times
            // stores nothing.
            fault(why);
        } else if (!take(start, end, speechTrimmed(rest), why)) {
            fault(why);
        }
        // Order is judged against every entry above, also one with a fault of its own.
        haveEntry = true;
        // With 0-500, 400-600 and 550-700, the second entry is refused for overlapping the first,
        // and the third is then refused as well, as it is compared with 600 and not with 500.
        previousEnd = end;
    }
    return faults.size() == faultsBefore;
}

} // namespace

bool SpeechText::readWords(std::string_view text, uint32_t soundMs, std::vector<QXAudio::TimedString>& words,
                           std::vector<Fault>& faults) {
    words.clear();
    std::vector<uint32_t> codePoints;
    return readTimedLines(text, soundMs, faults,
                          [&](uint32_t start, uint32_t end, std::string_view word, std::string& why) {
                              // The word is the whole rest of the line, so spaces inside it are
                              // kept: "0 300 New York" is one entry. A tab inside it is refused
                              // below as a control character.
                              if (word.empty()) {
                                  why = "no word after the times";
                                  return false;
                              }
                              if (word.size() > kMaxWordBytes) {
                                  why = "the word is longer than " + std::to_string(kMaxWordBytes) + " bytes";
                                  return false;
                              }
                              if (!speechCodePoints(word, codePoints)) {
                                  why = "the word is not UTF-8";
                                  return false;
                              }
                              for (uint32_t cp : codePoints)
                                  if (cp < 0x20 || cp == 0x7F) {
                                      why = "the word holds a control character";
                                      return false;
                                  }
                              QXAudio::TimedString entry;
                              entry.startTime = start;
                              entry.endTime = end;
                              entry.text = QXString<char>(std::string(word));
                              words.push_back(std::move(entry));
                              return true;
                          });
}

bool SpeechText::readPhonemes(std::string_view text, uint32_t soundMs,
                              std::vector<QXAudio::TimedLong>& phonemes, std::vector<Fault>& faults) {
    phonemes.clear();
    return readTimedLines(text, soundMs, faults,
                          [&](uint32_t start, uint32_t end, std::string_view rest, std::string& why) {
                              // Takes one field off the rest; whatever is left after it, apart
                              // from blanks, makes the line a fault.
                              const std::string_view written = speechField(rest);
                              if (written.empty() || !speechTrimmed(rest).empty()) {
                                  why = "expected one phoneme after the times";
                                  return false;
                              }
                              uint32_t code = 0;
                              if (!phonemeCode(written, code)) {
                                  why = "unknown phoneme \"" + std::string(written) + "\"";
                                  return false;
                              }
                              phonemes.push_back(QXAudio::TimedLong{code, start, end});
                              return true;
                          });
}

// Accepts a code as "0x" with one to eight hex digits, or as the one or two characters it stands
// for. `code` is written only on success. An empty text fails, as it gives no code points.
bool SpeechText::phonemeCode(std::string_view written, uint32_t& code) {
    uint32_t value = 0;
    if (written.size() > 2 && written[0] == '0' && (written[1] == 'x' || written[1] == 'X')) {
        const std::string_view digits = written.substr(2);
        // Eight hex digits fill the 32 bits; a ninth would push the first one out of the shift.
        if (digits.size() > 8)
            return false;
        for (char c : digits) {
            uint32_t d = 0;
            if (c >= '0' && c <= '9')
                d = uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = uint32_t(c - 'A' + 10);
            else
                return false;
            value = value << 4 | d;
        }
    } else {
        std::vector<uint32_t> points;
        if (!speechCodePoints(written, points) || points.empty() || points.size() > 2)
            return false;
        // Each character gets 16 bits of the code, so one beyond U+FFFF would not fit its half.
        for (uint32_t cp : points)
            if (cp > 0xFFFF)
                return false;
        // The first of two characters goes into the high half: U+0074 and U+0283 give 0x00740283.
        value = points.size() == 1 ? points[0] : points[0] << 16 | points[1];
    }
    // The table gives every code it does not list the name " " and the rest mouth 2; the one listed code
    // named " " has mouth 0.
    QXString<char> name;
    QXAudio::LWVAudio::PhonemeToString(value, name);
    // The name alone can't tell an unlisted code from the listed one called " ", so the mouth is
    // checked as well.
    if (name == " " && QXAudio::LWVAudio::PhonemeToMouth(value) == 2)
        return false;
    code = value;
    return true;
}

} // namespace coursebuild
