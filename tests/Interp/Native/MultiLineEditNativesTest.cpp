// The MultiLineEdit natives called by a javac-compiled script (tests/data/Interp/java/sample/MleScript.java)
// on real edits laid out with the fixed-advance test font in the graphics system's no-display image canvas:
// version 0 and 1 edits against version 2 ones with and without undo capacity, one undo step per text
// replacement, the font properties object, lists of ranges and descriptions (new arrays and the script's
// own), alignments, words and lines at any number, hit tests, UTF-8 text against iconv, and the refusals,
// each leaving the text and the undo history as they were.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/TextFakes.h"
#include "Interp/WidgetScriptFixture.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"

namespace multilineeditnativestest {

using interptest::nm;

constexpr const char* kScript = "sample.MleScript";

class MleNatives : public interptest::WidgetScripts {
protected:
    void SetUp() override {
        WidgetScripts::SetUp();
        for (const char* cls :
             {"com.orrindal.MultiLineEdit", "com.orrindal.TSelection", "com.orrindal.FontDesc",
              "com.orrindal.Color", "com.orrindal.WordHitParams", "sample.MleScript", "sample.MleRangeList",
              "sample.MleDescList", "sample.MleStyleList", "sample.MleIntList", "sample.MleFontProps"})
            m_store.addClass(cls);
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new textfakes::StillCard());
        ASSERT_EQ(IGraphicsSystem::Instance()->SetNoDisplayMode(64, 32, kPix32), 0);
        IGraphicsSystem::Instance()->GetCommune()->Adopt(m_font);
        place(m_edit);
        m_e = hv(&m_edit);
        ASSERT_EQ(run(kScript, "version", {m_e}).toInt32(), 2);
    }
    void TearDown() override { IGraphicsSystem::Instance()->Shutdown(); }

    static void place(UIMultiLineEdit& edit) {
        edit.SetWorldRect(tRect<float>(0, 0, 2000, 4000), true);
        IWorldBoundsTraversalContext bounds;
        edit.WorldBoundsTraversal(bounds);
    }
    // A script method with the edit's handle first.
    IVariant mle(const char* method, std::vector<IVariant> args = {}, IVariant edit = IVariant()) {
        args.insert(args.begin(), edit.isNull() ? m_e : edit);
        return run(kScript, method, args);
    }
    int num(const char* method, std::vector<IVariant> args = {}) {
        return mle(method, std::move(args)).toInt32();
    }
    int get(const char* method, std::vector<IVariant> args = {}) {
        return run(kScript, method, args).toInt32();
    }
    bool refused(const char* method, std::vector<IVariant> args, IVariant edit = IVariant()) {
        args.insert(args.begin(), edit.isNull() ? m_e : edit);
        return failsWith8192(kScript, method, args);
    }
    static IVariant s(const char* text) { return IVariant(QXString<char>(text)); }
    static IVariant i(int v) { return IVariant(v); }
    std::wstring text(UIMultiLineEdit& edit) {
        QXString<wchar_t> wide;
        edit.GetMleText(wide);
        return std::wstring(wide.c_str(), wide.size());
    }
    std::wstring text() { return text(m_edit); }
    void setText(const char* t) { mle("setText", {s(t), i(0), i(m_edit.GetRange())}); }
    const IFontDesc* desc(int handle) {
        return static_cast<const IFontDesc*>(
            bridge().m_resources.getPointer<ScriptHandles::kFontDescription>(handle));
    }
    // Reads a version 0 or 1 edit from a record the reference script writes ("v9000b": 0, "v90014": 1).
    void readRecord(const std::string& name, UIMultiLineEdit& edit) {
        FileBase file{"Scene"};
        file.GetFontTable().RegisterFont(IFontDesc(QXString<char>("Liberation Sans"), 12, 0, 0, 0.0f, 0));
        file.GetStyleTable().RegisterStyle(IFontStyle(IRGB(1, 2, 3), IRGB(4, 5, 6), true, 0, 0, 0));
        std::istringstream lines(testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("AppFramework/Text/mle_records.py")}));
        std::string n, version, hex;
        int sizing = 0;
        while (lines >> n >> version >> sizing >> hex) {
            if (n != name)
                continue;
            ByteString bytes;
            for (size_t k = 0; k + 1 < hex.size(); k += 2)
                bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(k, 2), nullptr, 16)));
            file.SetFormatVersion(uint32_t(std::stoul(version, nullptr, 16)));
            MemStorage in(bytes, false);
            edit.readOwnRecord(&file, in);
            place(edit);
            return;
        }
        ADD_FAILURE() << "no record " << name;
    }
    size_t steps() const { return const_cast<UIMultiLineEdit&>(m_edit).undoHistory().stack().size(); }

    CountedPointer<textfakes::FixedFont> m_font{new textfakes::FixedFont()};
    UIMultiLineEdit m_edit{"Edit"};
    IVariant m_e;
};

