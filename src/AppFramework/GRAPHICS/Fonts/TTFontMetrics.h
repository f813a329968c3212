// The built-in font metrics: six faces whose vertical metrics the font renderer takes from this table rather
// than from the typeface it draws with, so that line heights stay those the scenes were laid out with.
#pragma once

#include <cstdint>

struct TTSizeMetrics {
    int16_t descent; // pixels, negative
    int16_t ascent;  // pixels; 0 marks a missing entry
};

struct TTFontMetrics {
    const char* faceName;
    uint16_t unitsPerEm;
    int16_t ascent;
    int16_t descent;
    int16_t ascent2;
    int16_t descent2;
    int16_t gap; // not used
    // 65 entries for the point sizes 8 to 72 at 96 pixels per inch, or null.
    const TTSizeMetrics* sizes;
};

constexpr int kTTFontMetricsCount = 6;
constexpr int kTTFirstPointSize = 8;
constexpr int kTTLastPointSize = 72;

extern const TTFontMetrics g_TTFontMetrics[kTTFontMetricsCount];

// The record whose face name equals `face` without regard to case, in table order; null when none does.
const TTFontMetrics* GetTTFontMetrics(const char* face);
