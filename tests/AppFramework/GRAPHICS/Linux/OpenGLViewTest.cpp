// The view's fit of the stage, the pointer mapping, clicks, wheel and keys, the key characters against the X
// server's layout, and caps lock.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>

#include "AppFramework/GRAPHICS/Linux/OpenGLView.h"
#include "TestSupport/KeyCodeKeysyms.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/XvfbServer.h"

namespace {

using Platform::ShellEvent;

TEST(OpenGLView, TheStageFitsTheViewOnItsBoundedSide) {
    struct Case {
        int w, h, sw, sh;
        float scale, width, height;
        int x, y;
    } cases[] = {
        {1600, 900, 800, 600, 1.5f, 1200, 900, 200, 0},
        {800, 1000, 800, 600, 1.0f, 800, 600, 0, 200},
        {1024, 768, 1024, 640, 1.0f, 1024, 640, 0, 64},
        {0, 0, 800, 600, 1.0f, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const StageViewport v = OpenGLView::calcToRuntimeVpXform(c.w, c.h, c.sw, c.sh);
        EXPECT_FLOAT_EQ(v.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(v.width, c.width) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(v.height, c.height) << c.w << "x" << c.h;
        EXPECT_EQ(v.offsetX, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(v.offsetY, c.y) << c.w << "x" << c.h;
    }
}

ShellEvent button(ShellEvent::Kind kind, int x, int y, int clicks, int which = 1) {
    ShellEvent event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    event.clicks = clicks;
    event.button = which;
    return event;
}

TEST(OpenGLView, ClicksMapToTheStageAndADoubleClickSendsTenThenEighteen) {
    OpenGLView view;
    view.SetSizes(1600, 900, 800, 600);
    // The letterbox corner (window y measured from the top) is the stage's origin.
    auto down = view.Translate(button(ShellEvent::kButtonDown, 200, 0, 1));
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].type, 0);
    EXPECT_EQ(down[0].subtype, 0);
    EXPECT_EQ(down[0].key, 1);
    EXPECT_EQ(down[0].x, 0);
    EXPECT_EQ(down[0].y, 0);
    EXPECT_EQ(view.Translate(button(ShellEvent::kButtonUp, 200, 0, 1))[0].type, 1);
    EXPECT_EQ(view.Translate(button(ShellEvent::kButtonDown, 1399, 899, 2))[0].type, 10);
    auto up = view.Translate(button(ShellEvent::kButtonUp, 1399, 899, 2));
    EXPECT_EQ(up[0].type, 18);
    EXPECT_EQ(up[0].x, 799);
    EXPECT_EQ(up[0].y, 599);
    auto right = view.Translate(button(ShellEvent::kButtonDown, 500, 300, 1, 3));
    EXPECT_EQ(right[0].key, 2);
    EXPECT_TRUE(view.Translate(button(ShellEvent::kButtonDown, 500, 300, 1, 2)).empty()) << "middle button";
}

// Without stretching the stage keeps its size in the middle of the view, and clicks map one to one from its
// corner; a view smaller than the stage cuts it on both sides.
TEST(OpenGLView, WithoutStretchingTheStageKeepsItsSizeCentred) {
    OpenGLView view;
    view.SetSizes(1280, 1000, 1024, 640);
    view.SetStretch(false);
    StageViewport v = view.Viewport();
    EXPECT_EQ(v.offsetX, 128);
    EXPECT_EQ(v.offsetY, 180);
    EXPECT_FLOAT_EQ(v.width, 1024);
    EXPECT_FLOAT_EQ(v.height, 640);
    EXPECT_FLOAT_EQ(v.scale, 1);
    auto down = view.Translate(button(ShellEvent::kButtonDown, 128 + 300, 180 + 20, 1));
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].x, 300);
    EXPECT_EQ(down[0].y, 20);

    view.SetSizes(800, 600, 1024, 640);
    v = view.Viewport();
    EXPECT_EQ(v.offsetX, -112);
    EXPECT_EQ(v.offsetY, -20);
    view.SetStretch(true);
    EXPECT_FLOAT_EQ(view.Viewport().width, 800);
}

TEST(OpenGLView, TheWheelSendsTenthsAndKeepsTheLastPointerPosition) {
    OpenGLView view;
    view.SetSizes(800, 600, 800, 600);
    view.Translate(button(ShellEvent::kButtonDown, 30, 40, 1));
    const struct {
        float delta;
        int key;
    } cases[] = {{0.35f, -3}, {-1.25f, 12}, {1.0f, -10}, {-1.0f, 10}}; // rolling down (negative) is positive
    for (const auto& c : cases) {
        ShellEvent wheel;
        wheel.kind = ShellEvent::kWheel;
        wheel.wheelY = c.delta;
        auto out = view.Translate(wheel);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].type, 19);
        EXPECT_EQ(out[0].key, c.key) << c.delta;
        EXPECT_EQ(out[0].x, 30);
        EXPECT_EQ(out[0].y, 40);
    }
}

