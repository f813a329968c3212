#include "AppFramework/GRAPHICS/Fonts/TTFontMetrics.h"

#include <strings.h>

namespace {

// Pixel descents and ascents per point size (8..72). The rows of "Arial" and "Times New Roman" are FreeType's
// hinted size metrics of their metric-compatible faces Liberation Sans and Liberation Serif at 96 pixels per
// inch, except at the sizes the system itself was measured at (Arial 8, 12, 24, 48, 72; Times New Roman 12,
// 72), whose measured rows are kept. "Verdana" has no metric-compatible free face: only its measured rows are
// here, the others are missing (ascent 0) and scale the face's units instead.
constexpr TTSizeMetrics kTTArialSizes[65] = {
    {-3, 11},  {-3, 11},  {-3, 13},  {-4, 14},  {-3, 15},  {-4, 16},  {-4, 17},  {-5, 19},  {-5, 20},
    {-5, 21},  {-6, 22},  {-6, 23},  {-6, 25},  {-6, 26},  {-7, 27},  {-7, 28},  {-7, 29},  {-8, 31},
    {-8, 32},  {-8, 33},  {-8, 34},  {-9, 36},  {-9, 37},  {-9, 38},  {-10, 39}, {-10, 40}, {-10, 42},
    {-10, 43}, {-11, 44}, {-11, 45}, {-11, 46}, {-12, 48}, {-12, 49}, {-12, 50}, {-12, 51}, {-13, 52},
    {-13, 54}, {-13, 55}, {-13, 56}, {-14, 57}, {-14, 58}, {-14, 60}, {-15, 61}, {-15, 62}, {-15, 63},
    {-15, 64}, {-16, 66}, {-16, 67}, {-16, 68}, {-17, 69}, {-17, 70}, {-17, 72}, {-17, 73}, {-18, 74},
    {-18, 75}, {-18, 77}, {-19, 78}, {-19, 79}, {-19, 80}, {-19, 81}, {-20, 83}, {-20, 84}, {-20, 85},
    {-21, 86}, {-21, 86},
};
constexpr TTSizeMetrics kTTTimesSizes[65] = {
    {-3, 10},  {-3, 11},  {-3, 12},  {-4, 14},  {-4, 15},  {-4, 16},  {-5, 17},  {-5, 18},  {-5, 19},
    {-5, 21},  {-6, 22},  {-6, 23},  {-6, 24},  {-7, 25},  {-7, 27},  {-7, 28},  {-7, 29},  {-8, 30},
    {-8, 31},  {-8, 33},  {-9, 34},  {-9, 35},  {-9, 36},  {-9, 37},  {-10, 39}, {-10, 40}, {-10, 41},
    {-11, 42}, {-11, 43}, {-11, 44}, {-11, 46}, {-12, 47}, {-12, 48}, {-12, 49}, {-13, 50}, {-13, 52},
    {-13, 53}, {-13, 54}, {-14, 55}, {-14, 56}, {-14, 58}, {-15, 59}, {-15, 60}, {-15, 61}, {-15, 62},
    {-16, 63}, {-16, 65}, {-16, 66}, {-17, 67}, {-17, 68}, {-17, 69}, {-18, 71}, {-18, 72}, {-18, 73},
    {-18, 74}, {-19, 75}, {-19, 77}, {-19, 78}, {-20, 79}, {-20, 80}, {-20, 81}, {-20, 82}, {-21, 84},
    {-21, 85}, {-23, 86},
};
constexpr TTSizeMetrics kTTVerdanaSizes[65] = {
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {-3, 15}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},    {0, 0},
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},   {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},    {0, 0},
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},   {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},    {0, 0},
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},   {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},    {0, 0},
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},   {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},    {0, 0},
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},   {0, 0}, {0, 0}, {0, 0}, {0, 0}, {-20, 96},
};

} // namespace

const TTFontMetrics g_TTFontMetrics[kTTFontMetricsCount] = {
    {"Arial", 2048, 1854, 434, 1854, 434, 67, kTTArialSizes},
    {"Times New Roman", 2048, 1825, 443, 1825, 443, 87, kTTTimesSizes},
    {"Verdana", 2048, 2059, 430, 2059, 430, 0, kTTVerdanaSizes},
    {"Report School Rg", 1000, 947, 253, 947, 253, 0, nullptr},
    {"orrindalMuli", 2048, 1960, 1025, 1960, 1025, 0, nullptr},
    {"ZB Manuscript Bold", 1000, 680, 347, 668, 334, 0, nullptr},
};

const TTFontMetrics* GetTTFontMetrics(const char* face) {
    if (face == nullptr) {
        return nullptr;
    }
    for (const auto& record : g_TTFontMetrics) {
        if (strcasecmp(record.faceName, face) == 0) {
            return &record;
        }
    }
    return nullptr;
}
