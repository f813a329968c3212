// The system service natives of Date, Net, Variant, VArray and Dictionary: the registration against the
// javac-compiled declarations, a script calling every one through the interpreter, conversions against a
// transcription of the C library's prefix rules, dates against Python, handle misuse, and the net utilities
// against openssl, base64 and Python's urllib.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Interp/Classes/JClass.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/SystemNatives.h"
#include "Net/Security/NetSecurity.h"
#include "Net/Transport/NetApp.h"
#include "NetClient/IAdmin.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/ScopedTimeZone.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/System/ITime.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace systemnativestest {

// Yields the interned string, so equal texts give the same pointer.
// RegistrationEqualsTheDeclarations depends on this: it compares pairs of these pointers, not the
// characters behind them.
const QXString<char>* nm(const std::string& text) {
    return UniqueString::Get(text.c_str());
}

// The local clock of IAdmin fixed at 2024-01-15 09:30:00 UTC while it lives.
// A fixed local clock and no skew (another test may have left one), put back as they were afterwards.
struct IAdminClock {
    // The skew is read in the initialiser list, before the body sets it to zero; reading it
    // afterwards would save the zero and lose the earlier value.
    IAdminClock() : m_skew(IAdmin::serverTimeSkew()) {
        IAdmin::setLocalClock([] { return ITime(1705311000); });
        IAdmin::serverTimeSkew(0);
    }
    // Clears the fixed clock with a null function and writes back the skew saved by the
    // constructor.
    ~IAdminClock() {
        IAdmin::setLocalClock(nullptr);
        IAdmin::serverTimeSkew(m_skew);
    }
    long m_skew;
};

// The order matters: the expected registration list is built class by class from this array and
// compared with the order in which the natives registered.
const char* const kUtilClasses[] = {"Date", "Net", "Variant", "VArray", "Dictionary"};

// gtest builds a new fixture for each test, so handles and script objects of one test do not carry
// over into the next.
class SystemNatives : public ::testing::Test {
protected:
    // The classes go into the store before the interpreter starts. A failed ASSERT here makes
    // gtest skip the test body, so no test runs on a half-prepared machine.
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        for (const char* cls : {"Variant", "VArray", "Dictionary", "DictionaryValueType", "Date", "Net"})
            m_store.addClass(std::string("com.orrindal.") + cls);
        // SystemScript holds the static methods that run() invokes; Unbound is the class named in
        // the log when a script calls a native that has no registration.
        for (const char* cls : {"sample.SystemScript", "sample.Unbound"})
            m_store.addClass(cls);
        ASSERT_TRUE(m_machine.InitInterpreter(nullptr));
        m_machine.m_loader.InitStringClass();
    }
    NativeInterface& bridge() { return *m_machine.m_native; }

    // Calls a native directly, without a script. Arguments and results are raw 32-bit slots:
    // handles, integers and booleans take one slot, a double comes back in two.
    std::vector<uint32_t> call(const std::string& cls, const char* method, const std::vector<uint32_t>& args) {
        return interptest::callNative(m_machine, cls, method, args);
    }
    // Returns the first result slot. A native that returned nothing gives 0xDEADBEEF, so a missing
    // result cannot pass for 0, which the tests expect for null handles and failed lookups.
    uint32_t one(const std::string& cls, const char* method, const std::vector<uint32_t>& args) {
        const std::vector<uint32_t> out = call(cls, method, args);
        return out.empty() ? 0xDEADBEEF : out[0];
    }
    uint32_t str(const std::string& text) { return uint32_t(m_machine.NewString(QXString<char>(text))); }
    std::string text(uint32_t reference) { return m_machine.stringText(reference); }
    // Makes a script int array with the fields in the order of C's struct tm: years since 1900,
    // month from 0, day, hour, minute, second. {124, 0, 15, 10, 30, 0} is 15 January 2024,
    // 10:30:00. The length follows the argument, so a test can also make an array that is too
    // short.
    uint32_t dateArray(std::vector<int32_t> fields) {
        const int a = m_machine.NewArray(uint32_t(fields.size()), Interpreter::kInt);
        std::memcpy(m_machine.m_handles[a].m_object->m_data, fields.data(), fields.size() * 4);
        return uint32_t(a);
    }
    // Copies the elements out of the array behind the handle. The cast is unchecked, so the
    // reference must be that of an int array.
    std::vector<int32_t> ints(uint32_t reference) {
        const auto* a = static_cast<const JArray*>(m_machine.m_handles[reference].m_object);
        return std::vector<int32_t>(reinterpret_cast<const int32_t*>(a->m_data),
                                    reinterpret_cast<const int32_t*>(a->m_data) + a->m_length);
    }
    IVariant run(const char* method, const std::vector<IVariant>& args) {
        return m_machine.InvokeStaticMethod(nm("sample.SystemScript"), nm(method), args, true);
    }
    // Creates the variant through the native, so that it has a regular handle, then assigns the
    // value straight into the object behind that handle. This gives tests any kind of value
    // without going through the setters under test. The caller releases the handle.
    uint32_t variantOf(const IVariant& value) {
        const uint32_t v = one("Variant", "Create", {});
        *static_cast<IVariant*>(bridge().m_resources.getPointer<ScriptHandles::kVariant>(int32_t(v))) = value;
        return v;
    }
    // Runs the call and returns the code of the IException it throws, or 0 if it throws nothing.
    // An exception of another type passes through and fails the test.
    int failureCode(const std::function<void()>& run) {
        try {
            run();
        } catch (const IException& e) {
            return e.code();
        }
        return 0;
    }
    static uint32_t bits(float f) {
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    }

    // Declared before the machine, so it is constructed first and destroyed last; the class store
    // therefore outlives the interpreter that loads from it.
    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
};