TEST_F(MleNatives, RegistrationEqualsTheDeclarations) {
    std::vector<std::pair<const QXString<char>*, const QXString<char>*>> expected;
    for (const interptest::DeclaredNative& d : interptest::declaredNatives({"com.orrindal.MultiLineEdit"})) {
        const NativeInterface::NativeEntry* entry =
            bridge().findEntry(nm(d.cls.c_str()), nm(d.method.c_str()));
        ASSERT_NE(entry, nullptr) << d.method;
        EXPECT_NE(entry->op, nullptr) << d.method;
        EXPECT_EQ(entry->argSlots, d.argSlots) << d.method;
        EXPECT_EQ(entry->resultSlots, d.resultSlots) << d.method;
        expected.emplace_back(nm(d.cls.c_str()), nm(d.method.c_str()));
    }
    ASSERT_EQ(expected.size(), 62u);
    bridge().m_registrationOrder.clear();
    bridge().initClassDefsText();
    ASSERT_GE(bridge().m_registrationOrder.size(), expected.size());
    // The multi-line edit's block comes first, in its method order.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bridge().m_registrationOrder.begin()));
}

// Version 0 and 1 edits style at once and record nothing; a version 2 edit records only with a capacity.
TEST_F(MleNatives, VersionsAndUndoCapacity) {
    struct Case {
        const char* record; // null: a new edit (version 2)
        int capacity;       // -1: left as it is
        int version, levels, boldAfterUndo;
        bool markdownChanges;
    } cases[] = {
        {"v9000b", 10, 0, 0, 2, false}, {"v90014", 10, 1, 0, 2, false}, {nullptr, -1, 2, 0, 2, true},
        {nullptr, 0, 2, 0, 2, true},    {nullptr, 10, 2, 10, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record != nullptr ? c.record : "new");
        UIMultiLineEdit edit{"Other"};
        if (c.record != nullptr)
            readRecord(c.record, edit);
        else
            place(edit);
        const IVariant e = hv(&edit);
        EXPECT_EQ(mle("version", {}, e).toInt32(), c.version);
        if (c.record == nullptr)
            mle("setText", {s("ab"), i(0), i(0)}, e);
        if (c.capacity >= 0) {
            EXPECT_EQ(mle("levels", {i(c.capacity)}, e).toInt32(), c.levels);
        }
        EXPECT_EQ(mle("getLevels", {}, e).toInt32(), c.levels);
        const std::wstring before = text(edit);
        EXPECT_EQ(mle("bold", {IVariant(true), i(0), i(2)}, e).toInt32(), 2) << "styled at once";
        mle("undo", {}, e);
        EXPECT_EQ(mle("getBold", {i(0), i(2)}, e).toInt32(), c.boldAfterUndo);
        mle("markdown", {s("**big** news")}, e);
        EXPECT_EQ(text(edit) != before, c.markdownChanges) << "markdown";
    }
}

