// Loading converted javac output and hand-made files through the store chain: slots, method tables, both ways
// of finding a file, linking, class collection, and the files, names and links that load nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Interp/Classes/JClassLoader.h"
#include "Interp/InterpTestSupport.h"
#include "Net/Transport/NetApp.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Text/UniqueString.h"

namespace classloadertest {

using interptest::ClassBuilder;
using interptest::ScopedClassStore;

// Turns a literal into the pointer that UniqueString keeps for that text. The tests compare such
// pointers directly, as in EXPECT_EQ(names[0], nm("c")), so names on both sides of a comparison
// have to come from UniqueString.
const QXString<char>* nm(const char* text) {
    return UniqueString::Get(text);
}

// Looks the field up with the flag false. In this file it is used with the class that declares the
// field, and it finds instance fields such as a as well as static ones such as counter.
const JField* fieldOf(const JClass* cls, const char* name) {
    return cls->GetField(nm(name), false);
}

// Keeps the lines in logging order, which MissingSuperClassLoadsNeither relies on when it tells
// the super class's line from the derived class's by index.
std::vector<std::string> loadFailures(const CapturedLog& log) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (line.find("Couldn't load") != std::string::npos)
            out.push_back(line);
    return out;
}

// Gives each test a fresh class store and a loader that already holds Object and String. Tests add
// the files they need to m_store before asking m_loader for them.
class ClassLoaderFixture : public ::testing::Test {
protected:
    // Both base classes must be in the store before InitStringClass runs, since that call loads
    // them. The assertions are fatal, so a test body does not run with a loader lacking either
    // class.
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addClass("kex.lang.Object");
        m_store.addClass("kex.lang.String");
        m_loader.InitStringClass();
        ASSERT_NE(m_loader.m_objectClass, nullptr);
        ASSERT_NE(m_loader.m_stringClass, nullptr);
    }
    // The pack switch is static and outlives the fixture. VersionListPicksTheRevisionWithoutPacks
    // turns it off, and without this reset later tests would run with it off too.
    void TearDown() override { NetApp::sm_usePackFiles = true; }

    // Declared before the loader, so it is destroyed after it.
    ScopedClassStore m_store;
    JClassLoader m_loader;
    // Stays empty. Loads that pass it ask for no particular revision, and the failure messages
    // then speak of version 0.
    ClsVerList m_none;
};

// Checks the slot numbering, which runs separately for instance and static fields. Instance fields
// of a derived class continue where the super class stopped, and a long or double takes two slots.
TEST_F(ClassLoaderFixture, SlotsInheritedFirstAndLongsTakeTwo) {
    m_store.addClass("sample.Base");
    m_store.addClass("sample.Derived");
    // Only Derived is requested. Base must arrive as a side effect of loading its super class, so
    // the next lookup uses FindClass, not a second load.
    JClass* derived = m_loader.LoadClassFile(nm("sample.Derived"), m_none);
    ASSERT_NE(derived, nullptr);
    JClass* base = m_loader.FindClass(nm("sample.Base"));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(derived->m_super, base);
    EXPECT_EQ(base->m_super, m_loader.m_objectClass);
    EXPECT_EQ(m_loader.LoadClassFile(nm("sample.Derived"), m_none), derived) << "the same class object again";

    // In Base, a takes slot 0, wide takes 1 and 2, and b takes 3, giving four instance words.
    // Derived goes on with c at 4 and label at 5, giving six. The statics counter and ratio start
    // again at 0 in Base's own static area.
    struct Case {
        const JClass* cls;
        const char* field;
        uint32_t slot;
        uint32_t type;
    } cases[] = {
        {base, "a", 0, 10},    {base, "wide", 1, 11}, {base, "b", 3, 10},       {base, "counter", 0, 10},
        {base, "ratio", 1, 7}, {derived, "c", 4, 10}, {derived, "label", 5, 3},
    };
    for (const Case& c : cases) {
        const JField* field = fieldOf(c.cls, c.field);
        ASSERT_NE(field, nullptr) << c.field;
        EXPECT_EQ(field->m_slot, c.slot) << c.field;
        EXPECT_EQ(field->m_type, c.type) << c.field;
    }
    EXPECT_EQ(base->m_instanceWords, 4u);
    EXPECT_EQ(derived->m_instanceWords, 6u);
    // One word for counter and two for ratio make three words, or 12 bytes at four bytes a word.
    // Derived declares no statics, so it has no area of its own and does not count Base's.
    EXPECT_EQ(base->m_words, 3u) << "an int and a double in the static area";
    EXPECT_EQ(base->m_bytes, 12u);
    EXPECT_EQ(derived->m_words, 0u);
    EXPECT_EQ(derived->m_data, nullptr);
    EXPECT_EQ(fieldOf(derived, "label")->m_descriptor, nm("Lkex.lang.String;"));
}

