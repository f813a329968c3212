/*
 * Runs the # functions from text to result: run() compiles a call and evaluates it on a store, and
 * show() writes the value with a letter for its type, so an int 2 and a double 2 do not compare
 * equal. The fixture builds a new store for each test, which matters because assign, erase and
 * foreach write to it. Calendar tests stop the clock with FakeAdmin and fix the time zone, and
 * statistics and dates are compared with the output of a Python script run as a child process.
 */
#include <atomic>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "NetClient/IAdmin.h"
#include "Supervisor/Criteria/CriteriaTestSupport.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTimeZone.h"
#include "Utils/System/ITime.h"
#include "Utils/Values/IException.h"

namespace intrinsicfunctionstest {

using namespace criteriatest;

// valueText, plus l<n> for 64-bit integers, t<seconds> for times and @(...) for arrays.
std::string show(const IVariant& v) {
    switch (v.type()) {
    case IVariant::kInt64:
        return "l" + std::to_string(v.toInt64());
    case IVariant::kTime:
        return "t" + std::to_string(v.toITime().seconds());
    case IVariant::kArray: {
        std::string text = "@(";
        // The opening "@(" has two characters, so a longer text means that an item has been
        // written and a space is due: 1 and null give @(i1 null). Nested arrays go through show()
        // again.
        for (const IVariant& item : v.toVArray())
            text += (text.size() > 2 ? " " : "") + show(item);
        return text + ")";
    }
    default:
        return valueText(v);
    }
}

// Evaluates on the caller's store, so what a call assigns or erases is still there for the next
// one.
IVariant run(const std::string& text, AGData& data) {
    CountedPointer<IAGDecisionCriteria> tree = compile(text);
    // Throwing here lets a table row that fails to compile be reported like one that fails to
    // evaluate, instead of dereferencing an empty pointer.
    if (!tree)
        throw IException(IException::kCurriculumData, "nothing compiled: " + text);
    return tree->Evaluate(data);
}

IVariant::VArray ints(std::initializer_list<int> values) {
    IVariant::VArray out;
    for (int v : values)
        out.emplace_back(v);
    return out;
}

// The server clock stopped at a chosen instant (no skew), for as long as the object lives.
class FakeAdmin {
public:
    // The instant is stored before the clock function is installed, so the function cannot return
    // an older one. The skew is saved before it is set to zero, since the destructor has to put it
    // back.
    explicit FakeAdmin(int64_t seconds) {
        sm_now.store(seconds);
        m_skew = IAdmin::serverTimeSkew();
        IAdmin::serverTimeSkew(0);
        IAdmin::setLocalClock([] { return ITime(sm_now.load()); });
    }
    ~FakeAdmin() {
        IAdmin::setLocalClock(nullptr);
        IAdmin::serverTimeSkew(m_skew);
    }
    // A copy would remove the clock in its destructor while the first object still relied on it.
    FakeAdmin(const FakeAdmin&) = delete;
    FakeAdmin& operator=(const FakeAdmin&) = delete;

private:
    // Static because the clock function captures nothing and so cannot reach an object. Two
    // FakeAdmin objects alive together would share this instant, and the first to be destroyed
    // would remove the clock for both.
    static inline std::atomic<int64_t> sm_now{0};
    long m_skew = 0;
};

class IntrinsicFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        put(m_data, "list", IVariant(ints({10, 20, 30})));
        // The key n exists with a null value, which lets tests tell a stored null from a missing
        // key: cnt gives 2 for d, yet isnull is true for n.
        put(m_data, "d", supervisortest::dictOf({{"k", IVariant("v")}, {"n", IVariant()}}));
        put(m_data, "scores", IVariant(ints({1, 2, 3})));
        put(m_data, "nothing", IVariant());
        put(m_data, "word", IVariant("abc"));
    }
    // Reads the store directly, past aliases and evaluation, so a test sees what a call really
    // left behind. It returns a reference, not a copy.
    IVariant& stored(const char* name) { return m_data.getData("M", name); }
    AGData m_data{5};
};

