#include "AppFramework/GRAPHICS/Linux/OpenGLView.h"

#include "Utils/Text/StringConversion.h"

namespace {

// SDL scancodes (USB keyboard usages) by position, paired with the key code of the key at that position.
struct KeyPair {
    int scancode;
    int32_t key;
};

constexpr KeyPair kKeyTable[] = {
    // letters A..Z are scancodes 4..29 (filled in a loop); digits 1..9 are 30..38, 0 is 39
    {30, 49},
    {31, 50},
    {32, 51},
    {33, 52},
    {34, 53},
    {35, 54},
    {36, 55},
    {37, 56},
    {38, 57},
    {39, 48},
    // punctuation: = - ] [ ' ; \ , / . `
    {46, 177},
    {45, 189},
    {48, 221},
    {47, 219},
    {52, 176},
    {51, 187},
    {49, 226},
    {50, 226},
    {54, 188},
    {56, 191},
    {55, 110},
    {53, 178},
    // control keys: return, tab, space, backspace, escape, left shift, left alt, left ctrl
    {40, 13},
    {43, 9},
    {44, 32},
    {42, 8},
    {41, 27},
    {225, 16},
    {226, 18},
    {224, 17},
    // keypad: . * + num lock / - 0..9
    {99, 179},
    {85, 106},
    {87, 107},
    {83, 144},
    {84, 111},
    {86, 109},
    {98, 96},
    {89, 97},
    {90, 98},
    {91, 99},
    {92, 100},
    {93, 101},
    {94, 102},
    {95, 103},
    {96, 104},
    {97, 105},
    // function keys F1..F12, F13..F15 and the keys at their places (print screen, scroll lock, pause)
    {58, 112},
    {59, 113},
    {60, 114},
    {61, 115},
    {62, 116},
    {63, 117},
    {64, 118},
    {65, 119},
    {66, 120},
    {67, 121},
    {68, 122},
    {69, 123},
    {104, 42},
    {105, 145},
    {106, 19},
    {70, 42},
    {71, 145},
    {72, 19},
    // help (and insert at its place), home, page up, delete, end, page down, arrows
    {117, 47},
    {73, 47},
    {74, 36},
    {75, 33},
    {76, 46},
    {77, 35},
    {78, 34},
    {80, 37},
    {79, 39},
    {81, 40},
    {82, 38},
};

} // namespace

const IEvents_Linux& IEvents_Linux::Inst() {
    static const IEvents_Linux instance;
    return instance;
}

IEvents_Linux::IEvents_Linux() {
    for (int i = 0; i < 26; ++i)
        m_keys[4 + i] = 65 + i;
    for (const KeyPair& pair : kKeyTable)
        m_keys[pair.scancode] = pair.key;

    m_plain[8] = 8;
    m_plain[9] = 9;
    m_plain[13] = 13;
    m_plain[32] = ' ';
    for (int i = 0; i < 10; ++i) {
        m_plain[48 + i] = char('0' + i);
        m_plain[96 + i] = char('0' + i);
    }
    for (int i = 0; i < 26; ++i) {
        m_plain[65 + i] = char('a' + i);
        m_shifted[65 + i] = char('A' + i);
    }
    const struct {
        int key;
        char plain;
        char shifted;
    } punctuation[] = {{106, '*', 0},   {107, '+', 0},    {109, '-', 0},   {110, '.', '>'},
                       {111, '/', 0},   {176, '\'', '"'}, {177, '=', '+'}, {178, '`', '~'},
                       {179, '.', 0},   {187, ';', ':'},  {188, ',', '<'}, {189, '-', '_'},
                       {191, '/', '?'}, {219, '[', '{'},  {221, ']', '}'}, {226, '\\', '|'}};
    for (const auto& entry : punctuation) {
        m_plain[entry.key] = entry.plain;
        m_shifted[entry.key] = entry.shifted;
    }
    const char digitsShifted[] = ")!@#$%^&*(";
    for (int i = 0; i < 10; ++i)
        m_shifted[48 + i] = digitsShifted[i];
}

int32_t IEvents_Linux::ConvertScancodeToInternalKey(int scancode) const {
    return scancode >= 0 && scancode < 512 ? m_keys[scancode] : 0;
}

signed char IEvents_Linux::ConvertInternalKeyToChar(int32_t key, bool shift) const {
    if (key < 0 || key > 255)
        return 0;
    if (shift && m_shifted[key] != 0)
        return m_shifted[key];
    return m_plain[key];
}

StageViewport OpenGLView::calcToRuntimeVpXform(int viewWidth, int viewHeight, int stageWidth,
                                               int stageHeight) {
    StageViewport result;
    const float w = float(viewWidth);
    const float h = float(viewHeight);
    const float sw = float(stageWidth);
    const float sh = float(stageHeight);
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return result;
    if (w / h > sw / sh) {
        result.scale = h / sh;
        result.width = result.scale * sw;
        result.height = h;
    } else {
        result.scale = w / sw;
        result.width = w;
        result.height = sh * result.scale;
    }
    result.offsetX = int((w - result.width) * 0.5f);
    result.offsetY = int((h - result.height) * 0.5f);
    return result;
}

void OpenGLView::SetSizes(int viewWidth, int viewHeight, int stageWidth, int stageHeight) {
    m_viewWidth = viewWidth;
    m_viewHeight = viewHeight;
    m_stageWidth = stageWidth;
    m_stageHeight = stageHeight;
}

StageViewport OpenGLView::Viewport() const {
    if (m_stretch)
        return calcToRuntimeVpXform(m_viewWidth, m_viewHeight, m_stageWidth, m_stageHeight);
    // Unscaled: the stage at its own size in the middle of the view (cut at the edges of a smaller view).
    StageViewport result;
    result.width = float(m_stageWidth);
    result.height = float(m_stageHeight);
    result.offsetX = (m_viewWidth - m_stageWidth) / 2;
    result.offsetY = (m_viewHeight - m_stageHeight) / 2;
    return result;
}