// Checks that an override reuses the inherited slot and that a new method is appended. A slot
// number found through the super class therefore stays valid for a derived class, which calls
// through the table depend on.
TEST_F(ClassLoaderFixture, MethodTablesKeepInheritedSlots) {
    m_store.addClass("sample.Base");
    m_store.addClass("sample.Derived");
    JClass* derived = m_loader.LoadClassFile(nm("sample.Derived"), m_none);
    ASSERT_NE(derived, nullptr);
    JClass* base = derived->m_super;
    JClass* object = m_loader.m_objectClass;

    // Object: <init>, hash. Base overrides <init> and adds run, calc(I), calc(J). Derived adds <init>(I),
    // overrides run, adds extra and finalize.
    EXPECT_EQ(object->m_tableSize, 2u);
    // Two inherited slots plus run and the two calc overloads make 5. Derived then adds <init>(I),
    // extra and finalize for 8, while its run takes no new slot.
    EXPECT_EQ(base->m_tableSize, 5u);
    EXPECT_EQ(derived->m_tableSize, 8u);
    const uint32_t init = object->GetMethodOffset(nm("<init>"), nm("(V)V"));
    EXPECT_EQ(base->GetMethodOffset(nm("<init>"), nm("(V)V")), init);
    EXPECT_EQ(base->MethodAt(init)->m_class, base) << "the override sits in the inherited slot";
    const uint32_t hash = base->GetMethodOffset(nm("hash"), nm("(V)I"));
    EXPECT_EQ(base->MethodAt(hash)->m_class, object);

    // Methods are keyed by name and descriptor together, so the overloads need different slots.
    // The lookup of run with (I)V further down fails for the same reason, although a run with (V)V
    // exists.
    const uint32_t calcInt = base->GetMethodOffset(nm("calc"), nm("(I)I"));
    const uint32_t calcLong = base->GetMethodOffset(nm("calc"), nm("(J)I"));
    EXPECT_NE(calcInt, JClass::kNotFound);
    EXPECT_NE(calcLong, JClass::kNotFound);
    EXPECT_NE(calcInt, calcLong);
    // The receiver takes one word and the long two, the same two-word rule as for fields.
    EXPECT_EQ(base->MethodAt(calcLong)->m_argWords, 3u) << "receiver and a long";

    const uint32_t run = base->GetMethodOffset(nm("run"), nm("(V)V"));
    EXPECT_EQ(derived->GetMethodOffset(nm("run"), nm("(V)V")), run);
    EXPECT_EQ(derived->MethodAt(run)->m_class, derived);
    EXPECT_EQ(base->MethodAt(run)->m_class, base);
    EXPECT_EQ(derived->GetMethodOffset(nm("calc"), nm("(I)I")), calcInt);
    // Base fills slots 0 to 4, so a method that is new in Derived must land at 5 or above.
    EXPECT_GE(derived->GetMethodOffset(nm("extra"), nm("(V)V")), base->m_tableSize)
        << "new methods at the end";
    EXPECT_EQ(derived->GetMethodOffset(nm("run"), nm("(I)V")), JClass::kNotFound);
    // The flag appears on the class that declares finalize and must not leak back to the super
    // class.
    EXPECT_NE(derived->m_flags & JClass::kHasFinalize, 0u);
    EXPECT_EQ(base->m_flags & JClass::kHasFinalize, 0u);
}

