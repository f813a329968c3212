/*
 * Exercises the Skia renderer manager and the registry that hands it out by name. Two helpers
 * serve the tests: one makes a manager held by a counted pointer, the other turns a commune's
 * renderers into a string that can be compared. Results come back through out-parameters, so
 * several tests start with a junk pointer to show that the call writes it, on refusal too.
 * Communes are deleted and canvases released with DecRef, and reference counts show who still
 * holds what.
 */
#include <gtest/gtest.h>

#include <string>

#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/Skia/SkiaComposeBuffer_SDL.h"
#include "AppFramework/GRAPHICS/Skia/SkiaRendererManager.h"
#include "AppFramework/GRAPHICS/Skia/qxSkiaCanvas.h"
#include "AppFramework/GRAPHICS/Update/AUpdateStrategy.h"

namespace renderermanagertest {

using Orrindal::RefCountedPtr;
using Orrindal::SkiaRendererManager;

RefCountedPtr<SkiaRendererManager> makeManager() {
    return RefCountedPtr<SkiaRendererManager>(new SkiaRendererManager());
}

// Joins the names in list order with single spaces, so the comparison also fixes the order of the
// renderers, and a commune without any gives an empty string.
std::string rendererNames(IArtistCommune& commune) {
    std::string names;
    for (const auto& renderer : commune.GetRenderers())
        names += std::string(names.empty() ? "" : " ") + renderer->GetName().c_str();
    return names;
}

TEST(SkiaRendererManager, CommunesGetTheRenderersOfTheirKindsAndFormat) {
    struct Case {
        PixelFormat_t format;
        unsigned kinds;
        const char* names;
        unsigned present;
    };
    // The kinds are bits: 1 is the blitter, 2 the font renderer, 4 the 2D renderer. Present can be
    // less than asked: 7 with kPix24 gives 6 because that format gets no blitter, and 0x14 gives 4
    // because the bit 0x10 matches no renderer.
    const Case cases[] = {
        {kPix32Alpha, 7, "2D_Skia Font_Skia Blitter_QX", 7},
        {kPix32, 7, "2D_Skia Font_Skia Blitter_QX", 7},
        {kPix24, 7, "2D_Skia Font_Skia", 6},
        {kPix32, 1, "Blitter_QX", 1},
        {kPix565, 1, "", 0},
        {kPix32, 2, "Font_Skia", 2},
        {kPix32, 0, "", 0},
        {kPix32, 0x10, "", 0},
        {kPix32, 0x14, "2D_Skia", 4},
    };
    auto manager = makeManager();
    for (const Case& c : cases) {
        // No object lives at this address, so the calls below work only if CreateCommune replaces
        // it, even when no renderer matches.
        IArtistCommune* commune = reinterpret_cast<IArtistCommune*>(1);
        EXPECT_EQ(manager->CreateCommune(c.format, c.kinds, &commune), 0);
        ASSERT_NE(commune, nullptr);
        EXPECT_EQ(rendererNames(*commune), c.names) << c.kinds << " " << toString(c.format);
        EXPECT_EQ(commune->GetKindsPresent(), c.present) << c.kinds << " " << toString(c.format);
        EXPECT_EQ(commune->GetCanvas(), nullptr);
        EXPECT_EQ(commune->GetPixelFormat(), c.format);
        delete commune;
    }
    EXPECT_EQ(manager->GetReferenceCount(), 1) << "every commune gave its reference back";
}

TEST(SkiaRendererManager, NameAndCapabilities) {
    auto manager = makeManager();
    EXPECT_EQ(manager->GetName(), "Skia");
    // Capability 1 is answered with 1 and the other values tried with -1. The cast lets numbers
    // such as -1 through the enum parameter.
    for (auto [capability, expected] : {std::pair{1, 1}, {0, -1}, {2, -1}, {-1, -1}})
        EXPECT_EQ(manager->GetCapability(Orrindal::ARendererManager::Capability(capability)), expected);
}

TEST(SkiaRendererManager, CanvasesIgnoreTheFlagAndRefuseBadSizes) {
    auto manager = makeManager();
    for (bool flag : {true, false}) {
        ACanvas* canvas = nullptr;
        ASSERT_EQ(
            manager->CreateCanvas(&canvas, SurfaceType_t(1), VideoMemoryLocation_t(0), 32, 16, kPix32, flag),
            0);
        auto* skia = dynamic_cast<qxSkiaCanvas*>(canvas);
        ASSERT_NE(skia, nullptr);
        EXPECT_EQ(skia->GetWidth(), 32);
        EXPECT_EQ(skia->GetHeight(), 16);
        EXPECT_EQ(skia->GetSurfaceType(), 1);
        EXPECT_EQ(skia->GetUpdateStrategy(), nullptr);
        // The caller holds the only reference, so the DecRef below ends the canvas before the next
        // round.
        EXPECT_EQ(canvas->refCount(), 1);
        canvas->DecRef();
    }
    // The height stays at 5, so the width alone causes the refusal. The non-null start value shows
    // that a refusal also clears the pointer.
    for (auto [w, h] : {std::pair{0, 5}, {-1, 5}, {16385, 5}}) {
        ACanvas* canvas = reinterpret_cast<ACanvas*>(1);
        EXPECT_EQ(
            manager->CreateCanvas(&canvas, SurfaceType_t(1), VideoMemoryLocation_t(0), w, h, kPix32, true),
            -1);
        EXPECT_EQ(canvas, nullptr);
    }
}

TEST(SkiaRendererManager, CommuneCanvasesComeFromTheManager) {
    auto manager = makeManager();
    IArtistCommune* commune = nullptr;
    ASSERT_EQ(manager->CreateCommune(kPix32, 7, &commune), 0);
    ASSERT_TRUE(commune->CreateCanvas(20, 10, SurfaceType_t(1), VideoMemoryLocation_t(2)));
    auto* canvas = dynamic_cast<qxSkiaCanvas*>(commune->GetCanvas());
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->GetWidth(), 20);
    // One CreateCanvas call on the commune must reach each of its renderers, not just the commune
    // itself.
    for (const auto& renderer : commune->GetRenderers())
        EXPECT_EQ(renderer->GetCanvas(), canvas) << renderer->GetName().c_str();
    EXPECT_FALSE(commune->CreateCanvas(0, 10, SurfaceType_t(1), VideoMemoryLocation_t(2)));
    EXPECT_EQ(commune->GetCanvas(), canvas) << "a refused size changes nothing";
    delete commune;
}

