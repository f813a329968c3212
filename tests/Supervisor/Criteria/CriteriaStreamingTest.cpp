/*
 * Checks the two outward forms of a criteria tree: the text that PrintOn writes and the data that
 * passes through a Request. The printing tests compile short texts or build nodes by hand, then
 * compare exact strings, relative sizes and collected assets. The streaming tests write trees in
 * one callback of throughRequest, read them back in the same order in the other, and use the
 * printed form to decide whether a tree survived. Reading finds node types by name, so those tests
 * use a fixture that registers the factories first and clears them afterwards.
 */
#include <gtest/gtest.h>

#include "Res/Assets/IAssetDesc.h"
#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Criteria/CriteriaTestSupport.h"
#include "Supervisor/Criteria/IStringCriteria.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Values/IException.h"

namespace criteriastreamingtest {

using criteriatest::compile;
using Criteria = CountedPointer<IAGDecisionCriteria>;
using Operand = CountedPointer<IAGOperand>;

// Prints into a fresh buffer, so the result holds this node's text alone. The pointer is
// dereferenced unchecked, so tests assert that a compiled tree exists before they call this.
std::string printed(const Criteria& node) {
    QXString<char> text;
    node->PrintOn(text);
    return std::string(text);
}

Operand literal(const IVariant& v) {
    return Operand(new IAGOperand(v));
}

// Wraps a tree where literal() wraps a plain value; the node constructors used below take
// operands, not trees or values.
Operand nested(const Criteria& c) {
    return Operand(new IAGOperand(c));
}

// The text is rebuilt from the tree, not copied from the source: spaces around operators vanish
// and single quotes become double ones. Parentheses survive because a group is a node of its own.
// A null literal prints as nothing, and an odd item count in $() leaves the last key followed by a
// bare comma.
TEST(CriteriaPrinting, PrintedFormsOfParsedTexts) {
    const struct {
        const char* text;
        const char* printed;
    } cases[] = {
        {"{a} = 1 && {b}", "{a}=1&&{b}"},
        {"({a} = 1) && {b}", "({a}=1)&&{b}"},
        {"between(1, {x}, 5)", " between ( 1, {x}, 5) "},
        {"ifelse({c}, 'y', 2.5)", " ifelse ( {c}, \"y\", 2.5) "},
        {"'x'", "\"x\""},
        {"null", ""},
        {"!{done}", "!{done}"},
        {"1 + 2 - 3 * 4 / 5 % 6 & 'a'", "1+2-3*4/5%6&\"a\""},
        {"{a} < 1 || {b} <= 2 ^^ {c} > 3 && {d} >= 4 != true", "{a}<1||{b}<=2^^{c}>3&&{d}>=4!=true"},
        {"@(1, 'two', {three})", "@(1, \"two\", {three})"},
        {"$('k', 1, 'm', 2)", "$(\"k\",1, \"m\",2)"},
        {"$('k', 1, 'odd')", "$(\"k\",1, \"odd\",)"},
        {"{list[2]}", "{list[2]}"},
        {"#cnt(@(1, 2), 3)", "#cnt(@(1, 2), 3)"},
        {"#now()", "#now()"},
    };
    for (const auto& c : cases) {
        Criteria tree = compile(c.text);
        ASSERT_TRUE(tree) << c.text;
        EXPECT_EQ(printed(tree), c.printed) << c.text;
    }
    EXPECT_EQ(printed(Criteria(new IAGDefaultCriteria())), "default");
    // Unlike a compiled tree, a string criteria prints its source text with the spaces kept.
    EXPECT_EQ(printed(Criteria(new IStringCriteria("{a} = 1"))), "{a} = 1");
    EXPECT_EQ(printed(Criteria(new IAGScriptCriteria("Lesson.check", literal(IVariant(3))))),
              "[Lesson.check(3)]");
    EXPECT_EQ(printed(Criteria(new IAGScriptCriteria("Lesson.check", Operand()))), "[Lesson.check()]");
}

// Covers two kinds of failure: a dictionary or array value makes PrintOn throw, while an operand
// without its nested tree only logs and carries on with an empty result.
TEST(CriteriaPrinting, ErrorsAndMissingNodes) {
    CountedPointer<VDictionary> dict(new VDictionary());
    const struct {
        IVariant value;
        const char* message;
    } refused[] = {
        {IVariant(dict), "Don't allow dict as value type for print out."},
        {IVariant(IVariant::VArray{IVariant(1)}), "Don't allow array as value type for print out."}};
    for (const auto& c : refused) {
        QXString<char> text;
        try {
            literal(c.value)->PrintOn(text);
            ADD_FAILURE() << c.message;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), IException::kRoutingDefinition);
            EXPECT_EQ(e.message(), c.message);
        }
    }
    testsupport::LogCapture log;
    // An empty Criteria selects the nested-tree constructor, which gives an operand that should
    // hold a tree but has none.
    Operand missing(new IAGOperand(Criteria()));
    QXString<char> text;
    missing->PrintOn(text);
    EXPECT_TRUE(text.empty());
    EXPECT_GT(missing->GetSize(), 0u);
    IAGDecisionCriteria::AssetList assets;
    EXPECT_EQ(missing->GetAssetRequirements(assets), 0u);
    // The message carries the method's name, so a count of one per name shows that each of the
    // three calls above reported exactly once.
    for (const char* function : {"PrintOn", "GetSize", "GetAssetRequirements"})
        EXPECT_EQ(log.matching(std::string("Supervisor: From (IAGOperand::") + function +
                               "): Criteria is null and should not be.")
                      .size(),
                  1u)
            << function;
}