TEST_F(ClassLoaderFixture, FieldLookUpsAndTheirMessage) {
    m_store.addClass("sample.Base");
    m_store.addClass("sample.Derived");
    JClass* derived = m_loader.LoadClassFile(nm("sample.Derived"), m_none);
    ASSERT_NE(derived, nullptr);
    CapturedLog log;
    // With true the lookup goes on into Base and finds b at slot 3 without logging. With false it
    // stops at Derived, returns kNotFound and logs one line naming the field and the class where
    // the search began.
    EXPECT_EQ(derived->GetFieldOffset(nm("b"), true), 3u);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(derived->GetFieldOffset(nm("b"), false), JClass::kNotFound);
    ASSERT_EQ(log.linesWith("Requested FIELD not found: 'b' in class=sample.Derived").size(), 1u);

    std::vector<const QXString<char>*> names;
    // The class's own fields come first and the inherited ones after them, so index 2 is the first
    // field of Base.
    derived->GetFields(names, 0, true); // package-private instance fields: c, label, a, wide, b
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], nm("c"));
    EXPECT_EQ(names[2], nm("a"));
}

// Loading alone is not enough here: LoadDependentClasses turns the symbolic pool entries into
// class pointers and slot numbers, and sets kLinked on the class and its super class.
TEST_F(ClassLoaderFixture, LinkingResolvesPoolEntries) {
    m_store.addClass("sample.Base");
    m_store.addClass("sample.Derived");
    JClass* derived = m_loader.LoadClassFile(nm("sample.Derived"), m_none);
    ASSERT_NE(derived, nullptr);
    m_loader.LoadDependentClasses(derived, m_none);
    EXPECT_NE(derived->m_flags & JClass::kLinked, 0u);
    EXPECT_NE(derived->m_super->m_flags & JClass::kLinked, 0u) << "the super class is linked first";
    // These two flags keep the loop from passing emptily. If the pool held no reference to c or
    // run, the checks inside would never run.
    bool sawField = false;
    bool sawCall = false;
    // Starts at 1, as index 0 stands for "no entry" in the builder calls of this file. Each entry
    // from there on is dereferenced without a check.
    for (size_t i = 1; i < derived->m_pool.size(); ++i) {
        JConstant* entry = derived->m_pool[i].get();
        if (entry->m_tag == JConstant::kClass) {
            EXPECT_NE(static_cast<JClassConst*>(entry)->m_class, nullptr) << *entry->name();
        }
        if (entry->m_tag == JConstant::kFieldRef && entry->name() == nm("c")) {
            // The entry now holds the slot that SlotsInheritedFirstAndLongsTakeTwo found for c,
            // counted after the four words of Base.
            EXPECT_EQ(static_cast<JMemberConst*>(entry)->m_slot, 4u);
            sawField = true;
        }
        if (entry->m_tag == JConstant::kMethodRef && entry->name() == nm("run")) {
            auto* call = static_cast<JMethodConst*>(entry);
            EXPECT_EQ(call->m_class, derived);
            EXPECT_EQ(call->m_slot, derived->GetMethodOffset(nm("run"), nm("(V)V")));
            // run takes no parameters, so the one word is the receiver.
            EXPECT_EQ(call->m_argWords, 1u);
            sawCall = true;
        }
    }
    EXPECT_TRUE(sawField);
    EXPECT_TRUE(sawCall);
}