// The rows share one store, so a row must not change a value that a later one reads. The foreach
// rows keep to this: their loop variable n has no alias beforehand and loses it after the loop.
TEST_F(IntrinsicFunctions, ResultsOfTheFunctions) {
    // Sums stay 32-bit only strictly inside the range: 2147483646 is an i, but adding 1 gives
    // l2147483647, although that would still fit. At the lower end -2147483647 is an i and
    // -2147483648 an l. With no arguments, max gives the lowest 64-bit integer and min the
    // highest.
    struct Case {
        // Some rows worked out: round(-2.5) is -2.5 + 0.5 = -2, and round(-1.2) is -0.7, cut to 0.
        // interval(1, 2, 3, 4) is 86400 + 7200 + 180 + 4 = 93784 seconds. Casting 70000 to short
        // keeps the low 16 bits, 70000 - 65536 = 4464.
        const char* text;
        // The letter matters as much as the number: sort turns the text '2' into l2 but leaves 3
        // as i3, and a median is a double even for whole numbers.
        const char* value; // show() of the result
    } cases[] = {
        // Counting.
        {"#cnt(@())", "i0"},
        {"#last(@())", "i-1"},
        {"#cnt('abc')", "i0"},
        {"#cnt({d})", "i2"},
        {"#cnt({list})", "i3"},
        {"#last({list})", "i2"},
        {"#last('abc')", "null"},
        {"#cnt()", "null"},
        {"#last()", "null"},
        {"#resize(@(1, 2, 3), 2)", "@(i1 i2)"},
        {"#resize(@(1), 3)", "@(i1 null null)"},
        {"#resize(@(1), 0)", "@()"},
        {"#resize(5, 2)", "null"},
        {"#resize(@(1))", "null"},
        // Sums, crossing into 64 bits at the edges of the 32-bit range.
        {"#sum(1, 2, '3')", "i6"},
        {"#sum(1, 2.5)", "d3.5"},
        {"#sum(1, '2.5')", "d3.5"},
        {"#sum(@(1, @(2, 3)))", "i6"},
        {"#sum(null, 2)", "i2"},
        {"#sum(2000000000, 2000000000)", "l4000000000"},
        {"#sum(2147483646)", "i2147483646"},
        {"#sum(2147483646, 1)", "l2147483647"},
        {"#sum(-2147483647)", "i-2147483647"},
        {"#sum(-2147483647, -1)", "l-2147483648"},
        {"#sum()", "i0"},
        {"#sum({list}, {scores})", "i66"},
        {"#avg()", "null"},
        {"#avg(1, 2)", "d1.5"},
        {"#max(-1.5, -2.5)", "d-1.5"},
        {"#max(-1, -2)", "i-1"},
        {"#max(1, null)", "i1"},
        {"#min(3, 1.5)", "d1.5"},
        {"#min(2147483647, 5)", "i5"},
        {"#max(2147483647, 5)", "l2147483647"},
        {"#max()", "l-9223372036854775808"},
        {"#min()", "l9223372036854775807"},
        {"#median(3, 1, 2)", "d2"},
        {"#median(4, 1, 3, 2)", "d2.5"},
        {"#median()", "null"},
        {"#stddev(5)", "null"},
        {"#stddev()", "null"},
        {"#sort(3, null, 1.5, '2', @(0))", "@(null i0 f1.5 l2 i3)"},
        {"#sort()", "@()"},
        // round is plus a half, truncated toward zero.
        {"#round(2.5)", "i3"},
        {"#round(-2.5)", "i-2"},
        {"#round(-1.2)", "i0"},
        {"#round(-1.6)", "i-1"},
        {"#round('7.4')", "i7"},
        {"#round()", "null"},
        {"#interval(1, 2, 3, 4)", "i93784"},
        {"#interval(0, 0, 1)", "i60"},
        {"#interval()", "i0"},
        {"#interval(0, 0, 0, 1, 99)", "i1"},
        // cast: names in exact case; another name leaves the value as it is.
        {"#cast('int', '42')", "i42"},
        {"#cast('int32', 4.9)", "i4"},
        {"#cast('Int', '42')", "s'42'"},
        {"#cast('double', 1)", "d1"},
        {"#cast('float64', '0.25')", "d0.25"},
        {"#cast('float', 1)", "f1"},
        {"#cast('bool', 'yes')", "btrue"},
        {"#cast('int64', 5)", "l5"},
        {"#cast('longlong', '6')", "l6"},
        {"#cast('short', 70000)", "?3:4464"},
        {"#cast('string', 3)", "s'3'"},
        {"#cast('char', 'xyz')", "?2:x"},
        {"#cast('time', 60)", "t60"},
        {"#cast('int')", "null"},
        // The operating system: Linux with an unknown release.
        {"#platform()", "s'Linux'"},
        {"#isplatform('Linux')", "btrue"},
        {"#isplatform('linux')", "btrue"},
        {"#isplatform('Windows')", "bfalse"},
        {"#isplatform(@('Windows', 'Linux'))", "btrue"},
        {"#isplatform()", "btrue"},
        {"#isplatform('nonsense')", "bfalse"},
        {"#issystem('x')", "bfalse"},
        {"#issystem('OSX10')", "bfalse"},
        {"#isarch(#arch())", "btrue"},
        {"#isarch('nonsense')", "bfalse"},
        {"#isOurOS()", "btrue"},
        {"#isOurOS('Linux')", "btrue"},
        {"#isOurOS('Windows')", "bfalse"},
        {"#isOurOS('Linux', 'x')", "bfalse"},
        {"#isOurOS(null, null, #arch())", "btrue"},
        {"#isOurOS(@(), @(), 'nonsense')", "bfalse"},
        {"#atLeastOS()", "btrue"},
        {"#atLeastOS('OSX10')", "null"},
        {"#atLeastOS('x')", "null"},
        {"#beforeOS('OSX10')", "null"},
        // Names are case-sensitive; unknown names give null.
        {"#isArch('x86_64')", "null"},
        {"#Sum(1)", "null"},
        {"#nosuch(1)", "null"},
        // isnull through names, references and subscripts.
        {"#isnull({missing})", "btrue"},
        {"#isnull('nothing')", "btrue"},
        {"#isnull({list})", "bfalse"},
        {"#isnull({list[2]})", "bfalse"},
        {"#isnull({list[3]})", "btrue"},
        {"#isnull({list[-1]})", "btrue"},
        {"#isnull({d['k']})", "bfalse"},
        {"#isnull({d['n']})", "btrue"},
        {"#isnull({word[0]})", "btrue"},
        {"#isnull(1 + 1)", "btrue"},
        {"#isnull()", "btrue"},
        {"#foreach('n', {scores}, {n} * 2)", "@(i2 i4 i6)"},
        {"#foreach('n', @(), {n})", "@()"},
        {"#foreach('n', 5, {n} & {foreach_index})", "@(s'50')"},
        {"#foreach('n', @('a', 'b'), {foreach_index})", "@(l0 l1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // An exception fails its own row only, and the loop goes on to the rest.
        try {
            EXPECT_EQ(show(run(c.text, m_data)), c.value);
        } catch (const IException& e) {
            ADD_FAILURE() << e.toString();
        }
    }
}

// The first table holds values that are no numbers (bool, dictionary, time) and sizes just outside
// the bounds: -1, and 1048577, one more than the largest allowed.
TEST_F(IntrinsicFunctions, ErrorsAndBounds) {
    const char* throwing[] = {
        "#sum(true)",          "#avg('a', $('k', 1))",   "#max(@(1, true))",
        "#sort(#localtime())", "#resize(@(1), 1048577)", "#resize(@(1), -1)",
        "#median(1, {d})",
    };
    for (const char* text : throwing) {
        SCOPED_TRACE(text);
        try {
            run(text, m_data);
            ADD_FAILURE() << "no exception";
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), IException::kCurriculumData);
        }
    }
    // The bound itself is still accepted.
    EXPECT_EQ(run("#resize(@(), 1048576)", m_data).toVArray().size(), 1048576u);
    // A million elements per function, but one outermost call and the calls in its arguments make at most
    // four million together, so that a loop cannot multiply them; the next call starts afresh.
    EXPECT_THROW(run("#foreach('n', #resize(@(), 4), #resize(@(), 1048576))", m_data), IException);
    // Three passes make 3 x 1048576 = 3145728 elements plus the 3 looped over, which is within the
    // limit; the four passes above reach 4194304 plus 4. If the count were not reset between
    // outermost calls, the repeated line would start from over three million and fail.
    EXPECT_EQ(run("#cnt(#foreach('n', #resize(@(), 3), #resize(@(), 1048576)))", m_data).toInt32(), 3);
    EXPECT_EQ(run("#cnt(#foreach('n', #resize(@(), 3), #resize(@(), 1048576)))", m_data).toInt32(), 3);

    // An index above the bound leaves the stored data as it was, also when it would have been converted.
    for (const char* text :
         {"#assign({list[1048577]}, 1)", "#assign({list[-1]}, 1)", "#assign({word[2000000]}, 1)"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(run(text, m_data), IException);
    }
    EXPECT_EQ(show(stored("list")), "@(i10 i20 i30)");
    EXPECT_EQ(show(stored("word")), "s'abc'");
    // A refused write must not mark the module either, or unchanged data would be due for saving.
    EXPECT_TRUE(m_data.dirtyModules().empty());

    // An argument's own exception passes through unchanged.
    try {
        // The inner sum fails while cnt is still evaluating its argument.
        run("#cnt(#sum(true))", m_data);
        ADD_FAILURE() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(std::string(e.message()), "Got unexpected type in numeric calcs.");
    }
}

