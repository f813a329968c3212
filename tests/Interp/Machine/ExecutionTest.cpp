// Running script code: every method of a javac-compiled oracle class compared with java running the same
// method, the deliberate differences from java, instruction faults, natives and their calling convention,
// constructors, static initialisers and finalizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Interp/Classes/JClass.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Net/Transport/NetApp.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace executiontest {

// The machine takes names as UniqueString pointers and m_natives is keyed by them, so every
// literal goes through the table before it is handed over.
const QXString<char>* nm(const char* text) {
    return UniqueString::Get(text);
}

// name -> printed result of every static method without parameters, as java runs them.
std::map<std::string, std::string> javaResults(const std::string& className) {
    return interptest::javaHarnessResults(className, "OracleHarness");
}

// Natives of oracle.Natives, recorded here.
std::vector<int> g_notes;

// Calling convention: sp is the m_stack index of the first argument, the result is written from
// that index on, and the return value is the index just past the result. Here 21 in slot sp
// becomes 42 in the same slot, and one int slot gives sp + 1.
uint32_t execTwice(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    bridge.m_interpreter->m_stack[sp] *= 2;
    return sp + 1;
}
// A long takes two slots, low word first, so 0x0000000100000002 arrives as 2, 1 and leaves as 1,
// 2. The result is two slots wide, hence sp + 2.
uint32_t execSwapWords(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    uint32_t* s = bridge.m_interpreter->m_stack.get();
    std::swap(s[sp], s[sp + 1]);
    return sp + 2;
}
// A void native returns sp unchanged, which drops its arguments. Setting m_killed makes the
// interpreter leave the running frames without executing the rest of their code.
uint32_t execExit(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    bridge.m_interpreter->m_killed = true;
    return sp;
}
// Creating objects may move the stack and the handle table, so the argument is copied out first
// and no raw stack pointer is kept across the allocations. The table comes in as a reference to
// its unique_ptr, so handles[...] reads the current table even after it was replaced.
uint32_t execGreet(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles) {
    const int n = int(bridge.m_interpreter->m_stack[sp]);
    // Enough objects to move the handle table and the stack before the result is written.
    for (int i = 0; i < 600; ++i)
        bridge.m_interpreter->NewArray(1, Interpreter::kInt);
    const int handle = bridge.m_interpreter->NewString(QXString<char>(size_t(n), 'g') + "!");
    EXPECT_NE(handles[handle].m_object, nullptr);
    // m_stack is read again here, after the last allocation, because an address taken earlier
    // could point into the old block. The slot holds the handle of the String, not an address.
    bridge.m_interpreter->m_stack[sp] = uint32_t(handle);
    return sp + 1;
}
// Takes one int and returns nothing, so the result index is sp itself. The values outlive the
// machine's objects in g_notes, which is how the finalizer test sees them after Kill.
uint32_t execNote(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    g_notes.push_back(int(bridge.m_interpreter->m_stack[sp]));
    return sp;
}
// Claims two result slots. Registered for twice, whose int result needs sp + 1, it is one slot too
// many.
uint32_t execTooMany(NativeInterface&, uint32_t sp, std::unique_ptr<JReference[]>&) {
    return sp + 2;
}

class ExecutionFixture : public ::testing::Test {
protected:
    // Classes go into the store before the machine starts, and natives are registered before any
    // script runs. The methods called missing, missingVoid and missingLong are left unregistered
    // on purpose, for the test of absent natives.
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        for (const char* name :
             {"oracle.Oracle", "oracle.Shape", "oracle.Square", "oracle.Deviations", "oracle.Natives",
              "oracle.Overloads", "oracle.Finalized", "com.orrindal.Scene"})
            m_store.addClass(name);
        ASSERT_TRUE(m_machine.InitInterpreter(nullptr));
        m_machine.m_loader.InitStringClass();
        // g_notes is global and survives from one test to the next, so it is emptied before each.
        g_notes.clear();
        NativeInterface& bridge = *m_machine.m_native;
        // Natives are registered by class and method name without a signature; registering the
        // same pair again replaces the earlier function, as one test below does.
        bridge.addNative("oracle.Natives", "twice", execTwice);
        bridge.addNative("oracle.Natives", "swapWords", execSwapWords);
        bridge.addNative("oracle.Natives", "exitNow", execExit);
        bridge.addNative("oracle.Natives", "greet", execGreet);
        bridge.addNative("oracle.Natives", "note", execNote);
    }
    // The final true asks for the result. After a fault the return is kNull, which differs from a
    // null reference returned by the script: that one arrives as an empty kString.
    IVariant run(const char* cls, const char* method, const std::vector<IVariant>& args = {}) {
        return m_machine.InvokeStaticMethod(nm(cls), nm(method), args, true);
    }

    // Declared before the machine so that it is destroyed after it; the class store is still in
    // place while the machine shuts down.
    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
};

