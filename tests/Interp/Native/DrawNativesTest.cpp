// The drawing natives (Canvas, VisualPen, VisualImage, Palette, Color, VisualRect, VisualLine, VisualPoly,
// CustomShape2d, Shape3d, Geometry), each called as the interpreter calls it, through the javac-compiled
// declaration of its host class, on real nodes whose canvases are Cairo image surfaces. Pixels are checked
// against ImageMagick and netpbm, colour texts against a Python transcription of the parse, circle
// intersections against sympy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Shapes/ICustomShape2d.h"
#include "AppFramework/Framework/Shapes/IVisualLine2d.h"
#include "AppFramework/Framework/Shapes/IVisualPen.h"
#include "AppFramework/Framework/Shapes/IVisualPolygon2d.h"
#include "AppFramework/Framework/Visuals/ICanvasNode.h"
#include "AppFramework/Framework/Visuals/IShape3d.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Native/DrawNatives.h"
#include "Interp/SceneBindingFixture.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StillVideoCard.h"

namespace drawnativestest {

using interptest::nm;

// The order matters: the table test walks this list and compares the result with the order in
// which the bridge registers its natives. Line2d is loaded separately in SetUp, since it takes no
// part in that comparison.
const char* const kDrawClasses[] = {"Canvas",     "VisualPen",  "VisualImage", "Palette",
                                    "VisualRect", "VisualLine", "VisualPoly",  "CustomShape2d",
                                    "Shape3d",    "Geometry",   "Color"};

// A palette of 256 entries: entry i is (red i, green 255 - i, blue i / 2, alpha 255).
class FullPalette : public IPalette {
public:
    // Fills the palette to its last slot, so index 255 is valid and 256 is the first one past the
    // end. Entry 255 becomes (255, 0, 127, 255), because 255 / 2 rounds down.
    FullPalette() {
        m_count = kMaxEntries;
        for (int i = 0; i < kMaxEntries; ++i)
            m_entries[i] = IRGB(uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 255);
    }
};

// Fixture for the drawing natives: it loads their host classes, starts a graphics system without a
// display and turns script values into C++ ones and back. Arguments travel as 32-bit slots, so a
// float is passed as its bits, an object or node as a handle, and a negative int as its unsigned
// image.
class DrawNatives : public interptest::BindingFixture {
protected:
    // The base fixture must be set up first, because the store and the machine used below belong
    // to it. A fatal failure in here makes gtest skip the test body, while TearDown still runs.
    void SetUp() override {
        BindingFixture::SetUp();
        m_store.addClass("com.orrindal.Line2d");
        // The class files are all in the store before the first load, so a class that refers to
        // another one on the list doesn't depend on the list's order.
        for (const char* cls : kDrawClasses)
            m_store.addClass(std::string("com.orrindal.") + cls);
        for (const char* cls : kDrawClasses) {
            m_classes[cls] = load(std::string("com.orrindal.") + cls);
            ASSERT_NE(m_classes[cls], nullptr) << cls;
        }
        ASSERT_NE(load("com.orrindal.Line2d"), nullptr);
        // The system is initialised before the mode is set. The tests create their canvases after
        // this point, and TearDown shuts the system down again for the next test.
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new testsupport::StillVideoCard());
        ASSERT_EQ(IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32), 0);
    }
    void TearDown() override { IGraphicsSystem::Instance()->Shutdown(); }

    // Returns the failure text of a native call, or an empty string if the call went through.
    // Tests of refusals compare with "" and so don't depend on the wording.
    std::string fails(const char* cls, const char* method, const std::vector<uint32_t>& args) {
        return failure([&] { call(cls, method, args); });
    }

    // Builds a Color by writing its four fields directly. The values go in as whole ints, so 300
    // or -1 reaches the native unchanged and it is the native's narrowing that gets tested.
    uint32_t colour(int r, int g, int b, int a) {
        const int32_t o = m_machine.myNewObj(nm("com.orrindal.Color"), false, 0);
        // Just the first element spells out std::pair. It fixes the element type of the list, and
        // the other braces convert to it.
        for (const auto& [name, v] : {std::pair{"r", r}, {"g", g}, {"b", b}, {"a", a}})
            bridge().putField(m_machine.m_handles[o], nm(name), uint32_t(v));
        return uint32_t(o);
    }
    // Reads the fields back unmasked in the order r, g, b, a, so a native that stored 300 instead
    // of 44 would show up.
    std::vector<int> channels(uint32_t c) {
        std::vector<int> out;
        for (const char* name : {"r", "g", "b", "a"})
            out.push_back(int(bridge().getField(m_machine.m_handles[c], nm(name))));
        return out;
    }
    // Gives the script handle of a palette, filed under the palette kind. The same pointer yields
    // the same handle, so tests can compare handles to learn which palette an image holds.
    uint32_t ph(const IPalette* p) {
        return uint32_t(bridge().m_resources.getHandle(p, ScriptHandles::kPalette));
    }

    // A live canvas node of w x h (a Cairo image surface).
    static void activate(ICanvasNode& n, int w, int h) {
        // The ASSERT macros need a void function, and a failed one leaves this helper, not the
        // test that called it.
        ASSERT_TRUE(n.resizeCanvas(w, h));
        n.onActiveTraversal(true);
        ASSERT_NE(n.GetCanvas(), nullptr);
    }
    // The canvas's pixel words, row after row.
    static std::vector<uint32_t> words(ICanvasNode& n) {
        ACanvas* c = n.GetCanvas();
        std::vector<uint32_t> out;
        // The pointer is used between GetPtr and ReturnPtr, and the pixels are copied out
        // meanwhile, so callers hold no pointer into the canvas.
        const uint8_t* p = c->GetPtr(true, MemoryAccess_t(0));
        for (int y = 0; y < c->GetHeight(); ++y)
            for (int x = 0; x < c->GetWidth(); ++x) {
                uint32_t w;
                // Rows are found by the stride, which may exceed width * 4. With a stride of 64,
                // pixel (3, 2) is at 2 * 64 + 3 * 4 = 140. The step of 4 bytes makes this helper
                // fit for 32-bit canvases only. The padding is dropped, so the result is tightly
                // packed.
                std::memcpy(&w, p + size_t(y) * size_t(c->GetStride()) + size_t(x) * 4, 4);
                out.push_back(w);
            }
        c->ReturnPtr();
        return out;
    }
    // The canvas as PAM (RGB_ALPHA) bytes; the test images are opaque, so the bytes are also straight colour.
    static std::string pam(ICanvasNode& n) {
        // Takes the channels out of each word by shifting, so the output doesn't depend on the
        // machine's byte order: 0xFF0A141E is written as 0A 14 1E FF, which is red, green, blue,
        // alpha.
        const std::vector<uint32_t> w = words(n);
        std::string out = "P7\nWIDTH " + std::to_string(n.GetCanvas()->GetWidth()) + "\nHEIGHT " +
                          std::to_string(n.GetCanvas()->GetHeight()) +
                          "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        for (uint32_t v : w)
            out += {char(v >> 16), char(v >> 8), char(v), char(v >> 24)};
        return out;
    }
    static std::string pamPixels(const std::string& pamBytes) {
        // Cuts off the header so that two images are compared by pixels alone, whatever else a
        // tool writes in its header. The 7 is the length of "ENDHDR" plus its newline. Without a
        // header the result is empty, which a caller should rule out by checking the size.
        const size_t end = pamBytes.find("ENDHDR\n");
        return end == std::string::npos ? std::string() : pamBytes.substr(end + 7);
    }
};

