// The builder's check of criteria texts: a table of texts with the verdict (refused, warned, taken), where
// the finding stands and what it says, and for every text the build takes, the value the program's own
// evaluator gives on one fixed learner data store; then the places the build names for criteria of a course's
// routing files (file, line, column, section, key) for a rule, a value and a score, and the sample's routing,
// which passes without a word.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseChecks.h"
#include "Supervisor/Criteria/CriteriaCollections.h"
#include "Supervisor/Criteria/CriteriaTestSupport.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace coursecriteriacheckstest {

namespace fs = std::filesystem;
using coursebuild::CriteriaFinding;

// What the build makes of a text: no finding at all, findings without an error among them, or at
// least one error.
enum Verdict { kTaken, kWarned, kRefused };

// One criteria text with its expected outcome. The fields for a finding are read only for warned
// and refused texts, `value` only for taken and warned ones.
struct Case {
    const char* text;
    Verdict verdict;
    // Counts characters from 0, unlike the columns in the build's messages, which count from 1. In
    // "{Score} >= 50 and {Level} = 2" fourteen characters stand before "and", so it is 14.
    size_t at;         // where the first finding stands (refused and warned)
    const char* says;  // part of the first finding's text
    // Compared as a beginning, so a row may give just the first part of a long value, as "?13:"
    // does. The leading letter shows the type: b for true and false, i for whole numbers, s for
    // texts.
    const char* value; // what the evaluator gives, for texts the build takes or warns about
};

// The learner data every case is evaluated on: Score 60, Level 2, Name "Ada", Next "Counting", Done true,
// List the array 3, 1, 2.
class CriteriaVerdicts : public ::testing::Test {
protected:
    // Runs before each test of the fixture on a new store. Changing a value here changes the
    // expected results in the table.
    void SetUp() override {
        criteriatest::put(m_data, "Score", IVariant(60));
        criteriatest::put(m_data, "Level", IVariant(2));
        criteriatest::put(m_data, "Name", IVariant("Ada"));
        criteriatest::put(m_data, "Next", IVariant("Counting"));
        criteriatest::put(m_data, "Done", IVariant(true));
        std::vector<IVariant> list{IVariant(3), IVariant(1), IVariant(2)};
        criteriatest::put(m_data, "List", IVariant(list));
    }

    // Compiles and evaluates with the program's own classes, not the build's checker, so the table
    // holds the two against each other. A text that compiles to no tree gives "nothing", which
    // matches none of the expected values.
    std::string evaluate(const std::string& text) {
        CountedPointer<IAGDecisionCriteria> tree = criteriatest::compile(text);
        return tree ? criteriatest::valueText(tree->Evaluate(m_data)) : std::string("nothing");
    }

    AGData m_data{5};
    // The names the checker may take as known. They have to match those put into the store in
    // SetUp: one left out here would bring a warning on texts the table expects to pass.
    const std::set<std::string> m_names{"Score", "Level", "Name", "Next", "Done", "List"};
};

