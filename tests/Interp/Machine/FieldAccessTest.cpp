// Host access to script fields (by name, by dotted and indexed path, references, extern variables, stores by
// field type) and the report of a failed script run (text, call stack, log fields, error box, frame chain).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Interp/Classes/JClass.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Net/Transport/NetApp.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace fieldaccesstest {

// Equal texts give the same pointer. The field name comparisons and the name lists below compare
// pointers and rely on that.
const QXString<char>* nm(const char* text) {
    return UniqueString::Get(text);
}

// A runtime whose error box records what it would show.
class FieldAccessRuntime : public IRuntime {
public:
    // Texts in the order they were shown; an empty list means that the box never came up.
    std::vector<std::string> m_shown;

protected:
    void ShowScriptError(const QXString<char>& text) override { m_shown.push_back(text); }
};

class FieldAccessFixture : public ::testing::Test {
protected:
    // The machine gets the recording runtime here, which is how a script error reaches m_shown.
    // Each test starts with a fresh object whose fields have the values its script class gives
    // them.
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        for (const char* name : {"oracle.Fields", "oracle.Failing"})
            m_store.addClass(name);
        ASSERT_TRUE(m_machine.InitInterpreter(&m_runtime));
        m_object = m_machine.NewObj(nm("oracle.Fields"), false, IVariant());
        ASSERT_NE(m_object, 0);
    }
    IVariant at(const std::string& path) { return m_machine.GetVariantFieldValue(unsigned(m_object), path); }
    // Points at the raw words of an instance field, for checks that bypass the conversion under
    // test. A field holds one word, or two for long and double, low word first. The field must
    // exist, since the lookup result is used unchecked.
    uint32_t* slot(const char* field) {
        JClass* cls = m_machine.m_handles[m_object].m_class;
        return m_machine.m_handles[m_object].m_object->m_data + cls->GetField(nm(field), true)->m_slot;
    }

    // Runtime and store come before the machine, so both are destroyed after it and outlive its
    // shutdown.
    FieldAccessRuntime m_runtime;
    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
    int m_object = 0;
};

