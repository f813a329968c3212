/*
 * Fills textured polygons into an 8-bit or 32-bit canvas in software, with one template instance
 * for each supported mix of texture depth, destination, premultiplication and perspective. An
 * entry point checks the points, converts them into the thread's vertex table and runs the scan
 * driver, which derives the texture gradients, walks two edges down from the top vertex and passes
 * each row to the span filler. Pixel memory taken with GetPtr is held during the scan and given
 * back with ReturnPtr on every way out. DrawTexturePolySelected picks the variant and sets the
 * context up around the call.
 */
#include "AppFramework/GRAPHICS/Raster/PolyRasterTMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Image/IImageBase.h"
#include "AppFramework/GRAPHICS/Raster/TextureSampling.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"

#if defined(__FAST_MATH__)
#error "the texture rasteriser depends on exact float operation order: build it without fast-math"
#endif

// Scratch table that each conversion overwrites, so its contents last only until the next polygon
// on the same thread. Being thread_local, it lets threads rasterise at the same time without
// sharing vertices.
thread_local RasterInternalPoint_Intel g_arVertices[polyraster::kMaxVertices];

namespace polyraster {

bool computeGradients(const RasterInternalPoint_Intel& p1, const RasterInternalPoint_Intel& p2,
                      const RasterInternalPoint_Intel& p3, iPolyGradients_Intel& out) noexcept {
    // Twice the signed area of the triangle; zero means the points lie on one line, and `out` is
    // left untouched. The sign follows the winding and cancels out in the gradients. With points
    // (0,0), (10,0), (0,10) and u of 0, 20, 0, det is -100, dUdX is -200 / -100 = 2 and dUdY is 0.
    const float det = (p2.x - p3.x) * (p1.y - p3.y) - (p1.x - p3.x) * (p2.y - p3.y);
    if (det == 0.0f)
        return false;
    const float oneOverDx = 1.0f / det;
    const float oneOverDy = -oneOverDx;
    const auto dX = [&](float q1, float q2, float q3) {
        return ((q2 - q3) * (p1.y - p3.y) - (q1 - q3) * (p2.y - p3.y)) * oneOverDx;
    };
    const auto dY = [&](float q1, float q2, float q3) {
        return ((q2 - q3) * (p1.x - p3.x) - (q1 - q3) * (p2.x - p3.x)) * oneOverDy;
    };
    out.dUdX = dX(p1.u, p2.u, p3.u);
    out.dUdY = dY(p1.u, p2.u, p3.u);
    out.dVdX = dX(p1.v, p2.v, p3.v);
    out.dVdY = dY(p1.v, p2.v, p3.v);
    out.dWdX = dX(p1.w, p2.w, p3.w);
    out.dWdY = dY(p1.w, p2.w, p3.w);
    // The rounding term in 16.16: about half a texel, one unit less where the coordinate falls
    // along the row. It settles exact halves by direction: 2.5 is 0x28000, and adding 0x8000 gives
    // texel 3, while adding 0x7FFF gives texel 2. The vertical gradient decides when the
    // horizontal one is zero.
    const auto bias = [](float dx, float dy) -> int32_t {
        if (dx > 0.0f)
            return 0x8000;
        if (dx < 0.0f)
            return 0x7FFF;
        return dy >= 0.0f ? 0x8000 : 0x7FFF;
    };
    out.uBias = bias(out.dUdX, out.dUdY);
    out.vBias = bias(out.dVdX, out.dVdY);
    return true;
}

void convertVertices(const Point3d_T* points, int count, int textureWidth, int textureHeight,
                     RasterInternalPoint_Intel* out) noexcept {
    // Scaling by the size less one puts a coordinate of 1 on the last texel: in a texture 256
    // wide, u = 1 becomes 255, not 256.
    const float uScale = float(textureWidth - 1);
    const float vScale = float(textureHeight - 1);
    for (int i = 0; i < count; ++i) {
        const Point3d_T& p = points[i];
        RasterInternalPoint_Intel& r = out[i];
        r.x = p.x;
        r.y = p.y;
        r.z = p.z;
        // 28.4 fixed point, so 10.5 becomes 168.
        r.xFixed = truncToInt32(p.x * 16.0f);
        r.yFixed = truncToInt32(p.y * 16.0f);
        r.u = p.u * uScale;
        r.v = p.v * vScale;
        // The floor keeps the weight above zero for the perspective division: 0.0001 still leaves
        // 6 in 16.16. A NaN weight fails the comparison and takes the floor too.
        r.w = p.w > 0.0001f ? p.w : 0.0001f;
    }
}

} // namespace polyraster