// The steps build on each other: each works on the store as the earlier ones left it, so moving
// one changes what later lines must expect.
TEST_F(IntrinsicFunctions, AssignChangesTheStoredData) {
    // Index 5 in an array of three makes it six long, with nulls at 3 and 4.
    run("#assign({list[5]}, 1)", m_data);
    EXPECT_EQ(show(stored("list")), "@(i10 i20 i30 null null i1)");
    run("#assign('list', 'x')", m_data); // a literal names the alias too
    EXPECT_EQ(show(stored("list")), "s'x'");
    run("#assign({d['j']}, 2)", m_data);
    EXPECT_EQ(stored("d").toVDictionary()->at("j").toInt32(), 2);
    // The original k and n, plus the new j.
    EXPECT_EQ(stored("d").toVDictionary()->size(), 3u);

    // A value that is no container becomes one: an array for an integer index, a dictionary otherwise.
    run("#assign({nothing[1]}, 'b')", m_data);
    EXPECT_EQ(show(stored("nothing")), "@(null s'b')");
    run("#assign({word['k']}, 3)", m_data);
    ASSERT_EQ(stored("word").type(), IVariant::kDictionary);
    EXPECT_EQ(stored("word").toVDictionary()->at("k").toInt32(), 3);
    // An array keeps being an array for a text index (its number).
    run("#assign({scores['1']}, 9)", m_data);
    EXPECT_EQ(show(stored("scores")), "@(i1 i9 i3)");

    // Unknown aliases and too few arguments change nothing.
    EXPECT_TRUE(run("#assign({missing}, 1)", m_data).isNull());
    EXPECT_TRUE(run("#assign({scores[0]})", m_data).isNull());
    EXPECT_EQ(show(stored("scores")), "@(i1 i9 i3)");
    // Comparing the whole set also shows that no module besides M was marked.
    EXPECT_EQ(m_data.dirtyModules(), std::set<QXString<char>>{"M"});

    // ifelse evaluates both branches, so both assignments happen.
    put(m_data, "a", IVariant());
    put(m_data, "b", IVariant());
    run("ifelse(true, #assign('a', 1), #assign('b', 2))", m_data);
    EXPECT_EQ(stored("a").toInt32(), 1);
    EXPECT_EQ(stored("b").toInt32(), 2);
}

