// The texture-mapped polygon rasteriser: ten variants of one algorithm (texture depth, destination format,
// premultiplied colours, perspective interpolation), each with a converter, an edge class, a scan driver and
// a span renderer, and the selection that picks a variant for a 2-D renderer's textured polygon.
//
// A polygon is convex, of at most 500 vertices, either winding. Pixel centres lie on integer coordinates;
// a pixel is drawn when its centre lies inside the polygon, on its top or left boundary. The scan driver
// walks the two chains of edges down from the top vertex, clips rows to the render context's clip rectangle
// and hands each row to the variant's span renderer, which clips columns, samples the texture and blends.
//
// Inputs that draw nothing: more than 500 vertices; a vertex whose x or y is not finite or of magnitude 2^26
// or more, or whose u, v or w is not finite; a texture wider or higher than 32767 texels; a polygon whose
// vertices are all collinear; a destination without pixels; a texture the variant cannot read.
#pragma once

#include <cstdint>

#include "AppFramework/GRAPHICS/Image/PixelFormat.h"
#include "AppFramework/GRAPHICS/Raster/PolyRasterTypes.h"

class APrimitiveRenderer2d;
class IImageBase;
class iRenderContext;

namespace polyraster {

enum DestinationKind : int { kDest8 = 0, kDest32 = 1, kDest32Alpha = 2 };

// What a variant is; the edge class of each variant is iPolyEdgeDDA<its traits>.
template <bool Texture32, DestinationKind Destination, bool Premultiplied, bool Perspective>
struct VariantTraits {
    static constexpr bool kTexture32 = Texture32;
    static constexpr DestinationKind kDestination = Destination;
    static constexpr bool kPremultiplied = Premultiplied;
    static constexpr bool kPerspective = Perspective;
};

using TMap8_i8 = VariantTraits<false, kDest8, false, false>;
using TMap8_i32 = VariantTraits<false, kDest32, false, false>;
using TMap32_i32 = VariantTraits<true, kDest32, false, false>;
using TMap32_i32_PremultAlpha = VariantTraits<true, kDest32, true, false>;
using TMap32_ia32 = VariantTraits<true, kDest32Alpha, false, false>;
using TMap32_ia32_PremultAlpha = VariantTraits<true, kDest32Alpha, true, false>;
using TMapPerspective32_i32 = VariantTraits<true, kDest32, false, true>;
using TMapPerspective32_i32_PremultAlpha = VariantTraits<true, kDest32, true, true>;
using TMapPerspective32_ia32 = VariantTraits<true, kDest32Alpha, false, true>;
using TMapPerspective32_ia32_PremultAlpha = VariantTraits<true, kDest32Alpha, true, true>;

} // namespace polyraster

// The vertex table, one per thread, so that a polygon in flight on one drawing thread is not overwritten by
// another.
extern thread_local RasterInternalPoint_Intel g_arVertices[polyraster::kMaxVertices];

// Edge classes.
using iPolyEdgeDDATMap8_Intel_i8 = polyraster::iPolyEdgeDDA<polyraster::TMap8_i8>;
using iPolyEdgeDDATMap8_Intel_i32 = polyraster::iPolyEdgeDDA<polyraster::TMap8_i32>;
using iPolyEdgeDDATMap32_Intel_i32 = polyraster::iPolyEdgeDDA<polyraster::TMap32_i32>;
using iPolyEdgeDDATMap32_Intel_i32_PremultAlpha =
    polyraster::iPolyEdgeDDA<polyraster::TMap32_i32_PremultAlpha>;
using iPolyEdgeDDATMap32_Intel_ia32 = polyraster::iPolyEdgeDDA<polyraster::TMap32_ia32>;
using iPolyEdgeDDATMap32_Intel_ia32_PremultAlpha =
    polyraster::iPolyEdgeDDA<polyraster::TMap32_ia32_PremultAlpha>;