TEST_F(ClassLoaderFixture, UnloadableClassesInThePoolStayUnresolved) {
    // A class whose pool names a class that does not exist: the entries naming it stay unresolved (no pool
    // index where a slot belongs); the rest resolve.
    ClassBuilder b;
    // Each builder call returns the pool index of its new entry, and later calls refer to it. The
    // class entries therefore have to exist before the references that name them.
    const uint32_t self = b.cls("sample.Caller");
    const uint32_t object = b.cls("kex.lang.Object");
    const uint32_t ghost = b.cls("sample.Ghost");
    const uint32_t ghostCall = b.methodRef("vanish", ghost, "(V)V");
    const uint32_t ghostField = b.fieldRef("gone", ghost, "I");
    // Owner index 0 makes a reference belong to the class being built. That is why mine and <init>
    // resolve below although no class entry is passed for them.
    const uint32_t own = b.fieldRef("mine", 0, "I");
    const uint32_t ctor = b.methodRef("<init>", 0, "(V)V");
    b.field(0, own, 10);
    b.method(0, ctor, 0, 1, 1, std::string("\xB1", 1));
    m_store.addClass("sample.Caller", b.build(self, object));
    CapturedLog log;
    JClass* caller = m_loader.LoadClassFile(nm("sample.Caller"), m_none);
    ASSERT_NE(caller, nullptr);
    m_loader.LoadDependentClasses(caller, m_none);
    auto* call = static_cast<JMethodConst*>(caller->m_pool[ghostCall].get());
    EXPECT_EQ(call->m_class, nullptr);
    EXPECT_EQ(call->m_slot, JMemberConst::kNoSlot);
    auto* field = static_cast<JMemberConst*>(caller->m_pool[ghostField].get());
    EXPECT_EQ(field->m_class, nullptr);
    EXPECT_EQ(field->m_slot, JMemberConst::kNoSlot);
    EXPECT_EQ(static_cast<JMemberConst*>(caller->m_pool[own].get())->m_slot, 0u);
    EXPECT_EQ(static_cast<JMethodConst*>(caller->m_pool[ctor].get())->m_slot,
              caller->GetMethodOffset(nm("<init>"), nm("(V)V")));
    // Linking goes on after the failure: own and ctor resolve even though ghostCall and
    // ghostField, which precede them in the pool, do not.
    EXPECT_EQ(log.linesWith("Couldn't load class method in sample.Caller").size(), 1u);
    EXPECT_EQ(m_loader.FindClass(nm("sample.Ghost")), nullptr);
}

// The store holds no entry for these names. The loader builds the class from the name itself and
// gives it Object as super class, whatever the element type or the number of dimensions.
TEST_F(ClassLoaderFixture, ArrayClassesReadNoFile) {
    for (const char* name : {"[I", "[Lkex.lang.String;", "[[J"}) {
        JClass* array = m_loader.LoadClassFile(nm(name), m_none);
        ASSERT_NE(array, nullptr) << name;
        EXPECT_EQ(array->m_flags & JClass::kArrayClass, JClass::kArrayClass);
        EXPECT_EQ(array->m_super, m_loader.m_objectClass);
        EXPECT_EQ(array->m_className, nm(name));
    }
}

TEST_F(ClassLoaderFixture, VersionListPicksTheRevisionWithoutPacks) {
    // With packs off, the version list decides which revision is asked for. Asking for 4 when the
    // store has 3 counts as a missing file; the loader does not fall back to the revision that
    // exists.
    NetApp::sm_usePackFiles = false;
    m_store.addClass("sample.Base", interptest::containerOf("sample.Base"), 3);
    ClsVerList versions;
    versions.emplace_back(nm("sample.Base"), 4, true);
    CapturedLog log;
    EXPECT_EQ(m_loader.LoadClassFile(nm("sample.Base"), versions), nullptr)
        << "the store has revision 3 only";
    EXPECT_EQ(log.linesWith("Couldn't load missing class file classes\\sample.Base.qxcls").size(), 1u);
    // The failed attempt leaves nothing behind, so the same loader succeeds once the list names
    // revision 3.
    versions[0].version = 3;
    JClass* base = m_loader.LoadClassFile(nm("sample.Base"), versions);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->m_tableSize, 5u);
}

