// The kex.lang natives: the String operations and their checks, the texts and parses of the number classes
// and Math against an independent Python reference, and the Math generator against a Python transcription.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Interp/Classes/JClass.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Net/Transport/NetApp.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace langnativestest {

// Calls native methods of the kex.lang classes straight on an Interpreter's stack, with no script
// bytecode, and checks the slots they leave behind. Arguments are split into 32-bit slots, the
// fixture's call() runs the native under a temporary frame, and the typed helpers join the result
// slots again. Expected values are either written in the tests or come from a Python script that
// reference() runs on a batch of lines. Answers are matched to cases by position alone, so cases
// must be consumed in the order they were built. The generator tests also read and write the
// random state held by the machine's NativeInterface.
const QXString<char>* nm(const char* text) {
    return UniqueString::Get(text);
}

// The low word goes first, the order in which callDouble joins two slots. For example 1.0, whose
// bits are 0x3FF0000000000000, becomes {0, 0x3FF00000}.
std::vector<uint32_t> doubleSlots(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return {uint32_t(bits), uint32_t(bits >> 32)};
}

// Copies the bit pattern and does not convert the number: 0.5f becomes 0x3F000000, not 0.
uint32_t floatSlot(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The "%a" form is exact, so equal texts mean the same double. It also tells -0.0 from 0.0, which
// == would treat as equal.
std::string hexOf(double d) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", d);
    return text;
}

// The reference script's answers, one a line, for the cases given one a line.
std::vector<std::string> reference(const std::vector<std::string>& cases) {
    std::string input;
    for (const std::string& c : cases)
        input += c + "\n";
    const std::string path = testsupport::writeTempFile(input);
    const std::string out =
        testsupport::runProgram({"/usr/bin/python3", testsupport::dataPath("Interp/lang_reference.py"), path});
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // An ASSERT cannot be used in a function that returns a value, so a wrong count is only
    // recorded here. The resize then pads with empty lines, which keeps the callers' indexing in
    // range.
    EXPECT_EQ(lines.size(), cases.size());
    lines.resize(cases.size());
    return lines;
}

// strtod reads both decimal and hexadecimal floating text, so either form of answer from the
// script works.
double fromHex(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

class LangNativesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        ASSERT_TRUE(m_machine.InitInterpreter(nullptr));
    }

    // Calls the native with `args` in slots 0... under a frame that holds them, as the interpreter does; the
    // slots from 0 hold the result afterwards.
    uint32_t call(const char* cls, const char* method, const std::vector<uint32_t>& args, uint32_t results) {
        JFrame frame;
        // The two extra slots leave room for a two-slot result even without arguments: "rand"
        // takes none and still returns a double.
        frame.m_top = uint32_t(args.size()) + 2;
        m_machine.GrowStack(0, frame.m_top, 0);
        for (size_t i = 0; i < args.size(); ++i)
            m_machine.m_stack[i] = args[i];
        m_machine.m_currentFrame = &frame;
        // The frame is a local variable, so the machine must drop its pointer to it on every way
        // out. A destructor does this also when the native throws, which is how the calls made by
        // fault() end.
        struct Detach {
            Interpreter& m;
            ~Detach() { m.m_currentFrame = nullptr; }
        } detach{m_machine};
        const uint32_t after = m_machine.m_native->CallNative(0, nm(cls), nm(method), m_machine.m_handles, results);
        // The call starts at slot 0, so the slot index returned after the results equals their
        // number.
        EXPECT_EQ(after, results) << cls << "." << method;
        return m_machine.m_stack[0];
    }
    // Takes both words from the stack, since call() returns slot 0 alone.
    double callDouble(const char* cls, const char* method, const std::vector<uint32_t>& args) {
        call(cls, method, args, 2);
        uint64_t bits = uint64_t(m_machine.m_stack[0]) | (uint64_t(m_machine.m_stack[1]) << 32);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // The high word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    int64_t callLong(const char* cls, const char* method, const std::vector<uint32_t>& args) {
        call(cls, method, args, 2);
        return int64_t(uint64_t(m_machine.m_stack[0]) | (uint64_t(m_machine.m_stack[1]) << 32));
    }
    float callFloat(const char* cls, const char* method, const std::vector<uint32_t>& args) {
        const uint32_t bits = call(cls, method, args, 1);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    uint32_t str(const std::string& text) { return uint32_t(m_machine.NewString(QXString<char>(text))); }
    std::string text(uint32_t handle) { return m_machine.stringText(handle); }
    // A String object keeps the handle of its byte array in slot 0 and its character count in slot
    // 1. The count can be smaller than the number of UTF-8 bytes.
    uint32_t length(uint32_t handle) { return m_machine.m_handles[handle].m_object->m_data[1]; }
    // The fault text of a native call that must fail with 0x2000.
    std::string fault(const char* cls, const char* method, const std::vector<uint32_t>& args) {
        try {
            call(cls, method, args, 1);
        } catch (const IException& e) {
            // Checks the code here, so callers need to look at the message only where the wording
            // matters.
            EXPECT_EQ(int(e.code()), Interpreter::kScriptFault);
            return e.message();
        }
        // Reached only when nothing was thrown. The empty text returned then makes a caller's
        // search for a phrase fail too.
        ADD_FAILURE() << cls << "." << method << " did not fail";
        return {};
    }

    // Declared before the machine, so the class store is built first and destroyed last.
    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
};

