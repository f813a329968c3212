// Registration of the drawing script classes: initClassDefsMainDraw stores the natives of Canvas, VisualPen,
// VisualImage, Palette, VisualRect, VisualLine, VisualPoly, CustomShape2d, Shape3d, Geometry and Color (51
// natives), each class in its order and each method in its class's order, with the argument and result slots
// of the method's declaration (CallNative refuses a call whose method disagrees).
#include <iterator>

#include "Interp/Native/DrawNatives.h"
#include "Interp/Native/NativeInterface.h"

namespace {

using namespace drawnatives;

// Each row holds the script class, the method's script name, its argument slots, its result slots
// and the function. The receiver counts as an argument: Canvas.clear has 1 slot for the receiver
// alone, and CustomShape2d._addCurve has 7, the receiver and six more. A method whose script name
// starts with an underscore gets two in the function's name, as in VisualImage__getPalette. When a
// method's declaration changes, its row has to change with it. A new native belongs at its
// method's place within its class, not simply at the end of the table.
const NativeInterface::NativeSpec kMainDraw[] = {
    {"com.orrindal.Canvas", "clear", 1, 0, Canvas_clear},
    {"com.orrindal.Canvas", "extractImage", 5, 0, Canvas_extractImage},
    {"com.orrindal.Canvas", "setUpdateContentsOnly", 2, 0, Canvas_setUpdateContentsOnly},
    {"com.orrindal.Canvas", "setContentsStatic", 2, 0, Canvas_setContentsStatic},
    {"com.orrindal.Canvas", "isContentsStatic", 1, 1, Canvas_isContentsStatic},
    {"com.orrindal.Canvas", "refreshContents", 1, 0, Canvas_refreshContents},
    {"com.orrindal.Canvas", "setOptomizeUpdates", 2, 0, Canvas_setOptomizeUpdates},
    {"com.orrindal.Canvas", "isOptomizeUpdates", 1, 1, Canvas_isOptomizeUpdates},
    {"com.orrindal.Canvas", "pokepixel", 4, 0, Canvas_pokepixel},
    {"com.orrindal.Canvas", "peekpixel", 3, 1, Canvas_peekpixel},
    {"com.orrindal.VisualPen", "reset", 1, 0, VisualPen_reset},
    {"com.orrindal.VisualPen", "addPoint", 3, 0, VisualPen_addPoint},
    {"com.orrindal.VisualImage", "setXY", 3, 0, VisualImage_setXY},
    {"com.orrindal.VisualImage", "_getPalette", 1, 1, VisualImage__getPalette},
    {"com.orrindal.VisualImage", "_setPalette", 2, 0, VisualImage__setPalette},
    {"com.orrindal.VisualImage", "_makePaletteUnique", 1, 1, VisualImage__makePaletteUnique},
    {"com.orrindal.Palette", "_getNumColors", 1, 1, Palette__getNumColors},
    {"com.orrindal.Palette", "_getColorAt", 2, 1, Palette__getColorAt},
    {"com.orrindal.Palette", "_setColorAt", 3, 0, Palette__setColorAt},
    {"com.orrindal.Palette", "_getColors", 1, 0, Palette__getColors},
    {"com.orrindal.Palette", "_setColors", 1, 0, Palette__setColors},
    {"com.orrindal.VisualRect", "setLocation", 3, 0, VisualRect_setLocation},
    {"com.orrindal.VisualRect", "getLocation", 1, 1, VisualRect_getLocation},
    {"com.orrindal.VisualRect", "getX", 1, 1, VisualRect_getX},
    {"com.orrindal.VisualRect", "getY", 1, 1, VisualRect_getY},
    {"com.orrindal.VisualRect", "setRect", 2, 0, VisualRect_setRect},
    {"com.orrindal.VisualRect", "getRect", 1, 1, VisualRect_getRect},
    {"com.orrindal.VisualRect", "setSize", 3, 0, VisualRect_setSize},
    {"com.orrindal.VisualRect", "setSizeOps", 3, 0, VisualRect_setSizeOps},
    {"com.orrindal.VisualLine", "setPt1", 2, 0, VisualLine_setPt1},
    {"com.orrindal.VisualLine", "setPt2", 2, 0, VisualLine_setPt2},
    {"com.orrindal.VisualLine", "getPt1", 1, 1, VisualLine_getPt1},
    {"com.orrindal.VisualLine", "getPt2", 1, 1, VisualLine_getPt2},
    {"com.orrindal.VisualPoly", "getX", 2, 1, VisualPoly_getX},
    {"com.orrindal.VisualPoly", "getY", 2, 1, VisualPoly_getY},
    {"com.orrindal.VisualPoly", "getNumSegments", 1, 1, VisualPoly_getNumSegments},
    {"com.orrindal.VisualPoly", "setXY", 4, 0, VisualPoly_setXY},
    {"com.orrindal.VisualPoly", "remove", 2, 0, VisualPoly_remove},
    {"com.orrindal.VisualPoly", "removeAll", 1, 0, VisualPoly_removeAll},
    {"com.orrindal.VisualPoly", "insert", 4, 0, VisualPoly_insert},
    {"com.orrindal.CustomShape2d", "_setCurveStart", 4, 0, CustomShape2d__setCurveStart},
    {"com.orrindal.CustomShape2d", "_setCurveEnd", 4, 0, CustomShape2d__setCurveEnd},
    {"com.orrindal.CustomShape2d", "_addCurve", 7, 0, CustomShape2d__addCurve},
    {"com.orrindal.CustomShape2d", "_setCurveControl", 6, 0, CustomShape2d__setCurveControl},
    {"com.orrindal.CustomShape2d", "_getNumCurves", 1, 1, CustomShape2d__getNumCurves},
    {"com.orrindal.CustomShape2d", "_reset", 1, 0, CustomShape2d__reset},
    {"com.orrindal.Shape3d", "_setMeshRef", 2, 0, Shape3d__setMeshRef},
    {"com.orrindal.Geometry", "interCircCirc", 4, 1, Geometry_interCircCirc},
    {"com.orrindal.Geometry", "distanceFrom", 3, 1, Geometry_distanceFrom},
    {"com.orrindal.Color", "toString", 1, 1, Color_toString},
    {"com.orrindal.Color", "valueOf", 1, 1, Color_valueOf},
};

} // namespace

// A member of NativeInterface defined here, next to its table, so that kMainDraw can stay private
// to this source file. This is the one route by which the rows leave it: a native that is declared
// in DrawNatives.h and defined, but has no row above, is not registered by this function.
void NativeInterface::initClassDefsMainDraw() {
    // The count is taken from the array itself, so a row can be added or removed without a number
    // to keep in step. This works because kMainDraw is a true array; std::size does not compile
    // for a plain pointer. The table has static storage and lasts as long as the program, so
    // pointers into it, and to the names in its rows, stay valid after this call.
    addNatives(kMainDraw, std::size(kMainDraw));
}