TEST_F(ExecutionFixture, EveryOracleMethodMatchesJava) {
    const std::map<std::string, std::string> expected = javaResults("oracle.Oracle");
    // With an empty map the loop below would check nothing and pass, so one known method must be
    // present first.
    ASSERT_EQ(expected.count("switches"), 1u) << "the harness ran";
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        // A new capture for each method, so that an error line is charged to the method that
        // caused it.
        CapturedLog captured;
        const IVariant result = run("oracle.Oracle", name.c_str());
        for (const std::string& line : captured.linesWith("reportError"))
            ADD_FAILURE() << line;
        if (value == "<null>") {
            // The host sees a null reference as an empty string.
            EXPECT_EQ(result.type(), IVariant::kString);
            EXPECT_EQ(result.toString(), "");
        } else if (result.type() == IVariant::kString) {
            EXPECT_EQ(std::string(result.toString().c_str()), value);
        } else {
            // Only strings and ints are compared with java's output. An oracle method whose result
            // reaches the host as another type stops the test here.
            ASSERT_EQ(result.type(), IVariant::kInt32);
            EXPECT_EQ(std::to_string(result.toInt32()), value);
        }
    }
    EXPECT_EQ(m_machine.m_currentFrame, nullptr) << "every entry frame was removed";
}

TEST_F(ExecutionFixture, DeliberateDifferencesFromJava) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int32_t intMin = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* method;
        std::vector<IVariant> args;
        int32_t expected;
    };
    // A NaN or a float outside the int range converts to the most negative int whatever its sign,
    // so 3.0e10 and -3.0e10 give the same value. In range the fraction is cut towards zero: -7.9
    // gives -7. A byte element of -3 is stored as 0xFD and loads as 253.
    const Case cases[] = {
        {"nanEqual", {nan}, 1},                                  // java: 0
        {"nanNotEqual", {nan}, 0},                               // java: 1
        {"nanLess", {nan}, 0},                                   // java agrees
        {"nanEqual", {2.0f}, 1},       {"toInt", {nan}, intMin}, // java: 0
        {"toInt", {3.0e10f}, intMin},                            // java: INT_MAX
        {"toInt", {-3.0e10f}, intMin}, {"toInt", {-7.9f}, -7},
        {"sameLiteral", {}, 0},      // java: 1, every ldc makes a new String
        {"byteElement", {200}, 200}, // java: -56, byte elements load zero-extended
        {"byteElement", {-3}, 253},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(run("oracle.Deviations", c.method, c.args).toInt32(), c.expected);
    }
}

