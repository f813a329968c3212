// Canvas.pokepixel called from a script (javac-compiled, run through RunMethod): an 800 x 600 fill, 480,000
// calls, each with a Color object, against ICanvasNode::PokePixel called directly for the same pixels on the
// same canvas (a Cairo image surface), in the same run.
#include <benchmark/benchmark.h>

#include "AppFramework/Framework/Visuals/ICanvasNode.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/ScriptBench.h"
#include "Net/Transport/NetApp.h"
#include "Support/BenchRatios.h"
#include "TestSupport/StillVideoCard.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace {

// Both benchmarks paint the same pattern on one shared canvas: red from x, green from y, blue from
// x ^ y, fully opaque. fillCanvas() sets up the graphics system and the node on first use, and
// pokeScript() compiles the Java side on first use. Only the script benchmark calls pokeScript(),
// so the direct one runs even without javac. The script receives the node as an integer handle,
// while the direct loop calls the node itself.
constexpr int kFillWidth = 800;
constexpr int kFillHeight = 600;

// One Color serves the whole fill, so a run makes a single object however many pixels it writes.
// The components are given as plain ints that go above 255, up to 799 for red; the pixel check
// after the timed loop expects only their low bytes to arrive.
const char* const kPokeBenchJava = R"(
import com.orrindal.Canvas;
import com.orrindal.Color;

public class PokeBench {
    static int fill(int canvas, int width, int height) {
        Color c = new Color();
        c.a = 255;
        for (int y = 0; y < height; y++) {
            c.g = y;
            for (int x = 0; x < width; x++) {
                c.r = x;
                c.b = x ^ y;
                Canvas.pokepixel(canvas, x, y, c);
            }
        }
        return width * height;
    }
}
)";

// The graphics system without a display and one live 800 x 600 canvas node, shared by both benchmarks.
struct FillCanvas {
    ICanvasNode node{"canvas"};
    bool ok = false;
    // The order matters: the graphics system is initialized and its mode set (0 means success)
    // before the canvas is sized, and the node is activated last. An early return leaves ok false,
    // which makes both benchmarks skip.
    FillCanvas() {
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new testsupport::StillVideoCard());
        if (IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32) != 0 ||
            !node.resizeCanvas(kFillWidth, kFillHeight))
            return;
        node.onActiveTraversal(true);
        ok = node.GetCanvas() != nullptr;
    }
};

FillCanvas& fillCanvas() {
    static FillCanvas canvas;
    return canvas;
}

benchscript::CompiledScript& pokeScript() {
    static benchscript::CompiledScript script("pokeBench", "PokeBench", kPokeBenchJava,
                                              {"PokeBench", "kex/lang/Object", "kex/lang/String",
                                               "com/orrindal/Canvas", "com/orrindal/Color",
                                               "com/orrindal/Rect", "com/orrindal/NativeResource"});
    return script;
}

void BM_ScriptPokePixelFill(benchmark::State& state) {
    AppLog::setMaxLogLevel(-1);
    NetApp::sm_usePackFiles = true;
    if (!pokeScript().ok || !fillCanvas().ok) {
        state.SkipWithError("javac, the converter or the canvas failed");
        return;
    }
    Interpreter machine;
    JClass* cls = benchscript::loadScriptClass(machine, "PokeBench");
    if (cls == nullptr) {
        state.SkipWithError("the script class did not load");
        return;
    }
    const int32_t canvas = machine.m_native->m_resources.getHandle(&fillCanvas().node, ScriptHandles::kNode);
    const QXString<char>* run = UniqueString::Get("fill");
    // Three ints, matching fill's parameters: the canvas handle, the width and the height.
    const QXString<char>* types = UniqueString::Get("III");
    int filled = 0;
    for (auto _ : state) {
        filled = machine.RunMethod(cls, 0, run, types, {canvas, kFillWidth, kFillHeight}, true).toInt32();
        // There is no collector yet: free the Color each run made.
        for (uint32_t h = 1; h < machine.m_handleCount; ++h)
            machine.FreeHandle(int(h));
    }
    // The returned count alone would not show that pixels were written, so the last one is read
    // back too. At x = 799, y = 599 the low bytes are 31 and 87, and 799 ^ 599 = 328 leaves 72, so
    // the expected colour is (31, 87, 72, 255).
    if (filled != kFillWidth * kFillHeight || fillCanvas().node.PeekPixel(kFillWidth - 1, kFillHeight - 1) !=
                                                  IRGB(uint8_t(kFillWidth - 1), uint8_t(kFillHeight - 1),
                                                       uint8_t((kFillWidth - 1) ^ (kFillHeight - 1)), 255))
        state.SkipWithError("the script did not fill the canvas");
    benchmark::DoNotOptimize(filled);
}
BENCHMARK(BM_ScriptPokePixelFill)->Unit(benchmark::kMillisecond);

void BM_DirectPokePixelFill(benchmark::State& state) {
    if (!fillCanvas().ok) {
        state.SkipWithError("the canvas failed");
        return;
    }
    ICanvasNode& node = fillCanvas().node;
    for (auto _ : state) {
        // Row by row, as in the script, with the casts keeping the low byte of each component so
        // that both sides write equal colours.
        for (int y = 0; y < kFillHeight; y++)
            for (int x = 0; x < kFillWidth; x++)
                node.PokePixel(x, y, IRGB(uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255));
        // Makes the compiler treat the written pixels as observed, so the stores of a pass cannot
        // be dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectPokePixelFill)->Unit(benchmark::kMillisecond);

const benchratio::Pair pokePixelPair("BM_ScriptPokePixelFill", "BM_DirectPokePixelFill");

} // namespace