TEST_F(ClassLoaderFixture, RejectedFilesLoadNothingAndLogOneLine) {
    const std::string good = interptest::containerOf("sample.Base");
    std::string otherMagic = good;
    // Bytes 0 to 3 hold the file signature and bytes 4 to 7 the class version. Each bad copy
    // changes just one of them, so only that check can reject it.
    otherMagic.replace(0, 4, ClassBuilder::sig(0xCAFEBABE));
    std::string newerVersion = good;
    newerVersion.replace(4, 4, ClassBuilder::sig(0x0003002E));
    struct Case {
        const char* what;
        std::string bytes;
        std::string line;
    } cases[] = {
        {"java's own magic", otherMagic,
         "Couldn't load corrupt class file classes\\sample.Base.qxcls version 0, because filesig = "
         "0xCAFEBABE"},
        {"a newer format", newerVersion,
         "Couldn't load class file classes\\sample.Base.qxcls version 0, because class version = 0x0003002E"},
        {"cut short", good.substr(0, good.size() / 2),
         "Couldn't load corrupt class file classes\\sample.Base.qxcls version 0, Caught"},
        {"empty", "", "Couldn't load missing class file classes\\sample.Base.qxcls"},
    };
    // The same loader and class name serve each case, so a class left registered by one case would
    // show up in the next. The log is captured afresh in each pass to count only that pass's
    // lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_store.addClass("sample.Base", c.bytes);
        CapturedLog log;
        EXPECT_EQ(m_loader.LoadClassFile(nm("sample.Base"), m_none), nullptr);
        EXPECT_EQ(m_loader.FindClass(nm("sample.Base")), nullptr);
        const std::vector<std::string> failures = loadFailures(log);
        ASSERT_EQ(failures.size(), 1u);
        // Matches a part of the line only, so the text that follows "Caught" in the cut-short case
        // is left open.
        EXPECT_NE(failures[0].find(c.line), std::string::npos) << failures[0];
    }
    m_store.addClass("sample.Base", good);
    EXPECT_NE(m_loader.LoadClassFile(nm("sample.Base"), m_none), nullptr) << "a failed load is tried again";
}

// Each part between dots must be non-empty and must not begin with a digit, and slashes,
// backslashes and spaces are refused. A refused name still logs exactly one failure line, even the
// empty one.
TEST_F(ClassLoaderFixture, NamesThatAreNoDottedIdentifiersReadNoFile) {
    for (const char* name : {"sample..Base", ".Base", "sample.Base.", "sample/Base", "9sample.Base", "a\\b",
                             "sample.Ba se", ""}) {
        CapturedLog log;
        EXPECT_EQ(m_loader.LoadClassFile(nm(name), m_none), nullptr) << name;
        EXPECT_EQ(m_loader.FindClass(nm(name)), nullptr) << name;
        EXPECT_EQ(loadFailures(log).size(), 1u) << name;
    }
    // The length limit is inclusive: 255 characters pass and 256 do not. The last name shows that
    // $ and _ are allowed and that a part may begin with an underscore.
    EXPECT_FALSE(JClassLoader::IsClassFileName(QXString<char>(std::string(256, 'a').c_str())));
    EXPECT_TRUE(JClassLoader::IsClassFileName(QXString<char>(std::string(255, 'a').c_str())));
    EXPECT_TRUE(JClassLoader::IsClassFileName("a$b._c9"));
}

