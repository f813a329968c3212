/*
 * Checks how a "Class.method" text becomes a script call and how decision criteria use such calls
 * as operands. The target is split first; then a new object is made, the method invoked and the
 * object released, also when the method throws. RecordingScripts stands in for the script machine
 * through the global ScriptObjects pointer, so the tests compare its log of calls and must have it
 * alive while they invoke.
 */
#include <gtest/gtest.h>

#include "Interp/Api/ScriptObjects.h"
#include "Supervisor/Criteria/CriteriaCollections.h"
#include "Supervisor/Criteria/CriteriaOperators.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Scripts/IScriptInvoker.h"
#include "Supervisor/Scripts/ScriptTestSupport.h"
#include "Utils/Values/IException.h"

namespace iscriptinvokertest {

using scripttest::RecordingScripts;


TEST(IScriptInvoker, SplitsClassAndMethod) {
    // The split is at the last dot that comes after the last slash and before the opening
    // parenthesis. In "Lesson.check(a.b)" the dot in the arguments is ignored, and in
    // "dir.x/Lesson" the dot belongs to the directory, so there is no method.
    struct Case {
        const char* target;
        const char* className;
        const char* method;
        const char* args; // with keepArgs
    } cases[] = {
        {"Lesson.check", "Lesson", "check", "(unchanged)"},
        {"a.b.Lesson.check", "a.b.Lesson", "check", "(unchanged)"},
        {"Lesson", "Lesson", "", "(unchanged)"},
        {"Lesson.check(1, 2)", "Lesson", "check", "(1, 2)"},
        {"Lesson.check(a.b)", "Lesson", "check", "(a.b)"},
        {"dir.x/Lesson", "dir.x/Lesson", "", "(unchanged)"},
        {"dir/Lesson.check", "dir/Lesson", "check", "(unchanged)"},
        {"", "", "", "(unchanged)"},
        {".check", "", "check", "(unchanged)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The preset text is a marker: a row that expects "(unchanged)" demands that args was not
        // even cleared.
        QXString<char> className, method, args("(unchanged)");
        IScriptInvoker::SplitClassAndMethod(c.target, className, method, args, true);
        EXPECT_EQ(className, c.className);
        EXPECT_EQ(method, c.method);
        EXPECT_EQ(args, c.args);
        QXString<char> kept("(kept)");
        // With the flag false the arguments are cut off the method name but not handed back, also
        // for "(1, 2)".
        IScriptInvoker::SplitClassAndMethod(c.target, className, method, kept, false);
        EXPECT_EQ(kept, "(kept)");
    }
}

TEST(IScriptInvoker, CallsAFreshObjectAndReleasesIt) {
    RecordingScripts scripts;
    IVariant result;
    // Four forms of argument: an array is spread into a list, a null value and an omitted one both
    // give an empty list, and a single 5 becomes a list of one.
    IScriptInvoker::InvokeScript(result, "Lesson.check",
                                 IVariant(IVariant::VArray{IVariant(1), IVariant("a")}));
    IScriptInvoker::InvokeScript(result, "Lesson.check", IVariant());
    IScriptInvoker::InvokeScript(result, "Lesson.check", IVariant(5));
    IScriptInvoker::InvokeScript(result, "Lesson.check");
    // Comparing the whole log also fixes the order: an object is released before the next one is
    // made, and no reference number is used twice.
    const std::vector<std::string> expected = {"new Lesson 1", "invoke 1 check (1,a)", "release 1",
                                               "new Lesson 2", "invoke 2 check ()",    "release 2",
                                               "new Lesson 3", "invoke 3 check (5)",   "release 3",
                                               "new Lesson 4", "invoke 4 check ()",    "release 4"};
    EXPECT_EQ(scripts.calls, expected);
    EXPECT_EQ(result.toString(), "check");
}

TEST(IScriptInvoker, FailuresReachTheCallerAndTheObjectIsReleased) {
    {
        // The inner block ends this object's life, and its destructor uninstalls the machine; the
        // second half depends on that.
        RecordingScripts scripts;
        scripts.failInvoke = true;
        IVariant result;
        EXPECT_THROW(IScriptInvoker::InvokeScript(result, "Lesson.check"), IException);
        // The invoke is logged before it throws, so a release as the last entry happened while the
        // exception was on its way out.
        EXPECT_EQ(scripts.calls.back(), "release 1");
    }
    IVariant result;
    try {
        IScriptInvoker::InvokeScript(result, "Lesson.check"); // no script machine
        ADD_FAILURE() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kScript);
    }
}

// Criteria never short-circuit; between reads its middle operand once; ifelse evaluates both branches.
TEST(ScriptCriteria, EveryOperandIsEvaluatedOnce) {
    RecordingScripts scripts;
    AGData data(5);
    // Builds an operand whose value is the answer of a script method called with the constant 3.
    auto script = [](const char* target) {
        return CountedPointer<IAGOperand>(new IAGOperand(CountedPointer<IAGDecisionCriteria>(
            new IAGScriptCriteria(target, CountedPointer<IAGOperand>(new IAGOperand(IVariant(3)))))));
    };
    auto literal = [](const IVariant& v) { return CountedPointer<IAGOperand>(new IAGOperand(v)); };
    struct Case {
        IAGDecisionCriteria* node;
        std::vector<std::string> methods; // the methods invoked, in order
        // Methods answer their own names, so the results are those of texts: "left" differs from
        // "right", and "first" <= "second" <= "third" holds alphabetically.
        bool value;
    } cases[] = {
        {new IAGBinaryOp(literal(IVariant(false)), script("S.right"), IAGBinaryOp::kAnd), {"right"}, false},
        {new IAGBinaryOp(literal(IVariant(true)), script("S.right"), IAGBinaryOp::kOr), {"right"}, true},
        {new IAGBinaryOp(script("S.left"), script("S.right"), IAGBinaryOp::kEqual), {"left", "right"}, false},
        {new IAGTrinaryOp(literal(IVariant(1)), script("S.middle"), literal(IVariant(9)),
                          IAGTrinaryOp::kBetween),
         {"middle"},
         false}, // 1 <= "middle" compares 1 with 0
        {new IAGTrinaryOp(script("S.first"), script("S.second"), script("S.third"), IAGTrinaryOp::kBetween),
         {"first", "second", "third"},
         true}, // as texts
        {new IAGTrinaryOp(script("S.cond"), script("S.yes"), script("S.no"), IAGTrinaryOp::kIfElse),
         {"yes", "no", "cond"},
         false}, // "cond" is false, so "no", which is false too
    };
    for (Case& c : cases) {
        CountedPointer<IAGDecisionCriteria> node(c.node);
        // The methods start anew for each case, but the full call log keeps growing.
        scripts.methods.clear();
        EXPECT_EQ(node->Evaluate(data).toBool(), c.value);
        EXPECT_EQ(scripts.methods, c.methods);
    }
    // Entry 0 is the "new" of the first case, so entry 1 is its invoke.
    EXPECT_EQ(scripts.calls[1], "invoke 1 right (3)"); // the argument is passed
}

} // namespace iscriptinvokertest