TEST_F(LangNativesFixture, StringOperations) {
    const uint32_t ab = str("ab"), cd = str("cd"), hello = str("hello");
    const uint32_t abcd = call("kex.lang.String", "concat", {ab, cd}, 1);
    EXPECT_NE(abcd, ab);
    EXPECT_EQ(text(abcd), "abcd");
    EXPECT_EQ(length(abcd), 4u);
    EXPECT_EQ(call("kex.lang.String", "concat", {ab, 0}, 1), ab) << "the receiver itself, not a copy";
    EXPECT_EQ(call("kex.lang.String", "concat", {0, cd}, 1), cd);

    // An end of -1 stands for the end of the text, so "hello" from 1 gives "ello".
    EXPECT_EQ(text(call("kex.lang.String", "substring", {hello, 1, uint32_t(-1)}, 1)), "ello");
    EXPECT_EQ(call("kex.lang.String", "substring", {hello, 3, 2}, 1), 0u) << "end < begin gives null";
    // Equal bounds give a real String of length 0, whose handle differs from the null handle 0
    // that reversed bounds give.
    const uint32_t empty = call("kex.lang.String", "substring", {hello, 2, 2}, 1);
    ASSERT_NE(empty, 0u);
    EXPECT_EQ(text(empty), "");
    EXPECT_EQ(length(empty), 0u);
    EXPECT_EQ(text(call("kex.lang.String", "substring", {hello, 0, 5}, 1)), "hello");

    EXPECT_EQ(call("kex.lang.String", "equals", {ab, str("ab")}, 1), 1u);
    EXPECT_EQ(call("kex.lang.String", "equals", {ab, str("abc")}, 1), 0u);
    EXPECT_EQ(call("kex.lang.String", "equals", {ab, cd}, 1), 0u);
    EXPECT_EQ(call("kex.lang.String", "equals", {ab, 0}, 1), 0u) << "a null other";

    const uint32_t high = str("\xE9z");
    // A sign-extended byte would come back as 0xFFFFFFE9.
    EXPECT_EQ(call("kex.lang.String", "charAt", {high, 0}, 1), 0xE9u) << "zero-extended";
    EXPECT_EQ(call("kex.lang.String", "charAt", {high, 1}, 1), uint32_t('z'));
}

