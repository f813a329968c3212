// Platform::TextPainter: draws text and boxes on a Cairo image for the font renderer: a clip rectangle, a
// saved and restored transform, filled rectangles and glyph runs filled or stroked, each in a packed
// 0xAARRGGBB colour (not premultiplied) drawn over the image or clearing it. A Cairo context found in an
// error state is made again (clip kept), so that no later drawing is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Typeface.h"

namespace Platform {

class CairoImage;

class TextPainter {
public:
    explicit TextPainter(CairoImage& image);
    ~TextPainter();
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    // Replaces the clip by a rectangle in image pixels; an empty one clips everything away.
    void SetClip(int x, int y, int width, int height);
    // Saves the state and multiplies the transform by (a, b, c, d, tx, ty): x' = a x + c y + tx,
    // y' = b x + d y + ty.
    void PushTransform(double a, double b, double c, double d, double tx, double ty);
    void PopTransform();

    // `clear` replaces the covered pixels by transparent black instead of drawing over them.
    void FillRect(double x, double y, double width, double height, uint32_t argb, bool clear);
    // The characters' glyphs from (x, baseline), each in the face that has it (ScaledFont's fallback), a
    // character no installed font has as a box; a stroke outlines the glyphs with a pen of that width.
    void DrawGlyphs(const ScaledFont& font, const char32_t* text, size_t count, double x, double baseline,
                    uint32_t argb, bool clear, bool stroke, double strokeWidth);

private:
    void ensureUsable();
    void setSource(uint32_t argb, bool clear);
    void drawMissingBoxes(const ScaledFont& font, size_t start, size_t end);

    CairoImage& m_image;
    void* m_context = nullptr;
    int m_clip[4] = {0, 0, 0, 0};
    bool m_hasClip = false;
    int m_depth = 0;
    int m_clipDepth = 0; // the depth the clip in force was set at
    std::vector<PositionedGlyph> m_glyphs; // DrawGlyphs' layout, its storage kept
    std::vector<uint8_t> m_faces;          // the face of each glyph of the layout
};

} // namespace Platform