// Every class in its order, every method with its declaration's slots, as javap lists them.
TEST_F(SystemNatives, RegistrationEqualsTheDeclarations) {
    std::vector<std::string> classes;
    for (const char* cls : kUtilClasses)
        classes.push_back(std::string("com.orrindal.") + cls);
    std::vector<std::pair<const QXString<char>*, const QXString<char>*>> expected;
    // Walks the declarations rather than the registrations, so a declared native without an entry
    // is found here; an extra or misplaced registration shows up in the order comparison at the
    // end.
    for (const interptest::DeclaredNative& declared : interptest::declaredNatives(classes)) {
        const NativeInterface::NativeEntry* entry = bridge().findEntry(nm(declared.cls), nm(declared.method));
        // Has to be an ASSERT, because the next lines dereference the entry.
        ASSERT_NE(entry, nullptr) << declared.cls << "." << declared.method;
        EXPECT_EQ(entry->argSlots, declared.argSlots) << declared.cls << "." << declared.method;
        EXPECT_EQ(entry->resultSlots, declared.resultSlots) << declared.cls << "." << declared.method;
        expected.emplace_back(nm(declared.cls), nm(declared.method));
    }
    // Keeps the loop from passing on an empty or shortened list of declarations.
    EXPECT_EQ(expected.size(), 48u);
    // Empties the record and registers the utility classes again, so that the list holds these
    // natives alone and can be compared whole, order included.
    bridge().m_registrationOrder.clear();
    bridge().initClassDefsUtil();
    EXPECT_EQ(bridge().m_registrationOrder, expected);
}