// The table holds every native the eleven classes declare, in their order, with the slots of each
// declaration; Color's toString is an instance method, its object in slot 0.
TEST_F(DrawNatives, TableEqualsTheDeclarations) {
    // The pairs hold pointers, so the comparison at the end goes by address: it needs the class
    // files and the registration to share one string object for each name.
    std::vector<std::pair<const QXString<char>*, const QXString<char>*>> declared;
    for (const char* cls : kDrawClasses) {
        for (const JMethod& m : m_classes.at(cls)->m_methods) {
            if ((m.m_flags & JMethod::kNative) == 0)
                continue;
            declared.emplace_back(m_classes.at(cls)->m_className, m.m_methodName);
            const NativeInterface::NativeEntry* entry =
                bridge().findEntry(declared.back().first, m.m_methodName);
            ASSERT_NE(entry, nullptr) << cls << "." << *m.m_methodName;
            const std::string& sig = *m.m_signature;
            // The character after ')' is the return type: "(LP;LP;)F" gives 'F' and so one result
            // slot, while 'V' gives none. A native returning a long or a double would need a case
            // of its own here.
            const char r = sig[sig.find(')') + 1];
            EXPECT_EQ(entry->argSlots, m.m_argWords) << cls << "." << *m.m_methodName;
            EXPECT_EQ(entry->resultSlots, r == 'V' ? 0u : 1u) << cls << "." << *m.m_methodName;
            // An entry may exist and still point at the placeholder, so finding it is not enough.
            EXPECT_NE(entry->op, &NativeInterface::placeholderNative) << cls << "." << *m.m_methodName;
        }
    }
    // Keeps the loops above from passing on an empty list. The number has to be changed when one
    // of these classes gains or loses a native.
    EXPECT_EQ(declared.size(), 51u);
    // The record is emptied first so that it holds this one registration alone. Comparing the
    // whole list also catches an entry that no class declares, which the lookups above can't see.
    bridge().m_registrationOrder.clear();
    bridge().initClassDefsMainDraw();
    EXPECT_EQ(bridge().m_registrationOrder, declared);
}

TEST_F(DrawNatives, PokeAndPeekPixels) {
    ICanvasNode n("canvas");
    // Valid x run from 0 to 15 and valid y from 0 to 7. The refused points further down lie one
    // step beyond each of the four edges.
    activate(n, 16, 8);
    const uint32_t c = h(&n);
    call("Canvas", "pokepixel", {c, 3, 2, colour(255, 128, 0, 255)});
    EXPECT_EQ(channels(call("Canvas", "peekpixel", {c, 3, 2})), (std::vector<int>{255, 128, 0, 255}));
    // Low eight bits of each field: 300 is stored as 44.
    call("Canvas", "pokepixel", {c, 0, 0, colour(300, 1, 2, 255)});
    EXPECT_EQ(channels(call("Canvas", "peekpixel", {c, 0, 0})), (std::vector<int>{44, 1, 2, 255}));
    // Reading through the node, not the native, shows that the narrowed value is what the canvas
    // stores and not something peekpixel produced.
    EXPECT_EQ(n.PeekPixel(0, 0), IRGB(44, 1, 2, 255));
    // Outside the canvas: nothing is written and all four channels read 0.
    const std::vector<uint32_t> before = words(n);
    // Each coordinate needs its own check. With unpadded rows of 16 pixels, (16, 0) has the same
    // offset as (0, 1), so a test of the offset alone would let it through. That is why the whole
    // canvas is compared afterwards.
    for (const auto& [x, y] : {std::pair{-1, 0}, {16, 0}, {0, 8}, {0, -1}}) {
        call("Canvas", "pokepixel", {c, uint32_t(x), uint32_t(y), colour(9, 9, 9, 9)});
        EXPECT_EQ(channels(call("Canvas", "peekpixel", {c, uint32_t(x), uint32_t(y)})),
                  (std::vector<int>{0, 0, 0, 0}))
            << x << "," << y;
    }
    EXPECT_EQ(words(n), before);
    // The colour is a Color: a Rect, a null or a non-object fails.
    EXPECT_NE(fails("Canvas", "pokepixel", {c, 1, 1, rect(0, 0, 1, 1)}), "");
    EXPECT_NE(fails("Canvas", "pokepixel", {c, 1, 1, 0}), "");
    // A canvas of 16-bit pixels: poke does nothing, peek reads zeros.
    ICanvasNode narrow("narrow");
    ASSERT_TRUE(
        narrow.SetCanvasProps(8, 4, true, kPix565, SurfaceType_t(1), VideoMemoryLocation_t(2), nullptr, 7));
    ASSERT_NE(narrow.GetCanvas(), nullptr);
    // The format is asserted because the two calls below say something about 16-bit canvases only
    // if the node really made one.
    ASSERT_EQ(narrow.GetCanvas()->GetPixelFormat(), kPix565);
    call("Canvas", "pokepixel", {h(&narrow), 1, 1, colour(1, 2, 3, 255)});
    EXPECT_EQ(channels(call("Canvas", "peekpixel", {h(&narrow), 1, 1})), (std::vector<int>{0, 0, 0, 0}));
}

