// The SingleLineEdit and VisualText natives called by a javac-compiled script
// (tests/data/Interp/java/sample/TextScript.java) on real single-line and multi-line edits and text nodes,
// with the graphics system's font renderer on an image canvas (no display): UTF-8 text against iconv, the
// edits' limits, caret, scroll, selections and highlight colours, the font handles (a single-line edit's own
// values, the shared copies), font properties objects, the text node's place and measured size (a fake
// renderer and Liberation Sans against hb-shape), the FontDesc and FontStyle fields, and the refusals.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "AppFramework/Text/Edit/MleUndoHistory.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "AppFramework/Text/EditTestHosts.h"
#include "AppFramework/Text/TextFakes.h"
#include "Interp/Native/TextNatives.h"
#include "Interp/WidgetScriptFixture.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StillVideoCard.h"

namespace edittextnativestest {

using interptest::WidgetScripts;

using RecordingHost = edittest::CallNameHost;

// The characters iconv makes of UTF-8 bytes, one wide character per UTF-32 unit.
std::wstring iconvWide(const std::string& utf8) {
    testsupport::ScopedTempDir dir;
    testsupport::writeFile(dir.path() + "/text", utf8);
    const std::string utf32 =
        testsupport::runProgram({"iconv", "-f", "UTF-8", "-t", "UTF-32LE", dir.path() + "/text"});
    std::wstring out;
    for (size_t i = 0; i + 4 <= utf32.size(); i += 4) {
        uint32_t c = 0;
        for (int k = 0; k < 4; ++k)
            c |= uint32_t(uint8_t(utf32[i + size_t(k)])) << (8 * k);
        out.push_back(wchar_t(c));
    }
    return out;
}

// A character above U+FFFF between two letters, in UTF-8.
const std::string kAstral = std::string("a\xF0\x9F\x98\x80") + "b";

class TextScripts : public WidgetScripts {
protected:
    void SetUp() override {
        WidgetScripts::SetUp();
        for (const char* cls : {"com.orrindal.SingleLineEdit", "com.orrindal.VisualText",
                                "com.orrindal.FontDesc", "com.orrindal.TSelection", "com.orrindal.TCursor",
                                "com.orrindal.Color", "sample.TextScript", "sample.MleFontProps"})
            m_store.addClass(cls);
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new testsupport::StillVideoCard());
        ASSERT_EQ(IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32), 0);
        NodeRuntimeHost::install(&m_host);
        m_file.InsertChild(m_sle, -1);
        m_file.InsertChild(m_mle, -1);
        m_sle->SetWorldRect(tRect<float>(0, 0, 200, 24), true);
        m_mle->SetWorldRect(tRect<float>(0, 0, 200, 100), true);
    }
    void TearDown() override {
        m_file.RemoveChild(m_sle, false);
        m_file.RemoveChild(m_mle, false);
        delete m_sle;
        delete m_mle;
        NodeRuntimeHost::install(nullptr);
        IGraphicsSystem::Instance()->Shutdown();
    }
    IVariant script(const char* method, const std::vector<IVariant>& args = {}) {
        return run("sample.TextScript", method, args);
    }
    bool refused(const char* method, const std::vector<IVariant>& args) {
        return failsWith8192("sample.TextScript", method, args);
    }
    static IVariant s(const std::string& text) { return IVariant(QXString<char>(text.c_str())); }
    static IVariant i(int v) { return IVariant(v); }
    static std::wstring wide(const QXString<wchar_t>& t) { return std::wstring(t.c_str(), t.size()); }
    std::wstring sleText() {
        QXString<wchar_t> t;
        m_sle->GetSleText(t);
        return wide(t);
    }
    std::wstring mleText() {
        QXString<wchar_t> t;
        m_mle->GetMleText(t);
        return wide(t);
    }

    RecordingHost m_host;
    FileBase m_file{"Scene"};
    UISingleLineEdit* m_sle = new UISingleLineEdit("Line");
    UIMultiLineEdit* m_mle = new UIMultiLineEdit("Lines");
};