TEST(CriteriaPrinting, SizesGrowWithTheirParts) {
    Criteria small = compile("{a} = 1");
    Criteria large = compile("{a} = 1 && {somewhat_longer_name} = 'a longer text value'");
    EXPECT_GT(large->GetSize(), small->GetSize());
    CountedPointer<IStringCriteria> text(new IStringCriteria("{a} = 1"));
    const unsigned before = text->GetSize();
    // validate() compiles without evaluating; the next line needs that, because it dereferences
    // compiled().
    text->validate();
    EXPECT_EQ(text->GetSize(), before + text->compiled()->GetSize()) << "the compiled tree counts once there";
}

// Nests one script call in the argument of another, below a comparison. The class name is the part
// before the dot, and the outer class must come before the inner one it uses.
TEST(CriteriaAssets, AScriptTargetAddsItsClassFirst) {
    Criteria inner(new IAGScriptCriteria("Inner.check", Operand()));
    Criteria script(new IAGScriptCriteria("Lesson.check", nested(inner)));
    Criteria tree(new IAGBinaryOp(nested(script), literal(IVariant(1)), IAGBinaryOp::kEqual));
    IAGDecisionCriteria::AssetList assets;
    // A list that already has an entry separates the two numbers: the call returns the 2 assets it
    // added, while the list ends up with 3, the new ones in front.
    assets.push_back(CountedPointer<IAssetDescSubset>(new IAssetDescSubset()));
    EXPECT_EQ(tree->GetAssetRequirements(assets), 2u);
    ASSERT_EQ(assets.size(), 3u);
    EXPECT_EQ(assets.front()->m_desc->m_name, "Lesson");
    EXPECT_EQ(assets.front()->m_desc->m_type, KeyAssetFile::kScriptClass);
    EXPECT_EQ((*std::next(assets.begin()))->m_desc->m_name, "Inner");
    EXPECT_EQ(Criteria(new IAGScriptCriteria("", Operand()))->GetAssetRequirements(assets), 0u);
    // A string criteria asks its compiled tree; a text that does not compile adds nothing.
    EXPECT_EQ(Criteria(new IStringCriteria("((("))->GetAssetRequirements(assets), 0u);
    EXPECT_EQ(Criteria(new IStringCriteria("{a} = 1"))->GetAssetRequirements(assets), 0u);
    EXPECT_EQ(assets.size(), 3u);
}