// Each bad argument must end in a script fault. The message is checked only where it shows which
// rule refused the call.
TEST_F(LangNativesFixture, StringNativesRefuseBadStrings) {
    const uint32_t hello = str("hello");
    // Index 5 equals the length of "hello", so it is the first index out of range.
    EXPECT_NE(fault("kex.lang.String", "charAt", {hello, 5}).find("index 5"), std::string::npos);
    fault("kex.lang.String", "charAt", {hello, uint32_t(-1)});
    fault("kex.lang.String", "substring", {hello, 1, 6});
    fault("kex.lang.String", "substring", {hello, uint32_t(-2), 3});
    // A null receiver is a fault here, while a null argument to equals simply compares as unequal
    // and concat accepts null on either side.
    EXPECT_NE(fault("kex.lang.String", "equals", {0, hello}).find("null String"), std::string::npos);
    fault("kex.lang.String", "charAt", {0, 0});
    fault("kex.lang.String", "substring", {0, 0, 1});
    fault("kex.lang.Integer", "valueOf", {0});

    // A String whose slot 0 names an int array, one whose length passes its array, and a bad handle.
    const uint32_t ints = str("xyz");
    JObject* object = m_machine.m_handles[ints].m_object;
    // The handle itself is valid, so only a check of the array's element type can catch this one.
    object->m_data[0] = uint32_t(m_machine.NewArray(4, Interpreter::kInt));
    EXPECT_NE(fault("kex.lang.String", "charAt", {ints, 0}).find("not a byte array"), std::string::npos);
    const uint32_t longer = str("abc");
    // The array was made for three characters. A length of 50 would send a reader past its end.
    m_machine.m_handles[longer].m_object->m_data[1] = 50;
    EXPECT_NE(fault("kex.lang.String", "equals", {longer, hello}).find("beyond"), std::string::npos);
    fault("kex.lang.String", "concat", {longer, hello});
    // This handle lies past the machine's handle count; the array below has a valid handle but is
    // no String.
    fault("kex.lang.String", "equals", {m_machine.m_handleCount + 3, hello});
    const uint32_t array = uint32_t(m_machine.NewArray(2, Interpreter::kChar));
    fault("kex.lang.String", "equals", {array, hello});
}

