// The checks a class file passes before its code is rewritten: each damaged file is refused as corrupt with
// one log line naming what was wrong, and the same file with the fault mended loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interp/Classes/ClassVerifier.h"
#include "Interp/Classes/JClassLoader.h"
#include "Interp/InterpTestSupport.h"
#include "Net/Transport/NetApp.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace classverifiertest {

using interptest::ClassBuilder;

// Appends byte by byte, so zero bytes stay in the string: bytesOf({0xA7, 0x00, 0x03}) has length
// 3, where a plain C string would end at the 0x00.
std::string bytesOf(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += char(v);
    return out;
}

// One static method "m" with the given signature, limits and code, in a class whose pool holds an int (index
// 3), a long (4), a string (5), a field reference "f" (7, its descriptor at 6), a method reference "m" (9)
// and a class entry (10).
struct OneMethod {
    // The rows below fill this struct by position as code, maxStack, maxLocals, so the order of
    // the fields matters; a field that a row leaves out keeps its default.
    std::string code;
    uint32_t maxStack = 4;
    uint32_t maxLocals = 4;
    std::string signature = "(II)I";
    // Handed to the builder as it stands, not worked out from the signature: two ints take one
    // slot each, hence 2. A case with another signature has to set both.
    uint32_t argWords = 2;
};

// The order of these calls fixes the pool indices, and the code bytes of the cases use those
// indices as plain numbers, so an entry put in anywhere but at the end changes what the bytes
// refer to.
std::string classWith(const OneMethod& m) {
    ClassBuilder b;
    const uint32_t self = b.cls("check.One");                  // 1
    const uint32_t object = b.cls("kex.lang.Object");          // 2
    b.integer(77);                                             // 3
    // Unlike in a standard class file, a long takes a single index here: this is entry 4 and the
    // string after it is entry 5.
    b.entry(5, ClassBuilder::cu32(1) + ClassBuilder::cu32(2)); // 4
    b.string("hello");                                         // 5
    b.fieldRef("f", 0, "J");                                   // 6, 7
    // The reference carries the method's own signature, so a call through index 9 pops two ints by
    // default and pushes one.
    const uint32_t ref = b.methodRef("m", 0, m.signature);     // 8, 9
    b.cls("kex.lang.Object");                                  // 10
    b.method(0x08, ref, m.maxStack, m.maxLocals, m.argWords, m.code);
    return b.build(self, object);
}

class ClassVerifierFixture : public ::testing::Test {
protected:
    // The flag is static and not part of the fixture, so it is set before each test and does not
    // depend on which tests ran earlier.
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addClass("kex.lang.Object");
    }
    // Loads the file as "check.One"; "" when it loads, else the failure line.
    std::string load(const std::string& file) {
        // A new loader for each call: one test loads many files under the same name, and nothing
        // held by an earlier loader may answer for them.
        JClassLoader loader;
        m_store.addClass("check.One", file);
        CapturedLog log;
        if (loader.LoadClassFile(UniqueString::Get("check.One"), ClsVerList()) != nullptr)
            return "";
        // A refusal must log exactly one such line. "no line" keeps a refusal without a message
        // from looking like the "" of a successful load.
        const auto lines = log.linesWith("Couldn't load");
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? "no line" : lines[0];
    }
    interptest::ScopedClassStore m_store;
};

