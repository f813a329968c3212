// OpenGLView: the drawing surface of the main window as the desktop shell sees it: it fits the runtime's
// stage into the window (centred, scaled, black bars), turns window events (Platform::ShellEvent) into input
// records in stage coordinates with the system's key codes (tKey) and characters, and keeps the last pointer
// position that key and wheel input carry. IEvents_Linux holds the key tables: SDL scancodes (the key's
// position) to key codes, and key codes to characters with and without shift. The shell posts the records to
// the runtime's event queue; nothing here needs the runtime.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Cursors.h"
#include "Platform/ShellEvents.h"

// How the stage sits in the view: the offset of its top-left corner, its size and its scale.
struct StageViewport {
    int offsetX = 0;
    int offsetY = 0;
    float width = 0;
    float height = 0;
    float scale = 1;
};

// One input record, the fields of an IEvent: type (0 down, 1 up, 2 moved, 3 character, 10/18 second click
// pressed/released, 19 wheel), sub-type (0 mouse, 2 keyboard), key (key code, button, character or wheel
// amount), modifiers (bit 0 alt, bit 1 shift, bit 2 ctrl), repeat and the stage position.
struct ViewInput {
    int type = 0;
    int subtype = 0;
    int32_t key = 0;
    unsigned short modifiers = 0;
    bool repeat = false;
    int16_t x = 0;
    int16_t y = 0;
};

class IEvents_Linux {
public:
    static const IEvents_Linux& Inst();
    // The key code of an SDL scancode (0 for keys without one).
    int32_t ConvertScancodeToInternalKey(int scancode) const;
    // The character of a key code: with shift the shifted one when there is one, else the plain one; 0 when
    // none.
    signed char ConvertInternalKeyToChar(int32_t key, bool shift) const;

private:
    IEvents_Linux();
    int32_t m_keys[512] = {};
    signed char m_plain[256] = {};
    signed char m_shifted[256] = {};
};

class OpenGLView {
public:
    // Fits a stage of sw × sh into a view of w × h (Algorithm of the view: the wider side is bounded).
    static StageViewport calcToRuntimeVpXform(int viewWidth, int viewHeight, int stageWidth, int stageHeight);

    // The view's size in pixels and the stage's size, as of the next event.
    void SetSizes(int viewWidth, int viewHeight, int stageWidth, int stageHeight);
    // Whether the stage is scaled to the view (the default) or shown at its own size, centred.
    void SetStretch(bool stretch) { m_stretch = stretch; }
    StageViewport Viewport() const;
    // A window position (y down) in stage coordinates, each truncated to 16 bits.
    void mapMousePositionToContents(int x, int y, int16_t& stageX, int16_t& stageY) const;
    // The records an event makes (none for events that are not input).
    std::vector<ViewInput> Translate(const Platform::ShellEvent& event);
    void lastMousePos(int16_t& x, int16_t& y) const {
        x = m_lastX;
        y = m_lastY;
    }

private:
    unsigned short modifiersOf(const Platform::ShellEvent& event, int32_t key) const;

    int m_viewWidth = 0;
    int m_viewHeight = 0;
    int m_stageWidth = 1024;
    int m_stageHeight = 768;
    bool m_stretch = true;
    int16_t m_lastX = 0;
    int16_t m_lastY = 0;
};

// Caps lock of the keyboard: its state, and setting it to exactly the asked state (the script binding passes
// the script's value; pressing the key regardless would toggle it whatever was asked).
bool OS_GetCapsLock();
void OS_SetCapsLock(bool on);

// The pointer's shape for a cursor type (MCursorType_t): 3 pointing hand, 4 and 8 not allowed, 5 I-beam, 6
// closed hand, 7 open hand, 10 crosshair; 2, 9 and every other value the arrow.
Platform::CursorShape CursorShapeFor(int32_t type);
// The shell's cursor hook (SetGlobalSetCursorCB), which the main window installs: the shape of `type` becomes
// the pointer's.
void SetViewCursor(int32_t type);
