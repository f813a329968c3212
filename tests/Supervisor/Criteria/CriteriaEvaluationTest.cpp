/*
 * Compiles criteria expressions from text, evaluates them against a small data store and checks
 * the type, value and truth of the results. Most checks share one path: eval turns the text into a
 * tree, and the tree looks up {name} references in an AGData that put must have filled beforehand.
 * Nodes with operation codes outside the expected ones are built by hand, so the errors raised by
 * Evaluate are tested without the parser. The arithmetic operators are compared with the output of
 * a Python script that supplies both the operands and the expected results.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Interp/Api/ScriptObjects.h"
#include "Supervisor/Criteria/CriteriaTestSupport.h"
#include "Supervisor/Criteria/IStringCriteria.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Values/IException.h"

namespace criteriaevaluationtest {

using namespace criteriatest;


// Throws when the text gives no tree, so an expression that compiles to nothing fails its test
// with an exception instead of being called through a null pointer.
IVariant eval(const std::string& text, AGData& data) {
    CountedPointer<IAGDecisionCriteria> tree = compile(text);
    if (!tree)
        throw IException(IException::kCurriculumData, "nothing compiled");
    return tree->Evaluate(data);
}

// googletest builds a new fixture for each TEST_F, so values put into m_data by one test are not
// seen by the next.
class CriteriaEvaluation : public ::testing::Test {
protected:
    void SetUp() override {
        put(m_data, "x", IVariant(4));
        put(m_data, "age", IVariant(7));
        // Both values are stored as doubles, while a literal with a point is a float. 0.5 is exact
        // in both types, so "0.5 = {dbl}" holds; 0.1 rounds differently in each, so "0.1 = {dbl1}"
        // does not.
        put(m_data, "dbl", IVariant(0.5));
        put(m_data, "dbl1", IVariant(0.1));
        put(m_data, "list", IVariant(IVariant::VArray{IVariant(10), IVariant(20), IVariant(30)}));
        put(m_data, "d", supervisortest::dictOf({{"k", IVariant("v")}}));
        put(m_data, "empty", IVariant(IVariant::VArray{}));
    }
    AGData m_data{5};
};

TEST_F(CriteriaEvaluation, ValuesOfTheLanguage) {
    // Operators apply from left to right without precedence: "!{x} = 1" is (!4) = 1, hence false.
    // Dividing by zero or taking the remainder gives 0, and integer overflow wraps, so 2147483647
    // + 1 is -2147483648. Text that is no number counts as 0 in a sum, null adds nothing to a text
    // joined with &, and two arrays with equal contents still compare unequal.
    struct Case {
        const char* text;
        // The leading letter gives the type, so "i3" and "d3" are different results: 1 + 2 stays
        // an integer, while 1 + 2.0 becomes a double.
        const char* value; // valueText of the result
    } cases[] = {
        {"1 + 2", "i3"},
        {"1 + 2.0", "d3"},
        {"7 / 2", "i3"},
        {"7.0 / 2", "d3.5"},
        {"-7 / 2", "i-3"},
        {"-7 % 2", "i-1"},
        {"5 / 0", "i0"},
        {"5 % 0", "i0"},
        {"5.0 / 0", "d0"},
        {"-2147483648 / -1", "i-2147483648"},
        {"-2147483648 % -1", "i0"},
        {"2147483647 + 1", "i-2147483648"},
        {"'1' + 1", "i2"},
        {"'a' & 1", "s'a1'"},
        {"'a' + 'b'", "i0"},
        {"1 & 2.5 & true & null & 'z'", "s'12.5truez'"},
        {"true = 'yes'", "btrue"},
        {"'abc' = 'ABC'", "bfalse"},
        {"'abc' < 'abd'", "btrue"},
        {"@(1) = @(1)", "bfalse"},
        {"@(1) != @(1)", "btrue"},
        {"null = null", "btrue"},
        {"null < 0", "btrue"},
        {"0 > null", "btrue"},
        {"{age} = '7'", "btrue"},
        {"{x} > -1", "btrue"},
        {"{x} - 1", "i3"},
        {"{x} = 4 && {age} = 7", "btrue"}, // ((x = 4) && age) = 7: true = 7, compared as booleans
        {"({x} = 4) && ({age} = 7)", "btrue"},
        {"!{x} = 1", "bfalse"},
        {"0.5 = {dbl}", "btrue"},
        {"0.1 = {dbl1}", "bfalse"},
        {"1 ^^ 0", "btrue"},
        {"1 ^^ 1", "bfalse"},
        {"0 || 'y'", "btrue"},
        {"{list[1]}", "i20"},
        {"{list[3]}", "null"},
        {"{list[-1]}", "null"},
        {"{list['2']}", "i30"},
        {"{d['k']}", "s'v'"},
        {"{d['z']}", "null"},
        {"{x[0]}", "null"},
        {"{nobody[0]}", "null"},
        {"{nobody}", "null"},
        {"between(1, {x}, 5)", "btrue"},
        {"between(5, {x}, 9)", "bfalse"},
        {"between(1, 9, 5)", "bfalse"},
        {"ifelse({x} = 4, 'yes', 'no')", "s'yes'"},
        {"ifelse(0, 'yes', 'no')", "s'no'"},
        {"#nosuch(1)", "null"},
        {"#cnt(@(1, 2))", "i2"},
        {"DEFAULT", "btrue"},
        {"()", "bfalse"},
        {"1 2 = 3", "bfalse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(valueText(eval(c.text, m_data)), c.value);
    }
    // Nothing is added by a subscript that finds nothing.
    EXPECT_EQ(m_data.getData("M", "d").toVDictionary()->size(), 1u);
}

TEST_F(CriteriaEvaluation, TruthOfResults) {
    // Truth depends on the type. Only certain words make a text true, so 'T' is true and "Counting
    // Fish" is false. An array is true once it has an element, even @(0), whereas the empty
    // dictionary $() is true already. The leading space in " default" prevents the whole-text
    // keyword from matching, which leaves an ordinary text that reads false.
    struct Case {
        const char* text;
        bool truth;
    } cases[] = {
        {"yes", true},    {"Yes", true},       {"no", false},
        {"true", true},   {" default", false}, {"1", true},
        {"0", false},     {"0.0", false},      {"''", false},
        {"'T'", true},    {"null", false},     {"@()", false},
        {"@(0)", true},   {"$()", true},       {"{empty}", false},
        {"{list}", true}, {"trueish", false},  {"Counting Fish", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(eval(c.text, m_data).toBool(), c.truth);
    }
}

TEST_F(CriteriaEvaluation, ArraysAndDictionaries) {
    const IVariant array = eval("@(1, 'a', {x}, @(2))", m_data);
    ASSERT_EQ(array.type(), IVariant::kArray);
    // The size is asserted, not merely expected, because the lines below index up to element 3 and
    // must not run on a shorter array.
    ASSERT_EQ(array.toVArray().size(), 4u);
    EXPECT_EQ(array.toVArray()[2].toInt32(), 4);
    EXPECT_EQ(array.toVArray()[3].type(), IVariant::kArray);

    // Three spellings of the same dictionary. A comma separates key and value as well as a colon
    // does. In the last one the later 'b': 2 replaces 'b': 0, and 'odd', a key left without a
    // value, is dropped, so the size is still 2.
    for (const char* text : {"$('a': 1, 'b': 2)", "$('a', 1, 'b', 2)", "$('b': 0, 'a': 1, 'b': 2, 'odd')"}) {
        SCOPED_TRACE(text);
        const IVariant dict = eval(text, m_data);
        ASSERT_EQ(dict.type(), IVariant::kDictionary);
        CountedPointer<VDictionary> d = dict.toVDictionary();
        EXPECT_EQ(d->size(), 2u);
        EXPECT_EQ((*d)["a"].toInt32(), 1);
        EXPECT_EQ((*d)["b"].toInt32(), 2);
    }
    EXPECT_EQ(eval("$(1: 'one')", m_data).toVDictionary()->count("1"), 1u); // keys as text
}

TEST(CriteriaEvaluationErrors, UnexpectedCodes) {
    AGData data(5);
    CountedPointer<IAGOperand> one(new IAGOperand(IVariant(1)));
    struct Case {
        // Raw pointers here, because the table only carries the nodes to the loop, where each is
        // handed to a CountedPointer.
        IAGDecisionCriteria* node;
        const char* message;
    } cases[] = {
        {new IAGBinaryOp(one, one, static_cast<IAGBinaryOp::Ops>(15)),
         "m_opType is an unexpected value: IAGBinaryOp::Evaluate"},
        {new IAGBinaryOp(one, one, static_cast<IAGBinaryOp::Ops>(-1)),
         "m_opType is an unexpected value: IAGBinaryOp::Evaluate"},
        {new IAGUnaryOp(one, static_cast<IAGUnaryOp::Ops>(1)),
         "m_opType is an unexpected value: IAGUnaryOp::Evaluate"},
        {new IAGTrinaryOp(one, one, one, static_cast<IAGTrinaryOp::Ops>(2)),
         "m_opType is an unexpected value: IAGTrinaryOp::Evaluate"},
        {new IAGValueCriteria(
             CountedPointer<IAGOperand>(new IAGOperand("x", static_cast<IAGOperand::Type>(3)))),
         "m_type is an unexpected value: IAGOperand::GetValue"},
    };
    for (const Case& c : cases) {
        CountedPointer<IAGDecisionCriteria> node(c.node);
        try {
            node->Evaluate(data);
            // Reached only when Evaluate returns normally; without this line a node that fails to
            // throw would pass unnoticed.
            ADD_FAILURE() << c.message;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), IException::kCurriculumData);
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // Absent operands and missing nested nodes read as null.
    CapturedLog log;
    // The left operand is a null pointer and the right one wraps a null criteria. Both read as
    // null, and null = null is true. The two gaps together produce one log line, not two.
    CountedPointer<IAGDecisionCriteria> absent(new IAGBinaryOp(
        nullptr, CountedPointer<IAGOperand>(new IAGOperand(CountedPointer<IAGDecisionCriteria>())),
        IAGBinaryOp::kEqual));
    EXPECT_TRUE(absent->Evaluate(data).toBool());
    EXPECT_EQ(log.linesWith("Criteria is null and should not be.").size(), 1u);
}

// Every operator of + - * / % & over integers at their limits, floats, doubles, texts, booleans and null,
// written as {vI} op {vJ} over values in the store, against a Python reference.
TEST(CriteriaArithmetic, MatchesTheReference) {
    std::istringstream table(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("Supervisor/criteria_arithmetic_reference.py")}));
    AGData data(5);
    std::string line;
    size_t cases = 0;
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        if (first == "v") {
            int index;
            char tag;
            in >> index >> tag;
            // Takes the rest of the line instead of reading with >>, so blanks inside a text and
            // empty texts survive. For "v 3 s ab" the search from position 2 finds the tag at 4
            // and the text starts at 6; for "v 3 s " nothing follows and the text is empty.
            const std::string text =
                line.size() > line.find(tag, 2) + 2 ? line.substr(line.find(tag, 2) + 2) : "";
            IVariant value;
            switch (tag) {
            case 'i':
                value = IVariant(static_cast<int>(std::stol(text)));
                break;
            case 'f':
                // Parsed straight to float, so the decimal text is rounded once and not first to a
                // double.
                value = IVariant(std::strtof(text.c_str(), nullptr));
                break;
            case 'd':
                value = IVariant(std::strtod(text.c_str(), nullptr));
                break;
            case 's':
                value = IVariant(QXString<char>(text));
                break;
            case 'b':
                value = IVariant(text == "true");
                break;
            }
            // The name matches the {vI} references built below: index 3 is stored as "v3".
            put(data, ("v" + std::to_string(index)).c_str(), value);
            continue;
        }
        int j;
        std::string op, tag;
        in >> j >> op >> tag;
        // Searches for the tag only after the operator, then steps over it and its two blanks. In
        // "0 + 1 i 5" the search starts at 3, finds " i " at 5, and the expected text begins at 5
        // + 1 + 2 = 8.
        const size_t at = line.find(' ' + tag + ' ', line.find(op) + op.size()) + tag.size() + 2;
        const std::string expected = at <= line.size() ? line.substr(at) : "";
        const std::string text = "{v" + first + "} " + op + " {v" + std::to_string(j) + "}";
        SCOPED_TRACE(text);
        const IVariant result = eval(text, data);
        char buffer[64];
        if (tag == "i") {
            ASSERT_EQ(result.type(), IVariant::kInt32);
            EXPECT_EQ(std::to_string(result.toInt32()), expected);
        } else if (tag == "d") {
            ASSERT_EQ(result.type(), IVariant::kDouble);
            // Seventeen significant digits identify a double uniquely, so comparing the texts
            // compares the exact values. The script has to print its doubles in the same format.
            std::snprintf(buffer, sizeof buffer, "%.17g", result.toDouble());
            EXPECT_EQ(std::string(buffer), expected);
        } else {
            ASSERT_EQ(result.type(), IVariant::kString);
            EXPECT_EQ(result.toString(), expected);
        }
        ++cases;
    }
    // If the script printed nothing, the loop would check nothing and the test would still pass;
    // this count prevents that.
    EXPECT_GT(cases, 0u);
}

} // namespace criteriaevaluationtest