namespace {

using namespace polyraster;

// Positions finite and below 2^26 in magnitude, texture coordinates and weights finite.
bool polyRasterVerticesDrawable(const Point3d_T* points, int count) {
    for (int i = 0; i < count; ++i) {
        const Point3d_T& p = points[i];
        // The comparisons are negated so that a NaN position, for which every comparison is false,
        // is refused as well.
        if (!(std::fabs(p.x) < kMaxCoordinate) || !(std::fabs(p.y) < kMaxCoordinate) || !std::isfinite(p.u) ||
            !std::isfinite(p.v) || !std::isfinite(p.w))
            return false;
    }
    return true;
}

// A converted table the edge set-up handles without overflow: 28.4 positions below 2^30 in magnitude (what
// the converters make of positions below 2^26).
bool polyRasterTableDrawable(const RasterInternalPoint_Intel* vertices, int count) {
    // The overloads that take a ready table do not pass through polyRasterVerticesDrawable, so the
    // scan driver tests the fixed-point positions itself.
    constexpr int32_t kLimit = int32_t(1) << 30;
    for (int i = 0; i < count; ++i) {
        const RasterInternalPoint_Intel& p = vertices[i];
        if (p.xFixed <= -kLimit || p.xFixed >= kLimit || p.yFixed <= -kLimit || p.yFixed >= kLimit)
            return false;
    }
    return true;
}

template <class V> void polyRasterConvert(const iRenderContext& context, int count, const Point3d_T* points) {
    IImageBase* texture = context.GetTexture();
    if (texture == nullptr || points == nullptr || count <= 0)
        return;
    // The conversion is the same for every variant. A larger count is cut to the table's capacity
    // here, whereas polyRasterEntry refuses such a polygon before it gets this far.
    convertVertices(points, std::min(count, kMaxVertices), texture->GetWidth(), texture->GetHeight(),
                    g_arVertices);
}

// The destination row range and column range a polygon may touch: the clip rectangle within the canvas.
struct PolyRasterClip {
    int32_t left, top, right, bottom;
};

// One scanline of variant V between `left` and `right`, columns clipped to [clipLeft, clipRight).
template <class V>
void polyRasterSpan(const iRenderContext& context, uint8_t* row, const iPolyEdgeDDA<V>& left,
                    const iPolyEdgeDDA<V>& right, const iTextureInfo& texture, int32_t clipLeft,
                    int32_t clipRight) {
    // 64-bit columns, so that the distance x0 - xl below cannot overflow for an edge far to the
    // left.
    const int64_t xl = left.x;
    const int64_t x0 = std::max<int64_t>(xl, clipLeft);
    // The right edge's column is left out, so two spans that meet at the same column do not both
    // draw it.
    const int64_t x1 = std::min<int64_t>(right.x, clipRight);
    if (x1 <= x0)
        return;
    const iPolyGradients_Intel* g = left.gradients();
    // Texture coordinates run in 16.16 held unsigned, where wrapping is well defined and a
    // negative step works as its two's complement: a step of -0.5 is 0xFFFF8000, and added to
    // 0x30000 (3.0) it gives 0x28000 (2.5).
    uint32_t u = uint32_t(truncToInt32(left.u * 65536.0f)) + uint32_t(g->uBias);
    uint32_t v = uint32_t(truncToInt32(left.v * 65536.0f)) + uint32_t(g->vBias);
    const uint32_t du = uint32_t(truncToInt32(g->dUdX * 65536.0f));
    const uint32_t dv = uint32_t(truncToInt32(g->dVdX * 65536.0f));
    uint32_t w = 0, dw = 0;
    if constexpr (V::kPerspective) {
        w = uint32_t(truncToInt32(left.w * 65536.0f));
        dw = uint32_t(truncToInt32(g->dWdX * 65536.0f));
    }
    // The edge holds the coordinates for column xl. When the clip cuts the left part off, they are
    // advanced by the columns not drawn, or the texture would slide along with the clip border:
    // from xl = -5 to column 0 takes five steps.
    if (xl < clipLeft) {
        const uint32_t skipped = uint32_t(uint64_t(x0 - xl));
        u += skipped * du;
        v += skipped * dv;
        if constexpr (V::kPerspective)
            w += skipped * dw;
    }
    constexpr int kBytes = V::kDestination == kDest8 ? 1 : 4;
    // `row` is the address of column 0, not of the first pixel drawn.
    uint8_t* out = row + kBytes * x0;
    const int32_t modeU = context.m_textureWrapU;
    const int32_t modeV = context.m_textureWrapV;
    const bool tiled = modeU == kAddressTile || modeV == kAddressTile;
    const uint32_t alpha = uint32_t(context.m_alpha) & 255u;
    const int32_t width = texture.width;
    const int32_t height = texture.height;
    // Perspective accumulators: the 32-bit start values sign-extended, 32-bit steps sign-extended.
    int64_t uw = int32_t(u), vw = int32_t(v), ww = int32_t(w);
    const int64_t duw = int32_t(du), dvw = int32_t(dv), dww = int32_t(dw);

    for (int64_t x = x0; x < x1; ++x, out += kBytes) {
        int32_t su, sv;
        if constexpr (V::kPerspective) {
            // The division below needs a positive weight; otherwise the rest of the row is given
            // up, not just this pixel.
            if (ww <= 0)
                return;
            // 2^32 divided by a 16.16 weight is the 16.16 reciprocal, and the products shifted by
            // 16 are 16.16 coordinates again. A weight of 0.5 (32768) gives 131072, which is 2.0,
            // and a uw of 10.0 becomes 20.0. The products are formed unsigned so that an overflow
            // wraps instead of being undefined.
            const int32_t r = int32_t(uint32_t(uint64_t((int64_t(1) << 32) / ww)));
            su = int32_t(uint32_t(uint64_t(int64_t(uint64_t(int64_t(r)) * uint64_t(uw)) >> 16)));
            sv = int32_t(uint32_t(uint64_t(int64_t(uint64_t(int64_t(r)) * uint64_t(vw)) >> 16)));
            uw += duw;
            vw += dvw;
            ww += dww;
        } else {
            su = int32_t(u);
            sv = int32_t(v);
            u += du;
            v += dv;
        }
        // A coordinate the wrap mode turns down ends the row.
        if (!addressCoordinate(su, modeU, width) || !addressCoordinate(sv, modeV, height))
            return;
        // This check bounds the texel reads below: the whole part of both coordinates must lie
        // inside the texture.
        if (su < 0 || sv < 0 || (su >> 16) >= width || (sv >> 16) >= height)
            return;
        if constexpr (!V::kTexture32) {
            const uint8_t index = texture.pixels[size_t(sv >> 16) * size_t(texture.pitch) + size_t(su >> 16)];
            // Index 0 is the transparent colour, which leaves the destination as it is.
            if (index == 0)
                continue;
            // An 8-bit canvas receives the index itself, with no translation between palettes; a
            // 32-bit one receives the palette entry. The context's alpha is not applied to 8-bit
            // textures.
            if constexpr (V::kDestination == kDest8)
                *out = index;
            else
                std::memcpy(out, &texture.paletteColors[index], 4);
        } else {
            // Tiling on either axis selects the tiling sampler for both.
            const uint32_t s =
                tiled ? GetPixel_Bilinear_Tile(su, sv, texture) : GetPixel_Bilinear_Clamp(su, sv, texture);
            // Only a sample with all 32 bits zero is skipped here; one with zero alpha but some
            // colour still goes through the blend.
            if (s == 0)
                continue;
            uint32_t d;
            std::memcpy(&d, out, 4);
            // The destination format chooses between the opaque and the alpha blends, and the
            // variant's premultiplied trait picks the form that fits the texture's colours.
            if constexpr (V::kDestination == kDest32)
                d = V::kPremultiplied ? blendOpaquePremultiplied(s, d, alpha) : blendOpaque(s, d, alpha);
            else
                d = V::kPremultiplied ? blendAlphaPremultiplied(s, d, alpha) : blendAlpha(s, d, alpha);
            std::memcpy(out, &d, 4);
        }
    }
}

// The texture as variant V reads it; `lent` when its pixels came from GetPtr and must be returned.
template <class V> bool polyRasterTexture(IImageBase* image, iTextureInfo& info, bool& lent) {
    // Stays false on every failure, so the caller owes a ReturnPtr only after a successful call
    // with `lent` set.
    lent = false;
    const int32_t width = image->GetWidth();
    const int32_t height = image->GetHeight();
    if (width < 1 || height < 1 || width > kMaxTextureSide || height > kMaxTextureSide)
        return false;
    const int bytes = V::kTexture32 ? 4 : 1;
    const uint8_t* pixels = nullptr;
    int64_t pitch = 0;
    if (image->IsRLE()) {
        // The variant's own rendition: 8-bit indexes for the 8-bit variants, 32-bit colours for the others.
        const IImageProp* prop =
            image->GetProp(V::kTexture32 ? IImageProp::kUncompressed32 : IImageProp::kUncompressed8);
        if (prop == nullptr)
            return false;
        // A rendition's block is read directly and not through GetPtr, so there is nothing to
        // return for it.
        pixels = prop->GetBlock();
        pitch = prop->GetStride();
    } else {
        const PixelFormat_t format = image->GetPixelFormat();
        const bool readable =
            V::kTexture32 ? (format == kPix32 || format == kPix32Alpha) : format == kPixPalette8;
        if (!readable)
            return false;
        pixels = image->GetPtr(true, kMemoryRead);
        if (pixels == nullptr)
            return false;
        lent = true;
        pitch = image->GetStride();
    }
    const CountedPointer<IPalette>& palette = image->GetPalette();
    info.paletteColors = palette ? palette->GetEntries() : nullptr;
    // A row must hold all its texels: a 32-bit texture 100 wide needs a pitch of at least 400, and
    // a negative pitch is refused. The palette is required only where indexes become 32-bit
    // colours.
    if (pixels == nullptr || pitch < int64_t(width) * bytes ||
        (!V::kTexture32 && V::kDestination != kDest8 && info.paletteColors == nullptr)) {
        // The caller leaves without touching the image when this function fails, so borrowed
        // pixels must go back here.
        if (lent)
            image->ReturnPtr();
        lent = false;
        return false;
    }
    info.pixels = pixels;
    info.pitch = int32_t(pitch);
    info.width = width;
    info.height = height;
    return true;
}

// Index of the top vertex: smallest y, then smallest x, then the first.
int polyRasterTopVertex(const RasterInternalPoint_Intel* vertices, int count) {
    int top = 0;
    for (int i = 1; i < count; ++i) {
        const RasterInternalPoint_Intel& p = vertices[i];
        const RasterInternalPoint_Intel& t = vertices[top];
        if (p.y < t.y || (p.y == t.y && p.x < t.x))
            top = i;
    }
    return top;
}

// The scan driver of variant V.
template <class V>
void polyRasterScan(const iRenderContext& context, int count, RasterInternalPoint_Intel* vertices) {
    // Repeats the entry point's tests because a caller with a ready table comes here directly.
    if (count <= 0 || count > kMaxVertices || vertices == nullptr || !context.m_textureCoordFlag ||
        !polyRasterTableDrawable(vertices, count))
        return;
    ACanvas* canvas = context.GetCanvas();
    IImageBase* image = context.GetTexture();
    if (canvas == nullptr || image == nullptr)
        return;
    const PixelFormat_t destFormat = canvas->GetPixelFormat();
    // The variant writes a fixed number of bytes per pixel, so a canvas of the other depth would
    // be written at the wrong columns.
    const bool destOk = V::kDestination == kDest8 ? destFormat == kPixPalette8
                                                  : (destFormat == kPix32 || destFormat == kPix32Alpha);
    const int bytes = V::kDestination == kDest8 ? 1 : 4;
    if (!destOk || canvas->GetStride() < int64_t(canvas->GetWidth()) * bytes)
        return;
    // A half-open rectangle: a clip from -20 to 900 on a canvas 640 wide becomes columns 0 to 639.
    // An empty result returns before any pixels are borrowed.
    const PolyRasterClip clip{std::max(context.m_clipRect.left, 0), std::max(context.m_clipRect.top, 0),
                              std::min(context.m_clipRect.right, canvas->GetWidth()),
                              std::min(context.m_clipRect.bottom, canvas->GetHeight())};
    if (clip.left >= clip.right || clip.top >= clip.bottom)
        return;

    // From here on the canvas pixels are on loan, and each way out has to call ReturnPtr.
    uint8_t* dest = canvas->GetPtr(true, kMemoryWrite);
    if (dest == nullptr)
        return;
    const int64_t destPitch = canvas->GetStride();
    iTextureInfo texture;
    bool lent = false;
    if (!polyRasterTexture<V>(image, texture, lent)) {
        canvas->ReturnPtr();
        return;
    }

    // Gradients from the first vertex triple (in table order, wrapping) that spans an area.
    iPolyGradients_Intel gradients;
    // The first triple can lie on one line, as when a rectangle has an extra point in its top
    // edge: (0,0), (5,0), (10,0) spans nothing, but the next triple with (10,10) does. The
    // gradients found serve the whole polygon; fewer than three vertices, or none off the line,
    // draw nothing.
    bool haveArea = false;
    for (int i = 0; i < count && !haveArea && count >= 3; ++i)
        haveArea =
            computeGradients(vertices[i], vertices[(i + 1) % count], vertices[(i + 2) % count], gradients);

    if (haveArea) {
        const int top = polyRasterTopVertex(vertices, count);
        const float clipTop = float(clip.top);
        const float clipBottom = float(clip.bottom);
        iPolyEdgeDDA<V> edgeA, edgeB;
        // Chain A runs forward through the table and chain B backward, both from the top vertex.
        // `remaining` counts the polygon's edges not yet handed to either chain, so no edge is
        // used twice and the walk must end.
        int a = top, b = top;
        int remaining = count;
        const auto startEdge = [&](iPolyEdgeDDA<V>& edge, int from, int to) {
            const RasterInternalPoint_Intel& c = vertices[from];
            const RasterInternalPoint_Intel& p = vertices[to];
            // An edge wholly above or below the clip is not set up, so its height stays at or
            // below zero and the caller's loop moves on to the next. The order of the tests
            // matters: SkipTo runs only on an edge that Setup accepted and that begins above the
            // clip.
            if (clipBottom > c.y && p.y > clipTop && edge.Setup(&c, &p, &gradients) && clipTop > c.y)
                edge.SkipTo(clip.top);
        };
        for (;;) {
            // In a triangle with its top at vertex 0, B first takes 0 to 2 and A takes 0 to 1.
            // Whichever runs out first takes the one edge left between 1 and 2.
            while (edgeB.height <= 0 && remaining > 0) {
                const int p = b == 0 ? count - 1 : b - 1;
                startEdge(edgeB, b, p);
                b = p;
                --remaining;
            }
            while (edgeA.height <= 0 && remaining > 0) {
                const int p = a == count - 1 ? 0 : a + 1;
                startEdge(edgeA, a, p);
                a = p;
                --remaining;
            }
            // A row needs an edge on both sides, so the polygon is finished when no edges are left
            // and one chain is empty.
            if (edgeA.height <= 0 || edgeB.height <= 0) {
                if (remaining > 0)
                    continue;
                break;
            }
            int32_t y = edgeB.y;
            bool ended = false;
            for (;;) {
                // Later rows lie lower still, so this ends the whole polygon and not just the
                // current pair of edges.
                if (y >= clip.bottom) {
                    ended = true;
                    break;
                }
                // Rows above the clip are not drawn, but both edges still step, which keeps them
                // on the same row.
                if (y >= clip.top) {
                    // Sides are compared afresh on every row, so either winding works, and so do
                    // edges that cross.
                    const bool bLeft = edgeB.x < edgeA.x;
                    polyRasterSpan<V>(context, dest + int64_t(y) * destPitch, bLeft ? edgeB : edgeA,
                                      bLeft ? edgeA : edgeB, texture, clip.left, clip.right);
                }
                edgeB.Step();
                edgeA.Step();
                // Only the edge that ran out is replaced by the outer loop; the other carries on
                // from where it stands.
                if (edgeA.height <= 0 || edgeB.height <= 0)
                    break;
                y = edgeB.y;
            }
            if (ended)
                break;
        }
    }

    // Also reached when the polygon spans no area, so both loans end here whether or not a row was
    // drawn.
    canvas->ReturnPtr();
    if (lent)
        image->ReturnPtr();
}

template <class V> void polyRasterEntry(const iRenderContext& context, int count, const Point3d_T* points) {
    // Tested before converting, because polyRasterConvert returns silently without a texture and
    // the table would then still hold an earlier polygon.
    if (count <= 0 || count > kMaxVertices || points == nullptr || context.GetTexture() == nullptr ||
        !context.m_textureCoordFlag || !polyRasterVerticesDrawable(points, count))
        return;
    polyRasterConvert<V>(context, count, points);
    polyRasterScan<V>(context, count, g_arVertices);
}

// The span call with the context's own clip columns (what the named span renderers do).
template <class V>
void polyRasterNamedSpan(const iRenderContext& context, uint8_t* row, const iPolyEdgeDDA<V>& left,
                         const iPolyEdgeDDA<V>& right, iTextureInfo* texture) {
    if (row == nullptr || texture == nullptr || texture->pixels == nullptr)
        return;
    // The clip columns are used as they stand, without the cut to the canvas that polyRasterScan
    // makes, so the caller must keep them within the row.
    polyRasterSpan<V>(context, row, left, right, *texture, context.m_clipRect.left, context.m_clipRect.right);
}

} // namespace

