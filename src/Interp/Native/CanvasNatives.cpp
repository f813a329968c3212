// The natives of com.orrindal.Canvas, VisualPen, VisualImage, Palette and Color. The receiver (slot 0) of
// the first four is the handle of a canvas node, pen, image node or palette; a handle of anything else fails
// the call. Color's slot 0 holds a Color object ("toString") or a String ("valueOf").
#include <cmath>
#include <cstring>
#include <limits>

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Shapes/IVisualPen.h"
#include "AppFramework/Framework/Visuals/ICanvasNode.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "Interp/Native/DrawNatives.h"
#include "Interp/Native/NativeCall.h"
#include "Utils/Text/UniqueString.h"

namespace drawnatives {

namespace {

// The receiver of the Canvas natives. They use it without a null test, as resolve fails the call
// for a handle of another kind.
ICanvasNode* canvasNode(const NativeCall& call) {
    return call.resolve<ICanvasNode>(0);
}

// A side of an area as the canvas takes it: finite and within int's range, so that truncation is defined.
bool sideInRange(float v) {
    // The comparison is made in double because float cannot hold 2147483647: it would round to
    // 2147483648 and let that value through. The bounds are exclusive and one beyond int's range,
    // since truncation goes towards zero. So -2147483648 passes and 2147483648 is refused;
    // isfinite turns away NaN and the infinities.
    return std::isfinite(v) && double(v) > double(std::numeric_limits<int>::min()) - 1.0 &&
           double(v) < double(std::numeric_limits<int>::max()) + 1.0;
}

// The size an extraction asks for: the argument, or for 0 the area's extent truncated.
bool extractedSide(int argument, float from, float to, int& out) {
    // Any argument but 0 is taken as it is, even a negative one, and the result is still true; the
    // caller must check the size itself.
    if (argument != 0) {
        out = argument;
        return true;
    }
    // Two sides that each fit an int can lie further apart than an int can hold: from -2000000000
    // to 2000000000 is 4000000000, which is refused here. Hence the subtraction in double and the
    // test before the cast. A reversed area gives a negative extent, which passes and is left to
    // the caller.
    const double extent = double(to) - double(from);
    if (!(extent > -2147483649.0 && extent < 2147483648.0))
        return false;
    out = int(extent);
    return true;
}

// The palette's handle for scripts (registered when new); 0 for none. The table keeps no reference: the
// palette forgets its handle when it goes.
uint32_t pushPalette(const NativeCall& call, const CountedPointer<IPalette>& palette) {
    // Scripts hold a palette as an integer handle, not as an object reference, hence pushInt. A
    // null pointer is the case that yields 0.
    return call.pushInt(call.bridge().m_resources.getHandle(palette.get(), ScriptHandles::kPalette));
}

IPalette* palette(const NativeCall& call) {
    return call.resolve<IPalette>(0);
}

// Entries a palette holds: its count, never more than its table.
int32_t entryCount(const IPalette& p) {
    // The bound for every index used with GetEntries or SetEntries below. The cast gives both
    // arguments of std::min the same type, which its template needs.
    return std::min(p.GetCount(), int32_t(IPalette::kMaxEntries));
}

} // namespace

// com.orrindal.Canvas

uint32_t Canvas_clear(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    canvasNode(call)->Clear();
    return call.none();
}

// Slots 1 to 4 hold the Rect, the width, the height and the group that is to be the parent.
// Everything is read and checked before DoExtractImage runs, so a call that fails a check has
// changed nothing. The script gets no value back.
uint32_t Canvas_extractImage(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ICanvasNode* source = canvasNode(call);
    const QXString<char>* rectClass = UniqueString::Get("com.orrindal.Rect");
    const uint32_t area = call.object(1, rectClass);
    const tRect<float> rect(call.floatFieldOf(area, UniqueString::Get("left")),
                            call.floatFieldOf(area, UniqueString::Get("top")),
                            call.floatFieldOf(area, UniqueString::Get("right")),
                            call.floatFieldOf(area, UniqueString::Get("bottom")));
    const int widthArg = call.i(2), heightArg = call.i(3);
    MGroup* parent = call.resolve<MGroup>(4);
    // The code below relies on these checks without an else, so fail must not return.
    if (!sideInRange(rect.left) || !sideInRange(rect.top) || !sideInRange(rect.right) ||
        !sideInRange(rect.bottom))
        call.fail("an area that is not a finite rectangle within the canvas's range");
    int width = 0, height = 0;
    // The order matters: extractedSide has to fill width and height before they are compared. For
    // sides 10.5 and 42 with argument 0 the extent 31.5 becomes 31. An argument of -5, or an area
    // narrower than one unit, gets through extractedSide and is stopped by the test against 1. The
    // message below spells the upper limit out, so it has to be kept in step with kMaxSide.
    if (!extractedSide(widthArg, rect.left, rect.right, width) ||
        !extractedSide(heightArg, rect.top, rect.bottom, height) || width < 1 ||
        width > ICanvasNode::kMaxSide || height < 1 || height > ICanvasNode::kMaxSide)
        call.fail("an extracted size outside 1 to 16384");
    // dynamic_cast gives null both for a parent without a scene and for a scene of another type,
    // so one test covers the two.
    auto* scene = dynamic_cast<ISceneGraph*>(parent->GetScene());
    if (scene == nullptr || scene->GetSGMgr() == nullptr)
        call.fail("a parent outside a scene");
    if (source->GetCanvas() == nullptr)
        call.fail("a canvas node without a canvas");
    if (!ICanvasNode::DoExtractImage(source, rect, width, height, parent, true))
        call.fail("the canvas refused the extracted size");
    return call.none();
}

uint32_t Canvas_setUpdateContentsOnly(NativeInterface& bridge, uint32_t sp,
                                      std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    canvasNode(call)->SetUpdateContentsOnly(call.b(1));
    return call.none();
}

uint32_t Canvas_setContentsStatic(NativeInterface& bridge, uint32_t sp,
                                  std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    canvasNode(call)->SetContentStatic(call.b(1));
    return call.none();
}

uint32_t Canvas_isContentsStatic(NativeInterface& bridge, uint32_t sp,
                                 std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // The bit is stored in the positive sense: set means static.
    return call.pushBool((canvasNode(call)->GetSubclassWord() & ICanvasNode::kContentsStatic) != 0);
}

uint32_t Canvas_refreshContents(NativeInterface& bridge, uint32_t sp,
                                std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    canvasNode(call)->RefreshContents();
    return call.none();
}

uint32_t Canvas_setOptomizeUpdates(NativeInterface& bridge, uint32_t sp,
                                   std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    canvasNode(call)->SetOptomizeUpdates(call.b(1));
    return call.none();
}

uint32_t Canvas_isOptomizeUpdates(NativeInterface& bridge, uint32_t sp,
                                  std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // The bit is stored in the negative sense, unlike kContentsStatic: set means not optimized, so
    // the test is for 0. A word with neither bit set reads as optimized and not static.
    return call.pushBool((canvasNode(call)->GetSubclassWord() & ICanvasNode::kNotOptimized) == 0);
}

uint32_t Canvas_pokepixel(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ICanvasNode* node = canvasNode(call);
    // The colour is the last argument, an object in slot 3, and is read before the node is
    // touched; the coordinates in slots 1 and 2 go to the node unchecked.
    const IRGB colour = call.colour(3);
    node->PokePixel(call.i(1), call.i(2), colour);
    return call.none();
}

uint32_t Canvas_peekpixel(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    ICanvasNode* node = canvasNode(call);
    return call.pushReference(call.newColour(node->PeekPixel(call.i(1), call.i(2))));
}

// com.orrindal.VisualPen

uint32_t VisualPen_reset(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    call.resolve<IVisualPen>(0)->Reset();
    return call.none();
}

uint32_t VisualPen_addPoint(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    call.resolve<IVisualPen>(0)->AddPoint(tPoint<float>(call.f(1), call.f(2)), false);
    return call.none();
}

// com.orrindal.VisualImage

uint32_t VisualImage_setXY(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // The script's integers become floats, which are exact only up to 16777216 in size; 16777217
    // would land on 16777216.
    call.resolve<IVisualImage>(0)->SetLocation(tPoint<float>(float(call.i(1)), float(call.i(2))), false);
    return call.none();
}

uint32_t VisualImage__getPalette(NativeInterface& bridge, uint32_t sp,
                                 std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return pushPalette(call, call.resolve<IVisualImage>(0)->GetPalette());
}

uint32_t VisualImage__setPalette(NativeInterface& bridge, uint32_t sp,
                                 std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IVisualImage* image = call.resolve<IVisualImage>(0);
    // Handle 0 names no palette: the image keeps its own rather than losing it.
    IPalette* named = call.resolveOrNull<IPalette>(1);
    if (named == nullptr)
        return call.none();
    CountedPointer<IPalette> held;
    held = named; // a counted reference while the palette still has references
    image->SetPalette(held);
    return call.none();
}

uint32_t VisualImage__makePaletteUnique(NativeInterface& bridge, uint32_t sp,
                                        std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // Scripts should go on with the handle returned here: if the image had to be given a palette
    // of its own, a handle obtained earlier from _getPalette need not name it.
    return pushPalette(call, call.resolve<IVisualImage>(0)->MakePaletteUnique());
}

// com.orrindal.Palette

uint32_t Palette__getNumColors(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(palette(call)->GetCount());
}

uint32_t Palette__getColorAt(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    const IPalette* p = palette(call);
    const int32_t index = call.i(1);
    // An index outside the table does not fail the call but reads as 0, which a script cannot tell
    // from an entry whose packed colour is 0. The comparison is signed, so negative indexes need
    // their own test.
    if (index < 0 || index >= entryCount(*p))
        return call.pushInt(0);
    // The packed colour is unsigned but the script's int is signed: a value of 0xFF000000 arrives
    // as -16777216, with the same bits.
    return call.pushInt(int32_t(IRGB(p->GetEntries()[index]).GetPacked()));
}

uint32_t Palette__setColorAt(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    IPalette* p = palette(call);
    const int32_t index = call.i(1);
    // The argument is taken as raw bits, so a negative int is as good a colour as any other.
    const IRGB colour(call.raw(2));
    // An index outside the table is ignored, matching the tolerance of _getColorAt; otherwise
    // exactly one entry is written.
    if (index >= 0 && index < entryCount(*p))
        p->SetEntries(index, 1, &colour);
    return call.none();
}

uint32_t Palette__getColors(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    palette(call);
    return call.none();
}

uint32_t Palette__setColors(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    palette(call);
    return call.none();
}

// com.orrindal.Color

uint32_t Color_toString(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // Slot 0 holds the Color object itself, so it is read with colour and not resolved as a
    // handle.
    return call.pushString(IRGB::RGBAtoString(call.colour(0)));
}

uint32_t Color_valueOf(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    NativeCall call(bridge, sp, handles);
    // Kept in a named local because c_str points into it and must stay valid while the text is
    // parsed.
    const QXString<char> text = call.string(0);
    IRGB colour;
    // The parser writes the four channels straight into the colour by reference. Its outcome is
    // not tested here, so a Color object is made for any text that was read.
    IRGB::StringToRGBA(text.c_str(), colour.red, colour.green, colour.blue, colour.alpha);
    return call.pushReference(call.newColour(colour));
}

} // namespace drawnatives