// Erasing changes the stored containers in place, so the module has to be marked dirty for
// saveData() to send the shorter array.
TEST_F(IntrinsicFunctions, EraseMarksTheModuleSoTheShorterArrayIsSaved) {
    supervisortest::ScopedRecordingProxies proxies;
    AGData data(AuthToken(5, "token"));
    put(data, "list", IVariant(ints({10, 20, 30})));
    put(data, "d", supervisortest::dictOf({{"k", IVariant(1)}, {"j", IVariant(2)}}));
    // Saves once and then empties the record, so that the dirty mark and the saved data seen later
    // can only come from the erase.
    data.saveData(5, false);
    ASSERT_TRUE(data.dirtyModules().empty());
    proxies.record.saved.clear();

    // The first two targets exist; the absent key, the index past the end and the unknown alias
    // are passed over without an error. Removing element 0 moves the others down, so 20 becomes
    // the first, and d keeps only j.
    run("#erase({list[0]}, {d['k']}, {d['absent']}, {list[7]}, {missing})", data);
    EXPECT_EQ(show(data.getData("M", "list")), "@(i20 i30)");
    EXPECT_EQ(data.getData("M", "d").toVDictionary()->size(), 1u);
    EXPECT_EQ(data.dirtyModules(), std::set<QXString<char>>{"M"});
    data.saveData(5, false);
    ASSERT_EQ(proxies.record.saved.count("M"), 1u);
    // A module is saved as one dictionary with the stored names as keys, so the array is looked up
    // inside it.
    CountedPointer<VDictionary> saved = proxies.record.saved["M"].toVDictionary();
    EXPECT_EQ(show(saved->at("list")), "@(i20 i30)");

    // Without an index the stored value becomes null.
    run("#erase('list')", data);
    EXPECT_TRUE(data.getData("M", "list").isNull());
}