std::vector<ViewInput> key(int scancode, unsigned modifiers, bool down = true) {
    OpenGLView view;
    ShellEvent event;
    event.kind = down ? ShellEvent::kKeyDown : ShellEvent::kKeyUp;
    event.scancode = scancode;
    event.modifiers = modifiers;
    return view.Translate(event);
}

TEST(OpenGLView, KeysGiveTheirCodesAndControlCharacters) {
    // Shift with the apostrophe key: key 176; its character comes with the layout's text event.
    auto shifted = key(52, ShellEvent::kModShift);
    ASSERT_EQ(shifted.size(), 1u);
    EXPECT_EQ(shifted[0].key, 176);
    EXPECT_EQ(shifted[0].modifiers, 2);
    // The keypad's enter has no code: a key event with 0 and no character.
    auto enter = key(88, 0);
    ASSERT_EQ(enter.size(), 1u);
    EXPECT_EQ(enter[0].key, 0);
    // A release sends no character.
    EXPECT_EQ(key(42, 0, false).size(), 1u);
    // The super key with C reaches the system as ctrl with C.
    EXPECT_EQ(key(6, ShellEvent::kModGui)[0].modifiers, 4);
    EXPECT_EQ(key(6, ShellEvent::kModAlt | ShellEvent::kModCtrl)[0].modifiers, 5);
    // Control characters: Backspace, Tab, Return, Escape, and the copy, paste and cut codes.
    const struct {
        int scancode;
        unsigned modifiers;
        int code;
    } controls[] = {{42, 0, 8},
                    {43, 0, 9},
                    {40, 0, 13},
                    {41, 0, 27},
                    {6, ShellEvent::kModCtrl, 3},
                    {25, ShellEvent::kModCtrl, 22},
                    {27, ShellEvent::kModCtrl, 24},
                    {6, ShellEvent::kModGui, 3},
                    {20, ShellEvent::kModCtrl, 'q'}};
    for (const auto& c : controls) {
        auto out = key(c.scancode, c.modifiers);
        ASSERT_EQ(out.size(), 2u) << c.scancode;
        EXPECT_EQ(out[1].type, 3);
        EXPECT_EQ(out[1].key, c.code) << c.scancode;
    }
    EXPECT_EQ(key(4, 0).size(), 1u) << "a plain letter waits for its text event";
}