// Defines three functions for one variant: the converter, the drawing call for points and an
// overload that draws a table already converted. The type of the last argument tells the two
// drawing overloads apart.
#define ORR_POLYRASTER_DEFINE(name, converter, traits)                                                       \
    void converter(const iRenderContext& context, int count, const Point3d_T* points) {                      \
        polyRasterConvert<polyraster::traits>(context, count, points);                                       \
    }                                                                                                        \
    void name(const iRenderContext& context, int count, const Point3d_T* points) {                           \
        polyRasterEntry<polyraster::traits>(context, count, points);                                         \
    }                                                                                                        \
    void name(const iRenderContext& context, int count, RasterInternalPoint_Intel* vertices) {               \
        polyRasterScan<polyraster::traits>(context, count, vertices);                                        \
    }

// Each use ties public names to a traits type, and the traits alone decide how the code behaves. A
// new 32-bit variant also needs its place in SelectTexturePolyVariant to be chosen there.
ORR_POLYRASTER_DEFINE(PolyRaster_TMap8_i8, PolyRaster_ConvertToInternalFormatTMap8_Intel_i8, TMap8_i8)
ORR_POLYRASTER_DEFINE(PolyRaster_TMap8_i32, PolyRaster_ConvertToInternalFormatTMap8_Intel_i32, TMap8_i32)
ORR_POLYRASTER_DEFINE(PolyRaster_TMap32_i32, PolyRaster_ConvertToInternalFormatTMap32_Intel_i32, TMap32_i32)
ORR_POLYRASTER_DEFINE(PolyRaster_TMap32_i32_PremultAlpha,
                      PolyRaster_ConvertToInternalFormatTMap32_Intel_i32_PremultAlpha,
                      TMap32_i32_PremultAlpha)
