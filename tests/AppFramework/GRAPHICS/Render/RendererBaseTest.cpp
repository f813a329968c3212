/*
 * Checks the state a renderer base keeps between draw calls: its clip rectangle, canvas, mask and
 * render context, and the font and style of a font renderer. The tests change that state through
 * the setters of recording subclasses and read it back through getters or a shared log. Ownership
 * is checked by exact reference counts: a CountedPointer in the test holds one reference, and a
 * renderer, mask state or context that keeps the object adds its own. A count of 2 is therefore
 * the test plus one keeper, and a return to 1 means that the keeper has let go.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Image/IImageBase.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "RenderTestSupport.h"

namespace rendererbasetest {

using rendertestsupport::Log;
using rendertestsupport::RecordingRenderer;
using rendertestsupport::SizedCanvas;

// Pairs a request with its outcome: `stored` is what GetClipRect gives afterwards and `result` is
// what SetClipRect returns. When nothing is left, the stored rectangle is all zeros, not an empty
// one at the asked position.
struct ClipCase {
    tRect<int> asked;
    tRect<int> stored;
    bool result;
};

TEST(RendererClip, IntersectsWithTheCanvas) {
    // Right and bottom are exclusive, so against 640x480 the first case is cut to {0, 5, 640,
    // 480}, and the last keeps just the corner pixel (639, 479).
    const ClipCase cases[] = {
        {{-20, 5, 700, 500}, {0, 5, 640, 480}, true},
        {{10, 490, 20, 600}, {0, 0, 0, 0}, false}, // below the canvas
        {{30, 10, 30, 50}, {0, 0, 0, 0}, false},   // no width
        {{700, 10, 800, 20}, {0, 0, 0, 0}, false}, // right of the canvas
        {{-5, -5, 0, 10}, {0, 0, 0, 0}, false},    // ends where the canvas starts
        {{639, 479, 641, 481}, {639, 479, 640, 480}, true},
    };
    CountedPointer<SizedCanvas> canvas(new SizedCanvas(640, 480, kPix32));
    Log log;
    CountedPointer<RecordingRenderer> renderer(new RecordingRenderer(APrimitiveRenderer::kBlitter, "r", log));
    ASSERT_TRUE(renderer->AttachCanvas(canvas));
    // The cases share one renderer, so a request must be cut against the canvas and not against
    // the clip left before it: the last case succeeds right after four that stored an empty clip.
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(rendertestsupport::rectText(c.asked));
        EXPECT_EQ(renderer->SetClipRect(c.asked), c.result);
        EXPECT_EQ(renderer->GetClipRect(), c.stored);
    }
}

TEST(RendererClip, WithoutACanvasNothingIsLeft) {
    Log log;
    CountedPointer<RecordingRenderer> renderer(new RecordingRenderer(APrimitiveRenderer::kBlitter, "r", log));
    // Without a canvas there is no area to intersect with, so even a well-formed request is
    // refused.
    EXPECT_FALSE(renderer->SetClipRect({0, 0, 10, 10}));
    EXPECT_EQ(renderer->GetClipRect(), tRect<int>());
}

TEST(RendererCanvas, AttachKeepsRefusesAndDetaches) {
    CountedPointer<SizedCanvas> canvas(new SizedCanvas(640, 480, kPix32));
    CountedPointer<SizedCanvas> palette(new SizedCanvas(64, 64, kPixPalette8));
    Log log;
    CountedPointer<RecordingRenderer> renderer(
        new RecordingRenderer(APrimitiveRenderer::kBlitter, "r", log, canvas));
    EXPECT_EQ(renderer->GetClipRect(), tRect<int>(0, 0, 640, 480)) << "constructed with a canvas";
    EXPECT_EQ(canvas->refCount(), 2);

    // A clip smaller than the canvas is set first, so that an unwanted reset to the full size
    // would show below.
    renderer->SetClipRect({10, 10, 20, 20});
    EXPECT_TRUE(renderer->AttachCanvas(canvas));
    EXPECT_EQ(renderer->GetClipRect(), tRect<int>(10, 10, 20, 20)) << "the same canvas leaves the clip alone";
    EXPECT_EQ(canvas->refCount(), 2);

    // A refused attach must change nothing: canvas and clip stay, and the palette canvas gains no
    // reference.
    EXPECT_FALSE(renderer->AttachCanvas(palette)) << "an 8-bit canvas for a 32-bit renderer";
    EXPECT_EQ(renderer->GetCanvas(), canvas.get());
    EXPECT_EQ(renderer->GetClipRect(), tRect<int>(10, 10, 20, 20));
    EXPECT_EQ(palette->refCount(), 1);

    CountedPointer<SizedCanvas> other(new SizedCanvas(100, 50, kPix32Alpha));
    EXPECT_TRUE(renderer->AttachCanvas(other));
    EXPECT_EQ(renderer->GetClipRect(), tRect<int>(0, 0, 100, 50));
    EXPECT_EQ(canvas->refCount(), 1) << "the old canvas is given back";
    EXPECT_EQ(other->refCount(), 2);

    // Null is the way to detach; it counts as success and drops the renderer's reference.
    EXPECT_TRUE(renderer->AttachCanvas(nullptr));
    EXPECT_EQ(renderer->GetCanvas(), nullptr);
    EXPECT_EQ(other->refCount(), 1);
}

TEST(RendererCanvas, TheLastHolderDeletesTheCanvas) {
    bool deleted = false;
    // A raw pointer, so the test itself has to give back the reference the canvas starts with.
    auto* canvas = new SizedCanvas(8, 8, kPix32, &deleted);
    Log log;
    {
        CountedPointer<RecordingRenderer> renderer(
            new RecordingRenderer(APrimitiveRenderer::kBlitter, "r", log, canvas));
        // Gives up the creator's reference while the renderer still holds its own; the canvas must
        // then live until the inner scope ends.
        canvas->DecRef();
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);
}

TEST(RendererMask, SetAndClear) {
    CountedPointer<SizedCanvas> mask(new SizedCanvas(100, 50, kPixPalette8));
    Log log;
    CountedPointer<RecordingRenderer> renderer(new RecordingRenderer(APrimitiveRenderer::kBlitter, "r", log));
    IMaskState state;
    state.Set(10, 20, mask, true, true);
    EXPECT_TRUE(state.m_enabled);
    EXPECT_EQ(mask->refCount(), 2);

    renderer->SetClipMask(state);
    const iRenderContext& context = renderer->GetRenderContext();
    // The offset plus the mask's size: 10 + 100 = 110 and 20 + 50 = 70.
    EXPECT_EQ(context.m_maskRect, tRect<int>(10, 20, 110, 70));
    EXPECT_TRUE(context.m_mask.m_enabled);
    EXPECT_TRUE(context.m_mask.m_inverted);
    EXPECT_TRUE(context.m_mask.m_secondFlag);
    EXPECT_EQ(context.m_mask.GetMask(), mask.get());
    // Three holders now: the test's pointer, `state` and the renderer's context.
    EXPECT_EQ(mask->refCount(), 3);

    // The state's own enabled flag is copied last.
    state.m_enabled = false;
    renderer->SetClipMask(state);
    EXPECT_FALSE(context.m_mask.m_enabled);
    EXPECT_EQ(mask->refCount(), 3) << "the same mask is not counted twice";

    renderer->SetClipMask(IMaskState());
    EXPECT_FALSE(context.m_mask.m_enabled);
    EXPECT_EQ(context.m_mask.GetMask(), nullptr);
    EXPECT_EQ(mask->refCount(), 2);
    EXPECT_EQ(context.m_maskRect, tRect<int>(10, 20, 110, 70)) << "the rectangle and offset stay";
    EXPECT_EQ(context.m_mask.m_x, 10);

    // EnableMask returns the flag as it was before the call: off after the empty state, then on
    // from the first call.
    EXPECT_FALSE(renderer->EnableMask(true)) << "the previous flag";
    EXPECT_TRUE(renderer->EnableMask(false));
}

TEST(RendererMask, StatesShareTheMaskCanvas) {
    CountedPointer<SizedCanvas> first(new SizedCanvas(4, 4, kPix32));
    CountedPointer<SizedCanvas> second(new SizedCanvas(4, 4, kPix32));
    {
        // Both states end with this block, so whatever they still hold must be released by then.
        IMaskState a;
        a.Set(1, 2, first, false, false);
        IMaskState b(a);
        EXPECT_EQ(first->refCount(), 3);
        b.Set(0, 0, second, false, false);
        EXPECT_EQ(first->refCount(), 2);
        // Assignment lets go of `first` and shares `second`, which is then held by the test, a and
        // b.
        a = b;
        EXPECT_EQ(first->refCount(), 1);
        EXPECT_EQ(second->refCount(), 3);
        a = a;
        EXPECT_EQ(second->refCount(), 3);
        b.Set(0, 0, nullptr, false, false);
        EXPECT_FALSE(b.m_enabled);
    }
    EXPECT_EQ(first->refCount(), 1);
    EXPECT_EQ(second->refCount(), 1);
}

TEST(RenderContext, DefaultsTransparencyAndTexture) {
    Log log;
    CountedPointer<RecordingRenderer> renderer(new RecordingRenderer(APrimitiveRenderer::k2d, "r", log));
    iRenderContext& context = renderer->GetRenderContext();
    EXPECT_EQ(context.m_alpha, 255);
    EXPECT_TRUE(context.m_colorKey);
    EXPECT_EQ(context.m_textureWrapU, 2);
    EXPECT_EQ(context.m_textureWrapV, 2);
    // With the colour key on the mask covers the three colour bytes; with it off, just the alpha
    // byte.
    EXPECT_EQ(context.TransparencyMask(), 0x00FFFFFFu);
    context.m_colorKey = false;
    EXPECT_EQ(context.TransparencyMask(), 0xFF000000u);

    CountedPointer<SizedCanvas> texture(new SizedCanvas(4, 4, kPix32));
    context.SetTexture(texture);
    EXPECT_EQ(texture->refCount(), 2);
    context.SetTexture(texture);
    EXPECT_EQ(texture->refCount(), 2);
    context.SetTexture(nullptr);
    EXPECT_EQ(texture->refCount(), 1);
    context.SetTexture(texture);
    // Drops the last reference to the renderer while its context still holds the texture.
    // `context` refers into the renderer and must not be used after this.
    renderer = nullptr;
    EXPECT_EQ(texture->refCount(), 1) << "the renderer gives the texture back when it goes";
}

// Logs the style setters, so that a test can see which of them the base class calls, with what
// values and in what order. The log is held by reference and must outlive the renderer.
class RecordingFontRenderer : public APrimitiveRendererFont {
public:
    explicit RecordingFontRenderer(Log& log) : APrimitiveRendererFont("font"), m_log(log) {}
    bool IsCompatible(PixelFormat_t) override { return true; }
    void SetTextColor(const IRGB& c) override { m_log.push_back("text " + std::to_string(c.GetPacked())); }
    void SetBGColor(const IRGB& c) override {
        m_log.push_back("background " + std::to_string(c.GetPacked()));
    }
    void SetBGTransparentMode(bool transparent) override {
        m_log.push_back(std::string("transparent ") + (transparent ? "on" : "off"));
        APrimitiveRendererFont::SetBGTransparentMode(transparent);
    }
    void DrawText(float, float, const ITransform2d*, const wchar_t*, unsigned, unsigned) override {}
    void GetDimensionsUnicode(const wchar_t*, float&, float&, int, unsigned, float*, float*) override {}
    void GetCharWidths(const wchar_t*, std::vector<float>&, int, int) override {}
    void GetVerticalFontMetrics(VerticalFontMetrics&) override {}

private:
    Log& m_log;
};

TEST(FontRendererBase, StyleGoesThroughTheSettersInOrder) {
    Log log;
    CountedPointer<RecordingFontRenderer> font(new RecordingFontRenderer(log));
    EXPECT_EQ(font->GetType(), APrimitiveRenderer::kFont);
    EXPECT_EQ(font->GetFontDesc().m_faceName, "Arial");
    EXPECT_EQ(font->GetFontDesc().m_pointSize, 10);

    // The last three numbers differ so that a mixed-up field would show; the render style reads
    // back as 3.
    IFontStyle style(IRGB(1, 2, 3), IRGB(4, 5, 6), false, 1, 2, 3);
    font->UseFontStyle(style);
    EXPECT_EQ(log, (Log{"text " + std::to_string(IRGB(1, 2, 3).GetPacked()),
                        "background " + std::to_string(IRGB(4, 5, 6).GetPacked()), "transparent off"}));
    EXPECT_TRUE(font->GetFontStyle() == style);
    EXPECT_EQ(font->GetFontStyle().GetRenderStyle(), 3);

    IFontDesc courier("Courier", 12, 0, 0, 0.0f, 0);
    EXPECT_TRUE(font->UseFont(courier));
    EXPECT_EQ(font->GetFontDesc().m_faceName, "Courier");
    EXPECT_EQ(font->GetFontDesc().m_pointSize, 12);
}

} // namespace rendererbasetest