TEST(OpenGLView, TextEventsGiveOneCharacterACodePoint) {
    OpenGLView view;
    ShellEvent event;
    event.kind = ShellEvent::kText;
    event.text = "Gr\xc3\xbc\xc3\x9f"
                 "e \xe2\x82\xac\xf0\x9f\x98\x80";
    std::vector<int32_t> keys;
    for (const ViewInput& in : view.Translate(event)) {
        EXPECT_EQ(in.type, 3);
        keys.push_back(in.key);
    }
    EXPECT_EQ(keys, (std::vector<int32_t>{'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x20AC, 0x1F600}));
    // Bytes that are no UTF-8 are read as the single-byte form, one character each, never dropped.
    event.text = "a\xc3\xff\xe2\x82";
    keys.clear();
    for (const ViewInput& in : view.Translate(event))
        keys.push_back(in.key);
    EXPECT_EQ(keys, (std::vector<int32_t>{'a', 0xC3, 0xFF, 0xE2, 0x201A}));
}

TEST(OpenGLView, TheKeyTableCoversEachRow) {
    const IEvents_Linux& keys = IEvents_Linux::Inst();
    const struct {
        int scancode;
        int key;
    } cases[] = {{4, 65},   {29, 90},  {30, 49},   {39, 48},  {46, 177}, {45, 189}, {48, 221}, {47, 219},
                 {52, 176}, {51, 187}, {49, 226},  {54, 188}, {56, 191}, {55, 110}, {53, 178}, {40, 13},
                 {43, 9},   {44, 32},  {42, 8},    {41, 27},  {225, 16}, {226, 18}, {224, 17}, {99, 179},
                 {85, 106}, {87, 107}, {83, 144},  {84, 111}, {86, 109}, {98, 96},  {97, 105}, {58, 112},
                 {69, 123}, {104, 42}, {105, 145}, {106, 19}, {117, 47}, {74, 36},  {75, 33},  {76, 46},
                 {77, 35},  {78, 34},  {80, 37},   {79, 39},  {81, 40},  {82, 38},  {57, 0},   {229, 0},
                 {100, 0},  {88, 0},   {-1, 0},    {600, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(keys.ConvertScancodeToInternalKey(c.scancode), c.key) << "scancode " << c.scancode;
    EXPECT_EQ(keys.ConvertInternalKeyToChar(110, true), '>');
    EXPECT_EQ(keys.ConvertInternalKeyToChar(106, true), '*') << "no shifted entry: the plain one";
    EXPECT_EQ(keys.ConvertInternalKeyToChar(49, true), '!');
    EXPECT_EQ(keys.ConvertInternalKeyToChar(300, false), 0);
}

TEST(CapsLock, SettingTheSameStateTwiceKeepsIt) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.ok());
    EXPECT_FALSE(OS_GetCapsLock());
    OS_SetCapsLock(true);
    OS_SetCapsLock(true);
    EXPECT_TRUE(OS_GetCapsLock());
    EXPECT_NE(testsupport::runProgram({"xset", "q"}).find("Caps Lock:   on"), std::string::npos);
    OS_SetCapsLock(false);
    EXPECT_FALSE(OS_GetCapsLock());
    EXPECT_NE(testsupport::runProgram({"xset", "q"}).find("Caps Lock:   off"), std::string::npos);
}

// The character a keysym types: the printing characters by their X names, the keypad's digits and operators,
// and the keys that edit text (backspace, tab, return; shift with tab is still a tab). 0 for the others.
char characterOf(const std::string& keysym) {
    static const std::map<std::string, char> named = {
        {"space", ' '},      {"exclam", '!'},       {"quotedbl", '"'},    {"numbersign", '#'},
        {"dollar", '$'},     {"percent", '%'},      {"ampersand", '&'},   {"apostrophe", '\''},
        {"parenleft", '('},  {"parenright", ')'},   {"asterisk", '*'},    {"plus", '+'},
        {"comma", ','},      {"minus", '-'},        {"period", '.'},      {"slash", '/'},
        {"colon", ':'},      {"semicolon", ';'},    {"less", '<'},        {"equal", '='},
        {"greater", '>'},    {"question", '?'},     {"at", '@'},          {"bracketleft", '['},
        {"backslash", '\\'}, {"bracketright", ']'}, {"asciicircum", '^'}, {"underscore", '_'},
        {"grave", '`'},      {"braceleft", '{'},    {"bar", '|'},         {"braceright", '}'},
        {"asciitilde", '~'}, {"KP_Multiply", '*'},  {"KP_Add", '+'},      {"KP_Subtract", '-'},
        {"KP_Decimal", '.'}, {"KP_Divide", '/'},    {"BackSpace", 8},     {"Tab", 9},
        {"ISO_Left_Tab", 9}, {"Return", 13},
    };
    if (keysym.size() == 1 && std::isalnum(static_cast<unsigned char>(keysym[0])))
        return keysym[0];
    if (keysym.size() == 4 && keysym.rfind("KP_", 0) == 0 &&
        std::isdigit(static_cast<unsigned char>(keysym[3])))
        return keysym[3];
    const auto found = named.find(keysym);
    return found == named.end() ? 0 : found->second;
}

// The view's characters without and with shift (its second and third tables) for every key, against what the
// X server's US layout gives that key (`xmodmap -pke`: each key's keysyms, unshifted first, shifted second).
// Keypad keys are read with num lock on, as their digits need: the keypad keysym is the plain meaning, and
// the tables give the same character with shift.
TEST(KeyCharacters, TheTablesMatchTheServersUSLayout) {
    testsupport::XvfbServer server;
    ASSERT_TRUE(server.ok());
    std::map<std::string, std::vector<std::string>> keysOf; // every keysym -> the keysyms of its key
    std::istringstream layout(testsupport::runProgram({"xmodmap", "-pke"}));
    std::string line;
    while (std::getline(layout, line)) {
        std::istringstream fields(line.substr(std::min(line.size(), line.find('=') + 1)));
        std::vector<std::string> keysyms;
        std::string keysym;
        while (fields >> keysym)
            keysyms.push_back(keysym);
        for (const std::string& name : keysyms)
            keysOf.emplace(name, keysyms);
    }
    const IEvents_Linux& keys = IEvents_Linux::Inst();
    const auto table = testsupport::keyCodeKeysyms();
    ASSERT_GE(table.size(), 90u);
    int printing = 0;
    for (const auto& [keysym, key] : table) {
        SCOPED_TRACE(keysym);
        const auto found = keysOf.find(keysym);
        ASSERT_NE(found, keysOf.end()) << "the layout has no key for it";
        const std::vector<std::string>& levels = found->second;
        std::string plain = levels[0];
        std::string shifted = levels.size() > 1 && levels[1] != "NoSymbol" ? levels[1] : levels[0];
        if (keysym.rfind("KP_", 0) == 0 && characterOf(keysym) != 0) {
            plain = keysym;
            shifted = keysym;
        }
        EXPECT_EQ(keys.ConvertInternalKeyToChar(key, false), characterOf(plain)) << "key " << key;
        EXPECT_EQ(keys.ConvertInternalKeyToChar(key, true), characterOf(shifted)) << "key " << key;
        printing += characterOf(plain) != 0;
    }
    EXPECT_GE(printing, 60) << "letters, digits, punctuation and keypad keys were compared";
}

} // namespace