// A lookup that created missing entries, as operator[] does on a standard map, would still answer
// true here; the key count and the dirty set are what reveal it.
TEST_F(IntrinsicFunctions, IsnullNeverAddsKeys) {
    EXPECT_TRUE(run("#isnull({d['absent']})", m_data).toBool());
    EXPECT_EQ(stored("d").toVDictionary()->count("absent"), 0u);
    EXPECT_TRUE(m_data.dirtyModules().empty());
}

// The index counts from 0, so the first loop adds 1 + 0, 2 + 1 and 3 + 2.
TEST_F(IntrinsicFunctions, ForeachAddsAndRemovesItsAliases) {
    // A loop variable without an alias gets one for the loop, in the transient module "SuperReserved".
    EXPECT_EQ(show(run("#foreach('n', {scores}, {n} + {foreach_index})", m_data)), "@(i1 i3 i5)");
    EXPECT_FALSE(m_data.GetAlias("n"));
    EXPECT_FALSE(m_data.GetAlias("foreach_index"));
    // Only the aliases go away. The last element, 3, and the last index, 2, remain in the
    // transient module.
    EXPECT_EQ(m_data.getTransientData("SuperReserved", "n").toInt32(), 3);
    EXPECT_EQ(m_data.getTransientData("SuperReserved", "foreach_index").toInt64(), 2);

    // An existing alias is used and kept; a body that throws still removes the loop's own aliases.
    EXPECT_THROW(run("#foreach('word', {scores}, #sum(true))", m_data), IException);
    EXPECT_TRUE(m_data.GetAlias("word"));
    // The body throws in the first pass, after the first element, 1, was assigned. It went to
    // module M because the loop wrote through the existing alias.
    EXPECT_EQ(stored("word").toInt32(), 1);
    EXPECT_FALSE(m_data.GetAlias("foreach_index"));

    CapturedLog log;
    // A wrong number of arguments gives null and a log line, not an exception.
    EXPECT_TRUE(run("#foreach('n', {scores})", m_data).isNull());
    EXPECT_TRUE(log.contains("Supervisor: From (IAGIntrinsicCriteria::eval_foreach): Wrong number of "
                             "arguments for 'foreach'. Expected 3, got 2"));
}

TEST_F(IntrinsicFunctions, ArchitectureIsTheMachines) {
    std::string machine = testsupport::runProgram({"uname", "-m"});
    // uname ends its output with a newline, which would spoil the comparison.
    while (!machine.empty() && machine.back() == '\n')
        machine.pop_back();
    EXPECT_EQ(run("#arch()", m_data).toString(), machine.c_str());
    // Only the type is checked, as the text depends on the machine that runs the test.
    EXPECT_EQ(run("#system()", m_data).type(), IVariant::kString);
}

// The script gets the lists as arguments and prints mean, median and deviation for each in that
// order, so the reads below must keep to the same sequence. The lists include odd and even
// lengths, a single value, equal values and widely different magnitudes.
TEST_F(IntrinsicFunctions, StatisticsAgreeWithPython) {
    const std::vector<std::string> lists = {"1,2,3,4", "5",          "2.5,1,7", "-3,8,8,1e6,0.001,-2.5e-3",
                                            "1,1,1,1", "3,1,2,9,4,4"};
    std::vector<std::string> args = {"python3", testsupport::dataPath("Supervisor/intrinsic_reference.py"),
                                     "stats"};
    args.insert(args.end(), lists.begin(), lists.end());
    std::istringstream reference(testsupport::runProgram(args));
    for (const std::string& list : lists) {
        SCOPED_TRACE(list);
        std::string mean, median, stdev;
        reference >> mean >> median >> stdev;
        // The numbers reach the functions as doubles from the store (literals would be 32-bit floats).
        IVariant::VArray values;
        std::istringstream items(list);
        for (std::string item; std::getline(items, item, ',');)
            values.emplace_back(std::stod(item));
        put(m_data, "values", IVariant(values));
        const std::string call = "({values})";
        const struct {
            const char* function;
            const std::string& expected;
        } checks[] = {{"avg", mean}, {"median", median}, {"stddev", stdev}};
        for (const auto& check : checks) {
            SCOPED_TRACE(check.function);
            const IVariant got = run("#" + std::string(check.function) + call, m_data);
            // The script prints - where a statistic is undefined, as the deviation of a single
            // value is; the function must then give null.
            if (check.expected == "-") {
                EXPECT_TRUE(got.isNull());
                continue;
            }
            ASSERT_EQ(got.type(), IVariant::kDouble);
            const double want = std::stod(check.expected);
            // The tolerance is relative, so it fits large and small results alike. For the
            // deviation of 1,1,1,1 the expected 0 leaves only the tiny absolute part, so the
            // result has to be practically exact.
            EXPECT_NEAR(got.toDouble(), want, std::fabs(want) * 1e-14 + 1e-300);
        }
    }
}

