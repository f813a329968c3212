// Fuzz target for what scripts hand the drawing natives (Canvas, VisualPen, VisualImage, Palette, VisualRect,
// VisualLine, VisualPoly, CustomShape2d, Shape3d, Geometry, Color) and the curriculum engine's natives
// (Supervisor, Data, LogEntry, UserStatus, OrfAssessment), called through CallNative on a group holding a
// canvas node, a pen, an image node, a rectangle, a line, a polygon, a custom shape and a 3-D shape, with a
// palette; no learner is logged in, so the engine's natives meet no engine. Any result or IException is
// allowed; nothing may crash or read outside an object (AddressSanitizer).
//
// Input: as nativefuzz::callNatives reads it (fuzz/Interp/NativeCallFuzz.h); the handles given out first are
// those of the nodes above (in that order), a destroyed node and the palette. Seeds: calls on each of those
// nodes (ORRINDAL_FUZZ_WRITE_SEEDS=<folder> draw_super_native_fuzz writes them).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Shapes/ICustomShape2d.h"
#include "AppFramework/Framework/Shapes/IVisualLine2d.h"
#include "AppFramework/Framework/Shapes/IVisualPen.h"
#include "AppFramework/Framework/Shapes/IVisualPolygon2d.h"
#include "AppFramework/Framework/Visuals/AVisualRect.h"
#include "AppFramework/Framework/Visuals/ICanvasNode.h"
#include "AppFramework/Framework/Visuals/IShape3d.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/NativeCallFuzz.h"
#include "Support/FuzzSupport.h"
#include "Support/TextFuzzSupport.h"
#include "Utils/Log/AppLog.h"

namespace {

const std::initializer_list<const char*> kDrawSuperClasses = {
    "Canvas",     "VisualPen",     "VisualImage", "Palette",      "VisualRect", "VisualLine",
    "VisualPoly", "CustomShape2d", "Shape3d",     "Geometry",     "Color",      "Supervisor",
    "Data",       "LogEntry",      "UserStatus",  "OrfAssessment"};

struct DrawSuperWorld {
    Interpreter machine;
    MGroup root{"root"};
    CountedPointer<IPalette> palette{new IPalette};
    std::vector<uint32_t> given;

    explicit DrawSuperWorld(JClass* stringClass) {
        machine.m_loader.m_stringClass = stringClass;
        ScriptHandles::install(&machine.m_native->m_resources);
        auto* canvas = new ICanvasNode("canvas");
        canvas->resizeCanvas(16, 16);
        ISceneGNode* nodes[] = {canvas,
                                new IVisualPen("pen"),
                                new IVisualImage("image"),
                                new AVisualRect("rect"),
                                new IVisualLine2d("line"),
                                new IVisualPolygon2d("poly"),
                                new ICustomShape2d("custom"),
                                new IShape3d()};
        NativeInterface::NativeResource& table = machine.m_native->m_resources;
        for (ISceneGNode* node : nodes) {
            root.InsertChild(node, -1);
            given.push_back(uint32_t(table.getHandle(node, ScriptHandles::kNode)));
        }
        auto* gone = new ISceneGNode("gone");
        given.push_back(uint32_t(table.getHandle(gone, ScriptHandles::kNode)));
        delete gone;
        given.push_back(uint32_t(table.getHandle(palette.get(), ScriptHandles::kPalette)));
    }
    ~DrawSuperWorld() {
        root.RemoveChildren();
        ScriptHandles::uninstall(&machine.m_native->m_resources);
    }
};

std::vector<nativefuzz::Native> drawSuperNatives(NativeInterface& bridge) {
    std::vector<nativefuzz::Native> natives;
    for (const nativefuzz::NamedNative& n :
         nativefuzz::nativesOf(bridge, nativefuzz::scriptClasses(kDrawSuperClasses))) {
        // Takes no argument and only starts a background check of the server's format version, which
        // outlives the input's world (a worker of the shared pool that an input's end does not wait for).
        if (*n.method == "checkPubRTFormatVersion")
            continue;
        natives.emplace_back(n.cls, n.method);
    }
    return natives;
}

// For each native in turn, one call whose first slot is a handle given out first (the native's index picks
// which) and whose other slots are small numbers.
fuzzsupport::Seeds drawSuperSeeds() {
    nativefuzz::StringClass stringClass;
    DrawSuperWorld world(&stringClass.cls);
    NativeInterface& bridge = *world.machine.m_native;
    const std::vector<nativefuzz::Native> natives = drawSuperNatives(bridge);
    fuzzsupport::Seeds seeds;
    ByteString input;
    for (size_t i = 0; i < natives.size() && i < 256; ++i) {
        const NativeInterface::NativeEntry* entry = bridge.findEntry(natives[i].first, natives[i].second);
        input.push_back(static_cast<unsigned char>(i));
        for (uint32_t slot = 0; slot < entry->argSlots; ++slot) {
            if (slot == 0) {
                input.push_back(0); // a handle given out before
                input.push_back(static_cast<unsigned char>(i % world.given.size()));
            } else {
                input.push_back(7); // four bytes as they are
                const unsigned char word[4] = {static_cast<unsigned char>(slot * 3), 0, 0, 0};
                input.append(word, 4);
            }
        }
        if (i % 8 == 7 || i + 1 == natives.size()) {
            seeds.emplace_back("calls_" + std::to_string(i / 8), input);
            input.clear();
        }
    }
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    AppLog::setMaxLogLevel(-1);
    textfuzz::setUpGraphics();
    fuzzsupport::writeSeedsIfAsked(drawSuperSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static nativefuzz::StringClass* stringClass = new nativefuzz::StringClass;
    DrawSuperWorld world(&stringClass->cls);
    static const std::vector<nativefuzz::Native> natives = drawSuperNatives(*world.machine.m_native);
    nativefuzz::callNatives(world.machine, &stringClass->cls, natives, world.given, data, size);
    return 0;
}