// The warned rows show what left-to-right reading does. "{Score} + {Level} * 2" is (60 + 2) * 2 =
// 124, not 64. "{Score} > 1 && {Level} = 1" gives true although Level is 2, because the result of
// the && is what gets compared with 1. In "{Level} = 2 || {Done} && {Score} > 50" a truth value is
// compared with 50 and the answer is false, where the usual precedence would give true.
const Case kCases[] = {
    // Taken: the program reads them as written.
    {"{Score} >= 50", kTaken, 0, "", "btrue"},
    {"({Score} >= 50) && ({Level} = 2)", kTaken, 0, "", "btrue"},
    {"{Next} = 'Counting'", kTaken, 0, "", "btrue"},
    {"{Next} = Counting", kTaken, 0, "", "btrue"},
    {"{Next} = \"it's\"", kTaken, 0, "", "bfalse"},
    {"default", kTaken, 0, "", "btrue"},
    {"#cnt({List}) = 3", kTaken, 0, "", "btrue"},
    {"between(1, {Level}, 5)", kTaken, 0, "", "btrue"},
    {"{Score} > 50 && between(1, {Level}, 5)", kTaken, 0, "", "btrue"},
    {"{Score} * 2 + 1", kTaken, 0, "", "i121"},
    {"{Score} + {Level} + 1 > 60", kTaken, 0, "", "btrue"},
    {"ifelse({Done}, 'yes', 'no')", kTaken, 0, "", "s'yes'"},
    {"#round(2.5)", kTaken, 0, "", "i3"},
    {"{Name} & '!'", kTaken, 0, "", "s'Ada!'"},
    {"{Score} > -1", kTaken, 0, "", "btrue"},
    {"!{Done}", kTaken, 0, "", "bfalse"},
    {"#sum({List}, 4)", kTaken, 0, "", "i10"},
    {"{List[0]} = 3", kTaken, 0, "", "btrue"},
    {"#foreach('n', {List}, {n} * 2)", kTaken, 0, "", "?13:"},
    {"#isnull({Level})", kTaken, 0, "", "bfalse"},
    // Warned: the grouping the program uses differs from the usual precedence, or nothing names the data.
    {"{Score} >= 50 && {Level} = 2", kWarned, 25, "({Score} >= 50 && {Level}) = 2", "btrue"},
    {"{Score} > 1 && {Level} = 1", kWarned, 23, "({Score} > 1 && {Level}) = 1", "btrue"},
    {"{Score} + {Level} * 2", kWarned, 18, "({Score} + {Level}) * 2", "i124"},
    {"{Level} = 2 || {Done} && {Score} > 50", kWarned, 22, "(({Level} = 2 || {Done}) && {Score}) > 50",
     "bfalse"},
    {"{Unknown} = 1", kWarned, 0, "{Unknown}: no alias, value, activity parameter or learner data", "bfalse"},
    {"{Done} = True", kWarned, 9, "\"True\" is a text, not the keyword \"true\"", "btrue"},
    // Refused: the program would read them otherwise than written, or cannot read them.
    {"{Score} >= 50 and {Level} = 2", kRefused, 14, "\"and\" is no operator", ""},
    {"{Score} >= 50 or {Level} = 2", kRefused, 14, "\"or\" is no operator", ""},
    {"not {Done}", kRefused, 0, "\"not\" is no operator", ""},
    {"{Next} = yes please && {Level} = 2", kRefused, 20, "the \"&\" in it too", ""},
    {"{Next} = grade-3", kRefused, 14, "the \"-\" in it too", ""},
    {"({Next} = yes || {Level} = 2)", kRefused, 14, "of the brackets", ""},
    {"#Cnt({List}) > 1", kRefused, 0,
     "#Cnt is no function of the criteria language (names are case-sensitive: #cnt)", ""},
    {"#nosuch(1)", kRefused, 0, "#nosuch is no function", ""},
    {"#round(1, 2) = 1", kRefused, 0, "#round takes 1 argument, not 2", ""},
    {"#cnt() = 0", kRefused, 0, "#cnt takes 1 argument, not 0", ""},
    {"#max(1 2)", kRefused, 7, "takes the two as separate items of the list", ""},
    {"({Score} > 1", kRefused, 0, "\"(\" is never closed", ""},
    {"{Score} > 1)", kRefused, 11, "\")\" closes nothing", ""},
    {"{Score > 1", kRefused, 0, "\"{\" is never closed", ""},
    {"{Score} >=", kRefused, 8, "\">=\" has no operand after it", ""},
    {"{Score} = = 1", kRefused, 10, "\"=\" follows \"=\" with no operand between them", ""},
    {"3 Little Pigs", kRefused, 2, "no operator joins this to what stands before it", ""},
    {"{Score} = 1, 5", kRefused, 11, "a \",\" outside a list", ""},
    {"'it''s'", kRefused, 4, "no operator joins this", ""},
    {"trueish", kRefused, 0, "\"trueish\" is read as the keyword \"true\" followed by \"ish\"", ""},
    {"{Score} = 5-3", kRefused, 11, "\"5-3\" is read as one number (5)", ""},
    {"{Score} > .5", kRefused, 10, "\".5\" is read as a text", ""},
    {"{Score} = 010", kRefused, 10, "octal", ""},
    {"{ Score } > 1", kRefused, 0, "the blanks inside the braces are part of the name", ""},
    {"() || {Done}", kRefused, 0, "empty brackets", ""},
    {"{Next} = 'open", kRefused, 9, "the quote \"'\" is never closed", ""},
    {"between(1, {Level})", kRefused, 0, "between and ifelse take three arguments", ""},
    {"#cnt", kRefused, 0, "\"#\" starts a function call", ""},
    {"{Score} : 1", kRefused, 8, "\":\" separates a key from its value in a dictionary", ""},
    {"{List[]} = 1", kRefused, 0, "the index between \"[\" and \"]\" is empty", ""},
    {"", kRefused, 0, "compiles this to nothing", ""},
};