TEST_F(ExecutionFixture, InstructionFaultsAreReportedAndGiveNull) {
    struct Case {
        const char* method;
        std::vector<IVariant> args;
        const char* message;
    };
    // The index cases lie on both sides of the valid range, -1 below it and 3 just past its end.
    // The recursion case runs with the machine's default depth limit.
    const Case cases[] = {
        {"divide", {7, 0}, "Division by zero"},
        {"index", {-1}, "Array out of bounds OP_iaload"},
        {"index", {3}, "Array out of bounds OP_iaload"},
        {"nullReceiver", {}, "Method not resolved : oracle.Shape.describe (V)I on null"},
        {"forever", {0}, "Too many nested calls"},
        {"negativeSize", {-1}, "negative array size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // Two cases expect the same text, so the capture is local to the loop body; a shared one
        // would count the second report as two.
        CapturedLog captured;
        const IVariant result = run("oracle.Deviations", c.method, c.args);
        EXPECT_EQ(result.type(), IVariant::kNull);
        // Exactly one line: a fault must not be reported again by each frame it leaves. On failure
        // the first captured line is printed to show what was logged instead.
        EXPECT_EQ(captured.linesWith(c.message).size(), 1u)
            << (captured.lines().empty() ? "" : captured.lines().front());
        EXPECT_EQ(m_machine.m_currentFrame, nullptr) << "the report emptied the frame chain";
        // The depth must return to 0 along with the chain. A remainder would add up over faults
        // and make later, harmless calls reach the nesting limit.
        EXPECT_EQ(m_machine.m_frameDepth, 0u);
    }
    // The most negative value divided by -1 stays itself; the machine runs on after faults.
    EXPECT_EQ(run("oracle.Deviations", "divide", {std::numeric_limits<int32_t>::min(), -1}).toInt32(),
              std::numeric_limits<int32_t>::min());
    // Each host int fills one stack slot, so 7 and 0 become the low and high word of the first
    // long, which is 7. The divisor is then 0 and the remainder faults.
    EXPECT_EQ(run("oracle.Deviations", "remainder", {IVariant(7), IVariant(0)}).type(), IVariant::kNull)
        << "two ints fill the first long parameter; the second starts at 0";
}

TEST_F(ExecutionFixture, FrameDepthIsASetting) {
    // The script recursion has no end of its own, so the limit is what stops it.
    m_machine.m_maxFrameDepth = 50;
    CapturedLog captured;
    EXPECT_EQ(run("oracle.Deviations", "forever", {0}).type(), IVariant::kNull);
    EXPECT_EQ(captured.linesWith("Too many nested calls").size(), 1u);
    m_machine.m_maxFrameDepth = 100;
    // fib(20) recurses only 20 deep.
    EXPECT_EQ(run("oracle.Oracle", "recursion").type(), IVariant::kInt32);
}

TEST_F(ExecutionFixture, NativesFollowTheCallingConvention) {
    // twice turns 21 into 42 and the script adds 1.
    EXPECT_EQ(run("oracle.Natives", "useTwice", {21}).toInt32(), 43);
    // swapWords(0x0000000100000002) is 0x0000000200000001.
    EXPECT_EQ(run("oracle.Natives", "useSwap").toInt32(), 12);
    // A native that makes objects (moving the table and the stack) returns a String handle.
    EXPECT_EQ(run("oracle.Natives", "useGreet").toString(), "ggg!");
    EXPECT_EQ(run("oracle.Natives", "greetLength").toInt32(), 6);
}

TEST_F(ExecutionFixture, MissingNativesAreLoggedAndBalanced) {
    CapturedLog captured;
    // void pushes nothing, long pushes two zeros, int one zero: 0 + 0 + 5.
    EXPECT_EQ(run("oracle.Natives", "useMissing").toInt32(), 5);
    EXPECT_EQ(captured.linesWith("Class 'oracle.Natives' does not have a method named 'missingVoid'").size(),
              1u);
    EXPECT_EQ(captured.linesWith("does not have a method named 'missingLong'").size(), 1u);
    // The closing quote in the pattern keeps this from matching the missingVoid and missingLong
    // lines as well.
    EXPECT_EQ(captured.linesWith("does not have a method named 'missing'").size(), 1u);

    // Dropping the class entry removes all its natives at once and leads to the other message.
    // twice then yields the default 0, and the script's added 1 gives the result 1.
    m_machine.m_native->m_natives.erase(nm("oracle.Natives"));
    EXPECT_EQ(run("oracle.Natives", "useTwice", {21}).toInt32(), 1);
    EXPECT_EQ(captured.linesWith("Class 'oracle.Natives' not found").size(), 1u);
}

TEST_F(ExecutionFixture, NativeReturningTheWrongSlotCountFails) {
    // Replaces the twice registered in SetUp. The machine compares the returned index with the
    // slot count of the declared result, reports the mismatch once and gives up the call.
    m_machine.m_native->addNative("oracle.Natives", "twice", execTooMany);
    CapturedLog captured;
    EXPECT_EQ(run("oracle.Natives", "useTwice", {21}).type(), IVariant::kNull);
    EXPECT_EQ(captured.linesWith("returned the wrong number of slots").size(), 1u);
}

TEST_F(ExecutionFixture, ExitUnwindsToTheEntryFrame) {
    JClass* cls = m_machine.m_loader.LoadClassFile(nm("oracle.Natives"), ClsVerList());
    ASSERT_NE(cls, nullptr);
    // The classes this one depends on are loaded before its code runs, since Interpret is entered
    // directly here and not through InvokeStaticMethod.
    m_machine.m_loader.LoadDependentClasses(cls, ClsVerList());
    JMethod* method = cls->FindOwnMethod(nm("exitDeep"), nm("(I)I"));
    ASSERT_NE(method, nullptr);
    // An entry frame built by hand, so that the test can look at the frame chain after Interpret
    // returns. Interpret leaves this frame to its caller, which is why it is deleted below.
    auto* entry = new JFrame;
    entry->m_class = cls;
    entry->m_method = method;
    entry->m_base = 0;
    // Locals start at m_base and the operand stack starts right after them, at m_top. Both m_code
    // and m_pc begin at the first byte of the method's code.
    entry->m_top = method->frameLocals();
    entry->m_code = entry->m_pc = method->m_code;
    // Room for the locals and the deepest operand stack is made first; the argument is written
    // afterwards because growing may move the stack.
    m_machine.GrowStack(0, entry->m_top, method->m_maxStack);
    m_machine.m_stack[0] = 5;
    m_machine.m_currentFrame = entry;
    // The method is declared to return an int, yet the code is kReturnVoid: the exit flag ended
    // the run before any return instruction delivered a value.
    EXPECT_EQ(m_machine.Interpret(entry), Interpreter::kReturnVoid);
    EXPECT_EQ(m_machine.m_currentFrame, entry) << "every frame above the entry frame is gone";
    EXPECT_EQ(entry->m_prev, nullptr);
    // Cleared before the delete, so that the machine is not left holding a pointer to a freed
    // frame when it shuts down.
    m_machine.m_currentFrame = nullptr;
    delete entry;
}

TEST_F(ExecutionFixture, InterpretReturnsTheResultCode) {
    const int object = m_machine.NewObj(nm("oracle.Overloads"), false, IVariant());
    ASSERT_NE(object, 0);
    JClass* cls = m_machine.m_handles[object].m_class;
    struct Case {
        const char* name;
        const char* signature;
        int code;
        uint32_t low;
    };
    // low is what slot 0 holds afterwards. 0x40200000 is the bit pattern of 2.5f, since 1.25 times
    // 2 is 2.5. A void method leaves no result, so slot 0 still holds the receiver's handle.
    const Case cases[] = {{"get", "(V)I", Interpreter::kReturnInt, 0},
                          {"wideResult", "(V)J", Interpreter::kReturnLong, 5},
                          {"floatResult", "(V)F", Interpreter::kReturnFloat, 0x40200000},
                          {"run", "(V)V", Interpreter::kReturnVoid, uint32_t(object)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JMethod* method = cls->FindOwnMethod(nm(c.name), nm(c.signature));
        ASSERT_NE(method, nullptr);
        JFrame entry;
        entry.m_class = cls;
        entry.m_method = method;
        entry.m_top = method->frameLocals();
        entry.m_code = entry.m_pc = method->m_code;
        m_machine.GrowStack(0, entry.m_top, method->m_maxStack);
        // Local 0 of an instance method is the receiver, given as its handle.
        m_machine.m_stack[0] = uint32_t(object);
        m_machine.m_currentFrame = &entry;
        EXPECT_EQ(m_machine.Interpret(&entry), c.code);
        // The result is written to the entry frame's first slot, over the locals, so the caller
        // finds it at the index where it put the first argument.
        EXPECT_EQ(m_machine.m_stack[0], c.low);
        if (c.code == Interpreter::kReturnLong) {
            // The high word follows the low one: 7 and 5 together are 7 * 2^32 + 5.
            EXPECT_EQ(m_machine.m_stack[1], 7u);
        }
        // The frame is a local of this loop body and dies with it, so the machine must forget it
        // first.
        m_machine.m_currentFrame = nullptr;
    }
}

TEST_F(ExecutionFixture, FinalizersRunAtKill) {
    EXPECT_EQ(run("oracle.Finalized", "make").toInt32(), 0);
    // The objects are already unreachable for the host, but no finalizer has run before Kill.
    EXPECT_TRUE(g_notes.empty());
    m_machine.Kill();
    // Sorted because the order in which the finalizers run is not part of what is checked.
    std::sort(g_notes.begin(), g_notes.end());
    EXPECT_EQ(g_notes, (std::vector<int>{41, 42}));
}

} // namespace executiontest