TEST_F(MleNatives, SetTextIsOneUndoStepAndAnEqualTextNone) {
    mle("levels", {i(10)});
    setText("Hello world");
    const size_t after = steps();
    mle("setText", {s("there"), i(6), i(11)});
    EXPECT_EQ(text(), L"Hello there");
    EXPECT_EQ(steps(), after + 1) << "removal and insertion in one step";
    mle("setText", {s("there"), i(6), i(11)});
    EXPECT_EQ(steps(), after + 1) << "the text already there records nothing";
    mle("undo");
    EXPECT_EQ(text(), L"Hello world");
    // Selections are clamped to the text: the end far beyond it means the end.
    mle("setText", {s("!"), i(11), i(INT_MAX)});
    EXPECT_EQ(text(), L"Hello world!");
    mle("append", {s(" Bye")});
    EXPECT_EQ(text(), L"Hello world! Bye");
    EXPECT_EQ(mle("text").toString(), "Hello world! Bye");
    EXPECT_EQ(mle("textIn", {i(6), i(11), IVariant(false)}).toString(), "world");
}

// "setUnicodeChar" closes the sequence it opens: what follows is a step of its own.
TEST_F(MleNatives, UnicodeCharIsAStepOfItsOwn) {
    mle("levels", {i(10)});
    setText("abc");
    mle("unicode", {i(0x1F600), i(1)});
    EXPECT_EQ(text(), L"a\U0001F600c");
    EXPECT_EQ(mle("bold", {IVariant(true), i(0), i(3)}).toInt32(), 2);
    mle("undo");
    EXPECT_EQ(mle("getBold", {i(0), i(3)}).toInt32(), 0);
    EXPECT_EQ(text(), L"a\U0001F600c") << "only the styling was undone";
    mle("undo");
    EXPECT_EQ(text(), L"abc");
}

TEST_F(MleNatives, FontPropertiesObject) {
    mle("levels", {i(10)});
    setText("Hello");
    const size_t before = steps();
    // "FontEffectBits" 15 with "IsBold" 0: the flag wins.
    mle("setProps", {i(0), i(5), s("Liberation Sans"), i(20), i(15), i(0)});
    EXPECT_EQ(steps(), before + 2) << "a description and a style: two steps";
    mle("props", {i(0), i(5)});
    EXPECT_EQ(get("prop", {i(0)}), 20);
    EXPECT_EQ(get("prop", {i(3)}), 14);
    EXPECT_EQ((std::vector<int>{get("prop", {i(4)}), get("prop", {i(5)}), get("prop", {i(6)}),
                                get("prop", {i(7)})}),
              (std::vector<int>{0, 1, 1, 1}));
    EXPECT_EQ(get("prop", {i(11)}), 0x000000FF) << "the text colour given";
    EXPECT_EQ(run(kScript, "propName", {}).toString(), "Liberation Sans");
    mle("setPropsInSequence", {i(0), i(5), s("DejaVu Sans")});
    EXPECT_EQ(steps(), before + 3) << "inside a sequence: one step";
    mle("undo");
    mle("props", {i(0), i(5)});
    EXPECT_EQ(run(kScript, "propName", {}).toString(), "Liberation Sans");
    EXPECT_EQ(get("prop", {i(3)}), 14);
}

