/*
 * Keeps the profiler's report as a picture in an off-screen surface, so that frames without a
 * redraw cost just one blit. DrawCanvas drives it: it sizes the surface, has the profiler send its
 * lines through the two free functions into onUpdateProfileItem, which writes them into that same
 * surface, and then blends the surface onto the target. Nothing happens until ShowWindow has been
 * called.
 */
#include "AppFramework/Framework/Runtime/ProfilerCanvasUpdater.h"

#include "AppFramework/Framework/Runtime/IProfiler.h"
#include "AppFramework/GRAPHICS/Blit/APrimitiveRendererBlitter.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Paint/IPenAttributes.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "Utils/Text/StringConversion.h"

namespace {

IBrushAttributes& profilerBoxBrush() {
    static IBrushAttributes brush = [] {
        IBrushAttributes b;
        b.m_color = IRGB(0xFF0000C8u);
        return b;
    }();
    return brush;
}

IFontDesc& profilerFontDesc() {
    static IFontDesc desc("Courier", 10, 0, 0, 0.0f, 0);
    return desc;
}

IFontStyle& profilerFontStyle() {
    static IFontStyle style(IRGB(0xFFFFFFFFu), IRGB(0xFF000000u), true, 0, 0, 0);
    return style;
}

// Bridges the profiler's QXString callback to the std::string one; `data` must be the updater that
// DrawCanvas passed along.
void profilerReportLine(int index, const QXString<char>& line, unsigned long id, void* data) {
    onUpdateCanvas(index, line, id, data);
}

} // namespace

void onUpdateCanvas(int row, const std::string& line, unsigned long id, void* updater) {
    static_cast<ProfilerCanvasUpdater*>(updater)->onUpdateProfileItem(row, line, id);
}

ProfilerCanvasUpdater::ProfilerCanvasUpdater(IProfiler* profiler) : m_profiler(profiler) {}

ProfilerCanvasUpdater::~ProfilerCanvasUpdater() = default;

void ProfilerCanvasUpdater::HideWindow() {
    if (!m_shown)
        return;
    m_shown = false;
    // Without an overlay the first DrawCanvas after the next ShowWindow makes and fills a new one,
    // whatever its `redraw` argument.
    m_overlay.reset();
}

void ProfilerCanvasUpdater::DrawCanvas(IArtistCommune* target, bool redraw) {
    if (!m_shown)
        return;
    const int timers = m_profiler ? int(m_profiler->GetNumTimers()) : 0;
    if (!m_overlay || timers != m_rowsDrawn) {
        m_rowsDrawn = timers;
        // With the default top of 5 and 3 timers the bottom becomes 5 + 15 * 3 + 4 = 54; the
        // bottom set by SetDisplayArea is replaced here.
        m_displayArea.bottom = m_displayArea.top + m_rowHeight * m_rowsDrawn + 4;
        // Releases the old surface before the new one is made, so the two do not exist side by
        // side.
        m_overlay.reset();
        m_overlay.reset(
            IGraphicsSystem::Instance()->CreateCommune(m_displayArea.Width(), m_displayArea.Height(), kPix32,
                                                       7, SurfaceType_t(1), VideoMemoryLocation_t(2)));
        // A new surface holds no table yet, so it must be filled even if the caller asked for no
        // redraw.
        redraw = true;
    }
    ACanvas* overlayCanvas = m_overlay ? m_overlay->GetCanvas() : nullptr;
    if (!overlayCanvas)
        return;
    if (redraw) {
        m_overlay->BeginDraw();
        if (APrimitiveRenderer2d* drawer = m_overlay->GetPrimitiveDrawer()) {
            drawer->SetBrushAttributes(profilerBoxBrush());
            // The fill covers the whole surface and so wipes the previous report before new lines
            // are written.
            drawer->DrawRectFill(0, 0, float(overlayCanvas->GetWidth()), float(overlayCanvas->GetHeight()),
                                 nullptr);
        }
        if (auto* font = dynamic_cast<APrimitiveRendererFont*>(m_overlay->GetPrimitiveCaligrapher())) {
            font->UseFont(profilerFontDesc());
            font->UseFontStyle(profilerFontStyle());
        }
        // The callback draws into the overlay, so the report has to be sent between BeginDraw and
        // EndDraw, after the font is chosen.
        if (m_profiler)
            m_profiler->SendReportData(&profilerReportLine, this, m_firstColumnWidth);
        m_overlay->EndDraw();
    }
    // A null target still gets the overlay brought up to date; just the blend is left out.
    if (!target)
        return;
    target->BeginDraw();
    // The target's alpha and clip rectangle are saved here and put back before EndDraw, so later
    // drawing does not inherit the overlay's settings.
    const int alpha = target->GetAlphaTrans();
    const tRect<int> clip = target->GetClipRect();
    target->SetAlphaTrans(140);
    target->SetClipRect(m_displayArea);
    if (auto* blitter = dynamic_cast<APrimitiveRendererBlitter*>(target->GetPrimitiveBlitter())) {
        const tRect<int> source(0, 0, overlayCanvas->GetWidth(), overlayCanvas->GetHeight());
        if (overlayCanvas->IsRLE())
            blitter->blitRLE(m_displayArea, overlayCanvas, source);
        else
            blitter->blitBlock(m_displayArea, overlayCanvas, source);
    }
    target->SetClipRect(clip);
    target->SetAlphaTrans(alpha);
    target->EndDraw();
    // Drawn over the frame after the scene's dirty rectangles were redrawn: its area is presented too.
    IGraphicsSystem::Instance()->MarkAsDirty(std::vector<tRect<int>>{m_displayArea});
}

void ProfilerCanvasUpdater::onUpdateProfileItem(int row, const std::string& line, unsigned long) {
    if (!m_overlay)
        return;
    auto* font = dynamic_cast<APrimitiveRendererFont*>(m_overlay->GetPrimitiveCaligrapher());
    if (!font)
        return;
    const QXString<wchar_t> wide = StringConversion::Utf8ToWide(line);
    // Row 2 is written at y = 2 * 15 + 1 = 31.
    font->DrawText(2.0f, float(row * m_rowHeight + 1), nullptr, wide.c_str(), unsigned(wide.size()), 0);
}