// Opaque colours poked by the natives are what ImageMagick reads from the canvas written as PNG by Cairo.
TEST_F(DrawNatives, PokedPixelsMatchImageMagickOnCairosPng) {
    // The size keeps the channel formulas below 256: red reaches 11 * 20 = 220, green 6 * 30 = 180
    // and blue 11 * 6 = 66. No value is narrowed on the way.
    constexpr int kW = 12, kH = 7;
    ICanvasNode n("canvas");
    activate(n, kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            call("Canvas", "pokepixel",
                 {h(&n), uint32_t(x), uint32_t(y), colour(x * 20, y * 30, (x * y) % 256, 255)});
    testsupport::ScopedTempDir dir;
    const std::string raw = dir.path() + "/canvas.raw", png = dir.path() + "/canvas.png";
    {
        // The words go out in the machine's own byte order, which is how Cairo defines
        // FORMAT_ARGB32. The row length w * 4 given to Cairo is right because words() leaves out
        // padding. The block closes the stream, so the file is complete before Python opens it.
        std::ofstream out(raw, std::ios::binary);
        for (uint32_t w : words(n))
            out.write(reinterpret_cast<const char*>(&w), 4);
    }
    testsupport::runProgram(
        {"/usr/bin/python3", "-c",
         "import cairo, sys\n"
         "w, h = int(sys.argv[2]), int(sys.argv[3])\n"
         "data = bytearray(open(sys.argv[1], 'rb').read())\n"
         "s = cairo.ImageSurface.create_for_data(data, cairo.FORMAT_ARGB32, w, h, w * 4)\n"
         "s.write_to_png(sys.argv[4])\n",
         raw, std::to_string(kW), std::to_string(kH), png});
    // The txt format prints one line per pixel, such as "3,2:" followed by the channel values and
    // "#3C3C06", after a header line that starts with '#'.
    std::istringstream lines(testsupport::runProgram({"/usr/bin/convert", png, "-depth", "8", "txt:-"}));
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        int x, y;
        unsigned r, g, b;
        // The scan for the hex colour starts here and takes six digits, so it works whether or not
        // alpha digits follow. Lines that don't fit the pattern are skipped, which the count at
        // the end has to make up for.
        const size_t hash = line.find('#');
        if (line.empty() || line[0] == '#' || hash == std::string::npos ||
            std::sscanf(line.c_str(), "%d,%d:", &x, &y) != 2 ||
            std::sscanf(line.c_str() + hash, "#%02X%02X%02X", &r, &g, &b) != 3)
            continue;
        EXPECT_EQ(channels(call("Canvas", "peekpixel", {h(&n), uint32_t(x), uint32_t(y)})),
                  (std::vector<int>{int(r), int(g), int(b), 255}))
            << x << "," << y;
        // Compares the tool's reading with the formula itself. Otherwise poke and peek could share
        // a mistake, such as two swapped channels, and still agree with each other.
        EXPECT_EQ((std::vector<int>{int(r), int(g), int(b)}),
                  (std::vector<int>{x * 20, y * 30, (x * y) % 256}));
        ++checked;
    }
    // All 84 pixels must have been seen. If the text format changed, each line would be skipped
    // and the loop would pass without checking anything.
    EXPECT_EQ(checked, kW * kH);
}

// Adds a scene to the drawing fixture: the scene holds a content group, which holds a plain node
// and then the source canvas. Extraction needs a parent group inside a scene, so the tree is
// complete before a test calls the native.
class ExtractImage : public DrawNatives {
protected:
    void SetUp() override {
        DrawNatives::SetUp();
        m_manager.SetSceneGraph(m_scene);
        m_scene->InsertChild(m_content, -1);
        m_scene->SetContentNode(m_content);
        // This node comes before the source, so the source is child 1 and the first extracted
        // canvas is child 2.
        m_content->InsertChild(new ISceneGNode("first"), -1);
        m_content->InsertChild(m_source, -1);
        activate(*m_source, kSide, kSide);
        // Red tells the column and green the row, up to 23 * 10 = 230 without wrapping, so a
        // shifted, mirrored or transposed copy differs from the right one. Alpha is 255, so a
        // copied pixel can't be mistaken for a clear one.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                m_source->PokePixel(x, y, IRGB(uint8_t(x * 10), uint8_t(y * 10), uint8_t(x ^ y), 255));
    }
    // The rectangle is the source area as left, top, right, bottom, and w and hgt are the size of
    // the new canvas. A size of 0 takes that side from the area: (0, 0, 10, 5) with 0, 0 gives 10
    // by 5.
    void extract(float l, float t, float r, float b, int w, int hgt, uint32_t parent) {
        call("Canvas", "extractImage", {h(m_source), rect(l, t, r, b), uint32_t(w), uint32_t(hgt), parent});
    }
    std::vector<std::string> childNames() {
        std::vector<std::string> out;
        for (const ISceneGNode* c : m_content->GetChildren())
            out.push_back(std::string(*c->GetName()));
        return out;
    }

    static constexpr int kSide = 24;
    // Members are built in this order and destroyed in reverse, so the manager is gone before the
    // factory whose address it holds.
    ISceneGraphFactory m_factory;
    IScene* m_scene = new IScene("S");
    ISGMgr m_manager{&m_factory}; // owns the scene
    MGroup* m_content = new MGroup("content");
    ICanvasNode* m_source = new ICanvasNode("source");
};

// (0, 0, 10, 5) with sizes 0 is netpbm's cut of the same area turned upside down; each extraction appends a
// new "ExtractImg" (the second renamed by the scene's add command, as every command-added sibling is).
TEST_F(ExtractImage, EqualsPamcutAndPamflipAndAppends) {
    extract(0, 0, 10, 5, 0, 0, h(m_content));
    extract(0, 0, 10, 5, 0, 0, h(m_content));
    // Appended after the existing children; the scene's add command keeps sibling names unique.
    EXPECT_EQ(childNames(), (std::vector<std::string>{"first", "source", "ExtractImg", "ExtractImg_1"}));
    auto* e = dynamic_cast<ICanvasNode*>(m_content->GetNthChild(2));
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->GetCanvas(), nullptr);
    EXPECT_EQ(e->GetCanvas()->GetWidth(), 10);
    EXPECT_EQ(e->GetCanvas()->GetHeight(), 5);
    // A new canvas node starts without this flag, as the CanvasFlags test shows, so it was the
    // extraction that set it.
    EXPECT_NE(e->GetSubclassWord() & ICanvasNode::kContentsStatic, 0);

    testsupport::ScopedTempDir dir;
    const std::string source = dir.path() + "/source.pam", cut = dir.path() + "/cut.pam";
    // The temporary stream is closed at the end of the statement, so pamcut finds the whole file.
    std::ofstream(source, std::ios::binary) << pam(*m_source);
    std::ofstream(cut, std::ios::binary) << testsupport::runProgram(
        {"pamcut", "-left", "0", "-top", "0", "-width", "10", "-height", "5", source});
    // Flipping top to bottom puts row 4 of the cut into row 0, which is the order the native has
    // to produce.
    const std::string expected = pamPixels(testsupport::runProgram({"pamflip", "-tb", cut}));
    // pamPixels gives an empty string for output without a header. The 200 bytes make sure that
    // the comparisons below are made with a real picture.
    ASSERT_EQ(expected.size(), 10u * 5u * 4u);
    EXPECT_EQ(pamPixels(pam(*e)), expected);
    EXPECT_EQ(pamPixels(pam(*dynamic_cast<ICanvasNode*>(m_content->GetNthChild(3)))), expected);
}