TEST_F(ClassLoaderFixture, MissingSuperClassLoadsNeither) {
    m_store.addClass("sample.Derived");
    CapturedLog log;
    // The super class is loaded before Derived is complete, so the failure is reported from the
    // inside out: first Base's missing file, then Derived's missing super class. Derived must not
    // stay registered half built.
    EXPECT_EQ(m_loader.LoadClassFile(nm("sample.Derived"), m_none), nullptr);
    EXPECT_EQ(m_loader.FindClass(nm("sample.Derived")), nullptr);
    EXPECT_EQ(m_loader.FindClass(nm("sample.Base")), nullptr);
    const std::vector<std::string> failures = loadFailures(log);
    ASSERT_EQ(failures.size(), 2u) << "one line for each file";
    EXPECT_NE(failures[0].find("missing class file classes\\sample.Base.qxcls"), std::string::npos);
    EXPECT_NE(failures[1].find("Super class not found: sample.Base"), std::string::npos) << failures[1];
}

// The first pass makes loop.A its own super class; the second makes a ring in which A needs B and
// B needs A. Both must end in a null result instead of endless recursion, and neither name may
// stay registered.
TEST_F(ClassLoaderFixture, LoopingSuperChainsAreCorrupt) {
    for (const char* selfLoop : {"yes", "no"}) {
        const bool self = std::string(selfLoop) == "yes";
        ClassBuilder a;
        const uint32_t aThis = a.cls("loop.A");
        const uint32_t aSuper = a.cls(self ? "loop.A" : "loop.B");
        ClassBuilder b;
        const uint32_t bThis = b.cls("loop.B");
        const uint32_t bSuper = b.cls("loop.A");
        m_store.addClass("loop.A", a.build(aThis, aSuper));
        m_store.addClass("loop.B", b.build(bThis, bSuper));
        CapturedLog log;
        EXPECT_EQ(m_loader.LoadClassFile(nm("loop.A"), m_none), nullptr) << selfLoop;
        EXPECT_EQ(m_loader.FindClass(nm("loop.A")), nullptr);
        EXPECT_EQ(m_loader.FindClass(nm("loop.B")), nullptr);
    }
}

TEST_F(ClassLoaderFixture, FlaggedConstantsAreReadAndDropped) {
    // Constant values of types 11 (two compact words), 6 (four bytes) and 7 (eight bytes), then a field
    // after them that must still be read in place.
    ClassBuilder b;
    const uint32_t self = b.cls("sample.Consts");
    const uint32_t object = b.cls("kex.lang.Object");
    const uint32_t big = b.fieldRef("big", 0, "J");
    const uint32_t ratio = b.fieldRef("ratio", 0, "F");
    const uint32_t exact = b.fieldRef("exact", 0, "D");
    const uint32_t small = b.fieldRef("small", 0, "I");
    const uint32_t last = b.fieldRef("last", 0, "I");
    // The four fields with flags 0x80028 carry value bytes, while last has 0x08 and none. A value
    // read with the wrong length would shift everything after it, which the check on last is there
    // to catch.
    b.field(0x80028, big, 11, ClassBuilder::cu32(0x12345678) + ClassBuilder::cu32(7));
    // The explicit length is needed because the value begins with a zero byte; without it the
    // string would be empty.
    b.field(0x80028, ratio, 6, std::string("\x00\x00\xC0\x3F", 4));
    b.field(0x80028, exact, 7, std::string(8, '\x01'));
    b.field(0x80028, small, 10, std::string("\x7E\x10\x27", 3));
    b.field(0x08, last, 10);
    m_store.addClass("sample.Consts", b.build(self, object));
    JClass* cls = m_loader.LoadClassFile(nm("sample.Consts"), m_none);
    ASSERT_NE(cls, nullptr);
    // big takes slots 0 and 1, ratio 2, exact 3 and 4, small 5, so last is at 6 and the area has
    // seven words.
    EXPECT_EQ(fieldOf(cls, "last")->m_slot, 6u) << "2 + 1 + 2 + 1 static slots before it";
    ASSERT_EQ(cls->m_words, 7u);
    for (uint32_t i = 0; i < cls->m_words; ++i)
        EXPECT_EQ(cls->m_data[i], 0u) << "the static area starts zeroed";
}