// Three runs of different descriptions: lists of 3 filled elements, size 4, the last element null; the
// script's own arrays are filled only when they are of the right class and long enough.
TEST_F(MleNatives, ListsOfRangesAndDescriptions) {
    setText("aaabbbccc");
    mle("ptSize", {i(20), i(3), i(6)});
    mle("ptSize", {i(30), i(6), i(9)});
    ASSERT_EQ(mle("descs", {i(0), i(9)}).toInt32(), 1);
    for (int l : {0, 1}) {
        EXPECT_EQ(get("num", {i(l)}), 3) << l;
        EXPECT_EQ(get("size", {i(l)}), 4) << l;
    }
    EXPECT_EQ(get("length", {i(0)}), 4);
    EXPECT_EQ(get("length", {i(1)}), 4);
    EXPECT_EQ((std::vector<int>{get("rangeAt", {i(0)}), get("rangeAt", {i(1)}), get("rangeAt", {i(2)}),
                                get("rangeAt", {i(3)})}),
              (std::vector<int>{3, 3006, 6009, -1}));
    EXPECT_EQ(get("descAt", {i(3)}), -1);
    const int first = get("descAt", {i(0)});
    ASSERT_NE(desc(first), nullptr);
    EXPECT_EQ(desc(get("descAt", {i(1)}))->m_pointSize, 20);
    EXPECT_EQ(desc(get("descAt", {i(2)}))->m_pointSize, 30);

    // Styles alike.
    ASSERT_EQ(mle("styles", {i(0), i(9)}).toInt32(), 1);
    EXPECT_EQ(get("num", {i(2)}), 3);
    EXPECT_EQ(get("length", {i(2)}), 4);
    EXPECT_EQ(get("styleAt", {i(3)}), -1);

    // "getFontDescs2" into arrays of exactly 3: filled, only "numElements" stored.
    ASSERT_EQ(mle("descs2", {i(0), i(9), i(3)}).toInt32(), 1);
    EXPECT_EQ(get("num", {i(0)}), 3);
    EXPECT_EQ(get("size", {i(0)}), 0);
    EXPECT_EQ(get("rangeAt", {i(2)}), 6009);
    const int kept = get("descAt", {i(0)});
    EXPECT_EQ(desc(kept)->m_pointSize, 10);
    // A later call over other ranges: the old handle shows the latest value of its element, never freed
    // memory.
    ASSERT_EQ(mle("descs2", {i(3), i(9), i(3)}).toInt32(), 1);
    EXPECT_EQ(get("num", {i(0)}), 2);
    EXPECT_EQ(get("descAt", {i(0)}), kept);
    EXPECT_EQ(desc(kept)->m_pointSize, 20);
    // Too short, or of another class: refused before anything is written, the shared list included.
    EXPECT_TRUE(refused("descs2", {i(0), i(9), i(2)}));
    EXPECT_EQ(get("num", {i(0)}), -7) << "nothing written";
    EXPECT_EQ(desc(kept)->m_pointSize, 20);
    for (int kind : {0, 1, 2, 3}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(refused("descs2Wrong", {i(kind)}));
        EXPECT_EQ(desc(kept)->m_pointSize, 20);
    }
    EXPECT_TRUE(refused("styles2", {i(0), i(9), i(2)}));
    ASSERT_EQ(mle("styles2", {i(0), i(9), i(5)}).toInt32(), 1);
    EXPECT_EQ(get("num", {i(2)}), 3);
    EXPECT_EQ(get("styleAt", {i(3)}), -1);
}

TEST_F(MleNatives, AlignmentsOfRowsAndSharedDescription) {
    mle("formatted", {s("one\ntwo")});
    ASSERT_EQ(mle("lines", {IVariant(false)}).toInt32(), 2);
    mle("horz", {i(2), i(5), i(6)});
    // Two rows: an int array of exactly 2, the ranges in a list of 2 + 1.
    EXPECT_EQ(mle("horzAligns", {i(0), i(m_edit.GetRange())}).toInt32(), 202);
    EXPECT_EQ(get("num", {i(0)}), 2);
    EXPECT_EQ(get("size", {i(0)}), 3);
    EXPECT_EQ(get("length", {i(0)}), 3);
    EXPECT_EQ(get("rangeAt", {i(2)}), -1);

    // Two "getFontDesc" calls share one handle, which describes the second call's range.
    mle("ptSize", {i(24), i(4), i(7)});
    const int shared = mle("sharedDesc", {i(0), i(3), i(4), i(7)}).toInt32();
    ASSERT_GT(shared, 0);
    EXPECT_EQ(desc(shared)->m_pointSize, 24);
    EXPECT_EQ(mle("singleDesc", {i(0), i(3)}).toInt32(), 1);
    EXPECT_EQ(mle("singleDesc", {i(0), i(7)}).toInt32(), 0) << "two runs";
    // The shared description handed back styles another range.
    mle("setDesc", {i(shared), i(0), i(2)});
    EXPECT_EQ(mle("singleDesc", {i(0), i(5)}).toInt32(), 0);

    // The vertical alignment is the stored one, laid out or not.
    EXPECT_EQ(mle("vert", {i(2)}).toInt32(), 2);
    mle("append", {s(" more")});
    EXPECT_EQ(mle("getVert").toInt32(), 2);
    EXPECT_EQ(mle("reflow").toInt32(), 0);
}