// A text that is one operand compiles to an unregistered value node around it (never streamed): its node.
Criteria node(const char* text) {
    Criteria tree = compile(text);
    // dynamic_cast on an empty pointer gives null, so a text that did not compile falls through
    // and is returned as an empty pointer.
    if (auto* value = dynamic_cast<IAGValueCriteria*>(tree.get()))
        return value->operand()->criteria();
    return tree;
}

// Fills the shared factory registry before each test and empties it afterwards, so registrations
// do not pile up or reach tests outside the fixture.
class CriteriaStreams : public ::testing::Test {
protected:
    void SetUp() override { registerCriteriaFactories(); }
    void TearDown() override { IAGDecisionCriteriaFactory::ClearFactories(); }
};

TEST_F(CriteriaStreams, EveryRegisteredTypeRoundTripsWithItsPrintedForm) {
    std::vector<Criteria> trees = {
        Criteria(new IAGDefaultCriteria()),
        Criteria(new IStringCriteria("{a} > 2")),
        compile("!{done}"),            // unary
        compile("{a} + 2.5 & 'x'"),    // binary
        compile("between(1, {x}, 5)"), // trinary
        Criteria(new IAGScriptCriteria("Lesson.check", literal(IVariant(7)))),
        node("@(1, 'two', {three}, true)"), // array
        node("$('k', 1, 'm', @(2))"),       // dict
        node("{list[1 + 1]}"),              // subscript
        node("#cnt(@(1, 2), #now())"),      // intrinsic
        compile("({a} = 1) && ({b} = 2)"),  // group inside binary
    };
    supervisortest::throughRequest(
        [&](Request& r) {
            for (const auto& tree : trees)
                r << tree;
            // The absent node goes last, after the trees, and the reader has to take it from the
            // same position.
            r << Criteria();
        },
        [&](Request& r) {
            for (const auto& tree : trees) {
                // A new pointer for each tree, because reading an absent node leaves the target
                // alone; a reused one could pass with the previous tree still in it.
                Criteria back;
                r >> back;
                ASSERT_TRUE(back);
                EXPECT_EQ(back->typeName(), tree->typeName());
                EXPECT_EQ(printed(back), printed(tree));
                // Depth needs its own check, since the printed form would look the same if the
                // reader had failed to restore it.
                EXPECT_EQ(back->depth(), tree->depth()) << printed(tree);
            }
            // Starts out non-null, as an empty pointer could not show the difference between being
            // left alone and being cleared.
            Criteria kept(new IAGDefaultCriteria());
            r >> kept;
            EXPECT_TRUE(kept) << "an absent node leaves the pointer as it was";
        });
}

TEST_F(CriteriaStreams, UnknownNamesAndDeepNestingAreRefused) {
    // A node begins with a presence flag and its type name; here the name is one that the fixture
    // does not register.
    supervisortest::throughRequest([](Request& r) { r << true << QXString<char>("value"); },
                                   [](Request& r) {
                                       Criteria back;
                                       try {
                                           r >> back;
                                           ADD_FAILURE();
                                       } catch (const IException& e) {
                                           EXPECT_EQ(e.code(), IException::kInvalidArgument);
                                           EXPECT_EQ(e.message(), "value is not a registered factory!");
                                       }
                                   });
    // Groups nested past the parser's depth cap, written by hand.
    supervisortest::throughRequest(
        [](Request& r) {
            // Each pass opens one more group whose operand is again a node, which gives
            // kMaxTreeDepth + 5 levels, and the final false closes the chain with an absent node.
            // The reader must enforce the depth itself, as no parser has seen this input.
            for (unsigned i = 0; i < CriteriaParser::kMaxTreeDepth + 5; ++i)
                r << true << QXString<char>("group") << true << static_cast<unsigned char>(2);
            r << false;
        },
        [](Request& r) {
            Criteria back;
            try {
                r >> back;
                ADD_FAILURE();
            } catch (const IException& e) {
                EXPECT_EQ(e.code(), IException::kCurriculumData);
            }
        });
}

} // namespace criteriastreamingtest