TEST_F(ClassLoaderFixture, AnEmptyClassHasNoTableAndNoStaticArea) {
    ClassBuilder b;
    const uint32_t self = b.cls("sample.Empty");
    // Super index 0 means no super class at all; the loader does not put Object in its place. With
    // nothing inherited or declared, the table and static area stay null, and GetMethodOffset must
    // cope with that.
    m_store.addClass("sample.Empty", b.build(self, 0));
    JClass* cls = m_loader.LoadClassFile(nm("sample.Empty"), m_none);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->m_super, nullptr);
    EXPECT_EQ(cls->m_tableSize, 0u);
    EXPECT_EQ(cls->m_table, nullptr);
    EXPECT_TRUE(cls->m_index.empty());
    EXPECT_EQ(cls->m_data, nullptr);
    EXPECT_EQ(cls->m_instanceWords, 0u);
    EXPECT_EQ(cls->GetMethodOffset(nm("<init>"), nm("(V)V")), JClass::kNotFound);
}

TEST_F(ClassLoaderFixture, CollectionDropsUnreachedClassesButObjectAndString) {
    m_store.addClass("sample.Base");
    m_store.addClass("sample.Derived");
    m_store.addClass("sample.Code");
    JClass* derived = m_loader.LoadClassFile(nm("sample.Derived"), m_none);
    ASSERT_NE(derived, nullptr);
    m_loader.LoadDependentClasses(derived, m_none);
    ASSERT_NE(m_loader.LoadClassFile(nm("sample.Code"), m_none), nullptr);

    // The handles are the roots of the collection. Only the middle one names a class, so the whole
    // array has to be scanned to find it.
    JReference handles[3];
    handles[1].m_class = derived;
    m_loader.Collect(handles, 3);
    EXPECT_NE(m_loader.FindClass(nm("sample.Derived")), nullptr);
    EXPECT_NE(m_loader.FindClass(nm("sample.Base")), nullptr) << "reached through the super class";
    EXPECT_EQ(m_loader.FindClass(nm("sample.Code")), nullptr);
    // derived may still be used here because its handle kept it through the collection. A mark
    // left set would make the class look reached in the next one.
    EXPECT_EQ(derived->m_flags & JClass::kMarked, 0u) << "marks are cleared";

    // A count of 0 means no roots, so Derived and Base go although the array still points at
    // Derived. The pointer derived must not be used after this call.
    m_loader.Collect(handles, 0);
    EXPECT_EQ(m_loader.FindClass(nm("sample.Derived")), nullptr);
    EXPECT_EQ(m_loader.FindClass(nm("sample.Base")), nullptr);
    EXPECT_NE(m_loader.FindClass(nm("kex.lang.Object")), nullptr);
    EXPECT_NE(m_loader.FindClass(nm("kex.lang.String")), nullptr);
    EXPECT_NE(m_loader.LoadClassFile(nm("sample.Code"), m_none), nullptr) << "a dropped class loads again";
}

TEST_F(ClassLoaderFixture, KillReloadsObjectAndString) {
    m_store.addClass("sample.Base");
    ASSERT_NE(m_loader.LoadClassFile(nm("sample.Base"), m_none), nullptr);
    // Kill empties the loader and then loads Object and String again, so both must still be in the
    // store. Class pointers taken before the call should be fetched anew.
    m_loader.Kill();
    EXPECT_EQ(m_loader.FindClass(nm("sample.Base")), nullptr);
    ASSERT_NE(m_loader.m_objectClass, nullptr);
    EXPECT_EQ(m_loader.m_objectClass, m_loader.FindClass(nm("kex.lang.Object")));
    EXPECT_EQ(m_loader.m_stringClass, m_loader.FindClass(nm("kex.lang.String")));
    EXPECT_EQ(m_loader.classes().size(), 2u);
}