TEST_F(TextScripts, EditTextCrossesAsUtf8) {
    const std::string kTexts[] = {
        "caf\xC3\xA9 cr\xC3\xA8me",                                          // Latin
        "\xCE\xB1\xCE\xB2\xCE\xB3 \xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82", // Greek
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",                              // CJK
        kAstral,                                                             // above U+FFFF
    };
    for (UIMultiLineEdit* mle : {static_cast<UIMultiLineEdit*>(nullptr), m_mle}) {
        const IVariant edit = hv(mle != nullptr ? static_cast<ISceneGNode*>(mle) : m_sle);
        for (const std::string& utf8 : kTexts) {
            SCOPED_TRACE(utf8);
            ASSERT_EQ(script("setText", {edit, s(utf8)}).toInt32(), 1);
            const std::wstring expected = iconvWide(utf8);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(mle != nullptr ? mleText() : sleText(), expected);
            EXPECT_EQ(std::string(script("getText", {edit}).toString().c_str()), utf8);
        }
        // A constant of the class file: javac writes U+1F600 as its two surrogate halves.
        ASSERT_EQ(script("setAstral", {edit}).toInt32(), 1);
        EXPECT_EQ(mle != nullptr ? mleText() : sleText(), iconvWide(kAstral));
        EXPECT_EQ(std::string(script("getText", {edit}).toString().c_str()), kAstral);
        // Bytes that are no UTF-8 (text in the older single-byte form) give one character per byte, as
        // Windows-1252 reads them, and come back as UTF-8; nothing of them is logged.
        CapturedLog captured;
        ASSERT_EQ(script("setText", {edit, s("pw\xFFsecret\x93")}).toInt32(), 1);
        EXPECT_EQ(mle != nullptr ? mleText() : sleText(), L"pw\x00FFsecret\x201C");
        EXPECT_EQ(std::string(script("getText", {edit}).toString().c_str()), "pw\xC3\xBFsecret\xE2\x80\x9C");
        for (const std::string& line : captured.linesWith(""))
            EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

TEST_F(TextScripts, SetTextOnAMultiLineEditReplacesAllAndCallsItsHandler) {
    m_mle->SetOnTextChangedDelegate("Changed");
    const IVariant edit = hv(m_mle);
    script("setText", {edit, s("first words")});
    EXPECT_EQ(mleText(), L"first words");
    EXPECT_EQ(m_host.calls, std::vector<std::string>{"Changed"});
    script("setText", {edit, s("other")});
    EXPECT_EQ(mleText(), L"other") << "the whole text is replaced";
    EXPECT_EQ(m_host.calls.size(), 2u);
    EXPECT_EQ(script("getText", {edit}).toString(), "other");
    EXPECT_EQ(script("range", {edit}).toInt32(), 5);
    // With undo levels, each replacement is one step and an equal text records none.
    m_mle->scriptSetMaxUndoLevels(10);
    script("setText", {edit, s("third")});
    script("setText", {edit, s("third")});
    script("setText", {edit, s("fourth")});
    EXPECT_EQ(m_mle->undoHistory().stack().size(), 2u);
    m_mle->scriptUndo();
    EXPECT_EQ(mleText(), L"third");
    m_mle->scriptUndo();
    EXPECT_EQ(mleText(), L"other");
}

TEST_F(TextScripts, EditLimitsCaretScrollAndSelection) {
    m_mle->SetAcceptCursor(true); // a multi-line edit keeps a selection only then
    for (IEditControl* e : {static_cast<IEditControl*>(m_sle), static_cast<IEditControl*>(m_mle)}) {
        SCOPED_TRACE(e == m_sle ? "single-line" : "multi-line");
        const IVariant edit = hv(e);
        script("setText", {edit, s("hello world")});
        EXPECT_EQ(script("range", {edit}).toInt32(), 11);
        EXPECT_EQ(script("maxChars", {edit, i(40)}).toInt32(), 40);
        EXPECT_TRUE(script("readOnly", {edit, IVariant(true)}).toBool());
        EXPECT_TRUE(e->IsReadOnly());
        EXPECT_FALSE(script("readOnly", {edit, IVariant(false)}).toBool());
        // Caret positions: below 0 is the start, past the end the end.
        const int kCarets[][2] = {{4, 4}, {0, 0}, {-3, 0}, {INT_MIN, 0}, {11, 11}, {INT_MAX, 11}};
        for (const auto& c : kCarets)
            EXPECT_EQ(script("cursor", {edit, i(c[0])}).toInt32(), c[1]) << c[0];
        // Selection objects are clamped to the text, and their ends kept in order as given.
        const int kSelections[][3] = {{2, 5, 2005}, {5, 2, 5002},           {-4, 3, 3},
                                      {0, 99, 11},  {INT_MIN, INT_MAX, 11}, {12, 12, 11011}};
        for (const auto& c : kSelections) {
            EXPECT_EQ(script("select", {edit, i(c[0]), i(c[1])}).toInt32(), c[2]) << c[0] << ".." << c[1];
            TSelection held;
            e->GetSelection(held);
            EXPECT_GE(held.Begin(), 0);
            EXPECT_LE(held.End(), 11);
        }
        EXPECT_TRUE(refused("selectNull", {edit}));
        EXPECT_TRUE(refused("scrollNull", {edit}));
        // Highlight colours through the script object's m_resource.
        const int mixed = script("editHighlight", {edit, i(1), i(2), i(3), i(300)}).toInt32();
        EXPECT_EQ(e->GetAutoHLTextColor(), IRGB(1, 2, 3, 44)) << "300 cut to 8 bits";
        EXPECT_EQ(e->GetAutoHLBGColor(), IRGB(44, 3, 2, 1));
        EXPECT_EQ(mixed, int(0x0102032C ^ ~0x2C030201));
        EXPECT_EQ(uint32_t(script("editTextHighlight", {edit}).toInt32()), 0x0102032Cu);
        EXPECT_EQ(uint32_t(script("editBGHighlight", {edit}).toInt32()), 0x2C030201u);
    }
    // The single-line edit keeps the scroll position it is given within the text; below 0 is the start.
    const IVariant line = hv(m_sle);
    EXPECT_EQ(script("scroll", {line, i(3), i(0)}).toInt32(), 3000);
    EXPECT_EQ(script("scroll", {line, i(-7), i(-2)}).toInt32(), 0);
    EXPECT_EQ(script("scroll", {line, i(99), i(0)}).toInt32(), 0) << "past the end: unchanged";
    // The multi-line edit scrolls by rows too, past the last row to the last; the caret stays where it is
    // (the scroll never moves it), and the row count reaches the edit as given.
    m_mle->SetMleText(L"one\ntwo\nthree\nfour");
    m_mle->MoveCursor(TCursor(1, 0));
    EXPECT_EQ(script("scroll", {hv(m_mle), i(0), i(2)}).toInt32(), 2);
    EXPECT_EQ(script("scroll", {hv(m_mle), i(0), i(INT_MAX)}).toInt32(), 3);
    TCursor caret;
    m_mle->GetCursor(caret);
    EXPECT_EQ(caret.x, 1);
}

TEST_F(TextScripts, SelectionBoxesOnlyForSingleLineEdits) {
    const IVariant line = hv(m_sle);
    script("setText", {line, s("abcdef")});
    tRect<float> expected(0, 0, 0, 0);
    m_sle->GetContent().GetSelectionLocation(TSelection(1, 4), expected);
    ASSERT_GT(expected.right, expected.left);
    const float kSides[] = {expected.left, expected.top, expected.right, expected.bottom};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(script("editBox", {line, i(1), i(4), i(k)}).toFloat32(), kSides[k]) << k;
    // A multi-line edit: refused, its text and undo history as they were.
    const IVariant lines = hv(m_mle);
    m_mle->undoHistory().SetMaxUndoLevels(10);
    script("setText", {lines, s("abc")});
    const size_t steps = m_mle->undoHistory().stack().size();
    EXPECT_TRUE(refused("editBox", {lines, i(0), i(2), i(0)}));
    EXPECT_EQ(mleText(), L"abc");
    EXPECT_EQ(m_mle->undoHistory().stack().size(), steps);
}

TEST_F(TextScripts, FontHandlesOfEditsAndTextNodes) {
    // A single-line edit hands out its own description, the same handle at every call.
    const int own = script("editDesc", {hv(m_sle)}).toInt32();
    ASSERT_GT(own, 0);
    EXPECT_EQ(script("editDesc", {hv(m_sle)}).toInt32(), own);
    EXPECT_EQ(bridge().m_resources.getPointer<ScriptHandles::kFontDescription>(own),
              &m_sle->GetContent().m_textRun.GetFontDesc());
    EXPECT_EQ(script("pointSize", {i(own), i(31)}).toInt32(), 31);
    EXPECT_EQ(m_sle->GetEditFontDesc().m_pointSize, 31) << "changed in place";
    const int ownStyle = script("editStyle", {hv(m_sle)}).toInt32();
    EXPECT_EQ(script("align", {i(ownStyle), i(2), i(1)}).toInt32(), 201);
    EXPECT_EQ(m_sle->GetEditFontStyle().m_horzAlign, 2);

    // A multi-line edit's comes as a copy in the shared description.
    const int shared = script("editDesc", {hv(m_mle)}).toInt32();
    EXPECT_NE(shared, own);
    EXPECT_EQ(bridge().m_resources.getPointer<ScriptHandles::kFontDescription>(shared),
              &bridge().textResults().m_fontDesc);
    EXPECT_TRUE(bridge().textResults().m_fontDesc == m_mle->GetEditFontDesc());
    // Handed back, the description reaches the edit.
    script("pointSize", {i(shared), i(19)});
    EXPECT_NE(m_mle->GetEditFontDesc().m_pointSize, 19) << "not before setFontDesc";
    script("setEditDesc", {hv(m_mle), i(shared)});
    EXPECT_EQ(m_mle->GetEditFontDesc().m_pointSize, 19);
    // A style is no description.
    EXPECT_TRUE(refused("setEditDesc", {hv(m_mle), i(ownStyle)}));
    EXPECT_EQ(m_mle->GetEditFontDesc().m_pointSize, 19);

    // Text nodes share one style: after each call it holds the style of the node just asked.
    IVisualText a("A");
    IVisualText b("B");
    IFontStyle red;
    red.m_textColor = IRGB(255, 0, 0, 255);
    a.SetFontStyle(red);
    const int styleA = script("nodeStyle", {hv(&a)}).toInt32();
    EXPECT_EQ(uint32_t(script("getTextColor", {i(styleA)}).toInt32()), 0xFF0000FFu);
    const int styleB = script("nodeStyle", {hv(&b)}).toInt32();
    EXPECT_EQ(styleB, styleA);
    EXPECT_EQ(uint32_t(script("getTextColor", {i(styleA)}).toInt32()), 0x000000FFu);
    script("setNodeStyle", {hv(&b), i(ownStyle)});
    EXPECT_EQ(b.GetFontStyle().m_horzAlign, 2);
    const int descA = script("nodeDesc", {hv(&a)}).toInt32();
    EXPECT_EQ(descA, shared) << "the one shared description";
    script("setFontName", {i(descA), s("Serif")});
    script("setNodeDesc", {hv(&b), i(descA)});
    EXPECT_EQ(std::string(b.GetFontDesc().m_faceName.c_str()), "Serif");

    // A deleted edit: its handle and its own description's handle fail.
    auto* gone = new UISingleLineEdit("Gone");
    const IVariant goneHandle = hv(gone);
    const int goneDesc = script("editDesc", {goneHandle}).toInt32();
    ASSERT_GT(goneDesc, 0);
    delete gone;
    EXPECT_TRUE(refused("pointSize", {i(goneDesc), i(12)}));
    EXPECT_TRUE(refused("getText", {goneHandle}));
    EXPECT_TRUE(refused("setText", {goneHandle, s("x")}));
    // A node of another class is no edit and no text node; handle 0 names nothing.
    MGroup group("Group");
    EXPECT_TRUE(refused("setText", {hv(&group), s("x")}));
    EXPECT_TRUE(refused("getText", {hv(&group)}));
    EXPECT_TRUE(refused("nodeText", {hv(m_sle)}));
    EXPECT_TRUE(refused("setText", {i(0), s("x")}));
}

TEST_F(TextScripts, FontPropertiesObjects) {
    struct Case {
        const char* name;
        IVariant receiver;
        const char* set;
        const char* get;
        const char* getName;
    };
    IVisualText node("Node");
    const Case kCases[] = {{"single-line", hv(m_sle), "setEditProps", "editProp", "editPropName"},
                           {"multi-line", hv(m_mle), "setEditProps", "editProp", "editPropName"},
                           {"text node", hv(&node), "setNodeProps", "nodeProp", "nodePropName"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // "FontEffectBits" 15 with "IsBold" 0: the flag wins, 14.
        ASSERT_EQ(
            script(c.set, {c.receiver, s("Serif"), i(13), i(-3), i(15), i(0), i(0), i(2), i(1)}).toInt32(),
            1);
        EXPECT_EQ(script(c.get, {c.receiver, i(0)}).toInt32(), 13);
        EXPECT_EQ(script(c.get, {c.receiver, i(1)}).toInt32(), -3);
        EXPECT_EQ(script(c.get, {c.receiver, i(3)}).toInt32(), 14);
        EXPECT_EQ(script(c.get, {c.receiver, i(4)}).toInt32(), 14);
        EXPECT_EQ(script(c.get, {c.receiver, i(5)}).toInt32(), 0);
        EXPECT_EQ(script(c.get, {c.receiver, i(6)}).toInt32(), 2);
        EXPECT_EQ(script(c.get, {c.receiver, i(7)}).toInt32(), 1);
        EXPECT_EQ(uint32_t(script(c.get, {c.receiver, i(8)}).toInt32()), 0xFF0000FFu);
        EXPECT_EQ(uint32_t(script(c.get, {c.receiver, i(9)}).toInt32()), 0x0000FF80u);
        EXPECT_EQ(script(c.getName, {c.receiver}).toString(), "Serif");
        if (c.set == std::string("setEditProps")) {
            // A null object is refused and changes nothing.
            EXPECT_TRUE(refused("editPropsNull", {c.receiver}));
            EXPECT_EQ(script(c.get, {c.receiver, i(0)}).toInt32(), 13);
        }
    }
    EXPECT_EQ(m_sle->GetEditFontDesc().m_effects, 14);
    EXPECT_EQ(node.GetFontDesc().m_effects, 14);
    EXPECT_FALSE(node.GetFontStyle().m_transparent);
}

TEST_F(TextScripts, TextNodePlaceSelectionAndColours) {
    IVisualText node("Node");
    const IVariant n = hv(&node);
    EXPECT_EQ(script("setNodeText", {n, s("caf\xC3\xA9")}).toInt32(), 1);
    EXPECT_EQ(std::string(node.GetText().c_str()), "caf\xC3\xA9") << "narrow text crosses unchanged";
    EXPECT_EQ(std::string(script("nodeText", {n}).toString().c_str()), "caf\xC3\xA9");
    script("setNodeText", {n, s("abcd")});
    // Two float slots place the node; the int getters truncate toward zero.
    ASSERT_EQ(script("place", {n, IVariant(10.0f), IVariant(20.0f)}).toInt32(), 1);
    tPoint<float> at;
    node.GetLocation(at);
    EXPECT_EQ(at.x, 10.0f);
    EXPECT_EQ(at.y, 20.0f);
    EXPECT_EQ(script("locationX", {n}).toFloat32(), 10.0f);
    EXPECT_EQ(script("locationY", {n}).toFloat32(), 20.0f);
    // y is placed at -x: its truncation mirrors x's, except at the ends of int's range.
    const struct {
        float x;
        int readX;
        int readY;
    } kPlaces[] = {
        {12.75f, 12, -12},          {-3.5f, -3, 3}, {0.99f, 0, 0}, {-0.99f, 0, 0}, {3.0e9f, INT_MAX, INT_MIN},
        {-3.0e9f, INT_MIN, INT_MAX}};
    for (const auto& p : kPlaces) {
        script("place", {n, IVariant(p.x), IVariant(-p.x)});
        EXPECT_EQ(script("x", {n}).toInt32(), p.readX) << p.x;
        EXPECT_EQ(script("y", {n}).toInt32(), p.readY) << p.x;
    }
    // Selections are clamped to the text's four characters.
    EXPECT_EQ(script("nodeSelect", {n, i(1), i(3)}).toInt32(), 1003);
    EXPECT_EQ(script("nodeSelect", {n, i(-2), i(50)}).toInt32(), 4);
    EXPECT_EQ(script("nodeHighlight", {n, i(9), i(8), i(7), i(6)}).toInt32(), int(0x09080706 ^ ~0x06070809));
    EXPECT_EQ(node.GetAutoHLTextColor(), IRGB(9, 8, 7, 6));
    EXPECT_EQ(node.GetAutoHLBGColor(), IRGB(6, 7, 8, 9));
    tRect<float> box(0, 0, 0, 0);
    node.GetSelectionLocation(TSelection(1, 3), box);
    EXPECT_EQ(script("nodeBox", {n, i(1), i(3), i(2)}).toFloat32(), box.right);
    EXPECT_EQ(script("nodeBox", {n, i(1), i(3), i(3)}).toFloat32(), box.bottom);
}

// A font renderer whose measurement is fixed: width 40.9 with offsets 1.5 and 2.0, height 17.9.
class MeasuredFont : public textfakes::FixedFont {
public:
    void GetDimensionsUnicode(const wchar_t* text, float& width, float& height, int length, unsigned start,
                              float* left, float* right) override {
        measured = text;
        count = length;
        from = start;
        width = 40.9f;
        height = 17.9f;
        *left = 1.5f;
        *right = 2.0f;
    }
    std::wstring measured;
    int count = 0;
    unsigned from = 99;
};

TEST_F(TextScripts, TextDimensionsLessTheOffsets) {
    CountedPointer<MeasuredFont> font(new MeasuredFont());
    IGraphicsSystem::Instance()->GetCommune()->Adopt(font);
    IVisualText node("Node");
    node.SetText("\xCE\xB1\xCE\xB2 ab");
    IFontDesc desc("Serif", 21, 0, 0, 0.0f, 0);
    node.SetFontDesc(desc);
    const IVariant n = hv(&node);
    EXPECT_EQ(script("dimensions", {n, i(1)}).toInt32(), 37 * 1000 + 17) << "40.9 - 1.5 - 2.0 gives 37";
    EXPECT_EQ(font->measured, L"\u03b1\u03b2 ab");
    EXPECT_EQ(font->count, -1) << "all characters";
    EXPECT_EQ(font->from, 0u);
    EXPECT_EQ(font->GetFontDesc().m_pointSize, 21);
    EXPECT_EQ(script("dimensions", {n, i(3)}).toInt32(), 37 * 1000 + 17);
    // A null or empty array is refused before anything is measured.
    font->count = 0;
    EXPECT_TRUE(refused("dimensions", {n, i(-1)}));
    EXPECT_TRUE(refused("dimensions", {n, i(0)}));
    EXPECT_EQ(font->count, 0);
}

// Width less offsets as hb-shape (kerning off) gives it for Liberation Sans: the advances' sum, less the
// first glyph's left overhang (-x_bearing) and the last one's right overhang (x_bearing + width - advance).
// Shaped at 100 times the size, so that its whole numbers keep two decimals.
double hbWidthLessOffsets(int pixels, const std::string& text) {
    const std::string out =
        testsupport::runProgram({"hb-shape", "--font-size=" + std::to_string(pixels * 100),
                                 "--no-glyph-names", "--no-clusters", "--features=-kern", "--show-extents",
                                 "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", text});
    double sum = 0, first = 0, lastBearing = 0, lastWidth = 0, lastAdvance = 0;
    bool any = false;
    for (size_t at = out.find('+'); at != std::string::npos; at = out.find('+', at + 1)) {
        size_t end = 0;
        const double advance = std::stod(out.substr(at + 1), &end);
        const size_t open = out.find('<', at);
        const double bearing = std::stod(out.substr(open + 1));
        const size_t comma2 = out.find(',', out.find(',', open) + 1);
        const double width = std::stod(out.substr(comma2 + 1));
        if (!any)
            first = bearing;
        any = true;
        sum += advance;
        lastBearing = bearing;
        lastWidth = width;
        lastAdvance = advance;
    }
    return (sum - (-first) - (lastBearing + lastWidth - lastAdvance)) / 100.0;
}

TEST_F(TextScripts, TextDimensionsOnLiberationSansAgreeWithHarfBuzz) {
    IVisualText node("Node");
    const IVariant n = hv(&node);
    for (int points : {12, 24}) {
        for (const char* text : {"Hello, World", "AVa Wf1"}) {
            node.SetText(text);
            IFontDesc desc("Arial", points, 0, 0, 0.0f, 0);
            node.SetFontDesc(desc);
            const int packed = script("dimensions", {n, i(1)}).toInt32();
            const double reference = hbWidthLessOffsets(int(std::lround(points * 96.0 / 72.0)), text);
            EXPECT_LE(std::fabs(packed / 1000 - reference), 1.0)
                << points << " pt " << text << " " << reference;
            EXPECT_GT(packed % 1000, points) << "a line height";
        }
    }
}

TEST_F(TextScripts, FontDescFields) {
    IFontDesc desc;
    const int d = bridge().m_resources.getHandle(&desc, ScriptHandles::kFontDescription);
    EXPECT_EQ(script("fontName", {i(d)}).toString(), "Arial") << "the default face";
    EXPECT_EQ(script("pointSize", {i(d), i(10)}).toInt32(), 10);
    // The effect bits: each setter changes its bit only; the bits setter keeps the low eight.
    struct Step {
        const char* method;
        int which;
        bool on;
        int bits;
    };
    EXPECT_EQ(script("effects", {i(d), i(12)}).toInt32(), 12);
    const Step kSteps[] = {{"setFlag", 1, true, 13}, {"setFlag", 4, false, 9}, {"setFlag", 2, true, 11},
                           {"setFlag", 8, false, 3}, {"setFlag", 8, true, 11}, {"setFlag", 1, false, 10}};
    for (const Step& st : kSteps)
        EXPECT_EQ(script(st.method, {i(d), i(st.which), IVariant(st.on)}).toInt32(), st.bits)
            << st.which << " " << st.on;
    EXPECT_EQ(script("effects", {i(d), i(0x1F5)}).toInt32(), 0xF5);
    EXPECT_EQ(script("flags", {i(d)}).toInt32(), 1 | 4) << "bold and underline, not italic or strike-out";
    // The key text is emptied by a new face always, by size and angle only when they change.
    struct KeyCase {
        const char* method;
        IVariant value;
        bool empties;
    };
    const KeyCase kKeys[] = {{"pointSize", i(10), false}, {"pointSize", i(11), true},
                             {"angle", i(0), false},      {"angle", i(-7), true},
                             {"language", i(3), false},   {"leading", i(4), false},
                             {"effects", i(1), false},    {"setFontName", s("Arial"), true}};
    for (const KeyCase& k : kKeys) {
        desc.m_derived = "key";
        script(k.method, {i(d), k.value});
        EXPECT_EQ(desc.m_derived.empty(), k.empties) << k.method;
    }
    EXPECT_EQ(desc.m_pointSize, 11);
    EXPECT_EQ(desc.m_angle, -7.0f);
    EXPECT_EQ(desc.m_language, 3);
    EXPECT_EQ(desc.m_leading, 4);
    // The float angle reads truncated toward zero.
    const struct {
        float angle;
        int read;
    } kAngles[] = {{-2.5f, -2}, {2.9f, 2}, {-0.5f, 0}, {1e10f, INT_MAX}, {-1e10f, INT_MIN}, {NAN, 0}};
    for (const auto& a : kAngles) {
        desc.m_angle = a.angle;
        EXPECT_EQ(script("getAngle", {i(d)}).toInt32(), a.read) << a.angle;
    }
    script("setFontName", {i(d), s("Liberation Serif")});
    EXPECT_EQ(std::string(desc.m_faceName.c_str()), "Liberation Serif");
    // Handles of no description: 0, a style, a node.
    IFontStyle style;
    const int st = bridge().m_resources.getHandle(&style, ScriptHandles::kFontStyle);
    for (const IVariant& bad : {i(0), i(st), hv(m_sle)})
        EXPECT_TRUE(refused("pointSize", {bad, i(12)}));
    EXPECT_EQ(desc.m_pointSize, 11);
}

TEST_F(TextScripts, FontStyleFields) {
    IFontStyle style;
    const int st = bridge().m_resources.getHandle(&style, ScriptHandles::kFontStyle);
    // Defaults: opaque black text on opaque white, background transparent, alignments 0.
    EXPECT_EQ(uint32_t(script("getTextColor", {i(st)}).toInt32()), 0x000000FFu);
    EXPECT_EQ(uint32_t(script("getBGColor", {i(st)}).toInt32()), 0xFFFFFFFFu);
    EXPECT_TRUE(script("isTransparent", {i(st)}).toBool());
    EXPECT_EQ(script("align", {i(st), i(0), i(0)}).toInt32(), 0);
    // Channels keep their low eight bits.
    EXPECT_EQ(uint32_t(script("textColor", {i(st), i(300), i(0), i(0), i(255)}).toInt32()), 0x2C0000FFu);
    EXPECT_EQ(style.m_textColor, IRGB(44, 0, 0, 255));
    EXPECT_EQ(uint32_t(script("bgColor", {i(st), i(1), i(2), i(3), i(-1)}).toInt32()), 0x010203FFu);
    EXPECT_EQ(style.m_backgroundColor, IRGB(1, 2, 3, 255));
    EXPECT_FALSE(script("transparent", {i(st), IVariant(false)}).toBool());
    EXPECT_TRUE(script("transparent", {i(st), IVariant(true)}).toBool());
    EXPECT_EQ(script("align", {i(st), i(2), i(1)}).toInt32(), 201) << "horizontal first";
    EXPECT_EQ(style.m_horzAlign, 2);
    EXPECT_EQ(style.m_vertAlign, 1);
    EXPECT_TRUE(refused("textColorNull", {i(st)}));
    EXPECT_EQ(style.m_textColor, IRGB(44, 0, 0, 255));
    IFontDesc desc;
    const int d = bridge().m_resources.getHandle(&desc, ScriptHandles::kFontDescription);
    EXPECT_TRUE(refused("getTextColor", {i(d)}));
    EXPECT_TRUE(refused("isTransparent", {i(0)}));
}

// The shared lists keep their elements where they are: a handle to element k names it after the list grew
// and after a shorter store, and shows the latest value stored there.
TEST(GrowOnlyList, ElementsStayWhereTheyAre) {
    textnatives::GrowOnlyList<IFontDesc> list;
    std::vector<IFontDesc> three(3);
    three[1].m_pointSize = 20;
    list.assign(three.begin(), three.size());
    const IFontDesc* second = &list.at(1);
    std::vector<IFontDesc> many(500);
    many[1].m_pointSize = 30;
    list.assign(many.begin(), many.size());
    EXPECT_EQ(&list.at(1), second);
    EXPECT_EQ(second->m_pointSize, 30);
    EXPECT_EQ(list.size(), 500u);
    std::vector<IFontDesc> one(1);
    list.assign(one.begin(), one.size());
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list.capacity(), 500u) << "never shrinks";
    EXPECT_EQ(second->m_pointSize, 30) << "past the latest store: as it was";
}

} // namespace edittextnativestest