ORR_POLYRASTER_DEFINE(PolyRaster_TMap32_ia32, PolyRaster_ConvertToInternalFormatTMap32_Intel_ia32,
                      TMap32_ia32)
ORR_POLYRASTER_DEFINE(PolyRaster_TMap32_ia32_PremultAlpha,
                      PolyRaster_ConvertToInternalFormatTMap32_Intel_ia32_PremultAlpha,
                      TMap32_ia32_PremultAlpha)
ORR_POLYRASTER_DEFINE(PolyRaster_TMapPerspective32_i32,
                      PolyRaster_ConvertToInternalFormatTMap32Perspective_i32, TMapPerspective32_i32)
ORR_POLYRASTER_DEFINE(PolyRaster_TMapPerspective32_i32_PremultAlpha,
                      PolyRaster_ConvertToInternalFormatTMap32Perspective_i32_PremultAlpha,
                      TMapPerspective32_i32_PremultAlpha)
ORR_POLYRASTER_DEFINE(PolyRaster_TMapPerspective32_ia32,
                      PolyRaster_ConvertToInternalFormatTMap32Perspective_ia32, TMapPerspective32_ia32)
ORR_POLYRASTER_DEFINE(PolyRaster_TMapPerspective32_ia32_PremultAlpha,
                      PolyRaster_ConvertToInternalFormatTMap32Perspective_ia32_PremultAlpha,
                      TMapPerspective32_ia32_PremultAlpha)