TEST_F(LangNativesFixture, TextsAndParsesAgreeWithThePythonReference) {
    // The smallest value is written as a subtraction because 2147483648 does not fit an int
    // literal. The longs below do the same.
    const int32_t ints[] = {0, 42, -1, 2147483647, -2147483647 - 1, 100000};
    const int64_t longs[] = {0, -1, 9223372036854775807LL, -9223372036854775807LL - 1, 1234567890123LL};
    // C's %g turns to an exponent below 1e-4 and, with its default six digits, from 1e6 on. The
    // pairs 1e-5 and 0.0001, and 100000 and 1000000, lie on either side of those points.
    const double doubles[] = {0.0, -0.0, 0.5, 1e20, 123456789.0, 1e-5, 0.0001, 3.14159265358979, -2.5e-300,
                              INFINITY, 100000.0, 1000000.0};
    const float floats[] = {0.5f, 0.1f, 1e20f, -3.75f, 16777216.0f, 1e-10f};
    // Covers trailing letters, leading blanks, signs, an exponent without digits and a sign cut
    // off by a blank. 99999999999 overflows 32 bits but not 64, the twenty nines overflow both,
    // and 1e-50 is too small for a float but not for a double.
    const char* texts[] = {"42abc", "abc", "  -17", "\t+8x", "", "99999999999", "-99999999999999999999",
                           "3.5e2z", ".25", "1e", "-0.0", "  7.", "1e-50", "12e+3", "+.5e-1x", "- 3"};
    std::vector<std::string> cases;
    for (int32_t v : ints)
        cases.push_back("d\t" + std::to_string(v));
    for (int64_t v : longs)
        cases.push_back("d\t" + std::to_string(v));
    for (double v : doubles)
        cases.push_back("g\t" + hexOf(v));
    for (float v : floats)
        cases.push_back("gf\t" + hexOf(v));
    for (const char* t : texts)
        for (const char* op : {"atoi", "atoll", "atof", "strtod"})
            cases.push_back(std::string(op) + "\t" + t);
    const std::vector<std::string> expected = reference(cases);

    // Walks the answers in step with the loops that built the cases. A value added to one of the
    // arrays is picked up by both sides, but reordering the loops needs the same change in both
    // places.
    size_t at = 0;
    for (int32_t v : ints)
        EXPECT_EQ(text(call("kex.lang.Integer", "toString", {uint32_t(v)}, 1)), expected[at++]);
    for (int64_t v : longs)
        EXPECT_EQ(text(call("kex.lang.Long", "toString", {uint32_t(uint64_t(v)), uint32_t(uint64_t(v) >> 32)}, 1)),
                  expected[at++]);
    for (double v : doubles)
        EXPECT_EQ(text(call("kex.lang.Double", "toString", doubleSlots(v), 1)), expected[at++]);
    for (float v : floats)
        EXPECT_EQ(text(call("kex.lang.Float", "toString", {floatSlot(v)}, 1)), expected[at++]);
    // The four calls follow the order atoi, atoll, atof, strtod used when the cases were built.
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        // Without the signed cast, -17 would print as 4294967279.
        EXPECT_EQ(std::to_string(int32_t(call("kex.lang.Integer", "valueOf", {str(t)}, 1))), expected[at++]);
        EXPECT_EQ(std::to_string(callLong("kex.lang.Long", "valueOf", {str(t)})), expected[at++]);
        EXPECT_EQ(hexOf(callFloat("kex.lang.Float", "valueOf", {str(t)})), hexOf(fromHex(expected[at++])));
        EXPECT_EQ(hexOf(callDouble("kex.lang.Double", "valueOf", {str(t)})), hexOf(fromHex(expected[at++])));
    }

    // The examples as written.
    EXPECT_EQ(text(call("kex.lang.Float", "toString", {floatSlot(0.5f)}, 1)), "0.5");
    EXPECT_EQ(text(call("kex.lang.Double", "toString", doubleSlots(1e20), 1)), "1e+20");
    EXPECT_EQ(text(call("kex.lang.Boolean", "toString", {2}, 1)), "true");
    EXPECT_EQ(text(call("kex.lang.Boolean", "toString", {0}, 1)), "false");
    // A char is a UTF-16 unit: the String of U+0141 holds its UTF-8, and counts one character.
    const uint32_t one = call("kex.lang.Character", "toString", {0x141}, 1);
    EXPECT_EQ(text(one), "\xC5\x81");
    EXPECT_EQ(length(one), 1u);
    // 0x10041 cut to its low 16 bits is 0x41, the letter A.
    EXPECT_EQ(text(call("kex.lang.Character", "toString", {0x10041}, 1)), "A") << "a char has 16 bits";
}