TEST_F(ExtractImage, OverTheEdgeIsClipped) {
    // The area is 10 by 4, but the source ends at 24, so just 4 columns and 2 rows of it exist.
    // The new canvas still gets the full size of the area.
    extract(20, 22, 30, 26, 0, 0, h(m_content));
    auto* e = dynamic_cast<ICanvasNode*>(m_content->GetNthChild(2));
    ASSERT_NE(e, nullptr);
    // Rows 22 and 23, columns 20 to 23, land upside down in the last rows; the rest stays clear.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 10; ++x) {
            // Undoes the flip: y = 3 reads source row 22 and y = 2 reads row 23, while y = 1 and y
            // = 0 would need rows 24 and 25 and so must be clear. Likewise x = 3 is the last
            // column with a source pixel.
            const int sx = 20 + x, sy = 22 + (3 - y);
            const uint32_t want = sx < kSide && sy < kSide ? m_source->PeekPixel(sx, sy).GetPacked() : 0u;
            EXPECT_EQ(e->PeekPixel(x, y).GetPacked(), want) << x << "," << y;
        }
}

TEST_F(ExtractImage, RefusalsAddNoChild) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // This group is a proper parent in all but one respect: it belongs to no scene.
    MGroup outside("outside");
    // A node that is in the scene but is no group. It becomes child 2, which is why the count
    // below must stay at 3.
    m_content->InsertChild(new ISceneGNode("plainInScene"), -1);
    const uint32_t plainInScene = h(m_content->GetNthChild(2));
    struct Row {
        const char* what;
        float l, t, r, b;
        int w, hgt;
        uint32_t parent;
    };
    // Each row spoils one thing in an otherwise valid call. 16385 is tried as a width, as a height
    // and as a size taken from the area. The NaN row and the row with 3e9, which is above
    // 2147483647, give valid sizes of 10 by 5, so that the area alone is the reason to refuse.
    const Row rows[] = {
        {"a negative width", 0, 0, 10, 5, -1, 0, h(m_content)},
        {"a width of 16385", 0, 0, 10, 5, 16385, 5, h(m_content)},
        {"a height of 16385", 0, 0, 10, 5, 10, 16385, h(m_content)},
        {"an area giving a negative size", 10, 0, 0, 5, 0, 0, h(m_content)},
        {"an area of 16385", 0, 0, 16385, 5, 0, 0, h(m_content)},
        {"a NaN area", nan, 0, 10, 5, 10, 5, h(m_content)},
        {"an infinite area", 0, 0, inf, 5, 0, 0, h(m_content)},
        {"an area beyond int", 0, 0, 3e9f, 5, 10, 5, h(m_content)},
        {"a parent that is no group", 0, 0, 10, 5, 0, 0, plainInScene},
        {"a parent outside a scene", 0, 0, 10, 5, 0, 0, h(&outside)},
        {"a parent handle 0", 0, 0, 10, 5, 0, 0, 0},
    };
    for (const Row& row : rows) {
        EXPECT_NE(failure([&] { extract(row.l, row.t, row.r, row.b, row.w, row.hgt, row.parent); }), "")
            << row.what;
        // A refusal must come before the tree is touched: neither the content group nor the
        // outside group may keep a half-made node.
        EXPECT_EQ(m_content->GetNumChildren(), 3) << row.what;
        EXPECT_EQ(outside.GetNumChildren(), 0) << row.what;
    }
}

TEST_F(DrawNatives, CanvasFlags) {
    ICanvasNode n("canvas");
    activate(n, 4, 4);
    const uint32_t c = h(&n);
    // The two flags start out differently, updates on and static contents off. Each is then
    // switched both ways, so a setter that ignores its argument can't pass.
    EXPECT_EQ(callInt("Canvas", "isOptomizeUpdates", {c}), 1);
    call("Canvas", "setOptomizeUpdates", {c, 0});
    EXPECT_EQ(callInt("Canvas", "isOptomizeUpdates", {c}), 0);
    call("Canvas", "setOptomizeUpdates", {c, 1});
    EXPECT_EQ(callInt("Canvas", "isOptomizeUpdates", {c}), 1);
    EXPECT_EQ(callInt("Canvas", "isContentsStatic", {c}), 0);
    call("Canvas", "setContentsStatic", {c, 1});
    EXPECT_EQ(callInt("Canvas", "isContentsStatic", {c}), 1);
    call("Canvas", "setContentsStatic", {c, 0});
    EXPECT_EQ(callInt("Canvas", "isContentsStatic", {c}), 0);
    call("Canvas", "setUpdateContentsOnly", {c, 1});
    // This flag is read from the node's own word, so the check doesn't rest on a second native.
    EXPECT_NE(n.GetSubclassWord() & ICanvasNode::kUpdateContentsOnly, 0);
    call("Canvas", "setUpdateContentsOnly", {c, 0});
    EXPECT_EQ(n.GetSubclassWord() & ICanvasNode::kUpdateContentsOnly, 0);
    call("Canvas", "refreshContents", {c});
    EXPECT_TRUE(n.IsRefreshRequested());
    // A canvas node's canvas is a transparent image whatever its format: cleared, it holds zeros, which show
    // what lies below it.
    ICanvasNode opaque("opaque");
    ASSERT_TRUE(
        opaque.SetCanvasProps(4, 3, true, kPix32, SurfaceType_t(1), VideoMemoryLocation_t(2), nullptr, 7));
    ASSERT_NE(opaque.GetCanvas(), nullptr);
    // Gives clear something to remove. On an untouched canvas the zeros below would prove nothing.
    opaque.PokePixel(1, 1, IRGB(1, 2, 3, 4));
    call("Canvas", "clear", {h(&opaque)});
    for (uint32_t w : words(opaque))
        ASSERT_EQ(w, 0u);
    // A node without a canvas is left alone; another node class fails.
    ICanvasNode idle("idle");
    // This node was never given a size or made active, so it has no canvas. The call has to return
    // without a failure.
    call("Canvas", "clear", {h(&idle)});
    MGroup group("group");
    EXPECT_NE(fails("Canvas", "clear", {h(&group)}), "");
}

