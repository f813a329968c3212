/*
 * Stores pens and brushes in a stream, reads them back, and hands path records on to the path
 * class. A pen or brush record opens with a flag byte, where 0 means none and ends the record. The
 * pen writer picks its layout from the pen's contents and the runtime format version, while the
 * reader goes by the flag and the version passed in, so the field order of a writer and its reader
 * must change together. Colours go out packed and come back through readColor, which converts
 * older forms.
 */
#include "AppFramework/Framework/Files/PaintRecords.h"

#include <memory>

#include "AppFramework/Framework/Files/ValueStreams.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "Res/Assets/KeyAssetFile.h"

namespace {

constexpr int kFirstExtendedPenVersion = 0x90017; // extended pens carry caps, joins, offset and pattern
constexpr int kFirstGradientVersion = 0x90044;    // brushes carry their gradient
constexpr uint8_t kArrowHeadCap = 8;              // a cap byte of 8 marks an arrowhead

const IPenAttributes& defaultPenForRecords() {
    static const IPenAttributes sm_defaultPen;
    return sm_defaultPen;
}

// Only pens whose extras differ from the defaults need the extended record.
bool penNeedsExtendedRecord(const IPenAttributes& pen) {
    // The basic record holds only colour, width and style, so a field left out of this test would
    // be lost for a pen that differs in nothing else. A dash pattern counts only with the custom
    // style, and a NaN dash offset counts as different because it does not equal 0.
    const IPenAttributes& d = defaultPenForRecords();
    const bool customPattern = pen.m_style == IPenAttributes::kCustom && !pen.m_customDashPattern.empty();
    return pen.m_alignment != d.m_alignment || pen.m_capStyle != d.m_capStyle ||
           pen.m_startArrowHead != d.m_startArrowHead || pen.m_endArrowHead != d.m_endArrowHead ||
           pen.m_joinStyle != d.m_joinStyle || pen.m_dashCapStyle != d.m_dashCapStyle ||
           !(pen.m_dashOffset == 0.0f) || customPattern;
}

} // namespace

void writeFrameAttributes(const IPenAttributes* pen, Storage& out) {
    if (pen == nullptr) {
        out << static_cast<unsigned char>(0);
        return;
    }
    // Flag 2 goes out even when the runtime format is too old for the extended fields. The reader
    // copes because it asks for both flag 2 and a version of at least 0x90017.
    const unsigned char flag = penNeedsExtendedRecord(*pen) ? 2 : 1;
    out << flag;
    out.WriteColor(pen->m_color.GetPacked());
    out << static_cast<unsigned short>(pen->m_width);
    out << static_cast<unsigned char>(pen->m_style);
    if (flag != 2 ||
        KeyAssetFile::GetRuntimeFormatVersion() < static_cast<uint32_t>(kFirstExtendedPenVersion))
        return;
    out << static_cast<unsigned char>(pen->m_alignment);
    // An arrowhead takes the place of the cap in its byte. With cap style 1 and an arrowhead only
    // at the start the bytes are 8 and 1, and the reader recovers the cap from the second.
    out << static_cast<unsigned char>(pen->m_startArrowHead ? kArrowHeadCap : pen->m_capStyle);
    out << static_cast<unsigned char>(pen->m_endArrowHead ? kArrowHeadCap : pen->m_capStyle);
    out << static_cast<unsigned char>(pen->m_dashCapStyle);
    out << static_cast<unsigned char>(pen->m_joinStyle);
    out << pen->m_dashOffset;
    // The count is written even when it is 0, because the reader expects one for an extended pen
    // of the custom style.
    if (pen->m_style == IPenAttributes::kCustom) {
        out << static_cast<unsigned int>(pen->m_customDashPattern.size());
        for (float v : pen->m_customDashPattern)
            out << v;
    }
}