TEST_F(LangNativesFixture, MathAgreesWithPython) {
    struct Case {
        const char* native;
        const char* python;
        std::vector<double> args;
        // 0: the same double; otherwise the largest allowed difference.
        double tolerance;
    };
    const double e = std::exp(1.0);
    const std::vector<Case> cases = {
        {"sin", "sin", {0.5}, 0.0002},     {"sin", "sin", {-2.0}, 0.0002},  {"sin", "sin", {100.25}, 0.0002},
        {"cos", "cos", {0.5}, 0.0012},     {"cos", "cos", {3.0}, 0.0012},   {"cos", "cos", {-7.5}, 0.0012},
        {"sqrt", "sqrt", {2.0}, 0},        {"tan", "tan", {0.7}, 0},        {"acos", "acos", {0.3}, 0},
        {"asin", "asin", {-0.4}, 0},       {"atan", "atan", {5.0}, 0},      {"exp", "exp", {1.5}, 0},
        {"ceil", "ceil", {-1.5}, 0},       {"floor", "floor", {-1.5}, 0},   {"ln", "log", {e}, 0},
        {"log", "log", {e}, 0},            {"log10", "log10", {1000.0}, 0}, {"pow", "pow", {2.0, 0.5}, 0},
        {"pow", "pow", {-8.0, 3.0}, 0},    {"atan2", "atan2", {1.0, -1.0}, 0},
    };
    std::vector<std::string> lines;
    for (const Case& c : cases) {
        std::string line = std::string("math\t") + c.python;
        for (double a : c.args)
            line += "\t" + hexOf(a);
        lines.push_back(line);
    }
    const std::vector<std::string> expected = reference(lines);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.native);
        // Each double takes two slots, so pow(2.0, 0.5) passes four: the low and high words of
        // 2.0, then those of 0.5.
        std::vector<uint32_t> slots;
        for (double a : c.args)
            for (uint32_t s : doubleSlots(a))
                slots.push_back(s);
        const double got = callDouble("kex.lang.Math", c.native, slots);
        if (c.tolerance == 0)
            EXPECT_EQ(hexOf(got), hexOf(fromHex(expected[i])));
        else
            EXPECT_NEAR(got, fromHex(expected[i]), c.tolerance);
    }
    EXPECT_EQ(callDouble("kex.lang.Math", "ln", doubleSlots(e)), 1.0);
    // Both names mean the natural logarithm; base ten would give about 0.434 here.
    EXPECT_EQ(callDouble("kex.lang.Math", "log", doubleSlots(e)), 1.0);

    auto two = [](double y, double x) {
        std::vector<uint32_t> s = doubleSlots(y);
        for (uint32_t w : doubleSlots(x))
            s.push_back(w);
        return s;
    };
    EXPECT_EQ(callDouble("kex.lang.Math", "atan2", two(0, 0)), 0.0);
    // Both arguments are tiny, so the result is 0 although the true angle is 135 degrees.
    EXPECT_EQ(callDouble("kex.lang.Math", "atan2Degs", two(1e-8, -1e-8)), 0.0);
    EXPECT_EQ(callDouble("kex.lang.Math", "atan2", two(1e-7, 0)), 0.0) << "1e-7 is below its float value";
    // 1e-7f widened to double is slightly above 1e-7. A value equal to that limit is no longer
    // treated as zero, so the comparison is a strict less-than.
    EXPECT_NE(callDouble("kex.lang.Math", "atan2", two(double(1e-7f), 0)), 0.0);
    EXPECT_EQ(callDouble("kex.lang.Math", "atan2", two(1e-7 * 0.999, -1e-7 * 0.999)), 0.0);
    const double right = callDouble("kex.lang.Math", "atan2Degs", two(1, 0));
    // The exact comparison depends on multiplying before dividing. The result is about 90.0000043.
    EXPECT_EQ(right, std::atan2(1.0, 0.0) * 180.0 / 3.141592502593994);
    EXPECT_GT(right, 90.0) << "the single-precision pi used is below pi";
    // The remainder takes the sign of the dividend: -7.5 is -3 times 2 with -1.5 left over.
    EXPECT_EQ(callFloat("kex.lang.Math", "mod", {floatSlot(-7.5f), floatSlot(2.0f)}), -1.5f);
    EXPECT_EQ(callFloat("kex.lang.Math", "mod", {floatSlot(7.5f), floatSlot(-2.0f)}), 1.5f);
}