#undef ORR_POLYRASTER_DEFINE

void RenderTMap8SpanFullPath_Intel_i8(const iRenderContext& c, uint8_t* row,
                                      const iPolyEdgeDDATMap8_Intel_i8& l,
                                      const iPolyEdgeDDATMap8_Intel_i8& r, iTextureInfo* t) {
    // The edge type carries the variant, so the template argument is deduced from `l` and `r`.
    polyRasterNamedSpan(c, row, l, r, t);
}
void RenderTMap8SpanFullPath_Intel_i32(const iRenderContext& c, uint8_t* row,
                                       const iPolyEdgeDDATMap8_Intel_i32& l,
                                       const iPolyEdgeDDATMap8_Intel_i32& r, iTextureInfo* t) {
    // This variant looks colours up in the palette for each pixel, and polyRasterNamedSpan does
    // not test for one.
    if (t != nullptr && t->paletteColors != nullptr)
        polyRasterNamedSpan(c, row, l, r, t);
}
void RenderTMap32SpanFullPath_Intel_i32(const iRenderContext& c, uint8_t* row,
                                        const iPolyEdgeDDATMap32_Intel_i32& l,
                                        const iPolyEdgeDDATMap32_Intel_i32& r, iTextureInfo* t) {
    polyRasterNamedSpan(c, row, l, r, t);
}
void RenderTMap32SpanFullPath_Intel_i32(const iRenderContext& c, uint8_t* row,
                                        const iPolyEdgeDDATMap32_Intel_i32_PremultAlpha& l,
                                        const iPolyEdgeDDATMap32_Intel_i32_PremultAlpha& r, iTextureInfo* t) {
    // Same name as the function above; the premultiplied edge type selects this overload and with
    // it the premultiplied blend.
    polyRasterNamedSpan(c, row, l, r, t);
}
void RenderTMap32SpanFullPath_Intel_ia32(const iRenderContext& c, uint8_t* row,
                                         const iPolyEdgeDDATMap32_Intel_ia32& l,
                                         const iPolyEdgeDDATMap32_Intel_ia32& r, iTextureInfo* t) {
    polyRasterNamedSpan(c, row, l, r, t);
}
void RenderTMap32SpanFullPath_Intel_ia32(const iRenderContext& c, uint8_t* row,
                                         const iPolyEdgeDDATMap32_Intel_ia32_PremultAlpha& l,
                                         const iPolyEdgeDDATMap32_Intel_ia32_PremultAlpha& r,
                                         iTextureInfo* t) {
    polyRasterNamedSpan(c, row, l, r, t);
}
void RenderTMap32SpanFullPathPerspective_i32(const iRenderContext& c, uint8_t* row,
                                             const iPolyEdgeDDATMap32Perspective_i32& l,
                                             const iPolyEdgeDDATMap32Perspective_i32& r, iTextureInfo* t) {
    // The perspective trait of the edge type makes the span filler divide by the weight at each
    // pixel.
    polyRasterNamedSpan(c, row, l, r, t);
}
void RenderTMap32SpanFullPathPerspective_i32(const iRenderContext& c, uint8_t* row,
                                             const iPolyEdgeDDATMap32Perspective_i32_PremultAlpha& l,
                                             const iPolyEdgeDDATMap32Perspective_i32_PremultAlpha& r,
                                             iTextureInfo* t) {
    polyRasterNamedSpan(c, row, l, r, t);
}
void RenderTMap32SpanFullPathPerspective_ia32(const iRenderContext& c, uint8_t* row,
                                              const iPolyEdgeDDATMap32Perspective_ia32& l,
                                              const iPolyEdgeDDATMap32Perspective_ia32& r, iTextureInfo* t) {
    polyRasterNamedSpan(c, row, l, r, t);
}
void RenderTMap32SpanFullPathPerspective_ia32(const iRenderContext& c, uint8_t* row,
                                              const iPolyEdgeDDATMap32Perspective_ia32_PremultAlpha& l,
                                              const iPolyEdgeDDATMap32Perspective_ia32_PremultAlpha& r,
                                              iTextureInfo* t) {
    polyRasterNamedSpan(c, row, l, r, t);
}