TEST_F(DrawNatives, PensAndImages) {
    IVisualPen pen("pen");
    // A pen's coordinates are floats and go in as their bits, whereas VisualImage.setXY further
    // down takes plain ints, which the node then holds as floats.
    call("VisualPen", "addPoint", {h(&pen), bits(1), bits(2)});
    call("VisualPen", "addPoint", {h(&pen), bits(5), bits(9)});
    EXPECT_EQ(pen.GetPolygon().size(), 2u);
    call("VisualPen", "reset", {h(&pen)});
    EXPECT_TRUE(pen.GetPolygon().empty());

    IVisualImage image("image");
    CountedPointer<QXImage> picture(new QXImage());
    picture->Allocate(4, 4, kPixPalette8);
    CountedPointer<IPalette> first(new FullPalette);
    picture->SetPalette(first);
    image.SetImage(picture);
    call("VisualImage", "setXY", {h(&image), 30, uint32_t(-4)});
    tPoint<float> at;
    image.GetLocation(at);
    EXPECT_EQ(at.x, 30.0f);
    EXPECT_EQ(at.y, -4.0f);
    // The same palette twice gives the same handle; the table keeps no reference.
    const uint32_t p1 = call("VisualImage", "_getPalette", {h(&image)});
    EXPECT_NE(p1, 0u);
    EXPECT_EQ(call("VisualImage", "_getPalette", {h(&image)}), p1);
    EXPECT_EQ(p1, ph(first.get()));
    // The two references are the local pointer and the one that comes with the image's picture. A
    // third would mean that _getPalette or the handle table had kept one.
    EXPECT_EQ(first->refCount(), 2);
    // Handle 0 is ignored (the image keeps its palette); another palette is installed.
    call("VisualImage", "_setPalette", {h(&image), 0});
    EXPECT_EQ(image.GetPalette().get(), first.get());
    CountedPointer<IPalette> second(new FullPalette);
    call("VisualImage", "_setPalette", {h(&image), ph(second.get())});
    EXPECT_EQ(image.GetPalette().get(), second.get());
    // A unique palette: a new handle, the image's own palette, with the old palette's colours and count, and
    // its edits reach only this image.
    const uint32_t unique = call("VisualImage", "_makePaletteUnique", {h(&image)});
    // The handle must differ from that of the palette just installed and must also be the handle
    // of the one the image holds now: a copy that was made but not installed would fail the second
    // check.
    EXPECT_NE(unique, ph(second.get()));
    EXPECT_EQ(unique, ph(image.GetPalette().get()));
    EXPECT_EQ(callInt("Palette", "_getNumColors", {unique}), second->GetCount());
    EXPECT_EQ(uint32_t(callInt("Palette", "_getColorAt", {unique, 255})),
              uint32_t(callInt("Palette", "_getColorAt", {ph(second.get()), 255})));
    // The new value differs from entry 255 of a FullPalette, which is 0xFFFF007F. If the image
    // still shared its entries with the old palette, the check on that palette would see the edit.
    call("Palette", "_setColorAt", {unique, 255, 0x12345678u});
    EXPECT_NE(uint32_t(callInt("Palette", "_getColorAt", {ph(second.get()), 255})), 0x12345678u);
    // A node handle where a palette belongs, and a destroyed palette, fail.
    EXPECT_NE(fails("VisualImage", "_setPalette", {h(&image), h(&pen)}), "");
    // The handle is taken while the palette still lives. Installing the second palette made the
    // image let go of this one, so clearing the local pointer drops the last reference, and the
    // stale handle has to be refused.
    const uint32_t gone = ph(first.get());
    first = nullptr;
    EXPECT_NE(fails("VisualImage", "_setPalette", {h(&image), gone}), "");
    EXPECT_NE(fails("Palette", "_getNumColors", {gone}), "");
    EXPECT_NE(fails("VisualImage", "_getPalette", {h(&pen)}), "");
    // An image without a picture has no palette.
    IVisualImage empty("empty");
    EXPECT_EQ(call("VisualImage", "_getPalette", {h(&empty)}), 0u);
}

TEST_F(DrawNatives, PaletteEntries) {
    CountedPointer<IPalette> palette(new FullPalette);
    const uint32_t p = ph(palette.get());
    EXPECT_EQ(callInt("Palette", "_getNumColors", {p}), 256);
    struct Row {
        int index;
        uint32_t read;
    };
    // Colours read as alpha, red, green, blue from the top byte down: entry 0 is (0, 255, 0, 255)
    // and gives 0xFF00FF00. An index outside the palette reads 0 and doesn't fail, down to the
    // lowest int.
    const Row rows[] = {{0, 0xFF00FF00u}, {255, 0xFFFF007Fu}, {256, 0u}, {-1, 0u}, {int(0x80000000), 0u}};
    for (const Row& row : rows)
        EXPECT_EQ(call("Palette", "_getColorAt", {p, uint32_t(row.index)}), row.read) << row.index;
    call("Palette", "_setColorAt", {p, 7, 0x80112233u});
    EXPECT_EQ(call("Palette", "_getColorAt", {p, 7}), 0x80112233u);
    // 0x80112233 splits into alpha 0x80, red 0x11, green 0x22 and blue 0x33, which checks the
    // packing against the stored entry and not just against the matching getter.
    EXPECT_EQ(IRGB(palette->GetEntries()[7]), IRGB(0x11, 0x22, 0x33, 0x80));
    // -1 and 256 change nothing (entry 255 in particular).
    std::vector<uint32_t> before;
    // The copy is taken after entry 7 was changed, so it already contains that edit.
    for (int i = 0; i < 256; ++i)
        before.push_back(IRGB(palette->GetEntries()[i]).GetPacked());
    for (int index : {-1, 256, 1000})
        call("Palette", "_setColorAt", {p, uint32_t(index), 0x01020304u});
    // _getColors and _setColors change nothing and write no result.
    m_machine.m_stack[kBase] = p;
    call("Palette", "_getColors", {p});
    call("Palette", "_setColors", {p});
    // A native's result would land in this slot, over its first argument. Finding the palette
    // handle still there shows that neither call wrote one.
    EXPECT_EQ(m_machine.m_stack[kBase], p);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(IRGB(palette->GetEntries()[i]).GetPacked(), before[size_t(i)]) << i;
    // A palette of 3 colours: its count bounds the indices.
    CountedPointer<IPalette> small(new IPalette);
    // A freshly made IPalette counts 0 entries, so index 0 is already past its end and reads 0.
    // The bound is the palette's count, not the 256 entries it has room for.
    EXPECT_EQ(callInt("Palette", "_getNumColors", {ph(small.get())}), 0);
    EXPECT_EQ(call("Palette", "_getColorAt", {ph(small.get()), 0}), 0u);
    ICanvasNode node("node");
    EXPECT_NE(fails("Palette", "_getColorAt", {h(&node), 0}), "");
}