TEST_F(IntrinsicFunctions, CalendarAgreesWithPythonAcrossDaylightSaving) {
    // Must be in place before the first calendar call; the script gets the same zone as an
    // argument. In spring 1711846799 is 01:59:59 local time and the next second is 03:00:00. In
    // autumn 1729990799 is 02:59:59 and the next second is 02:00:00 again.
    testsupport::ScopedTimeZone zone("Europe/Berlin");
    // Both sides of the spring and autumn changes of 2024, a year's end and a leap day.
    const std::vector<int64_t> instants = {1711846799, 1711846800, 1711848600, 1729990799, 1729990800,
                                           1729994400, 1735689599, 1735689600, 1709164800, 0};
    std::vector<std::string> args = {"python3", testsupport::dataPath("Supervisor/intrinsic_reference.py"),
                                     "fields", "Europe/Berlin"};
    for (int64_t t : instants)
        args.push_back(std::to_string(t));
    std::istringstream reference(testsupport::runProgram(args));
    const char* functions[] = {"year", "month", "day", "hour", "minute", "second", "wday"};
    for (int64_t t : instants) {
        SCOPED_TRACE(t);
        // Lives for one pass, so each instant gets its own stopped clock and the seven calls below
        // read the same moment.
        FakeAdmin admin(t);
        // Confirms that the stopped clock is in use before its fields are compared.
        EXPECT_EQ(run("#servertime()", m_data).toITime().seconds(), t);
        // The script prints the fields of an instant in the order of this array, so the two must
        // change together.
        for (const char* function : functions) {
            int expected = 0;
            reference >> expected;
            EXPECT_EQ(show(run("#" + std::string(function) + "()", m_data)), "i" + std::to_string(expected))
                << function;
        }
    }

    // todate reads local fields, with the defaults 0, 1, 1, 0, 0, 0 for missing ones.
    const std::vector<std::string> rows = {"2024,3,31,1,30,0",  "2024,3,31,3,30,0", "2024,10,27,1,30,0",
                                           "2024,10,27,3,30,0", "2024,1,1,0,0,0",   "2024,2,29,23,59,59"};
    // The rows stay clear of 2:30 on the days of change: that time does not exist on 31 March and
    // occurs twice on 27 October, so its seconds would depend on how a library resolves it.
    args = {"python3", testsupport::dataPath("Supervisor/intrinsic_reference.py"), "todate", "Europe/Berlin"};
    args.insert(args.end(), rows.begin(), rows.end());
    std::istringstream seconds(testsupport::runProgram(args));
    for (const std::string& row : rows) {
        SCOPED_TRACE(row);
        int64_t expected = 0;
        seconds >> expected;
        // The row is pasted in as the argument list, so the script and the function work from the
        // same text.
        EXPECT_EQ(show(run("#todate(" + row + ")", m_data)), "t" + std::to_string(expected));
    }
    EXPECT_EQ(run("#todate(2024)", m_data).toITime(), run("#todate(2024, 1, 1, 0, 0, 0)", m_data).toITime());
}

// No FakeAdmin here, so the real clock is read. The two results are bracketed by direct readings
// and compared with <=, because a second may pass between any two calls.
TEST_F(IntrinsicFunctions, WithoutASessionTheServerTimeIsTheLocalClock) {
    const int64_t before = ITime().seconds();
    const int64_t got = run("#servertime()", m_data).toITime().seconds();
    const int64_t local = run("#localtime()", m_data).toITime().seconds();
    EXPECT_LE(before, got);
    EXPECT_LE(got, local);
    EXPECT_LE(local, ITime().seconds());
}

} // namespace intrinsicfunctionstest
