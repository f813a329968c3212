/*
 * Converts colours, font descriptions, font styles and small geometric values between memory and a
 * stream. Readers that take a version use it to decide which fields are present and how colours
 * are laid out, and colours read here pass through convertStoredColor. Writers take no version and
 * put out the full, newest layout, so their field order must match the newest branch of the
 * matching reader.
 */
#include "AppFramework/Framework/Files/ValueStreams.h"

#include <cmath>

namespace {
constexpr int kFirstTrueColorVersion = 0x90010;  // colours are stored as they are from here on
constexpr int kFirstAlphaColorVersion = 0x9000A; // red and blue swapped, alpha stored
constexpr int kFirstLeadingVersion = 0x9000F;    // font descriptions carry their leading
constexpr int kFirstOutlineVersion = 0x90043;    // font styles carry render style and outline

// Green and alpha stay in place while the lowest and third bytes trade places: 0x80112233 becomes
// 0x80332211.
uint32_t swapRedBlue(uint32_t c) {
    return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}
} // namespace

RGBA_t convertStoredColor(uint32_t c, int version) {
    uint32_t packed = c;
    if (version >= kFirstTrueColorVersion) {
        // as stored
    } else if (version >= kFirstAlphaColorVersion) {
        packed = swapRedBlue(c);
    } else if (version >= 1) {
        // For versions 1 to 0x90009 the top byte only selects between two alphas: zero gives
        // opaque, anything else gives alpha 0. So 0x00112233 becomes 0xFF332211, and 0x01112233
        // becomes 0x00332211.
        packed = (swapRedBlue(c) & 0x00FFFFFFu) | (c < 0x1000000u ? 0xFF000000u : 0u);
    } else {
        // Version 0 ignores the stored top byte and makes the colour opaque.
        packed = swapRedBlue(c) | 0xFF000000u;
    }
    return IRGB(packed);
}

void readColor(Storage& in, int version, RGBA_t& out) {
    out = convertStoredColor(in.ReadColor(), version);
}

void readFontDesc(Storage& in, int version, IFontDesc& out) {
    QXString<char> face;
    in >> face;
    out.m_derived.clear();
    out.m_faceName = face;
    int16_t size;
    in >> size;
    if (size != out.m_pointSize) {
        out.m_pointSize = size;
        out.m_derived.clear();
    }
    // Version 0 is treated as carrying a leading although it is numerically the lowest. For
    // versions 1 to 0x9000E the field is absent and m_leading keeps its value.
    if (version >= kFirstLeadingVersion || version == 0) {
        int32_t leading;
        in >> leading;
        out.m_leading = leading;
    }
    uint8_t effects;
    in >> effects;
    out.m_effects = effects;
    float angle;
    in >> angle;
    if (angle != out.m_angle || std::isnan(angle) || std::isnan(out.m_angle)) {
        out.m_angle = angle;
        out.m_derived.clear();
    }
}

Storage& operator<<(Storage& out, const IFontDesc& desc) {
    // The leading is always written, which fits what readFontDesc expects from version 0x9000F on
    // and for version 0.
    out << desc.m_faceName << static_cast<int16_t>(desc.m_pointSize) << static_cast<int32_t>(desc.m_leading)
        << desc.m_effects << desc.m_angle;
    return out;
}

void readFontStyle(Storage& in, int version, IFontStyle& out) {
    readColor(in, version, out.m_textColor);
    readColor(in, version, out.m_backgroundColor);
    uint8_t transparent, horz, vert;
    in >> transparent;
    out.m_transparent = transparent != 0;
    in >> horz;
    out.m_horzAlign = horz;
    in >> vert;
    out.m_vertAlign = vert;
    if (version < kFirstOutlineVersion)
        return;
    // All three words are taken from the stream even when the render style is 0, so that whatever
    // follows is read from the right place. The line style and width are then dropped and the
    // style keeps its own.
    uint16_t renderStyle, lineStyle, lineWidth;
    in >> renderStyle >> lineStyle >> lineWidth;
    out.SetRenderStyle(renderStyle);
    if (renderStyle != 0) {
        out.SetLineStyle(lineStyle);
        out.SetLineWidth(lineWidth);
    }
}

Storage& operator<<(Storage& out, const IFontStyle& style) {
    out.WriteColor(style.m_textColor.GetPacked());
    out.WriteColor(style.m_backgroundColor.GetPacked());
    // The outline words go out even for render style 0, since the reader always consumes them from
    // version 0x90043 on.
    out << static_cast<uint8_t>(style.m_transparent ? 1 : 0) << static_cast<uint8_t>(style.m_horzAlign)
        << static_cast<uint8_t>(style.m_vertAlign) << static_cast<uint16_t>(style.GetRenderStyle())
        << static_cast<uint16_t>(style.GetLineStyle()) << static_cast<uint16_t>(style.GetLineWidth());
    return out;
}

Storage& operator<<(Storage& out, const tPoint<float>& pt) {
    return out << pt.x << pt.y;
}
Storage& operator>>(Storage& in, tPoint<float>& pt) {
    return in >> pt.x >> pt.y;
}
Storage& operator>>(Storage& in, tPoint<int>& pt) {
    return in >> pt.x >> pt.y;
}
Storage& operator<<(Storage& out, const tRect<float>& rect) {
    return out << rect.left << rect.top << rect.right << rect.bottom;
}
Storage& operator>>(Storage& in, tRect<float>& rect) {
    return in >> rect.left >> rect.top >> rect.right >> rect.bottom;
}
Storage& operator>>(Storage& in, tRect<int>& rect) {
    return in >> rect.left >> rect.top >> rect.right >> rect.bottom;
}
Storage& operator<<(Storage& out, const Dimensions<int>& size) {
    return out << size.width << size.height;
}
Storage& operator>>(Storage& in, Dimensions<int>& size) {
    return in >> size.width >> size.height;
}
