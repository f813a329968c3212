// Shared by the renderer tests: a canvas of a given size and format with no pixels, and a renderer that
// writes what reaches it into a log.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer.h"

namespace rendertestsupport {

using Log = std::vector<std::string>;

inline std::string rectText(const tRect<int>& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// A canvas with a size and a format only; tells a flag when it is deleted.
class SizedCanvas : public ACanvas {
public:
    SizedCanvas(int width, int height, PixelFormat_t format, bool* deleted = nullptr)
        : ACanvas(nullptr), m_deleted(deleted) {
        m_width = width;
        m_height = height;
        m_pixelFormat = format;
        m_stride = 0;
    }
    ~SizedCanvas() override {
        if (m_deleted)
            *m_deleted = true;
    }
    const uint8_t* GetRLEPtr() override { return nullptr; }
    const uint8_t* GetRLEEndPtr() override { return nullptr; }
    uint8_t* GetPtr(bool, MemoryAccess_t) override { return nullptr; }
    uint8_t* GetEndPtr() override { return nullptr; }
    void ReturnPtr() override {}
    void Clear(IRGB*) override {}
    IRGB GetColor(int, int) override { return IRGB(0u); }
    void SetPalette(IPalette*) override {}
    ACanvas* Clone(int, int) override { return nullptr; }

protected:
    void allocateImage(int, int, PixelFormat_t) override {}
    void allocateRLEData(uint8_t*, uint32_t, bool) override {}

private:
    bool* m_deleted;
};

// Draws into 32-bit canvases only. Logs "<name>.<operation> <argument>" for every virtual operation that
// reaches it, and "<name>.deleted" (with whether it still held a canvas) when it goes.
class RecordingRenderer : public APrimitiveRenderer {
public:
    RecordingRenderer(ePrimitiveRendererType kind, const char* name, Log& log, ACanvas* canvas = nullptr)
        : APrimitiveRenderer(kind, name, canvas), m_log(log) {}
    ~RecordingRenderer() override {
        m_log.push_back(std::string(GetName().c_str()) + ".deleted" +
                        (GetCanvas() ? " holding a canvas" : ""));
    }
    bool IsCompatible(PixelFormat_t format) override { return format == kPix32 || format == kPix32Alpha; }
    bool AttachCanvas(ACanvas* canvas) override {
        note("AttachCanvas", canvas ? "canvas" : "null");
        return APrimitiveRenderer::AttachCanvas(canvas);
    }
    bool SetClipRect(const tRect<int>& rect) override {
        note("SetClipRect", rectText(rect));
        return APrimitiveRenderer::SetClipRect(rect);
    }
    void SetAlphaTrans(int alpha) override {
        note("SetAlphaTrans", std::to_string(alpha));
        APrimitiveRenderer::SetAlphaTrans(alpha);
    }
    void StartOfFrame(AUpdateStrategy* strategy) override {
        note("StartOfFrame", strategy ? "strategy" : "null");
    }
    void EndOfFrame(AUpdateStrategy* strategy) override {
        note("EndOfFrame", strategy ? "strategy" : "null");
    }
    void BeginDraw() override { note("BeginDraw", ""); }
    void EndDraw() override { note("EndDraw", ""); }

private:
    void note(const char* what, const std::string& argument) {
        m_log.push_back(std::string(GetName().c_str()) + "." + what +
                        (argument.empty() ? "" : " " + argument));
    }
    Log& m_log;
};

} // namespace rendertestsupport