IPenAttributes* readFrameAttributes(IPenAttributes* pen, Storage& in, int version) {
    unsigned char flag = 0;
    in >> flag;
    if (flag == 0)
        return nullptr;
    // Owns a newly made pen until the return, so that a stream error thrown below frees it. A pen
    // the caller passed in is only borrowed.
    std::unique_ptr<IPenAttributes> made;
    if (pen == nullptr) {
        made = std::make_unique<IPenAttributes>();
        pen = made.get();
    }
    RGBA_t colour;
    readColor(in, version, colour);
    pen->m_color = colour;
    unsigned short width = 0;
    unsigned char style = 0;
    in >> width >> style;
    pen->m_width = width;
    pen->m_style = style;
    if (version >= kFirstExtendedPenVersion && flag == 2) {
        unsigned char alignment = 0, start = 0, end = 0, dashCap = 0, join = 0;
        in >> alignment >> start >> end;
        pen->m_alignment = alignment;
        pen->m_startArrowHead = start == kArrowHeadCap;
        pen->m_endArrowHead = end == kArrowHeadCap;
        // The cap style comes from the first end without an arrowhead. With 8 at both ends the
        // record holds no cap style, and the pen keeps the one it had.
        if (start != kArrowHeadCap)
            pen->m_capStyle = start;
        else if (end != kArrowHeadCap)
            pen->m_capStyle = end;
        in >> dashCap >> join >> pen->m_dashOffset;
        pen->m_dashCapStyle = dashCap;
        pen->m_joinStyle = join;
        if (pen->m_style == IPenAttributes::kCustom) {
            unsigned int count = 0;
            in >> count;
            // Grown as the elements arrive: a lying count ends in the stream's short read, not a large
            // allocation.
            std::vector<float> pattern;
            pattern.reserve(static_cast<size_t>(Storage::reserveFor(count, sizeof(float))));
            for (unsigned int i = 0; i < count; ++i) {
                float v = 0.0f;
                in >> v;
                pattern.push_back(v);
            }
            // Assigned only after the whole pattern has arrived, so a stream that runs short
            // leaves the pen's old pattern in place.
            pen->m_customDashPattern = std::move(pattern);
        }
    }
    if (made)
        return made.release();
    return pen;
}

void writeFillAttributes(const IBrushAttributes* brush, Storage& out) {
    if (brush == nullptr) {
        out << static_cast<unsigned char>(0);
        return;
    }
    out << static_cast<unsigned char>(1);
    out.WriteColor(brush->m_color.GetPacked());
    out << brush->m_useGradient;
    out << static_cast<short>(brush->m_gradientType);
    out.WriteColor(brush->m_gradientColor1.GetPacked());
    out << brush->m_gradientLoc1X << brush->m_gradientLoc1Y;
    out.WriteColor(brush->m_gradientColor2.GetPacked());
    out << brush->m_gradientLoc2X << brush->m_gradientLoc2Y;
}

IBrushAttributes* readFillAttributes(IBrushAttributes* brush, Storage& in, int version) {
    unsigned char flag = 0;
    in >> flag;
    if (flag == 0)
        return nullptr;
    std::unique_ptr<IBrushAttributes> made;
    if (brush == nullptr) {
        made = std::make_unique<IBrushAttributes>();
        brush = made.get();
    }
    RGBA_t colour;
    readColor(in, version, colour);
    brush->m_color = colour;
    // In older versions the record ends after the main colour, and the brush's gradient fields
    // keep what they held.
    if (version >= kFirstGradientVersion) {
        bool useGradient = false;
        short type = 0;
        in >> useGradient >> type;
        brush->m_useGradient = useGradient;
        brush->m_gradientType = type;
        readColor(in, version, colour);
        brush->m_gradientColor1 = colour;
        in >> brush->m_gradientLoc1X >> brush->m_gradientLoc1Y;
        readColor(in, version, colour);
        brush->m_gradientColor2 = colour;
        in >> brush->m_gradientLoc2X >> brush->m_gradientLoc2Y;
    }
    if (made)
        return made.release();
    return brush;
}

bool readGeoPath(IGeoPath2d& path, const FileBase* file, Storage& in) {
    // An empty optional stands for a stream with no file version to go by.
    return path.Read(file != nullptr ? std::optional<uint32_t>(file->GetFormatVersion()) : std::nullopt, in);
}