// Colour texts against the Python transcription of the parse; the text form of colours.
TEST_F(DrawNatives, ColourTexts) {
    // Covers a missing alpha, no text at all, other separators, values below 0 and above 255, a
    // number of 40 digits that fits no int, more than four numbers, and letters in among the
    // digits.
    const std::vector<std::string> texts = {"255,128,0",  "",          "1; 2 3",
                                            "-5,300,7",   "1,2,3,4",   std::string(40, '7') + ",2,3",
                                            " 9 8 7 6 5", "12abc34;56"};
    std::vector<std::string> args = {"/usr/bin/python3",
                                     testsupport::dataPath("Interp/colour_text_reference.py")};
    // The texts are passed as arguments in their own order, the empty one included. The loop below
    // reads four numbers for each text, so script and loop stay in step by that order alone.
    args.insert(args.end(), texts.begin(), texts.end());
    std::istringstream expected(testsupport::runProgram(args));
    for (const std::string& text : texts) {
        std::vector<int> want(4);
        expected >> want[0] >> want[1] >> want[2] >> want[3];
        EXPECT_EQ(channels(call("Color", "valueOf", {str(text)})), want) << text;
    }
    // Spelled out here so that one result doesn't depend on the script: a text with three numbers
    // gets alpha 255.
    EXPECT_EQ(channels(call("Color", "valueOf", {str("255,128,0")})), (std::vector<int>{255, 128, 0, 255}));
    // A NUL ends the text the parse sees.
    EXPECT_EQ(channels(call("Color", "valueOf", {str(std::string("1,2\0,9,9", 8))})),
              (std::vector<int>{1, 2, 0, 255}));
    EXPECT_EQ(text(call("Color", "toString", {colour(255, 128, 0, 255)})), "255,128,0,255");
    // The text form keeps the low eight bits of each field, as pokepixel does: 300 becomes 44 and
    // -1 becomes 255.
    EXPECT_EQ(text(call("Color", "toString", {colour(300, -1, 0, 7)})), "44,255,0,7");
    EXPECT_NE(fails("Color", "toString", {rect(0, 0, 1, 1)}), "");
    EXPECT_NE(fails("Color", "valueOf", {0}), "");
    EXPECT_NE(fails("Color", "valueOf", {colour(1, 2, 3, 4)}), "");
}

TEST_F(DrawNatives, RectanglesAndLines) {
    AVisualRect r("rect");
    r.SetWorldRect(tRect<float>(0, 0, 10, 20), true);
    const uint32_t n = h(&r);
    // The location is the centre, not a corner: a 10 by 20 rectangle placed at (50, 60) reaches
    // from 45 to 55 and from 50 to 70. getX, getY and getLocation answer with the same centre.
    call("VisualRect", "setLocation", {n, bits(50), bits(60)});
    EXPECT_EQ(rectOf(call("VisualRect", "getRect", {n})), (std::vector<float>{45, 50, 55, 70}));
    EXPECT_EQ(callFloat("VisualRect", "getX", {n}), 50.0f);
    EXPECT_EQ(callFloat("VisualRect", "getY", {n}), 60.0f);
    const uint32_t loc = call("VisualRect", "getLocation", {n});
    EXPECT_EQ(fieldF(loc, "x"), 50.0f);
    EXPECT_EQ(fieldF(loc, "y"), 60.0f);
    // One negative side is enough for the call to be ignored as a whole: the height of 5 isn't
    // applied either.
    call("VisualRect", "setSize", {n, bits(-1), bits(5)});
    EXPECT_EQ(rectOf(call("VisualRect", "getRect", {n})), (std::vector<float>{45, 50, 55, 70}));
    // Resizing keeps the centre (50, 60), so 4 by 6 gives 48 to 52 and 57 to 63.
    call("VisualRect", "setSize", {n, bits(4), bits(6)});
    EXPECT_EQ(rectOf(call("VisualRect", "getRect", {n})), (std::vector<float>{48, 57, 52, 63}));
    call("VisualRect", "setRect", {n, rect(1, 2, 3, 4)});
    EXPECT_EQ(rectOf(call("VisualRect", "getRect", {n})), (std::vector<float>{1, 2, 3, 4}));
    call("VisualRect", "setSizeOps", {n, 2, 3});
    EXPECT_EQ(r.GetSizeOpX(), 2);
    EXPECT_EQ(r.GetSizeOpY(), 3);
    // An image node gets size operations 1 before its rectangle.
    IVisualImage image("image");
    call("VisualRect", "setRect", {h(&image), rect(0, 0, 8, 8)});
    EXPECT_EQ(image.GetSizeOpX(), 1);
    EXPECT_EQ(image.GetSizeOpY(), 1);
    EXPECT_NE(fails("VisualRect", "setRect", {n, point(1, 2)}), "");
    MGroup group("group");
    EXPECT_NE(fails("VisualRect", "getX", {h(&group)}), "");

    IVisualLine2d line("line");
    line.SetLine(tPoint<float>(0, 0), tPoint<float>(10, 10));
    call("VisualLine", "setPt1", {h(&line), point(-3, 4)});
    call("VisualLine", "setPt2", {h(&line), point(7, 8)});
    tPoint<float> a, b;
    // Read after both setters, so this also shows that setting the second end left the first one
    // alone.
    line.GetLine(a, b);
    EXPECT_EQ(a, tPoint<float>(-3, 4));
    EXPECT_EQ(b, tPoint<float>(7, 8));
    const uint32_t p1 = call("VisualLine", "getPt1", {h(&line)}),
                   p2 = call("VisualLine", "getPt2", {h(&line)});
    EXPECT_EQ((std::vector<float>{fieldF(p1, "x"), fieldF(p1, "y"), fieldF(p2, "x"), fieldF(p2, "y")}),
              (std::vector<float>{-3, 4, 7, 8}));
}