TEST(SkiaRendererManager, PrimaryBufferWithoutGlContextStillMakesTheCanvas) {
    auto manager = makeManager();
    // The window is only an address to compare. It points at no object, so nothing on this path
    // may read through it.
    AWindow* window = reinterpret_cast<AWindow*>(0x10);
    ACanvas* canvas = nullptr;
    ASSERT_EQ(manager->CreatePrimaryRenderBuffer(&canvas, window, 64, 48, kPix32), 0);
    ASSERT_NE(canvas, nullptr);
    ASSERT_NE(canvas->GetUpdateStrategy(), nullptr);
    EXPECT_EQ(canvas->GetUpdateStrategy()->GetName(), "Fullscreen");
    EXPECT_EQ(manager->GetWindow(), window);
    EXPECT_EQ(manager->GetComposeBuffer()->GetWindow(), window);
    EXPECT_EQ(manager->GetComposeBuffer()->GetTextureName(), 0u) << "no GL context: no texture";
    canvas->DecRef();
    ACanvas* refused = reinterpret_cast<ACanvas*>(1);
    EXPECT_EQ(manager->CreatePrimaryRenderBuffer(&refused, window, 16385, 48, kPix32), -1);
    EXPECT_EQ(refused, nullptr);
}

TEST(GraphicRendererRegistry, NamesAreExactAndSkiaIsAlwaysAvailable) {
    GraphicRendererRegistry registry;
    // The near misses differ from the registered name by case or by one trailing space; an unknown
    // name yields an empty pointer rather than a default manager.
    for (auto [name, registered] :
         {std::pair{"Skia", true}, {"skia", false}, {"", false}, {"Skia ", false}, {"OpenGL", false}}) {
        EXPECT_EQ(registry.IsRegistered(name), registered) << '"' << name << '"';
        auto manager = registry.CreateRendererManager(name);
        EXPECT_EQ(bool(manager), registered) << '"' << name << '"';
        if (manager) {
            EXPECT_EQ(manager->GetName(), "Skia");
            EXPECT_EQ(manager->GetReferenceCount(), 1);
        }
    }
    std::vector<GraphicRendererDescription*> list;
    registry.GetAvailableRenderers(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], &SkiaRendererDesc);
    EXPECT_EQ(list[0]->m_kinds, 7);
    registry.Clear();
    EXPECT_FALSE(registry.IsRegistered("Skia"));
    // Emptied first, so that the size of 1 below counts only what the second call adds.
    list.clear();
    registry.GetAvailableRenderers(list);
    ASSERT_EQ(list.size(), 1u) << "an empty list gets the Skia entry back";
    EXPECT_TRUE(registry.IsRegistered("Skia"));
}

} // namespace renderermanagertest