// The source lines javac recorded travel in the container after its trailing word: each method answers the
// line of every instruction as javap (a reference nobody here wrote) lists them; a line table that does not
// fit the file gives no lines, and the class loads all the same.
TEST_F(ClassLoaderFixture, SourceLinesAreThoseJavapListsAndADamagedTableGivesNone) {
    const std::string& bytes = interptest::containerOf("sample.Code");
    // Runs the javap tool on the original class file while the test runs, so the expected lines do
    // not come from the loader under test. The -l option prints the line tables and -p includes
    // private methods.
    const std::string javap = testsupport::runProgram(
        {"javap", "-l", "-p", interptest::compiledClasses().classFiles.at("sample.Code")});
    // javap's methods by name (overloads aside: the fixture has none with lines to compare), each with its
    // (offset, line) rows.
    std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>> expected;
    std::istringstream in(javap);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        // A method heading is indented by exactly two spaces and has a parenthesis; deeper lines
        // belong to its tables. For "  public int add(int);" the name is the text between the last
        // space before the parenthesis and the parenthesis, here add.
        const size_t paren = line.find('(');
        if (paren != std::string::npos && line.find("LineNumberTable") == std::string::npos &&
            line.rfind("  ", 0) == 0 && line.rfind("    ", 0) != 0) {
            const size_t nameStart = line.rfind(' ', paren) + 1;
            current = line.substr(nameStart, paren - nameStart);
            // javap shows a constructor under the class name, while the loaded method is called
            // <init>.
            if (current == "sample.Code")
                current = "<init>";
            continue;
        }
        unsigned number = 0, offset = 0;
        if (std::sscanf(line.c_str(), " line %u: %u", &number, &offset) == 2)
            expected[current].emplace_back(offset, number);
    }
    // Guards against output the parser did not understand: with an empty map the comparison below
    // would have nothing to check.
    ASSERT_GE(expected.size(), 5u) << javap;

    m_store.addClass("sample.Code", bytes);
    JClass* cls = m_loader.LoadClassFile(nm("sample.Code"), m_none);
    ASSERT_NE(cls, nullptr);
    size_t compared = 0;
    // Methods without code, or without rows from javap, are skipped. The count of compared rows
    // makes sure that not all of them were.
    for (const JMethod& method : cls->m_methods) {
        const auto found = expected.find(std::string(*method.m_methodName));
        if (found == expected.end() || method.m_codeLength == 0)
            continue;
        for (const auto& [offset, line] : found->second) {
            EXPECT_EQ(method.lineAt(offset), line) << *method.m_methodName << " at " << offset;
            ++compared;
        }
    }
    EXPECT_GE(compared, 5u);

    // The same file with its line table cut short, and with a count beyond the file: no lines, still loaded.
    for (const std::string& damaged : {bytes.substr(0, bytes.size() - 2), bytes + "\xff\xff\xff\xff\x7f"}) {
        // A separate loader is needed because m_loader already holds sample.Code and would return
        // that class without reading the damaged bytes. It starts empty, so Object and String have
        // to be set up again first.
        JClassLoader loader;
        ScopedClassStore store;
        store.addClass("kex.lang.Object");
        store.addClass("kex.lang.String");
        loader.InitStringClass();
        store.addClass("sample.Code", damaged);
        JClass* loaded = loader.LoadClassFile(nm("sample.Code"), m_none);
        ASSERT_NE(loaded, nullptr);
        bool anyLines = false;
        for (const JMethod& method : loaded->m_methods)
            anyLines = anyLines || !method.m_lines.empty();
        // Bytes after a whole table are not read; a table cut short gives no lines.
        EXPECT_EQ(anyLines, damaged.size() > bytes.size());
    }
}

} // namespace classloadertest