TEST_F(CriteriaVerdicts, EachTextHasItsVerdictAndTheValueTheProgramGives) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        const std::vector<CriteriaFinding> findings = coursebuild::checkCriteriaText(c.text, &m_names);
        // One error among the findings is enough to refuse the text, whatever its position;
        // findings of other kinds only warn.
        bool refused = false;
        for (const CriteriaFinding& f : findings)
            refused = refused || f.kind == CriteriaFinding::kError;
        // Every finding goes into the failure message, as the checks below look closely at just
        // the first.
        std::string all;
        for (const CriteriaFinding& f : findings)
            all += std::to_string(f.at) + ": " + f.what + "\n";
        switch (c.verdict) {
        case kTaken:
            EXPECT_TRUE(findings.empty()) << all;
            break;
        case kWarned:
            EXPECT_FALSE(refused) << all;
            // An ASSERT, here and in the refused case, because findings[0] is read below and an
            // empty list has no such element.
            ASSERT_FALSE(findings.empty());
            break;
        case kRefused:
            EXPECT_TRUE(refused) << all;
            ASSERT_FALSE(findings.empty());
            break;
        }
        if (c.verdict != kTaken) {
            // Only the first finding is pinned down. A text may bring further ones without failing
            // its row, so the order in which the checker lists them matters.
            EXPECT_EQ(findings[0].at, c.at) << all;
            EXPECT_NE(findings[0].what.find(c.says), std::string::npos) << all;
        }
        // Warned texts are evaluated too: the program still runs them, only perhaps with another
        // grouping than the author meant. Refused ones are left out, and their `value` stays
        // empty.
        if (c.verdict != kRefused)
            EXPECT_EQ(evaluate(c.text).substr(0, std::string(c.value).size()), c.value);
    }
}

// Without the course's names, data references are not judged.
TEST_F(CriteriaVerdicts, UnknownNamesAreNotJudgedWithoutTheCoursesNames) {
    // A null pointer for the names switches off the question whether data exists, while the rest
    // of the check still runs. An empty set would be something else: names are given, and none is
    // known.
    EXPECT_TRUE(coursebuild::checkCriteriaText("{Anything} = 1", nullptr).empty());
    // {k} is not among the names, but the first argument of #foreach introduces it, so the list
    // stays empty even though names are judged here.
    EXPECT_EQ(coursebuild::checkCriteriaText("#foreach('k', {List}, {k})", &m_names).size(), 0u)
        << "a loop variable is a name of its own";
}