TEST_F(FieldAccessFixture, ValuesByNameAndPath) {
    struct Case {
        const char* path;
        IVariant expected;
    };
    // Whatever cannot be followed gives a null variant and no fault: an index outside the array, a
    // step into an int, an unknown name, an empty or malformed path. Text after a closing bracket
    // is ignored, so words[1]trailing reads words[1].
    const Case cases[] = {
        {"number", IVariant(7)},
        {"flag", IVariant(true)},
        {"ratio", IVariant(0.5f)},
        {"name", IVariant("top")},
        {"words[2]", IVariant("two")},
        {"words[0]", IVariant("zero")},
        {"words[5]", IVariant()},
        {"words[-1]", IVariant()},
        {"words[1]trailing", IVariant("one")},
        {"ints[1]", IVariant(-5)},
        {"bools[1]", IVariant(true)},
        {"bools[0]", IVariant(false)},
        {"chars[1]", IVariant(200)},
        {"child.number", IVariant(71)},
        {"child.name", IVariant("child")},
        {"child.child.number", IVariant(72)},
        {"child.words[0]", IVariant()},
        {"missing", IVariant()},
        {"number.inner", IVariant()},
        {"number[0]", IVariant()},
        {"list", IVariant()},
        {"", IVariant()},
        {".", IVariant()},
        {"]", IVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const IVariant got = at(c.path);
        // The type is compared by itself, so the check does not depend on how == treats variants
        // of different types.
        EXPECT_EQ(got.type(), c.expected.type());
        EXPECT_TRUE(got == c.expected) << got.toString();
    }
    EXPECT_EQ(m_machine.GetVariantFieldValue(unsigned(m_object), nm("number")).toInt32(), 7);
    // Handle 0 means no object, and an index past m_handleCount lies outside the table; both are
    // answered with null.
    EXPECT_TRUE(m_machine.GetVariantFieldValue(0u, QXString<char>("number")).isNull());
    EXPECT_TRUE(m_machine.GetVariantFieldValue(m_machine.m_handleCount + 2, nm("number")).isNull());

    // Depth and length bounds: 32 levels are followed, 33 are not; a path over 1,024 bytes is refused.
    std::string path;
    // 31 times child and then number makes 32 names. The first child has number 71 and the next
    // 72, so the object 31 steps down has 70 + 31 = 101.
    for (int i = 0; i < 31; ++i)
        path += "child.";
    EXPECT_EQ(at(path + "number").toInt32(), 101);
    EXPECT_TRUE(at(path + "child.number").isNull());
    EXPECT_TRUE(at(std::string(1030, 'x')).isNull());
    // 6 + 1020 = 1026 bytes, just over the limit, although the path starts with a field that
    // exists.
    EXPECT_TRUE(at("number" + std::string(1020, '.')).isNull());
}

TEST_F(FieldAccessFixture, StringsAndReferences) {
    // The result is the handle held by the field, and 0 stands for every failure: a field of
    // another kind, an unknown name or no object.
    const int child = m_machine.GetFieldReference(unsigned(m_object), nm("child"));
    ASSERT_NE(child, 0);
    EXPECT_EQ(m_machine.m_handles[child].m_class, m_machine.m_handles[m_object].m_class);
    EXPECT_EQ(m_machine.GetFieldReference(unsigned(m_object), nm("number")), 0) << "not a reference field";
    EXPECT_EQ(m_machine.GetFieldReference(unsigned(m_object), nm("missing")), 0);
    EXPECT_EQ(m_machine.GetFieldReference(0u, nm("child")), 0);

    const unsigned name = *slot("name");
    EXPECT_EQ(m_machine.GetVariantString(name).toString(), "top");
    EXPECT_TRUE(m_machine.GetVariantString(0).isNull());
    // m_handleCount itself is the first index that is no longer valid.
    EXPECT_TRUE(m_machine.GetVariantString(m_machine.m_handleCount).isNull());
    EXPECT_TRUE(m_machine.GetVariantString(*slot("ints")).isNull()) << "an array, not a String";
    // The first data word of a String leads to its text. With 0 there the object is still a String
    // but has no text, and the read gives null.
    m_machine.m_handles[name].m_object->m_data[0] = 0;
    EXPECT_TRUE(m_machine.GetVariantString(name).isNull()) << "slot 0 is 0";
}

TEST_F(FieldAccessFixture, GetVarsListsExactFlags) {
    // The flags are set by hand on the loaded class, so the test controls which fields match.
    JClass* cls = m_machine.m_handles[m_object].m_class;
    for (JField& field : cls->m_fields) {
        if (field.m_fieldName == nm("externA"))
            field.m_flags = 0x4021;
        if (field.m_fieldName == nm("plainB"))
            field.m_flags = 0x0001;
        if (field.m_fieldName == nm("externC"))
            field.m_flags = 0x4001;
    }
    std::vector<const QXString<char>*> names;
    m_machine.GetVars(m_object, names, true);
    // true lists fields whose flags are exactly 0x4021, false those with exactly 0x4001. The whole
    // value is compared: 0x4021 contains every bit of 0x4001, yet externA is absent from the
    // second list.
    EXPECT_EQ(names, std::vector<const QXString<char>*>{nm("externA")});
    names.clear();
    m_machine.GetVars(m_object, names, false);
    EXPECT_EQ(names, std::vector<const QXString<char>*>{nm("externC")});
    names.clear();
    m_machine.GetVars(0, names, true);
    // Neither handle 0 nor one past the table adds a name.
    m_machine.GetVars(int(m_machine.m_handleCount) + 1, names, true);
    EXPECT_TRUE(names.empty());
}

TEST_F(FieldAccessFixture, SetFieldStoresByFieldType) {
    m_machine.SetField(m_object, nm("number"), IVariant(12));
    EXPECT_EQ(at("number").toInt32(), 12);
    m_machine.SetField(m_object, nm("flag"), IVariant(false));
    EXPECT_EQ(*slot("flag"), 0u);
    // The field's type decides the conversion, so the text "true" is stored in a boolean field as
    // the word 1.
    m_machine.SetField(m_object, nm("flag"), IVariant("true"));
    EXPECT_EQ(*slot("flag"), 1u);
    m_machine.SetField(m_object, nm("ratio"), IVariant(0.25));
    float ratio;
    // The slot is an integer word holding the float's bits, so they are copied out and not
    // converted as a number.
    std::memcpy(&ratio, slot("ratio"), sizeof ratio);
    EXPECT_EQ(ratio, 0.25f) << "the float's bits";
    m_machine.SetField(m_object, nm("big"), IVariant(int64_t(0x100000002)));
    // 0x100000002 is split into 2 for the first slot and 1 for the second.
    EXPECT_EQ(slot("big")[0], 2u);
    EXPECT_EQ(slot("big")[1], 1u);
    m_machine.SetField(m_object, nm("precise"), IVariant(2.5));
    double precise;
    // The two words are joined low first before the bits are read as a double.
    const uint64_t bits = uint64_t(slot("precise")[0]) | (uint64_t(slot("precise")[1]) << 32);
    std::memcpy(&precise, &bits, sizeof precise);
    EXPECT_EQ(precise, 2.5);

    m_machine.SetField(m_object, nm("name"), IVariant(42));
    EXPECT_EQ(at("name").toString(), "42");
    // The array field is of String type, so a new String array is made and each element is
    // converted to text: the number 7 becomes "7".
    m_machine.SetField(m_object, nm("list"), IVariant(IVariant::VArray{IVariant("a"), IVariant(7)}));
    const uint32_t array = *slot("list");
    ASSERT_NE(array, 0u);
    // Only an object marked as an array may be cast to JArray, so this has to stop the test before
    // the cast below.
    ASSERT_TRUE(m_machine.m_handles[array].m_object->m_isArray);
    const auto* strings = static_cast<const JArray*>(m_machine.m_handles[array].m_object);
    EXPECT_EQ(strings->m_length, 2u);
    EXPECT_EQ(*m_machine.m_handles[array].m_class->m_className, "[Lkex.lang.String;");
    // The elements are handles of String objects, not the texts themselves.
    EXPECT_EQ(m_machine.GetVariantString(strings->m_data[0]).toString(), "a");
    EXPECT_EQ(m_machine.GetVariantString(strings->m_data[1]).toString(), "7");

    m_machine.SetField(m_object, nm("missing"), IVariant(1));
    m_machine.SetField(0, nm("number"), IVariant(1));
    m_machine.SetField(int(m_machine.m_handleCount) + 9, nm("number"), IVariant(1));
    // An unknown field, handle 0 and a handle past the table are ignored; number keeps the 12
    // stored at the start.
    EXPECT_EQ(at("number").toInt32(), 12);
}

TEST_F(FieldAccessFixture, ReportErrorTextLogFieldsBoxAndFrames) {
    CapturedLog log;
    // The counter is static and may already have counted errors of other tests, so only the
    // difference is checked.
    const int32_t errors = AppLog::sm_errorCount.load();
    EXPECT_TRUE(m_machine.InvokeStaticMethod(nm("oracle.Failing"), nm("outer"), {}, true).isNull());
    EXPECT_EQ(AppLog::sm_errorCount.load(), errors + 1);
    EXPECT_EQ(m_machine.m_currentFrame, nullptr);
    const std::vector<std::string> lines = log.linesWith("CallStack");
    // The whole report with its call stack is one log entry that contains line breaks.
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(line.rfind("Script: From (oracle.Failing::inner): ", 0), 0u) << line;
    const size_t stack = line.find("\nCallStack:\n oracle.Failing.inner (V)I ");
    ASSERT_NE(stack, std::string::npos) << line;
    // The 12 characters of "\nCallStack:\n" are skipped, so the caller must be listed after the
    // innermost frame.
    const size_t second = line.find("\n oracle.Failing.outer (V)I ", stack + 12);
    ASSERT_NE(second, std::string::npos) << line;
    // Starting 2 further steps over the line break and space that begin the second frame line;
    // another match would be a third frame.
    EXPECT_EQ(line.find("\n ", second + 2), std::string::npos) << "two frame lines";
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line.back()))) << "ends with the bytecode position";
    EXPECT_TRUE(m_runtime.m_shown.empty()) << "the box is for internal users only";

    // 40 frames: only the 30 innermost are listed; an internal user sees the box.
    m_runtime.SetUserIsUs(true);
    m_machine.InvokeStaticMethod(nm("oracle.Failing"), nm("deep"), {IVariant(38)}, true);
    // The machine's own lines (the runtime logs the error it shows as well).
    const std::vector<std::string> deep = log.linesWith("Script: From");
    // The capture still holds the report of the first failure, so the deep one is at index 1.
    ASSERT_EQ(deep.size(), 2u);
    size_t frames = 0;
    // Frame lines begin with a line break and a space. The CallStack heading has no space after
    // its line break and is not counted.
    for (size_t at = deep[1].find("\n "); at != std::string::npos; at = deep[1].find("\n ", at + 2))
        ++frames;
    EXPECT_EQ(frames, 30u);
    ASSERT_EQ(m_runtime.m_shown.size(), 1u);
    const std::string shown = m_runtime.m_shown[0];
    // The box has its own prefix but shows the same call stack as the log.
    EXPECT_EQ(shown.rfind("Script Error: ", 0), 0u);
    EXPECT_NE(shown.find("\nCallStack:\n oracle.Failing.inner"), std::string::npos);
    EXPECT_EQ(m_machine.m_currentFrame, nullptr);

    // Without a frame the log names no class or method.
    m_machine.reportError("plain");
    EXPECT_EQ(log.linesWith("plain\nCallStack:").at(0), "Script: From (UnknownClass::UnknownMethod): plain\nCallStack:");
}

} // namespace fieldaccesstest