// A compiled script calls every native through the interpreter; the results show the stack stayed balanced.
TEST_F(SystemNatives, ScriptCallsEveryNative) {
    // Fixes the zone that local times depend on. Berlin is one hour, 3600 seconds, ahead of UTC in
    // winter.
    testsupport::ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(run("textOf", {IVariant("abc")}).toString(), "abc");
    EXPECT_EQ(run("intOf", {IVariant("0x1F")}).toInt32(), 31);
    EXPECT_TRUE(run("boolOf", {IVariant("yes")}).toBool());
    EXPECT_EQ(run("numbers", {IVariant(1), IVariant(77)}).toInt32(), 50);
    EXPECT_EQ(run("compareIntText", {IVariant(5), IVariant("5")}).toInt32(), 0);
    const int expectedDate[6] = {124, 0, 15, 10, 30, 0};
    for (int field = 0; field < 6; ++field)
        EXPECT_EQ(run("dateField", {IVariant(field)}).toInt32(), expectedDate[field]) << field;
    EXPECT_EQ(run("arrayOfText", {IVariant("(1, 2,3)")}).toInt32(), 302);
    EXPECT_EQ(run("arrays", {IVariant(5)}).toInt32(), 5042);
    // The expected order is by character code: the capital "B" precedes the small letters, and "a"
    // precedes "aa" because it is its prefix.
    const char* const keys[] = {"B", "a", "aa", "b"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(run("keyAt", {IVariant(i)}).toString(), keys[i]);
    EXPECT_EQ(run("valueAt", {IVariant(0)}).toString(), "8");
    EXPECT_EQ(run("valueAt", {IVariant(1)}).toString(), "7");
    EXPECT_EQ(run("dictionaries", {}).toInt32(), 133);
    EXPECT_EQ(run("dates", {IVariant(0)}).toInt32(), -1);
    EXPECT_EQ(run("dates", {IVariant(1)}).toInt32(), 1);
    EXPECT_EQ(run("dates", {IVariant(2)}).toInt32(), 4);
    EXPECT_EQ(run("dates", {IVariant(3)}).toInt32(), 29);
    EXPECT_EQ(run("dates", {IVariant(4)}).toInt32(), -3600);
    EXPECT_EQ(run("dates", {IVariant(5)}).toInt32(), 6);
    EXPECT_EQ(run("dateText", {IVariant("%Y-%m-%d")}).toString(), "2024-01-15");
    EXPECT_FALSE(run("ready", {}).toBool());
    EXPECT_EQ(run("escape", {IVariant("a b&c=d")}).toString(), "a%20b%26c%3Dd");
    EXPECT_EQ(run("unescape", {IVariant("%3Cb%3E")}).toString(), "<b>");
    // Base64 turns 64 cipher bytes into 88 characters. They are broken after 72, which leaves 16
    // for the second line, and both lines end in a line feed.
    EXPECT_EQ(run("encrypt", {IVariant("secret"), IVariant(false)}).toString().size(), 72u + 1 + 16 + 1);
    // Every object the script made was released with it.
    EXPECT_EQ(bridge().m_resources.takeAllScriptOwned().size(), 0u);
    // An unregistered native: one "RT" record, the call yields 0 and the script goes on.
    CapturedLog captured;
    EXPECT_EQ(run("unknownNative", {IVariant(9)}).toInt32(), 9);
    // Either wording is accepted, but the two counts must add up to one, so the failed call may
    // not be logged twice.
    EXPECT_EQ(captured.linesWith("does not have a method named 'missing'").size() +
                  captured.linesWith("Class 'sample.Unbound' not found").size(),
              1u);
    EXPECT_EQ(captured.linesWith("RT").size(), 1u);
}

// Conversions of texts against the C library's prefix rules as Python transcribes them.
TEST_F(SystemNatives, ConversionsFollowThePrefixRules) {
    const std::vector<std::string> texts = {"0x1F", "-5", "12abc", "abc", " 42", "010", "1e3x", "2.5", "-0x10", ""};
    // The reference program gets the texts as arguments and prints one line for each in the same
    // order, which is why the loop can read its output in step with the list.
    std::vector<std::string> args = {"/usr/bin/python3", testsupport::dataPath("Interp/system/conversion_reference.py")};
    args.insert(args.end(), texts.begin(), texts.end());
    std::istringstream reference(testsupport::runProgram(args));
    std::string line;
    for (const std::string& t : texts) {
        ASSERT_TRUE(std::getline(reference, line));
        // Skips everything up to the tab; after it come the expected integer and the expected
        // double.
        std::istringstream fields(line.substr(line.find('\t') + 1));
        int32_t asInt = 0;
        double asDouble = 0;
        fields >> asInt >> asDouble;
        const uint32_t v = variantOf(IVariant(QXString<char>(t)));
        EXPECT_EQ(int32_t(one("Variant", "toInt", {v})), asInt) << t;
        const std::vector<uint32_t> d = call("Variant", "toDouble", {v});
        // A double fills two result slots with the low word first. The bits are joined and copied
        // into a double, since converting the integer would change the value.
        uint64_t b = uint64_t(d[0]) | (uint64_t(d[1]) << 32);
        double got;
        std::memcpy(&got, &b, sizeof got);
        EXPECT_DOUBLE_EQ(got, asDouble) << t;
        call("Variant", "Release", {v});
    }
    // The other cases: booleans, texts, arrays, comparisons, null handles.
    struct Row {
        IVariant value;
        bool asBool;
        const char* asText;
    };
    // The rows pin down some easily confused cases: "True" keeps its capital as text, 0.5 counts
    // as true although its integer part is 0, and an empty variant is false with an empty text.
    const Row rows[] = {{IVariant("yes"), true, "yes"},  {IVariant("True"), true, "True"},
                        {IVariant("no"), false, "no"},   {IVariant(2.5), true, "2.5"},
                        {IVariant(true), true, "true"},  {IVariant(false), false, "false"},
                        {IVariant(0.5), true, "0.5"},    {IVariant(), false, ""}};
    for (const Row& row : rows) {
        const uint32_t v = variantOf(row.value);
        EXPECT_EQ(one("Variant", "toBoolean", {v}), row.asBool ? 1u : 0u) << row.asText;
        EXPECT_EQ(text(one("Variant", "toString", {v})), row.asText);
        call("Variant", "Release", {v});
    }
    const uint32_t v = variantOf(IVariant("(1, 2,3)"));
    // The conversion happens inside the variant: the text is replaced by an array of three
    // elements. Asking again therefore gives the same handle, and the later compare with this
    // variant sees an array, not a text.
    const uint32_t a = one("Variant", "toVArray", {v});
    EXPECT_EQ(one("VArray", "size", {a}), 3u);
    EXPECT_EQ(text(one("Variant", "toString", {one("VArray", "item", {a, 2})})), "3");
    EXPECT_EQ(one("Variant", "toVArray", {v}), a) << "an array stays the same array";
    const uint32_t five = variantOf(IVariant(5));
    const uint32_t fiveText = variantOf(IVariant("5"));
    const uint32_t none = variantOf(IVariant());
    // Number and text compare by value, so 5 equals "5". An empty variant sorts before a number,
    // and so does the array.
    EXPECT_EQ(one("Variant", "compare", {five, fiveText}), 0u);
    EXPECT_EQ(int32_t(one("Variant", "compare", {none, five})), -1);
    EXPECT_EQ(int32_t(one("Variant", "compare", {five, none})), 1);
    EXPECT_EQ(int32_t(one("Variant", "compare", {v, five})), -1);
    // More of the text forms and integer conversions.
    {
        testsupport::ScopedTimeZone zone("Europe/Berlin");
        IVariant pair;
        // The first call turns the empty variant into an array; the second returns that same
        // array, so both elements end up in one list.
        pair.toVArray().push_back(IVariant(1));
        pair.toVArray().push_back(IVariant("a"));
        const uint32_t list = variantOf(pair);
        EXPECT_EQ(text(one("Variant", "toString", {list})), "(1, a)");
        const uint32_t eve = variantOf(IVariant());
        // Fields count the year from 1900 and the month from 0, while the text shows the calendar
        // values: 124 and 11 become 2024 and 12. Reading the date back gives the same six fields.
        call("Variant", "setDate", {eve, 124, 11, 31, 23, 59, 0});
        EXPECT_EQ(text(one("Variant", "toString", {eve})), "12/31/2024 23:59:00");
        EXPECT_EQ(ints(one("Variant", "toDate", {eve})), (std::vector<int32_t>{124, 11, 31, 23, 59, 0}));
        const uint32_t wide = variantOf(IVariant(int64_t(0x123456789LL)));
        // The integer is cut to its low 32 bits, not clamped: 0x123456789 loses its leading 1 and
        // becomes 0x23456789.
        EXPECT_EQ(one("Variant", "toInt", {wide}), 0x23456789u);
        for (uint32_t h : {list, eve, wide})
            call("Variant", "Release", {h});
    }
    // toDictionary replaces a text by an empty dictionary, once; a shared dictionary shows changes both ways,
    // a copied value does not.
    {
        const uint32_t holder = variantOf(IVariant("text"));
        const uint32_t inside = one("Variant", "toDictionary", {holder});
        EXPECT_NE(inside, 0u);
        EXPECT_EQ(one("Variant", "toDictionary", {holder}), inside);
        // An empty dictionary still returns an array of keys, not a null reference.
        EXPECT_EQ(one("Dictionary", "getKeys", {inside}) != 0, true);
        const uint32_t d = one("Dictionary", "Create", {});
        const uint32_t shared = variantOf(IVariant());
        // The key is added after the dictionary was put into the variant. Finding it through the
        // variant shows that both refer to one dictionary.
        call("Variant", "setDictionary", {shared, d});
        call("Dictionary", "setString", {d, str("seen"), str("yes")});
        EXPECT_EQ(one("Dictionary", "hasKey", {one("Variant", "toDictionary", {shared}), str("seen")}), 1u);
        const uint32_t source = variantOf(IVariant(1));
        call("Dictionary", "setVariant", {d, str("copy"), source});
        // Changed after the value was stored; the entry must still read 1, which shows that
        // setVariant copied it.
        call("Variant", "setInt", {source, 2});
        EXPECT_EQ(one("Variant", "toInt", {one("Dictionary", "getVariant", {d, str("copy"), 0})}), 1u);
        call("Dictionary", "Release", {d});
        for (uint32_t h : {holder, shared, source})
            call("Variant", "Release", {h});
    }
    // Null handles: the record for each Variant native that has one, neutral results.
    CapturedLog captured;
    EXPECT_EQ(one("Variant", "toString", {0}), 0u);
    EXPECT_EQ(one("Variant", "toInt", {0}), 0u);
    EXPECT_EQ(one("Variant", "toDate", {0}), 0u);
    call("Variant", "setInt", {0, 3});
    // A null operand gives 0, the same result as for equal values, so the log record is what tells
    // the two apart.
    EXPECT_EQ(one("Variant", "compare", {five, 0}), 0u);
    // The four are toString, toInt, toDate and setInt; compare writes its own record, counted on
    // the next line.
    EXPECT_EQ(captured.linesWith("Null Pointer in variant.").size(), 4u);
    EXPECT_EQ(captured.linesWith("Variant_compare").size(), 1u);
    for (uint32_t h : {v, five, fiveText, none})
        call("Variant", "Release", {h});
}

// Dates under a zone with daylight saving time, against Python's datetime and time.mktime.
TEST_F(SystemNatives, DatesAgreeWithPython) {
    testsupport::ScopedTimeZone zone("Europe/Berlin");
    // The first row must be 1 January 1970, because the loop takes its ordinal day as the base for
    // daysLater. The others cover both clock changes of 2024, the leap year 2000, the common year
    // 2100 and a 30 February that does not exist.
    const std::vector<std::vector<int32_t>> dates = {
        {70, 0, 1, 0, 0, 0},   {124, 1, 29, 0, 0, 0}, {124, 2, 30, 12, 0, 0}, {124, 2, 31, 12, 0, 0},
        {100, 1, 29, 8, 0, 0}, {200, 1, 28, 8, 0, 0}, {124, 9, 27, 23, 0, 0}, {124, 9, 28, 1, 0, 0},
        {124, 0, 15, 10, 30, 0}, {124, 1, 30, 0, 0, 0}};
    std::string script =
        "import datetime, time\n"
        "for y, mo, d, h, mi, s in " ;
    script += "[";
    for (const auto& f : dates)
        script += "(" + std::to_string(f[0]) + "," + std::to_string(f[1]) + "," + std::to_string(f[2]) + "," +
                  std::to_string(f[3]) + "," + std::to_string(f[4]) + "," + std::to_string(f[5]) + "),";
    // Adds 1900 and 1 to get calendar years and months. The final -1 leaves it to mktime to decide
    // whether summer time applies. The day is taken from the resulting timestamp, so 30 February
    // is already 1 March in the expected values.
    script += "]:\n"
              "    t = int(time.mktime((y + 1900, mo + 1, d, h, mi, s, 0, 0, -1)))\n"
              "    n = datetime.datetime.fromtimestamp(t)\n"
              "    day = datetime.date(n.year, n.month, n.day)\n"
              "    print(t, day.toordinal(), (day.toordinal() % 7), n.strftime('%Y-%m-%d'))\n";
    // mktime and fromtimestamp work in local time too, so the results agree only if Python runs in
    // the zone set above.
    std::istringstream reference(testsupport::runProgram({"/usr/bin/python3", "-c", script}));
    const uint32_t epoch = dateArray({70, 0, 1, 0, 0, 0});
    long epochOrdinal = 0;
    CapturedLog captured;
    for (const auto& f : dates) {
        long seconds = 0, ordinal = 0, weekday = 0;
        std::string formatted;
        // The four values are read in the order in which the script prints them; the date format
        // has no blank, so one extraction takes it whole.
        reference >> seconds >> ordinal >> weekday >> formatted;
        if (epochOrdinal == 0)
            epochOrdinal = ordinal;
        const uint32_t a = dateArray(f);
        // The native returns 32 bits, so the expected value is cut the same way. This matters for
        // the row in 2100, whose time of about 4.1 billion seconds exceeds the signed range.
        EXPECT_EQ(int32_t(one("Date", "getTime", {a})), int32_t(seconds)) << f[0] << "/" << f[1] << "/" << f[2];
        // Python's ordinal day 1 is a Monday; Sunday is 0 here.
        EXPECT_EQ(int32_t(one("Date", "getWeekDay", {a})), int32_t(weekday)) << f[2];
        EXPECT_EQ(int32_t(one("Date", "daysLater", {a, epoch})), int32_t(ordinal - epochOrdinal)) << f[2];
        EXPECT_EQ(text(one("Date", "toString", {a, str("%Y-%m-%d")})), formatted) << f[2];
    }
    // 30 February is 1 March (weekday, days and text each log it); 31 March is a date as it is.
    EXPECT_EQ(captured.linesWith("normalised to 2024-3-1 0:0:0").size(), 3u);
    // Counting the bare word as well shows that the other nine rows were taken as they are;
    // getTime adds no record for 30 February.
    EXPECT_EQ(captured.linesWith("normalised").size(), 3u);
    // Across the autumn change: 26 and 28 October are two days apart whatever the hours.
    EXPECT_EQ(one("Date", "daysLater", {dateArray({124, 9, 28, 0, 0, 0}), dateArray({124, 9, 26, 23, 59, 0})}), 2u);
    // 2000 is a leap year because 400 divides it; 2100 is not, as it is divisible by 100 but not
    // by 400. Months count from 0, so 12 is out of range and is answered with the 31 days of
    // January.
    EXPECT_EQ(one("Date", "daysInMonth", {100, 1}), 29u);
    EXPECT_EQ(one("Date", "daysInMonth", {200, 1}), 28u);
    EXPECT_EQ(one("Date", "daysInMonth", {124, 12}), 31u);
    EXPECT_EQ(captured.linesWith("Invalid month passed. Defaulting to January.").size(), 1u);
    // Results come back as unsigned slots, so "earlier" appears as uint32_t(-1).
    EXPECT_EQ(one("Date", "compare", {dateArray({124, 0, 1, 0, 0, 1}), dateArray({124, 0, 1, 0, 0, 2})}), uint32_t(-1));
    EXPECT_EQ(one("Date", "compare", {dateArray({124, 0, 1, 0, 0, 2}), dateArray({124, 0, 1, 0, 0, 1})}), 1u);
    EXPECT_EQ(one("Date", "compare", {epoch, epoch}), 0u);
    // The empty format is "%x %X".
    EXPECT_EQ(text(one("Date", "toString", {dateArray({124, 0, 15, 10, 30, 0}), str("")})),
              std::string(ITime(1705311000).toString("%x %X", ITime::ZoneLocal)));
    // "now" is the server's clock: local clock plus skew.
    IAdminClock clock;
    // The fixed clock stands at 09:30 UTC, which is 10:30 in Berlin in January; the array holds
    // local time.
    EXPECT_EQ(ints(one("Date", "now", {})), (std::vector<int32_t>{124, 0, 15, 10, 30, 0}));
    // A date array that is null, short or of another kind fails the call.
    EXPECT_EQ(failureCode([&] { one("Date", "getWeekDay", {0}); }), 8192);
    // Three fields where six are needed.
    EXPECT_EQ(failureCode([&] { one("Date", "getWeekDay", {dateArray({124, 0, 1})}); }), 8192);
    // A string handle names a real object, but not an int array, so it is refused like the null
    // one.
    EXPECT_EQ(failureCode([&] { one("Date", "getTime", {str("abcdefgh")}); }), 8192);
}

// A handle of another kind, a released one, an element after "resize" and a value after "erase": each takes
// the null path, never the memory behind it.
TEST_F(SystemNatives, HandleMisuseTakesTheNullPath) {
    const uint32_t v = variantOf(IVariant(7));
    const uint32_t a = one("VArray", "Create", {});
    call("VArray", "resize", {a, 4});
    const uint32_t element = one("VArray", "item", {a, 1});
    call("Variant", "setInt", {element, 5});
    // Growing the array makes the element handle taken before it stale. The element's value 5
    // survives and is read again further down through a new handle.
    call("VArray", "resize", {a, 100});
    const uint32_t d = one("Dictionary", "Create", {});
    // The last argument 1 creates the missing entry and returns a handle to its value.
    const uint32_t value = one("Dictionary", "getVariant", {d, str("k"), 1});
    // This array lives inside the dictionary's value, so erasing the key below invalidates both
    // handles, the value's and the array's.
    const uint32_t inner = one("Variant", "toVArray", {value});
    call("Dictionary", "erase", {d, str("k")});
    const uint32_t released = variantOf(IVariant(3));
    call("Variant", "Release", {released});
    // Starts after the setup, so the records counted below come from the misuse alone.
    CapturedLog captured;
    // A Variant handle given to VArray and Dictionary natives.
    EXPECT_EQ(one("VArray", "size", {v}), 0u);
    EXPECT_EQ(one("VArray", "item", {v, 0}), 0u);
    call("VArray", "resize", {v, 3});
    EXPECT_EQ(one("Dictionary", "hasKey", {v, str("k")}), 0u);
    EXPECT_EQ(one("Dictionary", "getKeys", {v}), 0u);
    call("Dictionary", "setString", {v, str("k"), str("x")});
    // Releasing the variant through natives of the wrong kind must not destroy it; the toString
    // check below still reads 7.
    call("Dictionary", "Release", {v});
    call("VArray", "Release", {v});
    EXPECT_EQ(text(one("Variant", "toString", {v})), "7") << "the variant is untouched";
    // A VArray or Dictionary handle given to Variant natives, and stale handles.
    for (uint32_t stale : {a, d, released, element, value, inner}) {
        EXPECT_EQ(one("Variant", "toInt", {stale}), 0u) << stale;
        call("Variant", "setString", {stale, str("overwritten")});
        call("Variant", "Release", {stale});
    }
    EXPECT_EQ(one("VArray", "size", {inner}), 0u);
    // Six handles with two records each, from toInt and setString. Releasing a stale handle logs
    // nothing.
    EXPECT_EQ(captured.linesWith("Null Pointer in variant.").size(), 12u);
    // The array kept its size and its later elements.
    EXPECT_EQ(one("VArray", "size", {a}), 100u);
    EXPECT_EQ(one("Variant", "toInt", {one("VArray", "item", {a, 1})}), 5u);
    // Sizes: negative and above the maximum fail before anything changes; 0 empties.
    EXPECT_EQ(failureCode([&] { call("VArray", "resize", {a, uint32_t(-1)}); }), 8192);
    EXPECT_EQ(failureCode([&] { call("VArray", "resize", {a, 1000001}); }), 8192);
    // Both refused sizes left the array at 100 elements.
    EXPECT_EQ(one("VArray", "size", {a}), 100u);
    call("VArray", "resize", {a, 0});
    EXPECT_EQ(one("VArray", "size", {a}), 0u);
    // A container's element is not the script's to release.
    const uint32_t again = one("Dictionary", "getVariant", {d, str("k"), 1});
    // Has no effect on an element owned by the dictionary: the same handle accepts the 9 on the
    // next line, and a fresh lookup reads it back.
    call("Variant", "Release", {again});
    call("Variant", "setInt", {again, 9});
    EXPECT_EQ(one("Variant", "toInt", {one("Dictionary", "getVariant", {d, str("k"), 0})}), 9u);
    // A dictionary shared by a variant outlives the script's release.
    const uint32_t holder = variantOf(IVariant());
    call("Variant", "setDictionary", {holder, d});
    // Ends the script's hold on the dictionary and invalidates its handle, while the variant keeps
    // the dictionary alive. It is then reached through the new handle that toDictionary returns.
    call("Dictionary", "Release", {d});
    EXPECT_EQ(one("Dictionary", "hasKey", {d, str("k")}), 0u) << "the released handle names nothing";
    const uint32_t through = one("Variant", "toDictionary", {holder});
    EXPECT_EQ(one("Dictionary", "hasKey", {through, str("k")}), 1u);
    for (uint32_t h : {v, holder})
        call("Variant", "Release", {h});
    call("VArray", "Release", {a});
    EXPECT_EQ(one("VArray", "size", {a}), 0u);
}

// "encrypt" under a test key opens with openssl; its lines are base64's; the escapes agree with Python.
TEST_F(SystemNatives, NetUtilitiesAgreeWithOpensslAndPython) {
    // The files are created empty to obtain paths; openssl then writes the private key and the
    // public key into them.
    const std::string keyFile = testsupport::writeTempFile("");
    const std::string derFile = testsupport::writeTempFile("");
    testsupport::runProgram({"openssl", "genrsa", "-out", keyFile, "512"});
    testsupport::runProgram({"openssl", "rsa", "-in", keyFile, "-pubout", "-outform", "DER", "-out", derFile});
    const std::string der = testsupport::readFile(derFile);
    // Replaces the key that encrypt uses with the public half made above, since only a known
    // private key lets openssl open the result. The reset further down removes it again.
    Net::publicKeySetting().set(ByteString(reinterpret_cast<const unsigned char*>(der.data()), der.size()));
    // 22 bytes is the most this key can take: 64 bytes of modulus less 42 for OAEP with SHA-1. The
    // same text with one more character must fail, as checked below.
    const std::string plain = "a secret of 22 bytes!!";
    const std::string sealed = text(one("Net", "encrypt", {str(plain), 0}));
    const std::string sealedFile = testsupport::writeTempFile(sealed);
    const std::string cipher = testsupport::runProgram({"base64", "-d", sealedFile});
    // Encoding the decoded bytes again with 72 characters to a line must give the identical text,
    // line feeds included.
    EXPECT_EQ(testsupport::runProgram({"base64", "-w", "72", testsupport::writeTempFile(cipher)}), sealed);
    const std::string opened = testsupport::runProgram({"openssl", "pkeyutl", "-decrypt", "-inkey", keyFile, "-pkeyopt",
                                                        "rsa_padding_mode:oaep", "-in",
                                                        testsupport::writeTempFile(cipher)});
    EXPECT_EQ(opened, plain);
    EXPECT_NE(text(one("Net", "encrypt", {str(plain), 0})), sealed) << "the padding is random";
    // With 1 as the second argument, the Base64 characters that have a meaning in a URL come out
    // as percent codes.
    const std::string escaped = text(one("Net", "encrypt", {str(plain), 1}));
    EXPECT_EQ(escaped.find_first_of("+/="), std::string::npos);
    std::string restored;
    // Undoes the escaping by hand, independently of unescapeURL. A matched code adds one character
    // and moves on by three, two here and one in the loop header; anything else is copied. Near
    // the end substr returns fewer than three characters, which match no code.
    for (size_t i = 0; i < escaped.size(); ++i) {
        const std::string code = escaped.substr(i, 3);
        const char c = code == "%2B" ? '+' : code == "%2F" ? '/' : code == "%3D" ? '=' : '\0';
        restored += c != '\0' ? c : escaped[i];
        i += c != '\0' ? 2 : 0;
    }
    EXPECT_EQ(restored.size(), 72u + 1 + 16 + 1);
    EXPECT_EQ(restored.find('\n'), 72u) << "the line feeds stay";
    EXPECT_EQ(restored.back(), '\n');
    EXPECT_EQ(failureCode([&] { one("Net", "encrypt", {str(plain + "x"), 0}); }), 7170);
    Net::publicKeySetting().reset();

    const std::vector<std::string> texts = {"a b&c=d", "100% sure?", "x+y/z=w~", "[a]{b}|c^`d`", "plain-text_1.2*()",
                                            "\"quoted\" 'n' #tag @home $5 ;:,<>!"};
    // Builds the expected texts with urllib. Of the printable ASCII characters, letters, digits
    // and -._*() stay as they are. quote leaves "~" alone whatever the safe list says, so it is
    // replaced afterwards, when the new percent sign can no longer be escaped itself.
    const char* const script =
        "import sys, urllib.parse\n"
        "safe = ''.join(chr(c) for c in range(33, 127) if chr(c) not in ' !\"#$%&\\'+,/:;<=>?@[\\\\]^`{|}~')\n"
        "for t in sys.argv[1:]:\n"
        "    q = urllib.parse.quote(t, safe=safe).replace('~', '%7E')\n"
        "    print(q + '\\t' + urllib.parse.unquote(q))\n";
    std::vector<std::string> args = {"/usr/bin/python3", "-c", script};
    args.insert(args.end(), texts.begin(), texts.end());
    std::istringstream reference(testsupport::runProgram(args));
    std::string line;
    for (const std::string& t : texts) {
        ASSERT_TRUE(std::getline(reference, line));
        // The tab separates the escaped text from the decoded one. It cannot occur in the escaped
        // part, where it would be written as %09.
        const std::string quoted = line.substr(0, line.find('\t'));
        EXPECT_EQ(text(one("Net", "escapeURL", {str(t)})), quoted) << t;
        EXPECT_EQ(text(one("Net", "unescapeURL", {str(quoted)})), line.substr(line.find('\t') + 1)) << t;
    }
    // One pass: "%3C" decodes, "%252B" gives "%2B", other sequences stay.
    EXPECT_EQ(text(one("Net", "unescapeURL", {str("%3cb%3E %252B %41 %")})), "<b> %2B %41 %");
}

} // namespace systemnativestest
