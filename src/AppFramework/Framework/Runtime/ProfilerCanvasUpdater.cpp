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

// UTF-8 to wide text without the locale: a malformed or overlong sequence, a surrogate or a code above
// 0x10FFFF gives U+FFFD and decoding goes on after its first byte.
QXString<wchar_t> profilerLineToWide(const std::string& text) {
    QXString<wchar_t> out;
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = uint8_t(text[i]);
        int length = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
        uint32_t code = length == 1 ? b0 : length == 2 ? b0 & 0x1Fu : length == 3 ? b0 & 0x0Fu : b0 & 0x07u;
        bool ok = length > 0 && i + size_t(length) <= text.size();
        for (int k = 1; ok && k < length; ++k) {
            const auto b = uint8_t(text[i + size_t(k)]);
            ok = (b & 0xC0) == 0x80;
            code = (code << 6) | (b & 0x3Fu);
        }
        static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        out.push_back(ok ? wchar_t(code) : wchar_t(0xFFFD));
        i += ok ? size_t(length) : 1;
    }
    return out;
}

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
    m_overlay.reset();
}

void ProfilerCanvasUpdater::DrawCanvas(IArtistCommune* target, bool redraw) {
    if (!m_shown)
        return;
    const int timers = m_profiler ? int(m_profiler->GetNumTimers()) : 0;
    if (!m_overlay || timers != m_rowsDrawn) {
        m_rowsDrawn = timers;
        m_displayArea.bottom = m_displayArea.top + m_rowHeight * m_rowsDrawn + 4;
        m_overlay.reset();
        m_overlay.reset(
            IGraphicsSystem::Instance()->CreateCommune(m_displayArea.Width(), m_displayArea.Height(), kPix32,
                                                       7, SurfaceType_t(1), VideoMemoryLocation_t(2)));
        redraw = true;
    }
    ACanvas* overlayCanvas = m_overlay ? m_overlay->GetCanvas() : nullptr;
    if (!overlayCanvas)
        return;
    if (redraw) {
        m_overlay->BeginDraw();
        if (APrimitiveRenderer2d* drawer = m_overlay->GetPrimitiveDrawer()) {
            drawer->SetBrushAttributes(profilerBoxBrush());
            drawer->DrawRectFill(0, 0, float(overlayCanvas->GetWidth()), float(overlayCanvas->GetHeight()),
                                 nullptr);
        }
        if (auto* font = dynamic_cast<APrimitiveRendererFont*>(m_overlay->GetPrimitiveCaligrapher())) {
            font->UseFont(profilerFontDesc());
            font->UseFontStyle(profilerFontStyle());
        }
        if (m_profiler)
            m_profiler->SendReportData(&profilerReportLine, this, m_firstColumnWidth);
        m_overlay->EndDraw();
    }
    if (!target)
        return;
    target->BeginDraw();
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
    const QXString<wchar_t> wide = profilerLineToWide(line);
    font->DrawText(2.0f, float(row * m_rowHeight + 1), nullptr, wide.c_str(), unsigned(wide.size()), 0);
}
