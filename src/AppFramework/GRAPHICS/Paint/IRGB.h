// IRGB: the colour value, four 8-bit channels in memory order blue, green, red, alpha (packed 0xAARRGGBB),
// with the text form of four comma-separated decimals and hue, saturation and lightness through ColorHSL.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"

struct RGBA_t {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t alpha = 255;
};

class IRGB : public RGBA_t {
public:
    constexpr IRGB() = default;
    constexpr IRGB(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) : RGBA_t{b, g, r, a} {}
    explicit IRGB(uint32_t packed) { SetPacked(packed); }
    IRGB(const RGBA_t& c) : RGBA_t(c) {}
    // Parses colour text (StringToRGBA).
    explicit IRGB(const QXString<char>& text);

    uint32_t GetPacked() const {
        return (uint32_t(alpha) << 24) | (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue;
    }
    void SetPacked(uint32_t v) {
        alpha = uint8_t(v >> 24);
        red = uint8_t(v >> 16);
        green = uint8_t(v >> 8);
        blue = uint8_t(v);
    }
    bool operator==(const IRGB& o) const { return GetPacked() == o.GetPacked(); }
    bool operator!=(const IRGB& o) const { return !(*this == o); }

    // Three or four decimal numbers separated by any run of non-digits; alpha 255 when there is no fourth;
    // each channel keeps the low 8 bits of its number.
    static void StringToRGBA(const char* text, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a);
    // "red,green,blue,alpha" in decimal.
    static QXString<char> RGBAtoString(const RGBA_t& c);

    float GetHue() const;        // degrees, a whole number, 0 to 359
    float GetSaturation() const; // 0 to 1
    float GetLightness() const;  // 0 to 1
    // Each replaces one value and keeps the other two; the colour becomes opaque.
    void SetHue(float degrees);
    void SetSaturation(float saturation);
    void SetLightness(float lightness);
};

// Hue, saturation and lightness of a colour, with alpha on the channel scale; a short-lived value.
struct ColorHSL {
    float alpha = 255.0f;
    float hue = 0.0f;
    float saturation = 0.0f;
    float lightness = 0.0f;

    // Fills hue, saturation and lightness from `c`; alpha stays.
    void RGBToHSL(const IRGB& c);
    IRGB ToRGB() const;
};