// Word and line numbers reach the column as they come, INT_MIN and INT_MAX included.
TEST_F(MleNatives, WordsLinesAndHitsAtAnyNumber) {
    setText("alpha beta gamma");
    EXPECT_EQ(mle("words").toInt32(), 3);
    EXPECT_EQ(mle("word", {i(2)}).toString(), "beta");
    EXPECT_EQ(mle("wordRange", {i(2)}).toInt32(), 6010);
    EXPECT_EQ(mle("line", {i(0), IVariant(true)}).toString(), "alpha beta gamma");
    for (int n : {INT_MIN, -1, 0, 4, INT_MAX}) {
        SCOPED_TRACE(n);
        if (n <= 0) {
            EXPECT_EQ(mle("word", {i(n)}).toString(), "");
        }
        if (n < 0) {
            EXPECT_EQ(mle("line", {i(n), IVariant(false)}).toString(), "");
        }
        EXPECT_EQ(mle("line", {i(n == 0 ? 5 : n), IVariant(true)}).toString(), "");
        mle("wordRange", {i(n)});
        mle("lineRange", {i(n), IVariant(true)});
        EXPECT_EQ(mle("highlight", {i(n)}).toInt32() % 1000, 0) << "no such word: nothing highlighted";
        mle("horz", {i(n), i(0), i(5)});
        EXPECT_EQ(mle("vert", {i(n)}).toInt32(), n);
    }
    EXPECT_EQ(text(), L"alpha beta gamma");
    EXPECT_EQ(mle("highlight", {i(3)}).toInt32(), 4003);
    EXPECT_EQ(mle("highlighted").toInt32(), 11016);
    EXPECT_EQ(mle("highlightSel", {i(0), i(5)}).toInt32(), 5);

    // Outside the text: 1, zeros and an empty word.
    EXPECT_EQ(mle("hit", {i(-50), i(-50)}).toInt32(), 1);
    EXPECT_EQ((std::vector<int>{get("hitField", {i(0)}), get("hitField", {i(1)}), get("hitField", {i(2)}),
                                get("hitField", {i(3)})}),
              (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(run(kScript, "hitWord", {}).toString(), "");
    // On "beta" (x 55 to 95 with the test font).
    EXPECT_EQ(mle("hit", {i(72), i(5)}).toInt32(), 1);
    EXPECT_EQ(get("hitField", {i(0)}), 2);
    EXPECT_EQ(get("hitField", {i(2)}), 6);
    EXPECT_EQ(run(kScript, "hitWord", {}).toString(), "beta");

    // Rectangles in layout coordinates: "alpha" is 5 letters of 10.
    ASSERT_EQ(mle("location", {i(0), i(5)}).toInt32(), 1);
    EXPECT_EQ(get("side", {i(0), i(2)}) - get("side", {i(0), i(0)}), 50);
    EXPECT_EQ(mle("locations", {i(0), i(16)}).toInt32(), 1);
}

// Script text is UTF-8: the edit holds what iconv reads from the same bytes, and hands the same bytes back;
// javac's surrogate halves join. Other bytes are the older single-byte form, widened byte by byte.
TEST_F(MleNatives, Utf8TextAgainstIconv) {
    const char* table[] = {
        ("Fran\xC3\xA7"
         "ais \xC3\xA9t\xC3\xA9"),
        "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1",
        "\xE6\xBC\xA2\xE5\xAD\x97 \xE3\x81\x8B\xE3\x81\xAA",
        "smile \xF0\x9F\x98\x80!",
    };
    for (const char* bytes : table) {
        SCOPED_TRACE(bytes);
        setText(bytes);
        const std::string path = testsupport::writeTempFile(bytes);
        const std::string utf32 = testsupport::runProgram({"iconv", "-f", "UTF-8", "-t", "UTF-32LE", path});
        std::remove(path.c_str());
        std::wstring expected;
        for (size_t k = 0; k + 4 <= utf32.size(); k += 4) {
            uint32_t code;
            std::memcpy(&code, utf32.data() + k, 4);
            expected.push_back(wchar_t(code));
        }
        EXPECT_EQ(text(), expected);
        EXPECT_EQ(mle("text").toString(), bytes);
    }
    setText("smile \xED\xA0\xBD\xED\xB8\x80!");
    EXPECT_EQ(text(), L"smile \U0001F600!");
    EXPECT_EQ(mle("text").toString(), "smile \xF0\x9F\x98\x80!");

    // Bytes that are no UTF-8 (the older single-byte form) widen one character per byte; nothing is logged.
    testsupport::LogCapture log;
    setText("password\xC0\x80");
    EXPECT_EQ(text(), L"password\x00C0\x20AC");
    EXPECT_EQ(mle("text").toString(), "password\xC3\x80\xE2\x82\xAC");
    EXPECT_TRUE(log.matching("password").empty());
}

// Each refusal fails with 8192 and leaves the text and the undo history as they were.
TEST_F(MleNatives, RefusalsChangeNothing) {
    mle("levels", {i(10)});
    setText("Hello");
    const size_t stepsBefore = steps();
    const int indexBefore = m_edit.undoHistory().stack().index();
    auto* gone = new UIMultiLineEdit("Gone");
    const IVariant dead = hv(gone);
    delete gone;
    MGroup group("Group");
    const IVariant other = hv(&group);
    struct Case {
        const char* method;
        std::vector<IVariant> args;
        IVariant edit;
    } cases[] = {
        {"setText", {s("x"), i(0), i(1)}, dead},
        {"setText", {s("x"), i(0), i(1)}, other},
        {"setText", {s("x"), i(0), i(1)}, i(0)},
        {"formatted", {s("x")}, dead},
        {"word", {i(1)}, other},
        {"unicode", {i(0), i(1)}, IVariant()},
        {"unicode", {i(0xD800), i(1)}, IVariant()},
        {"unicode", {i(0xDFFF), i(1)}, IVariant()},
        {"unicode", {i(0x110000), i(1)}, IVariant()},
        {"unicode", {i(-1), i(1)}, IVariant()},
        {"unicode", {i('x'), i(-1)}, IVariant()},
        {"unicode", {i('x'), i(5)}, IVariant()},
        {"levels", {i(-1)}, IVariant()},
        {"constraints", {i(-1), i(100), i(1), i(2)}, IVariant()},
        {"constraints", {i(10), i(100), i(1), i(INT_MIN)}, IVariant()},
        {"setPropsNull", {}, IVariant()},
        {"setDesc", {i(0), i(0), i(5)}, IVariant()},
        {"setStyle", {i(0), i(0), i(5)}, IVariant()},
        {"clip", {i(0), i(0), i(1)}, IVariant()},
        {"descs2", {i(0), i(5), i(0)}, IVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_TRUE(refused(c.method, c.args, c.edit));
        EXPECT_EQ(text(), L"Hello");
        EXPECT_EQ(steps(), stepsBefore);
        EXPECT_EQ(m_edit.undoHistory().stack().index(), indexBefore);
    }
    EXPECT_EQ(mle("levels", {i(10)}).toInt32(), 10);
    // Handle 0 where the rule is "nothing": no change, no failure.
    EXPECT_EQ(mle("formatted", {s("x")}, i(0)).toInt32(), 1);
    EXPECT_EQ(mle("unicode", {i('x'), i(0)}, i(0)).toInt32(), 1);
    EXPECT_EQ(mle("text", {}, i(0)).toString(), "");
    EXPECT_EQ(mle("unicode", {i(0x10FFFF), i(4)}).toInt32(), 1);
    EXPECT_EQ(text(), L"Hell\U0010FFFF");
    EXPECT_EQ(mle("constraints", {i(0), i(100), i(1), i(2)}).toInt32(), 1);
    EXPECT_EQ(m_edit.content().maxWidth(), 100u);
}

} // namespace multilineeditnativestest
