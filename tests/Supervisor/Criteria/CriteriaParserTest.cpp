/*
 * Checks how criteria text becomes a tree: the shape that results, the errors raised for malformed
 * text, and the limits on nesting and tree depth. Shapes are compared as text, with operators
 * written in front of their operands, so a wrong grouping shows up directly. Number literals are
 * checked against the C library itself. The last test feeds in very long texts and accepts a tree,
 * no tree or an IException with the expected code, so what it guards against is a crash.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Supervisor/Criteria/CriteriaTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Values/IException.h"

namespace criteriaparsertest {

using namespace criteriatest;


TEST(CriteriaParser, TreeShapes) {
    // Text is read from left to right, and a later operand displaces one that no operator has
    // picked up. So "1 + 2 * 3" is (1 + 2) * 3, "3 Little Pigs" keeps only the words, and
    // "trueish" reads the literal true and then the text 'ish', which replaces it. A comma also
    // starts afresh: "{a} = 1, 5" leaves just 5.
    struct Case {
        // Blanks matter around a minus sign. "5-3" is taken as one number token whose value stops
        // at the second sign, giving 5, while "5 - 3" is a subtraction.
        const char* text;
        // In a shape, value(...) wraps a lone operand and group(...) marks a bracketed expression.
        // A null pointer marks a text that has no shape.
        const char* shape;
    } cases[] = {
        // No precedence: every operator joins what was built so far with the next operand.
        {"{a} = 1 && {b} = 2", "(= (&& (= {a} i1) {b}) i2)"},
        {"{a} = 1 && {b} > 2", "(> (&& (= {a} i1) {b}) i2)"},
        {"({a} = 1) && ({b} > 2)", "(&& group((= {a} i1)) group((> {b} i2)))"},
        {"!{a} = 1", "(= (! {a}) i1)"},
        {"!!{a}", "(! (! {a}))"},
        // The minus sign: an operator after an operand, else the sign of a number.
        {"{x} > -1", "(> {x} i-1)"},
        {"{x} - 1", "(- {x} i1)"},
        {"5-3", "value(i5)"},
        {"5 - 3", "(- i5 i3)"},
        {"-5", "value(i-5)"},
        // The whole-text shortcut and unquoted strings.
        {"DEFAULT", "default"},
        {"Default", "default"},
        {" default", "value(s'default')"},
        {"defaults", "value(s'defaults')"},
        {"trueish", "value(s'ish')"},
        {"True", "value(s'True')"},
        {"yes", "value(s'yes')"},
        {"Counting Fish", "value(s'Counting Fish')"},
        {"3 Little Pigs", "value(s'Little Pigs')"},
        {"{a} = yes please", "(= {a} s'yes please')"},
        {".5", "value(s'.5')"},
        // Literals.
        {"true", "value(btrue)"},
        {"false", "value(bfalse)"},
        {"null", "value(null)"},
        {"0.5", "value(f0.5)"},
        {"'it''s'", "value(s's')"},
        {"\"it's\"", "value(s'it's')"},
        {"'a)b'", "value(s'a)b')"},
        // Left-over operands are dropped.
        {"1 2 = 3", "(= i2 i3)"},
        {"{a} = 1, 5", "value(i5)"},
        {"{a} = 1 5", "(= {a} i1)"},
        {"=={a} = 1", nullptr}, // see the errors
        // Operator spellings.
        {"1 == 2", "(= i1 i2)"},
        {"1 <= 2", "(<= i1 i2)"},
        {"1 >= 2", "(>= i1 i2)"},
        {"1 != 2", "(!= i1 i2)"},
        {"1 | 2", "(|| i1 i2)"},
        {"1 || 2", "(|| i1 i2)"},
        {"1 ^ 2", "(^^ i1 i2)"},
        {"1 ^^ 2", "(^^ i1 i2)"},
        {"1 & 2", "(& i1 i2)"},
        {"1 + 2 * 3", "(* (+ i1 i2) i3)"},
        {"1 % 2 / 3", "(/ (% i1 i2) i3)"},
        {"1 = < 2", "(< i1 i2)"}, // a second operator replaces the first
        // between and ifelse.
        {"between(1, {x}, 5)", "between(i1 {x} i5)"},
        {"ifelse({c}, 1, 2)", "ifelse({c} i1 i2)"},
        {"{a} && between(1, {x}, 5)", "(&& {a} between(i1 {x} i5))"},
        {"!between(1, 2, 3)", "(! between(i1 i2 i3))"},
        {"between (({a} + 1), 2, 3)", "between(group((+ {a} i1)) i2 i3)"},
        // After an operator, ! negates the operand that follows.
        {"{a} && !#isnull({b})", "(&& {a} (! #isnull({b})))"},
        {"{a} && !true", "(&& {a} (! btrue))"},
        {"{a} && !{b}", "(&& {a} (! {b}))"},
        {"{a} && !!{b}", "(&& {a} (! (! {b})))"},
        {"{a} && !@(1)", "(&& {a} (! @(i1)))"},
        {"{a} && !$('k', 1)", "(&& {a} (! $(s'k' i1)))"},
        {"{a} && !'x'", "(&& {a} (! s'x'))"},
        {"{a} && !-1", "(&& {a} (! i-1))"},
        {"{a} && !({b})", "(&& {a} (! group(value({b}))))"},
        {"{a} && ! between(1,2,3)", "(&& {a} (! between(i1 i2 i3)))"},
        // Data references, subscripts, collections and calls.
        {"{my name}", "value({my name})"},
        {"{list[3]}", "value({list[value(i3)]})"},
        {"{d['k']}", "value({d[value(s'k')]})"},
        {"{m[{i} + 1]}", "value({m[(+ {i} i1)]})"},
        {"@(1, 'a', {b})", "value(@(i1 s'a' {b}))"},
        {"@()", "value(@())"},
        {"$('a': 1, 'b': 2)", "value($(s'a' i1 s'b' i2))"},
        {"$('a', 1, 'b', 2)", "value($(s'a' i1 s'b' i2))"},
        {"#cnt ( {list} )", "value(#cnt({list}))"},
        {"#nosuch(1)", "value(#nosuch(i1))"},
        {"#now()", "value(#now())"},
        {"#cnt(@(1, 2)) = 2", "(= #cnt(@(i1 i2)) i2)"},
        {"()", "value(bfalse)"}, // an empty group is logged and reads false
        {"({a} >= 80) && ({b} < 3 || {c} = 'A')",
         "(&& group((>= {a} i80)) group((= (|| (< {b} i3) {c}) s'A')))"},
        // Stray closing brackets are skipped.
        {"1 ) = 1", "(= i1 i1)"},
    };
    // Declared outside the loop so that it collects the messages of all the compilations. The
    // count after the loop expects exactly one empty group, so another table entry that logs one
    // would change it.
    CapturedLog log;
    for (const Case& c : cases) {
        // Skipped before compiling, as there is no expected text to compare with.
        if (!c.shape)
            continue;
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shape(compile(c.text)), c.shape);
    }
    EXPECT_EQ(log.linesWith("Error parsing ''").size(), 1u); // the empty group
}

// One parser is reused for several texts, and the outcome of each Parse replaces that of the one
// before. With true as second argument the text is compiled to a single criteria; with false it
// becomes a list of operands.
TEST(CriteriaParser, NothingToCompile) {
    CriteriaParser empty("", true);
    EXPECT_FALSE(empty.criteria());
    EXPECT_FALSE(empty.Parse("", true));
    EXPECT_FALSE(empty.Parse("   ", true));
    EXPECT_FALSE(empty.Parse("{a[]}", true)); // an index that compiles to nothing gives no operand
    // The list mode keeps both operands, where the other mode would keep only the last one.
    EXPECT_TRUE(empty.Parse("1, 2", false));
    EXPECT_EQ(listText(empty.operands()), "i1 i2");
    // The operands i1 and i2 of the previous call must be gone afterwards, even though this call
    // returns false.
    EXPECT_FALSE(empty.Parse("", false)); // an empty text builds nothing in either mode
    EXPECT_TRUE(empty.operands().empty());
}

TEST(CriteriaParser, Errors) {
    // Malformed text throws rather than yielding a partial tree. An error inside brackets reaches
    // the caller too, as "(= 1) && 1" shows. After an operator, ! needs an operand to negate, and
    // null does not count as one although true does. An empty message, as for "#cnt", means that
    // the exception itself carries no text.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"#cnt('a)b')",
         "Could not find end of string."}, // the argument ends at the bracket inside the quotes
        {"'abc", "Could not find end of string."},
        {"({a} = 1", "Unbalanced parentheses!"},
        {"{a", "Unbalanced parentheses!"},
        {"@", "Unbalanced parentheses!"},
        {"$ 1", "Unbalanced parentheses!"},
        {"between 1", "Unbalanced parentheses!"},
        {"ifelse(1, 2", "Unbalanced parentheses!"},
        {"(((1))", "Unbalanced parentheses!"},
        {"{a[1}", "Could not find end tag for variable subscript."},
        {"{a]b[1}", "Could not find end tag for variable subscript."},
        {"{a} && !", "Syntax Error parsing operator '!'."},
        {"{a} && ! ", "Syntax Error parsing operator '!'."},
        {"{a} && !null", "Syntax Error parsing operator '!'."},
        {"{a} && ! = 1", "Syntax Error parsing operator '!'."},
        {"{a} && !, 1", "Syntax Error parsing operator '!'."},
        {"between(1, 2)", "Wrong number of args to trinary operator"},
        {"ifelse(1, 2, 3, 4)", "Wrong number of args to trinary operator"},
        {"{a} = between(1, 2)", "Wrong number of args to trinary operator"},
        {"#cnt", ""},
        {"= 1", "Binary operator without a left operand."},
        {"&& {a}", "Binary operator without a left operand."},
        {"(= 1) && 1", "Binary operator without a left operand."},
    };
    CapturedLog log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // The constructor already parses, so the exception comes from this line.
            CriteriaParser parser(c.text, true);
            // Prints the tree that was built by mistake, which shows how the parser read the text.
            ADD_FAILURE() << "compiled to " << shape(parser.criteria());
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), IException::kCurriculumData);
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // The log carries numbers that the exception messages leave out, such as how many brackets are
    // missing or how many arguments were found. Several entries may log the same line, so only its
    // presence is checked.
    EXPECT_FALSE(log.linesWith("Unbalanced parens. Need 1 more.").empty());
    EXPECT_FALSE(log.linesWith("Expected to have m_trinaryCount == 3, not == 2").empty());
}

// Returns 0 when the constructor does not throw, which includes text that compiles to nothing.
// Exceptions of other types pass through and fail the calling test.
int errorCode(const std::string& text) {
    try {
        CriteriaParser parser(text, true);
    } catch (const IException& e) {
        return e.code();
    }
    return 0;
}

// Two separate limits apply: 64 levels of brackets in the text and 256 levels in the finished
// tree. Both are tested on each side of the boundary, because a long text without brackets can
// still give a deep tree.
TEST(CriteriaParser, NestingAndDepthAreBounded) {
    // 64 brackets deep compile, 65 do not.
    EXPECT_EQ(errorCode(std::string(64, '(') + "1" + std::string(64, ')')), 0);
    EXPECT_EQ(errorCode(std::string(65, '(') + "1" + std::string(65, ')')), IException::kCurriculumData);
    EXPECT_EQ(errorCode(std::string(65, '{') + "1" + std::string(65, '}')), 0); // a name, no nesting
    // Brackets inside a subscript are limited as well; the 70 here exceed 64 by themselves.
    EXPECT_EQ(errorCode("{a[" + std::string(70, '(') + "1" + std::string(70, ')') + "]}"),
              IException::kCurriculumData);
    // Builds "#f(#f(...))" with 70 calls, showing that the brackets of nested calls count like
    // plain ones.
    std::string calls;
    for (int i = 0; i < 70; ++i)
        calls += "#f(";
    EXPECT_EQ(errorCode(calls + std::string(70, ')')), IException::kCurriculumData);

    // 1+1+...+1 is as deep as it is long: 256 operators make a tree 256 nodes deep, 257 too deep.
    std::string sum = "1";
    // Uses + because it is never part of a number. With "1-1" the minus would be swallowed by the
    // literal and no operator would result.
    for (int i = 0; i < 256; ++i)
        sum += "+1";
    EXPECT_EQ(errorCode(sum), 0);
    // Each operator adds one level and the plain operands add none, so 256 operators give a depth
    // of exactly 256.
    EXPECT_EQ(compile(sum)->depth(), 256u);
    EXPECT_EQ(errorCode(sum + "+1"), IException::kCurriculumData);
    // Depth adds up across brackets.
    EXPECT_EQ(errorCode("(" + sum + ") + 1"), IException::kCurriculumData);
    // Each ! wraps the next in a node of its own, so 300 of them pass the limit of 256 without a
    // single round bracket.
    std::string negations = "{a} && ";
    for (int i = 0; i < 300; ++i)
        negations += "!";
    EXPECT_EQ(errorCode(negations + "{b}"), IException::kCurriculumData);
}

// Number literals read as the C library reads them: strtoul with the base from the prefix, cut to 32 bits,
// and strtof for texts with a point.
TEST(CriteriaParser, NumberLiteralsFollowTheCLibrary) {
    // Chosen for the edges of strtoul: "010" is octal 8, "08" stops at the invalid digit and gives
    // 0, "12-3" gives 12, and "4294967295" becomes -1 once cut to 32 bits. A value too large for
    // unsigned long yields its maximum, which is also cut to -1.
    for (const char* text :
         {"0", "7", "010", "08", "0777", "2147483647", "2147483648", "4294967295", "4294967296",
          "99999999999999999999", "-5", "-2147483648", "-0", "12-3", "1-", "007"}) {
        SCOPED_TRACE(text);
        // Computed with the same library call instead of written out, since the width of unsigned
        // long, and with it the result for "4294967296", depends on the platform.
        const int32_t expected = static_cast<int32_t>(static_cast<uint32_t>(std::strtoul(text, nullptr, 0)));
        EXPECT_EQ(shape(compile(text)), "value(i" + std::to_string(expected) + ")");
    }
    // A float holds 24 significant bits, so "16777217.0" reads as 16777216. "1.5.5" stops at the
    // second point and gives 1.5. "-.5" is a number because of its sign, whereas ".5" alone is an
    // unquoted text.
    for (const char* text :
         {"0.1", "16777217.0", "0.5", "3.14159274", "1.", "-2.5", "1.5.5", "100000000.1", "-.5"}) {
        SCOPED_TRACE(text);
        char expected[64];
        // Nine significant digits tell any two floats apart, so equal texts mean equal values.
        std::snprintf(expected, sizeof expected, "value(f%.9g)",
                      static_cast<double>(std::strtof(text, nullptr)));
        EXPECT_EQ(shape(compile(text)), expected);
    }
}



// Long outside texts end in a clear error or a tree, never in a crash: 100,000 brackets or operators.
TEST(CriteriaParser, HundredThousandBracketsOrOperators) {
    const size_t n = 100000;
    std::string sum = "1";
    for (size_t i = 0; i < n; ++i)
        sum += "+1";
    std::string chain = "1";
    for (size_t i = 0; i < n; ++i)
        chain += " && !";
    // The texts cover brackets that are unclosed, balanced or stray, long runs of prefix signs,
    // long operator chains and long comma lists, because nesting and mere length can exhaust the
    // parser in different ways.
    const std::string texts[] = {
        std::string(n, '('),
        std::string(n, '(') + "1" + std::string(n, ')'),
        std::string(n, ')'),
        std::string(n, '{') + std::string(n, '}'),
        "{a[" + std::string(n, '[') + "1" + std::string(n, ']') + "]}",
        std::string(n, '!') + "1",
        "1" + std::string(n, '+'),
        std::string(n, '-') + "1",
        sum,
        chain + "1",
        std::string(n, '@') + "()",
        std::string(n, '#') + "f()",
        "1" + std::string(n, ','),
        std::string(n / 2, '$') + std::string(n / 2, '('),
    };
    AGData data(5);
    for (const std::string& text : texts) {
        // Shows only the first characters, as the texts run to hundreds of thousands. Some share
        // that beginning, for instance the first two, so the trace alone does not always identify
        // the entry.
        SCOPED_TRACE(text.substr(0, 12));
        try {
            // The parser is a temporary that is gone after this statement; tree holds its own
            // counted pointer, which keeps the nodes alive for the checks below.
            CountedPointer<IAGDecisionCriteria> tree = CriteriaParser(text, true).criteria();
            // No tree is an accepted outcome here, so only an existing one is checked.
            if (tree) {
                EXPECT_LE(tree->depth(), CriteriaParser::kMaxTreeDepth);
                // The result does not matter. Evaluating shows that a tree within the depth limit
                // can also be walked, and leaving the block then destroys it.
                tree->Evaluate(data);
            }
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), IException::kCurriculumData);
        }
    }
}

} // namespace criteriaparsertest