// A course whose routing file holds a wrong rule, a wrong value and a wrong score, each refused with its
// place.
TEST(CourseCriteriaPlaces, EachFaultNamesFileLineColumnSectionAndKey) {
    testsupport::ScopedTempDir dir;
    const fs::path source = dir / "src";
    fs::create_directories(source / "routing");
    testsupport::writeFile((source / "course.ini").string(), "[Course]\nName = Places\nDomain = places\n");
    testsupport::writeFile((source / "routing" / "places.ini").string(),
                           "[main]\n"          // 1
                           "type = Decision\n" // 2
                           "name = Choose\n"   // 3
                           "rules = r1 r2\n"   // 4
                           "aliases = score:Places.Score@K level:Places.Level@K bonus:Places.Bonus@K\n"
                           "\n"                                             // 6
                           "[r1]\n"                                         // 7
                           "type = criteria\n"                              // 8
                           "criteria   =   {score} >= 50 and {level} = 2\n" // 9
                           "values = bonus\n"                               // 10
                           "bonus = {score} + #Round({level})\n"            // 11
                           "info = r1.info\n"                               // 12
                           "[r1.info]\n"                                    // 13
                           "name = R\n"                                     // 14
                           "category = Teach\n"                             // 15
                           "score = ({score} > 1\n"                         // 16
                           "[r2]\n"                                         // 17
                           "type = criteria\n"                              // 18
                           "criteria = {score} > 1 && {level} = 2\n");      // 19
    coursebuild::BuildContext ctx;
    ctx.source = source;
    ctx.output = dir / "out";
    // Calls the criteria check by itself, without a build. The errors make it return false; the
    // warning in [r2] goes to its own list and is reported all the same.
    EXPECT_FALSE(coursebuild::checkRoutingCriteria(ctx));
    const std::string file = (source / "routing" / "places.ini").string();
    // Compared as a whole, so count, order and wording all matter: one error each for the rule,
    // the value and the score, in the order of their lines. The first fault does not keep the
    // later ones from being found.
    EXPECT_EQ(ctx.errors,
              (std::vector<std::string>{
                  file + ":9:30: [r1] criteria: \"and\" is no operator: from \"and {level} = 2\" on, the "
                         "program reads one text without quotes to the end (write &&; quote a text)",
                  file + ":11:19: [r1] bonus: #Round is no function of the criteria language (names are "
                         "case-sensitive: #round); the program gives null for it",
                  file + ":16:9: [r1.info] score: \"(\" is never closed",
              }));
    EXPECT_EQ(ctx.warnings,
              (std::vector<std::string>{
                  file + ":19:35: [r2] criteria: the program reads operators from left to right "
                         "without precedence: ({score} > 1 && {level}) = 2; write brackets for the "
                         "grouping you mean",
              }));
}

// The sample course's criteria pass without an error or a warning.
TEST(CourseCriteriaPlaces, TheSampleCoursePassesWithoutAWord) {
    // Reads the course in the source tree itself and not a copy, so an edit to its routing that
    // brings a warning fails here.
    coursebuild::BuildContext ctx;
    ctx.source = fs::path(testsupport::sourceDir()) / "courses" / "sample";
    EXPECT_TRUE(coursebuild::checkRoutingCriteria(ctx));
    EXPECT_TRUE(ctx.errors.empty());
    // The message after << is evaluated only when the check fails, so warnings[0] is not read from
    // an empty list.
    EXPECT_TRUE(ctx.warnings.empty()) << ctx.warnings[0];
}

// docs/courses.md's table of functions names every function the program has, and no other.
TEST(CriteriaReference, TheFunctionsTableListsEveryFunctionOfTheProgram) {
    // Compares three sets: the names in the document's table, the functions with argument counts,
    // and the functions with helpers. A function added to the program has to appear in all of
    // them.
    const std::string doc = testsupport::readFile(testsupport::sourceDir() + "/docs/courses.md");
    const size_t begin = doc.find("| function | arguments | result |");
    ASSERT_NE(begin, std::string::npos);
    // The table ends at the first blank line. If none follows, `end` is npos and the search runs
    // to the end of the document.
    const size_t end = doc.find("\n\n", begin);
    std::set<std::string> listed;
    // Steps from one "`#" to the next. When no more is found, `at` becomes npos, which is not
    // below `end`, so the loop stops in that case as well.
    for (size_t at = doc.find("`#", begin); at < end; at = doc.find("`#", at + 1)) {
        const size_t stop = doc.find('`', at + 1);
        // Leaves out the backtick and the "#" in front: for "`#cnt`" the closing backtick is 5
        // characters on, and 5 - 2 = 3 characters give "cnt". The program's own lists hold the
        // names without "#".
        const std::string name = doc.substr(at + 2, stop - at - 2);
        // A piece of code with a bracket is a call shown as an example, not the entry of a
        // function, so it is passed over.
        if (name.find('(') == std::string::npos)
            listed.insert(name);
    }
    std::set<std::string> program;
    for (const auto& [name, count] : IAGIntrinsicCriteria::argumentCounts())
        program.insert(name.c_str());
    std::set<std::string> helpers;
    for (const auto& [name, helper] : IAGIntrinsicCriteria::helperMap())
        helpers.insert(name.c_str());
    // Equality works both ways: a function absent from the table fails, and so does a table entry
    // the program does not have. Sets drop duplicates, so a function listed twice is not noticed.
    EXPECT_EQ(listed, program);
    EXPECT_EQ(helpers, program) << "every function has its argument counts";
}

} // namespace coursecriteriacheckstest