namespace polyraster {

// Returns the drawing function for a destination and texture, or nullptr when there is none:
// perspective exists only for 32-bit textures on 32-bit canvases. The choice does not promise that
// something is drawn, as the scan driver checks the formats again.
EntryPoint SelectTexturePolyVariant(PixelFormat_t destination, IImageBase* texture, bool premultiplied,
                                    bool perspective) {
    // [perspective][alpha destination][premultiplied]
    static const EntryPoint kVariants32[2][2][2] = {
        {{PolyRaster_TMap32_i32, PolyRaster_TMap32_i32_PremultAlpha},
         {PolyRaster_TMap32_ia32, PolyRaster_TMap32_ia32_PremultAlpha}},
        {{PolyRaster_TMapPerspective32_i32, PolyRaster_TMapPerspective32_i32_PremultAlpha},
         {PolyRaster_TMapPerspective32_ia32, PolyRaster_TMapPerspective32_ia32_PremultAlpha}}};
    // These names are overloaded; initialising a typed EntryPoint picks the overload that takes
    // points, which the conditional expressions below could not do.
    static const EntryPoint kTMap8_i8 = PolyRaster_TMap8_i8;
    static const EntryPoint kTMap8_i32 = PolyRaster_TMap8_i32;
    if (destination == kPixPalette8)
        return perspective ? nullptr : kTMap8_i8;
    if (destination != kPix32 && destination != kPix32Alpha)
        return nullptr;
    const PixelFormat_t format = texture != nullptr ? texture->GetPixelFormat() : kOtherPixelFormat;
    // An RLE texture counts as 32-bit only when it has an uncompressed 32-bit rendition; otherwise
    // the 8-bit variant is chosen. So it is for a null texture, for which the entry point then
    // draws nothing.
    const bool texture32 = texture != nullptr && (format == kPix32 || format == kPix32Alpha ||
                                                  ((format == kPixRLE8 || format == kPixRLEAlpha8) &&
                                                   texture->GetProp(IImageProp::kUncompressed32) != nullptr));
    if (!texture32)
        return perspective ? nullptr : kTMap8_i32;
    return kVariants32[perspective ? 1 : 0][destination == kPix32Alpha ? 1 : 0][premultiplied ? 1 : 0];
}

// Draws one polygon with the given texture and puts the context's texture and coordinate flag back
// afterwards.
void DrawTexturePolySelected(APrimitiveRenderer2d& renderer, const Point3d_T* points, int count,
                             IImageBase* texture, bool perspective) {
    iRenderContext& context = renderer.GetRenderContext();
    ACanvas* canvas = context.GetCanvas();
    if (canvas == nullptr)
        return;
    const bool textured = context.m_textureCoordFlag;
    // Holds a reference to the current texture, so that it survives being replaced until it is set
    // again below.
    CountedPointer<IImageBase> previous;
    previous = context.GetTexture();
    // The entry points draw nothing while this flag is off.
    context.m_textureCoordFlag = true;
    renderer.SetTexture(texture);
    const EntryPoint entry =
        SelectTexturePolyVariant(canvas->GetPixelFormat(), texture, context.m_premultiplied, perspective);
    // With no matching variant nothing is drawn, but the restoring below still has to run.
    if (entry != nullptr)
        entry(context, count, points);
    context.m_textureCoordFlag = textured;
    renderer.SetTexture(previous.get());
}

} // namespace polyraster