using iPolyEdgeDDATMap32Perspective_i32 = polyraster::iPolyEdgeDDA<polyraster::TMapPerspective32_i32>;
using iPolyEdgeDDATMap32Perspective_i32_PremultAlpha =
    polyraster::iPolyEdgeDDA<polyraster::TMapPerspective32_i32_PremultAlpha>;
using iPolyEdgeDDATMap32Perspective_ia32 = polyraster::iPolyEdgeDDA<polyraster::TMapPerspective32_ia32>;
using iPolyEdgeDDATMap32Perspective_ia32_PremultAlpha =
    polyraster::iPolyEdgeDDA<polyraster::TMapPerspective32_ia32_PremultAlpha>;

// Entry points (vertices of the caller: convert, then scan) and scan drivers (the converted table), one pair
// per variant; the context must be in textured mode with a texture.
#define ORR_POLYRASTER_VARIANT(name)                                                                         \
    void name(const iRenderContext& context, int count, const Point3d_T* points);                            \
    void name(const iRenderContext& context, int count, RasterInternalPoint_Intel* vertices);
ORR_POLYRASTER_VARIANT(PolyRaster_TMap8_i8)
ORR_POLYRASTER_VARIANT(PolyRaster_TMap8_i32)
ORR_POLYRASTER_VARIANT(PolyRaster_TMap32_i32)
ORR_POLYRASTER_VARIANT(PolyRaster_TMap32_i32_PremultAlpha)
ORR_POLYRASTER_VARIANT(PolyRaster_TMap32_ia32)
ORR_POLYRASTER_VARIANT(PolyRaster_TMap32_ia32_PremultAlpha)
ORR_POLYRASTER_VARIANT(PolyRaster_TMapPerspective32_i32)
ORR_POLYRASTER_VARIANT(PolyRaster_TMapPerspective32_i32_PremultAlpha)
ORR_POLYRASTER_VARIANT(PolyRaster_TMapPerspective32_ia32)
ORR_POLYRASTER_VARIANT(PolyRaster_TMapPerspective32_ia32_PremultAlpha)
#undef ORR_POLYRASTER_VARIANT

// Converters: the first `count` records of g_arVertices from the caller's vertices, scaled by the context's
// texture (nothing without one).
#define ORR_POLYRASTER_CONVERTER(name)                                                                       \
    void name(const iRenderContext& context, int count, const Point3d_T* points);
ORR_POLYRASTER_CONVERTER(PolyRaster_ConvertToInternalFormatTMap8_Intel_i8)
ORR_POLYRASTER_CONVERTER(PolyRaster_ConvertToInternalFormatTMap8_Intel_i32)
ORR_POLYRASTER_CONVERTER(PolyRaster_ConvertToInternalFormatTMap32_Intel_i32)
ORR_POLYRASTER_CONVERTER(PolyRaster_ConvertToInternalFormatTMap32_Intel_i32_PremultAlpha)
ORR_POLYRASTER_CONVERTER(PolyRaster_ConvertToInternalFormatTMap32_Intel_ia32)
ORR_POLYRASTER_CONVERTER(PolyRaster_ConvertToInternalFormatTMap32_Intel_ia32_PremultAlpha)
ORR_POLYRASTER_CONVERTER(PolyRaster_ConvertToInternalFormatTMap32Perspective_i32)
ORR_POLYRASTER_CONVERTER(PolyRaster_ConvertToInternalFormatTMap32Perspective_i32_PremultAlpha)
ORR_POLYRASTER_CONVERTER(PolyRaster_ConvertToInternalFormatTMap32Perspective_ia32)
ORR_POLYRASTER_CONVERTER(PolyRaster_ConvertToInternalFormatTMap32Perspective_ia32_PremultAlpha)
#undef ORR_POLYRASTER_CONVERTER

// Span renderers: one scanline between two edges, into the destination row that starts at `row`.
void RenderTMap8SpanFullPath_Intel_i8(const iRenderContext& context, uint8_t* row,
                                      const iPolyEdgeDDATMap8_Intel_i8& left,
                                      const iPolyEdgeDDATMap8_Intel_i8& right, iTextureInfo* texture);
