/*
 * Converts colours between text, 8-bit channels and hue, saturation and lightness. The text reader
 * alternates readColourNumber, which takes a value without moving on, with nextColourNumber, which
 * moves to the next one. The getters and setters go through a temporary ColorHSL; a setter
 * converts there and back, so rounding can shift the channels slightly.
 */
#include "AppFramework/GRAPHICS/Paint/IRGB.h"

#include "Utils/Text/StringStream.h"

namespace {

bool colourIsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a decimal integer as strtol does (white space, sign, digits; 0 without digits), but accumulated
// modulo 2^32, so that a long run of digits keeps its low bits instead of saturating.
uint32_t readColourNumber(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    uint32_t value = 0;
    while (colourIsDigit(*p))
        value = value * 10u + uint32_t(*p++ - '0');
    return negative ? 0u - value : value;
}

// Past the digits just read, then to the next NUL, space, comma or semicolon, then past every non-digit.
const char* nextColourNumber(const char* p) {
    while (colourIsDigit(*p))
        ++p;
    // Drops whatever clings to a number, such as a fraction: after the 1 of "1.5,2" reading goes
    // on at 2, not at 5.
    while (*p != '\0' && *p != ' ' && *p != ',' && *p != ';')
        ++p;
    // A minus sign is passed over here as a non-digit, so only the first number of a text can be
    // negative.
    while (*p != '\0' && !colourIsDigit(*p))
        ++p;
    return p;
}

} // namespace

IRGB::IRGB(const QXString<char>& text) {
    StringToRGBA(text.c_str(), red, green, blue, alpha);
}

void IRGB::StringToRGBA(const char* text, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a) {
    const char* p = text != nullptr ? text : "";
    // Leading spaces must go first: nextColourNumber would stop at one and then find the first
    // number again, giving green the value of red.
    while (*p == ' ')
        ++p;
    a = 255;
    r = static_cast<uint8_t>(readColourNumber(p));
    // At the end of the text p stays on the NUL, which reads as 0: "7" gives 7, 0, 0 and alpha
    // 255.
    p = nextColourNumber(p);
    g = static_cast<uint8_t>(readColourNumber(p));
    p = nextColourNumber(p);
    b = static_cast<uint8_t>(readColourNumber(p));
    p = nextColourNumber(p);
    if (*p != '\0')
        a = static_cast<uint8_t>(readColourNumber(p));
}

QXString<char> IRGB::RGBAtoString(const RGBA_t& c) {
    StringStream ss;
    ss << int(c.red) << "," << int(c.green) << "," << int(c.blue) << "," << int(c.alpha);
    return ss.str();
}

void ColorHSL::RGBToHSL(const IRGB& c) {
    const float r = float(c.red) / 255.0f;
    const float g = float(c.green) / 255.0f;
    const float b = float(c.blue) / 255.0f;
    const float max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const float min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    lightness = 0.5f * (max + min);
    hue = 0.0f;
    saturation = 0.0f;
    // A grey has no hue, and the divisions below would be by zero.
    if (max - min == 0.0f)
        return;
    const float d = max - min;
    saturation = lightness <= 0.5f ? d / (max + min) : d / (2.0f - max - min);
    float h;
    if (r == max)
        h = (g - b) / 6.0f / d;
    else if (g == max)
        h = (b - r) / 6.0f / d + 0.33333334f;
    else
        h = (r - g) / 6.0f / d + 0.6666667f;
    // With red largest and blue above green the value is negative, and a full turn is added: 255,
    // 0, 128 gives hue 329.
    if (h < 0.0f)
        h += 1.0f;
    if (h > 1.0f)
        h -= 1.0f;
    hue = float(int(h * 360.0f));
}

namespace {

float hslChannel(float p, float q, float t) {
    if (t < 0.0f)
        t += 1.0f;
    if (t > 1.0f)
        t -= 1.0f;
    // A ramp over one turn: up from p to q in the first sixth, q until the half, down again until
    // two thirds, then p.
    if (6.0f * t < 1.0f)
        return p + (q - p) * 6.0f * t;
    if (2.0f * t < 1.0f)
        return q;
    if (3.0f * t < 2.0f)
        return p + (q - p) * (0.6666667f - t) * 6.0f;
    return p;
}

// A float truncated toward zero, keeping the low 8 bits of the whole number (300 gives 44, -1 gives 255);
// values beyond the 32-bit range (and NaN) give 0.
uint8_t truncateToChannel(float v) {
    // Converting a float outside the int32_t range is undefined in C++; the negated test also
    // catches NaN.
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0;
    return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(v)));
}

uint8_t hslToChannel(float v) {
    return truncateToChannel(v * 255.0f);
}

} // namespace

IRGB ColorHSL::ToRGB() const {
    IRGB c;
    c.alpha = truncateToChannel(alpha);
    if (saturation == 0.0f) {
        c.red = c.green = c.blue = hslToChannel(lightness);
        return c;
    }
    const float q =
        lightness < 0.5f ? (saturation + 1.0f) * lightness : saturation + lightness - saturation * lightness;
    const float p = 2.0f * lightness - q;
    const float h = hue / 360.0f;
    // The channels read the same ramp a third of a turn apart. Hue 30, saturation 1, lightness 0.5
    // gives 255, 127, 0, because 127.5 is truncated.
    c.red = hslToChannel(hslChannel(p, q, h + 0.33333334f));
    c.green = hslToChannel(hslChannel(p, q, h));
    c.blue = hslToChannel(hslChannel(p, q, h - 0.33333334f));
    return c;
}

float IRGB::GetHue() const {
    ColorHSL hsl;
    hsl.RGBToHSL(*this);
    return hsl.hue;
}

float IRGB::GetSaturation() const {
    ColorHSL hsl;
    hsl.RGBToHSL(*this);
    return hsl.saturation;
}

float IRGB::GetLightness() const {
    ColorHSL hsl;
    hsl.RGBToHSL(*this);
    return hsl.lightness;
}

void IRGB::SetHue(float degrees) {
    ColorHSL hsl;
    hsl.RGBToHSL(*this);
    // Values outside the range, 360 included, become 0 instead of wrapping round.
    hsl.hue = degrees >= 0.0f && degrees < 360.0f ? degrees : 0.0f;
    *this = hsl.ToRGB();
}

void IRGB::SetSaturation(float saturation) {
    ColorHSL hsl;
    hsl.RGBToHSL(*this);
    hsl.saturation = saturation;
    *this = hsl.ToRGB();
}

void IRGB::SetLightness(float lightness) {
    ColorHSL hsl;
    hsl.RGBToHSL(*this);
    hsl.lightness = lightness;
    *this = hsl.ToRGB();
}