TEST_F(LangNativesFixture, GeneratorMatchesTheTranscription) {
    struct Case {
        uint64_t u, v, w;
        std::vector<int32_t> seeds;
    };
    // The cases cover no seeding, one seed, the same seed twice and a negative seed. Seeding twice
    // is a case of its own because srand mixes into the state it finds.
    const Case cases[] = {
        {1, 2, 3, {}},
        {0xFFFFFFFFFFFFFFFFull, 0x8000000000000001ull, 0xFFFFFFFF00000000ull, {}},
        {11, 22, 33, {7}},
        {11, 22, 33, {7, 7}},
        {0, 0x1234, 0, {-5}},
    };
    constexpr int kSteps = 6;
    std::vector<std::string> lines;
    for (const Case& c : cases) {
        std::string line = "gen\t" + std::to_string(c.u) + "\t" + std::to_string(c.v) + "\t" + std::to_string(c.w) +
                           "\t" + std::to_string(kSteps);
        for (int32_t s : c.seeds)
            line += "\t" + std::to_string(s);
        lines.push_back(line);
    }
    const std::vector<std::string> expected = reference(lines);
    NativeInterface& bridge = *m_machine.m_native;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The state is set directly, so that each case starts from known words whatever ran
        // before.
        bridge.m_random[0] = c.u;
        bridge.m_random[1] = c.v;
        bridge.m_random[2] = c.w;
        for (int32_t s : c.seeds)
            call("kex.lang.Math", "srand", {uint32_t(s)}, 0);
        std::string got;
        for (int step = 0; step < kSteps; ++step) {
            // Takes the raw output of one step, then puts the state back so that "rand" repeats
            // the same step. Each round thus pairs both forms of one step and moves the generator
            // on once.
            const uint64_t before[3] = {bridge.m_random[0], bridge.m_random[1], bridge.m_random[2]};
            const uint64_t output = bridge.randomStep();
            std::copy(before, before + 3, bridge.m_random);
            const double unit = callDouble("kex.lang.Math", "rand", {});
            EXPECT_GE(unit, 0.0);
            EXPECT_LE(unit, 1.0);
            got += (step != 0 ? " " : "") + std::to_string(output) + ":" + hexOf(unit);
        }
        // The reference's hexadecimal texts keep trailing zeros: compare in one form.
        std::string want;
        std::istringstream in(expected[i]);
        for (std::string item; in >> item;) {
            const size_t colon = item.find(':');
            // Keeps the integer and its colon as they are and rewrites only the unit value:
            // 0x1.8000000000000p-1 becomes 0x1.8p-1.
            want += (want.empty() ? "" : " ") + item.substr(0, colon + 1) + hexOf(fromHex(item.substr(colon + 1)));
        }
        EXPECT_EQ(got, want) << "case " << i;
    }
    // Doubles just below 2^64 lie 2048 apart. This value is 2^64 - 1024, halfway between two of
    // them, and the tie goes to the even one, 2^64. The next value, 2^64 - 4096, is a double
    // itself and stays below 1.
    EXPECT_EQ(NativeInterface::randomToUnit(0xFFFFFFFFFFFFFC00ull), 1.0) << "within 2^10 of 2^64 rounds to 1";
    EXPECT_LT(NativeInterface::randomToUnit(0xFFFFFFFFFFFFF000ull), 1.0);
}

// The same seed given twice yields different numbers, since the state has moved on in between. A
// repeatable sequence needs the state words set as well.
TEST_F(LangNativesFixture, SrandDependsOnTheStateBeforeIt) {
    NativeInterface& bridge = *m_machine.m_native;
    call("kex.lang.Math", "srand", {9}, 0);
    const double first = callDouble("kex.lang.Math", "rand", {});
    call("kex.lang.Math", "srand", {9}, 0);
    EXPECT_NE(callDouble("kex.lang.Math", "rand", {}), first) << "the seeding starts from the current v";
    // A fresh machine's generator is seeded already: two steps differ.
    Interpreter other;
    // This machine never had InitInterpreter called, so the seeding must come from its
    // construction.
    EXPECT_NE(other.m_native->randomStep(), other.m_native->randomStep());
    (void)bridge;
}

} // namespace langnativestest