TEST_F(DrawNatives, Polygons) {
    IVisualPolygon2d poly("poly");
    const uint32_t n = h(&poly);
    // Reads the node's polygon afresh at each call and flattens it to x, y pairs, so the expected
    // values can be written as plain lists.
    const auto points = [&] {
        std::vector<float> out;
        for (const tPoint<float>& p : poly.GetPolygon())
            out.insert(out.end(), {p.x, p.y});
        return out;
    };
    struct Row {
        int index;
        float x, y;
        std::vector<float> after;
    };
    // Each row inserts into the result of the last.
    const Row inserts[] = {
        {-1, 1, 1, {1, 1}},
        {1, 2, 2, {1, 1, 2, 2}},       // index = count appends
        {0, 0, 0, {0, 0, 1, 1, 2, 2}}, // first
        {1, 5, 5, {0, 0, 5, 5, 1, 1, 2, 2}},
        {99, 9, 9, {0, 0, 5, 5, 1, 1, 2, 2, 9, 9}},
    };
    // Both -1 and an index past the end append: the last row asks for 99 when there are four
    // points. Since the rows build on each other, their order can't be changed without changing
    // the expected lists.
    for (const Row& row : inserts) {
        call("VisualPoly", "insert", {n, uint32_t(row.index), bits(row.x), bits(row.y)});
        EXPECT_EQ(points(), row.after) << row.index;
    }
    // The native counts points, not the edges between them: five points give 5.
    EXPECT_EQ(callInt("VisualPoly", "getNumSegments", {n}), 5);
    EXPECT_EQ(callFloat("VisualPoly", "getX", {n, 1}), 5.0f);
    EXPECT_EQ(callFloat("VisualPoly", "getY", {n, 4}), 9.0f);
    call("VisualPoly", "setXY", {n, 2, bits(-1), bits(-2)});
    // Removing point 0 moves the rest down by one, so the point just set at index 2 ends up at
    // index 1.
    call("VisualPoly", "remove", {n, 0});
    EXPECT_EQ(points(), (std::vector<float>{5, 5, -1, -2, 2, 2, 9, 9}));
    // Indices outside 0 .. count - 1 fail and change nothing.
    for (int bad : {-1, 4, 1000, int(0x80000000)}) {
        EXPECT_NE(fails("VisualPoly", "getX", {n, uint32_t(bad)}), "") << bad;
        EXPECT_NE(fails("VisualPoly", "getY", {n, uint32_t(bad)}), "") << bad;
        EXPECT_NE(fails("VisualPoly", "setXY", {n, uint32_t(bad), bits(0), bits(0)}), "") << bad;
        EXPECT_NE(fails("VisualPoly", "remove", {n, uint32_t(bad)}), "") << bad;
    }
    // -1 asks for an append, but -2 is refused. Inserting is thus not open to negative indices in
    // general.
    EXPECT_NE(fails("VisualPoly", "insert", {n, uint32_t(-2), bits(0), bits(0)}), "");
    EXPECT_EQ(points(), (std::vector<float>{5, 5, -1, -2, 2, 2, 9, 9}));
    call("VisualPoly", "removeAll", {n});
    EXPECT_EQ(callInt("VisualPoly", "getNumSegments", {n}), 0);
    EXPECT_NE(fails("VisualPoly", "getX", {n, 0}), "");
    // A polygon of a million points grows no further.
    poly.SetPolygon(IGeoPolygon2d(drawnatives::kMaxShapePoints, tPoint<float>(1, 1)));
    // The polygon was filled straight up to the limit. An append is otherwise valid at any length,
    // so the limit alone can make this one fail.
    EXPECT_NE(fails("VisualPoly", "insert", {n, uint32_t(-1), bits(0), bits(0)}), "");
    EXPECT_EQ(poly.GetPolygon().size(), drawnatives::kMaxShapePoints);
}

TEST_F(DrawNatives, CustomShapeCurves) {
    ICustomShape2d shape("shape");
    const uint32_t n = h(&shape);
    // The lambda returns a copy, so a list kept from an earlier call doesn't follow later changes
    // to the shape.
    const auto coords = [&] { return shape.GetPath2d().m_coords; };
    const auto ops = [&] {
        return std::string(shape.GetPath2d().m_ops.begin(), shape.GetPath2d().m_ops.end());
    };
    // Ends that no curve has change nothing.
    call("CustomShape2d", "_setCurveEnd", {n, 0, bits(1), bits(1)});
    EXPECT_EQ(ops(), "");
    // On an empty shape the start makes the move.
    call("CustomShape2d", "_setCurveStart", {n, 0, bits(3), bits(4)});
    EXPECT_EQ(ops(), "M");
    EXPECT_EQ(coords(), (std::vector<float>{3, 4}));
    // The shape has a move but no curve yet, so there is no end 0 to set and the path must stay as
    // it is.
    call("CustomShape2d", "_setCurveEnd", {n, 0, bits(1), bits(1)});
    EXPECT_EQ(ops(), "M");
    call("CustomShape2d", "_reset", {n});
    // A curve on an empty shape starts at (0, 0): two points, one curve (end, then the controls).
    call("CustomShape2d", "_addCurve", {n, bits(1), bits(2), bits(3), bits(4), bits(10), bits(0)});
    EXPECT_EQ(ops(), "Mc");
    EXPECT_EQ(coords(), (std::vector<float>{0, 0, 10, 0, 1, 2, 3, 4}));
    EXPECT_EQ(callInt("CustomShape2d", "_getNumCurves", {n}), 1);
    // The arguments are the two controls and then the end point, while the path stores the end
    // first and the controls after it.
    call("CustomShape2d", "_addCurve", {n, bits(11), bits(0), bits(12), bits(0), bits(20), bits(0)});
    EXPECT_EQ(callInt("CustomShape2d", "_getNumCurves", {n}), 2);
    // The end of curve 0 is the start of curve 1; the controls beside it move along.
    call("CustomShape2d", "_setCurveEnd", {n, 0, bits(10), bits(5)});
    EXPECT_EQ(coords(), (std::vector<float>{0, 0, 10, 5, 1, 2, 3, 9, 20, 0, 11, 5, 12, 0}));
    call("CustomShape2d", "_setCurveStart", {n, 1, bits(10), bits(6)});
    // Point 0 is the opening move, so point 1 is where the two curves meet. Setting the start of
    // curve 1 moves that same point.
    EXPECT_EQ(shape.GetPath2d().GetPointPos(1), tPoint<float>(10, 6));
    // Out-of-range indices change nothing.
    const std::vector<float> kept = coords();
    // With two curves the valid indices are 0 and 1. Unlike the polygon natives, these ignore a
    // bad index and don't fail.
    for (int bad : {-1, 2, 100}) {
        call("CustomShape2d", "_setCurveStart", {n, uint32_t(bad), bits(0), bits(0)});
        call("CustomShape2d", "_setCurveEnd", {n, uint32_t(bad), bits(0), bits(0)});
        call("CustomShape2d", "_setCurveControl", {n, uint32_t(bad), bits(0), bits(0), bits(0), bits(0)});
    }
    EXPECT_EQ(coords(), kept);
    // A straight segment becomes a cubic between the same points.
    IGeoPath2d straight;
    straight.AddMoveTo(0, 0);
    straight.AddLineTo(8, 0);
    shape.SetPath2d(straight);
    // The line counts as curve 0, so it can be given controls. Its end (8, 0) stays, the operation
    // turns into 'c' and the controls are stored behind the end, which leaves the number of curves
    // at 1.
    call("CustomShape2d", "_setCurveControl", {n, 0, bits(2), bits(3), bits(6), bits(3)});
    EXPECT_EQ(ops(), "Mc");
    EXPECT_EQ(coords(), (std::vector<float>{0, 0, 8, 0, 2, 3, 6, 3}));
    EXPECT_EQ(callInt("CustomShape2d", "_getNumCurves", {n}), 1);
    call("CustomShape2d", "_reset", {n});
    EXPECT_EQ(callInt("CustomShape2d", "_getNumCurves", {n}), 0);
    IVisualPolygon2d poly("poly");
    EXPECT_NE(fails("CustomShape2d", "_reset", {h(&poly)}), "");

    IShape3d mesh;
    call("Shape3d", "_setMeshRef", {h(&mesh), str("Meshes\\Cube")});
    // The name is kept exactly as the script gave it, backslash included.
    EXPECT_EQ(mesh.GetMeshRef(), "Meshes\\Cube");
    EXPECT_NE(fails("Shape3d", "_setMeshRef", {h(&mesh), 0}), "");
}