void OpenGLView::mapMousePositionToContents(int x, int y, int16_t& stageX, int16_t& stageY) const {
    const StageViewport viewport = Viewport();
    const float scale = viewport.scale > 0 ? viewport.scale : 1.0f;
    // Window positions are already measured from the top, as stage positions are: no flip.
    stageX = int16_t(int((float(x) - float(viewport.offsetX)) / scale));
    stageY = int16_t(int((float(y) - float(viewport.offsetY)) / scale));
}

unsigned short OpenGLView::modifiersOf(const Platform::ShellEvent& event, int32_t key) const {
    unsigned short result = 0;
    if (event.modifiers & Platform::ShellEvent::kModAlt)
        result |= 1;
    if (event.modifiers & Platform::ShellEvent::kModShift)
        result |= 2;
    if (event.modifiers & Platform::ShellEvent::kModCtrl)
        result |= 4;
    // The super key with C, V or X reaches the system as ctrl with the same letter (the desktop's shortcut).
    if ((event.modifiers & Platform::ShellEvent::kModGui) && (key == 67 || key == 86 || key == 88))
        result |= 4;
    return result;
}

std::vector<ViewInput> OpenGLView::Translate(const Platform::ShellEvent& event) {
    using Platform::ShellEvent;
    std::vector<ViewInput> out;
    ViewInput input;
    switch (event.kind) {
    case ShellEvent::kKeyDown:
    case ShellEvent::kKeyUp: {
        const IEvents_Linux& keys = IEvents_Linux::Inst();
        input.key = keys.ConvertScancodeToInternalKey(event.scancode);
        input.type = event.kind == ShellEvent::kKeyDown ? 0 : 1;
        input.subtype = 2;
        input.modifiers = modifiersOf(event, input.key);
        input.repeat = event.repeat;
        input.x = m_lastX;
        input.y = m_lastY;
        out.push_back(input);
        if (event.kind != ShellEvent::kKeyDown)
            break;
        // Printable characters come with the text events of the keyboard layout; a key gives the control
        // characters (Backspace, Tab, Return, Escape) and, with Control held, the letter's control code for
        // copy, paste and cut (3, 22, 24) or the character itself.
        const signed char character =
            keys.ConvertInternalKeyToChar(input.key, (event.modifiers & ShellEvent::kModShift) != 0);
        int32_t code = 0;
        if (input.key == 27 || (character > 0 && character < 32))
            code = input.key == 27 ? 27 : character;
        else if ((input.modifiers & 4) != 0 && character != 0)
            code = (input.key == 67 || input.key == 86 || input.key == 88) ? input.key - 64 : character;
        if (code != 0) {
            ViewInput text = input;
            text.type = 3;
            text.key = code;
            out.push_back(text);
        }
        break;
    }
    case ShellEvent::kText: {
        // One character event a code point.
        input.type = 3;
        input.subtype = 2;
        input.modifiers = modifiersOf(event, 0);
        input.x = m_lastX;
        input.y = m_lastY;
        for (wchar_t c : StringConversion::Utf8ToWide(event.text)) {
            input.key = int32_t(c);
            out.push_back(input);
        }
        break;
    }
    case ShellEvent::kButtonDown:
    case ShellEvent::kButtonUp: {
        // Left and right buttons; the middle one is not an input of the system.
        if (event.button != 1 && event.button != 3)
            break;
        const bool down = event.kind == ShellEvent::kButtonDown;
        if (event.button == 1 && event.clicks >= 2)
            input.type = down ? 10 : 18;
        else
            input.type = down ? 0 : 1;
        input.subtype = 0;
        input.key = event.button == 1 ? 1 : 2;
        input.modifiers = modifiersOf(event, 0);
        mapMousePositionToContents(event.x, event.y, input.x, input.y);
        out.push_back(input);
        m_lastX = input.x;
        m_lastY = input.y;
        break;
    }
    case ShellEvent::kMotion:
        input.type = 2;
        input.subtype = 0;
        input.modifiers = modifiersOf(event, 0);
        mapMousePositionToContents(event.x, event.y, input.x, input.y);
        out.push_back(input);
        m_lastX = input.x;
        m_lastY = input.y;
        break;
    case ShellEvent::kWheel:
        input.type = 19;
        input.subtype = 0;
        // Tenths of a line, positive towards later rows: the window system counts rolling down as negative.
        input.key = int32_t(-event.wheelY * 10.0f);
        input.modifiers = modifiersOf(event, 0);
        input.x = m_lastX;
        input.y = m_lastY;
        out.push_back(input);
        break;
    default:
        break;
    }
    return out;
}

bool OS_GetCapsLock() {
    return Platform::GetCapsLock();
}

void OS_SetCapsLock(bool on) {
    if (Platform::GetCapsLock() != on)
        Platform::SetCapsLock(on);
}

Platform::CursorShape CursorShapeFor(int32_t type) {
    switch (type) {
    case 3:
        return Platform::CursorShape::kPointingHand;
    case 4:
    case 8:
        return Platform::CursorShape::kNotAllowed;
    case 5:
        return Platform::CursorShape::kIBeam;
    case 6:
        return Platform::CursorShape::kClosedHand;
    case 7:
        return Platform::CursorShape::kOpenHand;
    case 10:
        return Platform::CursorShape::kCrosshair;
    default:
        return Platform::CursorShape::kArrow;
    }
}

void SetViewCursor(int32_t type) {
    Platform::SetCursorShape(CursorShapeFor(type));
}
