// The natives of the drawing script classes: canvases, pens, images, palettes and colours
// (CanvasNatives.cpp), and rectangles, lines, polygons, custom shapes, 3-D shapes and plane geometry
// (ShapeNatives.cpp). Each is a NativeInterface::NativeOp; DrawRegistrations.cpp names them in the order
// initClassDefsMainDraw enters them.
#pragma once

#include <cstdint>
#include <memory>

#include "Interp/Native/NativeInterface.h"

namespace drawnatives {

#define DRAW_NATIVE(name)                                                                                    \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// Polygons and custom paths refuse to grow past this many points: a script loop cannot exhaust memory.
constexpr size_t kMaxShapePoints = 1000000;

// com.orrindal.Canvas.
DRAW_NATIVE(Canvas_clear);
DRAW_NATIVE(Canvas_extractImage);
DRAW_NATIVE(Canvas_setUpdateContentsOnly);
DRAW_NATIVE(Canvas_setContentsStatic);
DRAW_NATIVE(Canvas_isContentsStatic);
DRAW_NATIVE(Canvas_refreshContents);
DRAW_NATIVE(Canvas_setOptomizeUpdates);
DRAW_NATIVE(Canvas_isOptomizeUpdates);
DRAW_NATIVE(Canvas_pokepixel);
DRAW_NATIVE(Canvas_peekpixel);
// com.orrindal.VisualPen.
DRAW_NATIVE(VisualPen_reset);
DRAW_NATIVE(VisualPen_addPoint);
// com.orrindal.VisualImage.
DRAW_NATIVE(VisualImage_setXY);
DRAW_NATIVE(VisualImage__getPalette);
DRAW_NATIVE(VisualImage__setPalette);
DRAW_NATIVE(VisualImage__makePaletteUnique);
// com.orrindal.Palette.
DRAW_NATIVE(Palette__getNumColors);
DRAW_NATIVE(Palette__getColorAt);
DRAW_NATIVE(Palette__setColorAt);
DRAW_NATIVE(Palette__getColors);
DRAW_NATIVE(Palette__setColors);
// com.orrindal.Color.
DRAW_NATIVE(Color_toString);
DRAW_NATIVE(Color_valueOf);

// com.orrindal.VisualRect.
DRAW_NATIVE(VisualRect_setLocation);
DRAW_NATIVE(VisualRect_getLocation);
DRAW_NATIVE(VisualRect_getX);
DRAW_NATIVE(VisualRect_getY);
DRAW_NATIVE(VisualRect_setRect);
DRAW_NATIVE(VisualRect_getRect);
DRAW_NATIVE(VisualRect_setSize);
DRAW_NATIVE(VisualRect_setSizeOps);
// com.orrindal.VisualLine.
DRAW_NATIVE(VisualLine_setPt1);
DRAW_NATIVE(VisualLine_setPt2);
DRAW_NATIVE(VisualLine_getPt1);
DRAW_NATIVE(VisualLine_getPt2);
// com.orrindal.VisualPoly.
DRAW_NATIVE(VisualPoly_getX);
DRAW_NATIVE(VisualPoly_getY);
DRAW_NATIVE(VisualPoly_getNumSegments);
DRAW_NATIVE(VisualPoly_setXY);
DRAW_NATIVE(VisualPoly_remove);
DRAW_NATIVE(VisualPoly_removeAll);
DRAW_NATIVE(VisualPoly_insert);
// com.orrindal.CustomShape2d.
DRAW_NATIVE(CustomShape2d__setCurveStart);
DRAW_NATIVE(CustomShape2d__setCurveEnd);
DRAW_NATIVE(CustomShape2d__addCurve);
DRAW_NATIVE(CustomShape2d__setCurveControl);
DRAW_NATIVE(CustomShape2d__getNumCurves);
DRAW_NATIVE(CustomShape2d__reset);
// com.orrindal.Shape3d.
DRAW_NATIVE(Shape3d__setMeshRef);
// com.orrindal.Geometry.
DRAW_NATIVE(Geometry_interCircCirc);
DRAW_NATIVE(Geometry_distanceFrom);

#undef DRAW_NATIVE

} // namespace drawnatives