void RenderTMap8SpanFullPath_Intel_i32(const iRenderContext& context, uint8_t* row,
                                       const iPolyEdgeDDATMap8_Intel_i32& left,
                                       const iPolyEdgeDDATMap8_Intel_i32& right, iTextureInfo* texture);
void RenderTMap32SpanFullPath_Intel_i32(const iRenderContext& context, uint8_t* row,
                                        const iPolyEdgeDDATMap32_Intel_i32& left,
                                        const iPolyEdgeDDATMap32_Intel_i32& right, iTextureInfo* texture);
void RenderTMap32SpanFullPath_Intel_i32(const iRenderContext& context, uint8_t* row,
                                        const iPolyEdgeDDATMap32_Intel_i32_PremultAlpha& left,
                                        const iPolyEdgeDDATMap32_Intel_i32_PremultAlpha& right,
                                        iTextureInfo* texture);
void RenderTMap32SpanFullPath_Intel_ia32(const iRenderContext& context, uint8_t* row,
                                         const iPolyEdgeDDATMap32_Intel_ia32& left,
                                         const iPolyEdgeDDATMap32_Intel_ia32& right, iTextureInfo* texture);
void RenderTMap32SpanFullPath_Intel_ia32(const iRenderContext& context, uint8_t* row,
                                         const iPolyEdgeDDATMap32_Intel_ia32_PremultAlpha& left,
                                         const iPolyEdgeDDATMap32_Intel_ia32_PremultAlpha& right,
                                         iTextureInfo* texture);
void RenderTMap32SpanFullPathPerspective_i32(const iRenderContext& context, uint8_t* row,
                                             const iPolyEdgeDDATMap32Perspective_i32& left,
                                             const iPolyEdgeDDATMap32Perspective_i32& right,
                                             iTextureInfo* texture);
void RenderTMap32SpanFullPathPerspective_i32(const iRenderContext& context, uint8_t* row,
                                             const iPolyEdgeDDATMap32Perspective_i32_PremultAlpha& left,
                                             const iPolyEdgeDDATMap32Perspective_i32_PremultAlpha& right,
                                             iTextureInfo* texture);
void RenderTMap32SpanFullPathPerspective_ia32(const iRenderContext& context, uint8_t* row,
                                              const iPolyEdgeDDATMap32Perspective_ia32& left,
                                              const iPolyEdgeDDATMap32Perspective_ia32& right,
                                              iTextureInfo* texture);
void RenderTMap32SpanFullPathPerspective_ia32(const iRenderContext& context, uint8_t* row,
                                              const iPolyEdgeDDATMap32Perspective_ia32_PremultAlpha& left,
                                              const iPolyEdgeDDATMap32Perspective_ia32_PremultAlpha& right,
                                              iTextureInfo* texture);

namespace polyraster {

using EntryPoint = void (*)(const iRenderContext&, int, const Point3d_T*);

// The variant for a destination format and a texture: an 8-bit destination takes PolyRaster_TMap8_i8 (affine
// only); a 32-bit one takes a 32-bit variant (premultiplied or straight, opaque or alpha destination, affine
// or perspective) when the texture is 32-bit (kPix32, kPix32Alpha, or run-length with a 32-bit rendition),
// else PolyRaster_TMap8_i32 (affine only). Null: nothing is drawn.
EntryPoint SelectTexturePolyVariant(PixelFormat_t destination, IImageBase* texture, bool premultiplied,
                                    bool perspective);

// Draws a textured polygon with the renderer's context: sets the textured flag and installs the texture for
// the call, draws with the selected variant, and restores both. What the 2-D drawers' DrawTexturePoly
// (perspective false) and DrawTexturePolyPerspective (true) do.
void DrawTexturePolySelected(APrimitiveRenderer2d& renderer, const Point3d_T* points, int count,
                             IImageBase* texture, bool perspective);

} // namespace polyraster