// Checks stack heights rather than types, as two mended rows show: invokeinterface gets an int in
// the receiver's place, and the jsr row ends in a plain return although the signature promises an
// int.
TEST_F(ClassVerifierFixture, CodeFaultsAreRefused) {
    struct Case {
        const char* what;
        // Two rows traced: lload 3 needs slots 3 and 4, but a frame of four ends at slot 3. For
        // the differing heights, ifeq at 1 jumps to 6 with an empty stack, while falling through
        // reaches 6 with the two ints pushed at 4 and 5; the mended code pops the first one again.
        OneMethod bad;
        OneMethod good; // the same with the fault mended
        const char* reason;
    } cases[] = {
        {"a private opcode",
         {bytesOf({0x1A, 0xE5, 0x01, 0xAC})},
         {bytesOf({0x1A, 0x1B, 0x6C, 0xAC})},
         "instruction not allowed"},
        {"jsr", {bytesOf({0xA8, 0x00, 0x03, 0xB1})}, {bytesOf({0xA7, 0x00, 0x03, 0xB1})}, "not allowed"},
        {"invokeinterface cut to three bytes",
         {bytesOf({0xB9, 0x00, 0x09, 0xAC})},
         {bytesOf({0x1A, 0x1A, 0x1B, 0xB9, 0x00, 0x09, 0x03, 0x00, 0xAC})},
         "cut off"},
        {"a branch into an operand",
         {bytesOf({0x1A, 0x99, 0x00, 0x01, 0x03, 0xAC, 0x04, 0xAC})},
         {bytesOf({0x1A, 0x99, 0x00, 0x05, 0x03, 0xAC, 0x04, 0xAC})},
         "outside the instructions"},
        {"a branch before the code",
         {bytesOf({0xA7, 0xFF, 0xF0})},
         {bytesOf({0x03, 0xAC})},
         "outside the instructions"},
        {"falling off the end",
         {bytesOf({0x1A, 0x1B, 0x60})},
         {bytesOf({0x1A, 0x1B, 0x60, 0xAC})},
         "outside the instructions"},
        {"a local past the frame",
         {bytesOf({0x15, 0x04, 0xAC}), 4, 4},
         {bytesOf({0x15, 0x03, 0xAC}), 4, 4},
         "local index outside the frame"},
        {"a long local's second slot past the frame",
         {bytesOf({0x16, 0x03, 0x88, 0xAC}), 4, 4},
         {bytesOf({0x16, 0x02, 0x88, 0xAC}), 4, 4},
         "local index outside the frame"},
        {"ldc of a long", {bytesOf({0x12, 0x04, 0xAC})}, {bytesOf({0x12, 0x03, 0xAC})}, "wrong kind"},
        {"ldc of a field",
         {bytesOf({0x12, 0x07, 0xAC})},
         {bytesOf({0x12, 0x05, 0x57, 0x03, 0xAC})},
         "wrong kind"},
        {"ldc2_w of an int",
         {bytesOf({0x14, 0x00, 0x03, 0x88, 0xAC})},
         {bytesOf({0x14, 0x00, 0x04, 0x88, 0xAC})},
         "wrong kind"},
        {"ldc_w past the pool",
         {bytesOf({0x13, 0x01, 0x00, 0xAC})},
         {bytesOf({0x13, 0x00, 0x03, 0xAC})},
         "wrong kind"},
        {"getstatic of a method",
         {bytesOf({0xB2, 0x00, 0x09, 0x88, 0xAC})},
         {bytesOf({0xB2, 0x00, 0x07, 0x88, 0xAC})},
         "wrong kind"},
        {"new of a string",
         {bytesOf({0xBB, 0x00, 0x05, 0x57, 0x03, 0xAC})},
         {bytesOf({0xBB, 0x00, 0x0A, 0x57, 0x03, 0xAC})},
         "wrong kind"},
        {"more on the stack than the maximum",
         {bytesOf({0x03, 0x03, 0x03, 0x57, 0x57, 0xAC}), 2},
         {bytesOf({0x03, 0x03, 0x03, 0x57, 0x57, 0xAC}), 3},
         "above the method's maximum"},
        {"a long field pushes two slots",
         {bytesOf({0xB2, 0x00, 0x07, 0x88, 0xAC}), 1},
         {bytesOf({0xB2, 0x00, 0x07, 0x88, 0xAC}), 2},
         "above the method's maximum"},
        {"popping an empty stack",
         {bytesOf({0x57, 0x03, 0xAC})},
         {bytesOf({0x03, 0x57, 0x03, 0xAC})},
         "underflow"},
        {"heights that differ where paths meet",
         {bytesOf({0x1A, 0x99, 0x00, 0x05, 0x03, 0x03, 0x03, 0xAC})},
         {bytesOf({0x1A, 0x99, 0x00, 0x05, 0x03, 0x57, 0x03, 0xAC})},
         "heights differ"},
        {"newarray of an unknown type",
         {bytesOf({0x03, 0xBC, 0x02, 0xBE, 0xAC})},
         {bytesOf({0x03, 0xBC, 0x0A, 0xBE, 0xAC})},
         "unknown element type"},
        {"a call popping more than is there",
         {bytesOf({0x1A, 0xB8, 0x00, 0x09, 0xAC})},
         {bytesOf({0x1A, 0x1B, 0xB8, 0x00, 0x09, 0xAC})},
         "underflow"},
        {"a wide store of a long past the frame",
         {bytesOf({0x09, 0xC4, 0x37, 0x00, 0x03, 0x03, 0xAC}), 4, 4},
         {bytesOf({0x09, 0xC4, 0x37, 0x00, 0x02, 0x03, 0xAC}), 4, 4},
         "local index outside the frame"},
        {"a stack limit above 65535",
         {bytesOf({0x03, 0xAC}), 65536},
         {bytesOf({0x03, 0xAC}), 65535},
         "65535"},
        {"a local count above 65535",
         {bytesOf({0x03, 0xAC}), 4, 65536},
         {bytesOf({0x03, 0xAC}), 4, 65535},
         "65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string line = load(classWith(c.bad));
        EXPECT_NE(line.find("Couldn't load corrupt class file classes\\check.One.qxcls"), std::string::npos)
            << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        // The mended file has to load, which ties the refusal above to the one fault and not to
        // something else in the shared class.
        EXPECT_EQ(load(classWith(c.good)), "");
    }
}

TEST_F(ClassVerifierFixture, TableSwitchTargetsAreChecked) {
    // iload_0; tableswitch at 1 (two padding bytes), default and case 0 to offset 24, case 1 to 26 (good) or
    // into the table itself (bad); iconst_0; ireturn; iconst_1; ireturn.
    auto withSecondTarget = [](int second) {
        // Words are in class file order, high byte first. The table starts at 4 with default 23,
        // low 0 and high 1, then the two case offsets. They count from the opcode at 1, so 23
        // means offset 24.
        return bytesOf({0x1A, 0xAA, 0, 0, 0, 0,  0, 23, 0, 0,      0,    0,    0,    0,
                        0,    1,    0, 0, 0, 23, 0, 0,  0, second, 0x03, 0xAC, 0x04, 0xAC});
    };
    EXPECT_EQ(load(classWith({withSecondTarget(25)})), "");
    // 1 + 22 is 23, the last byte of the table, where no instruction starts.
    EXPECT_NE(load(classWith({withSecondTarget(22)})).find("outside the instructions"), std::string::npos);
}

TEST_F(ClassVerifierFixture, ArgumentSlotsWidenTheFrame) {
    // Fewer locals than argument slots: the frame holds the arguments, so loading the last one is allowed.
    OneMethod m{bytesOf({0x1B, 0xAC}), 1, 0};
    CapturedLog log;
    EXPECT_EQ(load(classWith(m)), "");
    // The mismatch, 0 locals against 2 argument slots, is logged without refusing the class.
    EXPECT_EQ(
        log.linesWith("Internal error, parameter count doesn't match method local count in method: m").size(),
        1u);
}

// Each row uses a fresh builder, so its pool indices start again at 1 with the class entry. The
// row with the oversized pool is put together by hand: it claims 60000 entries with only a few
// bytes behind the count.
TEST_F(ClassVerifierFixture, PoolAndRecordFaultsAreRefused) {
    struct Case {
        const char* what;
        std::string file;
        const char* reason;
    } cases[] = {
        {"a pool tag of 11",
         [] {
             ClassBuilder b;
             b.cls("check.One");
             b.entry(11, "");
             return b.build(1, 0);
         }(),
         "unknown pool tag"},
        {"a descriptor that is no earlier string",
         [] {
             ClassBuilder b;
             b.cls("check.One");
             // "f" becomes entry 2 and names entry 3 as its descriptor. That entry is a string,
             // but it comes later, and a descriptor has to stand before its user.
             b.entry(9, ClassBuilder::text("f") + ClassBuilder::cu32(0) + ClassBuilder::cu32(3));
             b.string("I");
             return b.build(1, 0);
         }(),
         "earlier string"},
        {"a member whose class index is a string",
         [] {
             ClassBuilder b;
             b.cls("check.One");
             // The descriptor goes in as entry 2 and the reference as entry 3, so class index 2
             // hits the reference's own descriptor string.
             b.fieldRef("f", 2, "I");
             return b.build(1, 0);
         }(),
         "names no class entry"},
        {"this class index past the pool",
         [] {
             ClassBuilder b;
             b.cls("check.One");
             return b.build(9, 0);
         }(),
         "this class"},
        {"another class's file",
         [] {
             ClassBuilder b;
             b.cls("check.Two");
             return b.build(1, 0);
         }(),
         "another class"},
        {"a field record naming a method",
         [] {
             ClassBuilder b;
             b.cls("check.One");
             const uint32_t m = b.methodRef("m", 0, "(V)V");
             b.field(0, m, 10);
             return b.build(1, 0);
         }(),
         "names no field entry"},
        {"a pool larger than the file",
         ClassBuilder::sig(0xCAFEB0EF) + ClassBuilder::sig(0x0003002D) + ClassBuilder::sig(0) +
             ClassBuilder::cu32(60000) + "\x07\x01x",
         "pool larger"},
        {"a code length past the file",
         [] {
             ClassBuilder b;
             b.cls("check.One");
             const uint32_t m = b.methodRef("m", 0, "(V)V");
             // The last argument is the length the record claims: 0x7FFF, with a single byte of
             // code behind it.
             b.method(0x08, m, 1, 1, 0, bytesOf({0xB1}), 0x7FFF);
             return b.build(1, 0);
         }(),
         "code longer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string line = load(c.file);
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    }
}

TEST(ClassVerifier, SignatureSlots) {
    struct Case {
        const char* signature;
        uint32_t args;
        uint32_t result;
    } cases[] = {
        {"(V)V", 0, 0},      {"(IJ)D", 3, 2},  {"(Lkex.lang.String;[J[[I)J", 3, 2},
        {"(ZBCSF)[I", 5, 1}, {"(D)Lx;", 2, 1},
    };
    for (const Case& c : cases) {
        // Starts at a value no row expects, so a void result must be written as 0 and not just
        // left alone.
        uint32_t result = 99;
        EXPECT_EQ(ClassVerifier::SignatureWords(c.signature, result), c.args) << c.signature;
        EXPECT_EQ(result, c.result) << c.signature;
    }
    // V is accepted only as the whole argument list: beside another argument or as an array
    // element it is refused, as are a class name without its semicolon and text after the result.
    for (const char* bad : {"", "I", "(I", "(V", "(Lx)V", "(VI)V", "(I)", "(I)VV", "([V)V", "(Q)V"}) {
        uint32_t result = 0;
        EXPECT_THROW(ClassVerifier::SignatureWords(bad, result), IException) << bad;
    }
}

} // namespace classverifiertest