// Circle intersections (meeting, touching, nested, identical and apart circles, then 200 pairs against
// sympy) and distances, also through declarations without the spacer parameter.
TEST_F(DrawNatives, Geometry) {
    // Calls the native with two centres as objects and two radii as float bits, and flattens the
    // resulting line into its two end points.
    const auto inter = [&](float x0, float y0, float r0, float x1, float y1, float r1) {
        const uint32_t line =
            call("Geometry", "interCircCirc", {point(x0, y0), bits(r0), point(x1, y1), bits(r1)});
        return std::vector<float>{fieldF(line, "pt1x"), fieldF(line, "pt1y"), fieldF(line, "pt2x"),
                                  fieldF(line, "pt2y")};
    };
    // The centres are 8 apart with equal radii, so the crossing points lie at x = 4, and sqrt(25 -
    // 16) = 3 above and below the axis. With the centres 10 apart, that height is 0 and both
    // points fall on (5, 0).
    EXPECT_EQ(inter(0, 0, 5, 8, 0, 5), (std::vector<float>{4, 3, 4, -3}));
    EXPECT_EQ(inter(0, 0, 5, 10, 0, 5), (std::vector<float>{5, 0, 5, 0})) << "touching";
    EXPECT_EQ(inter(1, 1, 2, 1, 1, 5), (std::vector<float>{0, 0, 0, 0})) << "concentric";
    // Identical circles: the foundation answers zeros (no single pair of crossing points), not NaN.
    EXPECT_EQ(inter(3, 3, 2, 3, 3, 2), (std::vector<float>{0, 0, 0, 0})) << "identical";
    EXPECT_EQ(inter(0, 0, 1, 10, 0, 1), (std::vector<float>{0, 0, 0, 0})) << "apart";

    std::istringstream pairs(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("Interp/circle_reference.py"), "98", "200"}));
    int rows = 0;
    // Each line holds the two circles, the number of crossing points and then that many x, y
    // pairs.
    for (std::string line; std::getline(pairs, line); ++rows) {
        std::istringstream in(line);
        float x0, y0, r0, x1, y1, r1;
        int count;
        in >> x0 >> y0 >> r0 >> x1 >> y1 >> r1 >> count;
        // Starts at zero because zeros are also the native's answer when the circles don't cross.
        // A pair with a count of 0 is thus compared like the others.
        std::vector<double> want(4, 0.0);
        for (int k = 0; k < 2 * count; ++k)
            in >> want[size_t(k)];
        const std::vector<float> got = inter(x0, y0, r0, x1, y1, r1);
        // The two points in either order.
        const auto near = [&](size_t a, size_t b) {
            // a and b are the offsets of a point in the flat lists, 0 for the first and 2 for the
            // second. The tolerance allows for the native's floats being compared with doubles.
            return std::fabs(got[a] - want[b]) < 1e-3 && std::fabs(got[a + 1] - want[b + 1]) < 1e-3;
        };
        EXPECT_TRUE((near(0, 0) && near(2, 2)) || (near(0, 2) && near(2, 0))) << line;
    }
    // Without this count, a script that printed nothing would let the loop pass.
    EXPECT_EQ(rows, 200);

    // The 0 in the middle fills the spacer slot, so the second point is in slot 2. The legs 3 and
    // 4 give exactly 5.
    EXPECT_EQ(callFloat("Geometry", "distanceFrom", {point(0, 0), 0, point(3, 4)}), 5.0f);
    EXPECT_NE(fails("Geometry", "distanceFrom", {point(0, 0), 0, rect(3, 4, 5, 6)}), "");
    // Declared without the spacer, the second point is slot 1; with one slot there is no second point.
    const NativeInterface::NativeSpec variants[] = {
        {"test.Geometry", "twoPoints", 2, 1, drawnatives::Geometry_distanceFrom},
        {"test.Geometry", "onePoint", 1, 1, drawnatives::Geometry_distanceFrom}};
    // Both names lead to the same function, so it has to work out from the number of argument
    // slots where the second point is, or that there is none.
    bridge().addNatives(variants, 2);
    // These names have no compiled declaration behind them, so the arguments are put on the stack
    // by hand and the bridge is called directly. The points differ by (3, 4).
    m_machine.m_stack[kBase] = point(1, 1);
    m_machine.m_stack[kBase + 1] = point(4, 5);
    bridge().CallNative(kBase, nm("test.Geometry"), nm("twoPoints"), m_machine.m_handles, 1, nm("(LP;LP;)F"),
                        2);
    float d;
    // The result replaces the first argument in its slot and is a float held as bits, so it is
    // copied out and not converted.
    std::memcpy(&d, &m_machine.m_stack[kBase], 4);
    EXPECT_EQ(d, 5.0f);
    // The first slot has to be filled again because the result overwrote it. The slot after it is
    // left as the previous call left it, so the refusal has to come from the slot count and not
    // from an empty slot.
    m_machine.m_stack[kBase] = point(1, 1);
    EXPECT_NE(failure([&] {
                  bridge().CallNative(kBase, nm("test.Geometry"), nm("onePoint"), m_machine.m_handles, 1,
                                      nm("(LP;)F"), 1);
              }),
              "");
}

// A script fills a canvas through pokepixel and reads a pixel back through peekpixel and Color.toString.
TEST_F(DrawNatives, ScriptsDrawThroughTheInterpreter) {
    m_store.addClass("sample.DrawScript");
    ICanvasNode n("canvas");
    activate(n, 20, 10);
    // Here compiled script code makes the calls, so the interpreter's own argument passing is
    // tested along with the natives.
    const IVariant out = m_machine.InvokeStaticMethod(
        nm("sample.DrawScript"), nm("fill"), {IVariant(int(h(&n))), IVariant(20), IVariant(10)}, true);
    // The script returns the text of the last pixel: x = 19, y = 9 and blue 19 ^ 9 = 26.
    EXPECT_EQ(out.toString(), "19,9,26,255");
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(n.PeekPixel(x, y), IRGB(uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255)) << x << "," << y;
}

} // namespace drawnativestest
