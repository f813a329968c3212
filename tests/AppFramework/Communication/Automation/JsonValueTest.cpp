// The JSON value builder: trees built, measured and written in each mode, the text checked against Python's
// json module and read back with json-parser, parser values adopted into builder trees, and every tree freed
// (AddressSanitizer reports what is lost or freed twice).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Communication/Automation/JsonValue.h"
#include "TestSupport/RunProgram.h"

namespace jsonvaluetest {

// The fields are the mode, the flags and the indent width. The width of 4 shows only in multi-line
// text; the single-line and packed modes write no indentation, so it has no effect there.
constexpr JsonSerializeOptions kSystem{kJsonMultiLine, 0, 4};
constexpr JsonSerializeOptions kSingle{kJsonSingleLine, 0, 4};
constexpr JsonSerializeOptions kPacked{kJsonPacked, 0, 4};

// The text written for `root`, checked to fit the measured size.
std::string serialize(json_value* root, JsonSerializeOptions options) {
    // The measured size counts the terminating zero, which is why the text has to be at least one
    // byte shorter.
    const size_t size = json_measure_ex(root, options);
    // The 16 spare bytes keep a small overrun inside the vector, and the 0x7f fill makes it
    // visible: the byte at index `size` is the first one the writer has no claim to.
    std::vector<char> buffer(size + 16, '\x7f');
    json_serialize_ex(buffer.data(), root, options);
    const std::string text(buffer.data());
    EXPECT_LE(text.size() + 1, size);
    EXPECT_EQ(buffer[size], '\x7f') << "written past the measured size";
    return text;
}

// A parser's tree with room for the builder's fields.
json_value* parse(const std::string& text) {
    // value_extra makes json-parser allocate that many more bytes behind each value. The builder
    // keeps its own record there, so a parsed value needs the room before it can be pushed, pushed
    // to or freed by json_builder_free.
    json_settings settings{};
    settings.value_extra = kJsonBuilderExtra;
    char error[json_error_max] = {};
    json_value* value = json_parse_ex(&settings, text.c_str(), text.size(), error);
    // ASSERT_NE cannot be used in a function that returns a value, so a failed parse is reported
    // here and null is still returned; callers that go on to use the tree assert on it themselves.
    EXPECT_NE(value, nullptr) << error << " in " << text;
    return value;
}

// Python's reading of the text, written back compactly with ASCII escapes.
std::string pythonReading(const std::string& text) {
    // The text travels in a file, so its bytes need no quoting on a command line. If Python
    // rejects it, json.load raises before anything is written to standard output, and the
    // comparison with the expected reading fails.
    const std::string path = testsupport::writeTempFile(text);
    return testsupport::runProgram({"/usr/bin/python3", "-c",
                                    "import json,sys\n"
                                    "v=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                                    "sys.stdout.write(json.dumps(v,separators=(',',':'),ensure_ascii=True))",
                                    path});
}

// {"status": 0, "value": [1, 2]}
json_value* statusTree() {
    // Each push hands the pushed value to its container, so the caller frees only the root, with
    // json_builder_free.
    json_value* root = json_object_new(0);
    json_object_push(root, "status", json_integer_new(0));
    json_value* array = json_array_new(0);
    json_array_push(array, json_integer_new(1));
    json_array_push(array, json_integer_new(2));
    json_object_push(root, "value", array);
    return root;
}

TEST(JsonValueTest, ModesWriteTheSpacingAndLineBreaksTheirOptionsAsk) {
    struct Case {
        const char* name;
        JsonSerializeOptions options;
        const char* text;
    };
    // The three plain modes come first, then each spacing flag alone in single-line mode, so a
    // difference from the "single line" text belongs to that one flag. The last two rows vary line
    // ending, indent character and width.
    const Case cases[] = {
        {"system", kSystem, "{\n    \"status\": 0,\n    \"value\": [\n        1,\n        2\n    ]\n}"},
        {"single line", kSingle, "{ \"status\": 0, \"value\": [ 1, 2 ] }"},
        {"packed", kPacked, "{\"status\":0,\"value\":[1,2]}"},
        {"single, no bracket spaces",
         {kJsonSingleLine, kJsonNoSpaceBrackets, 4},
         "{\"status\": 0, \"value\": [1, 2]}"},
        {"single, no comma spaces",
         {kJsonSingleLine, kJsonNoSpaceCommas, 4},
         "{ \"status\": 0,\"value\": [ 1,2 ] }"},
        {"single, no colon spaces",
         {kJsonSingleLine, kJsonNoSpaceColons, 4},
         "{ \"status\":0, \"value\":[ 1, 2 ] }"},
        {"crlf and tabs, width 1",
         {kJsonMultiLine, kJsonCrLf | kJsonIndentTabs, 1},
         "{\r\n\t\"status\": 0,\r\n\t\"value\": [\r\n\t\t1,\r\n\t\t2\r\n\t]\r\n}"},
        {"multi-line, width 2, no colon space",
         {kJsonMultiLine, kJsonNoSpaceColons, 2},
         "{\n  \"status\":0,\n  \"value\":[\n    1,\n    2\n  ]\n}"},
    };
    json_value* root = statusTree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serialize(root, c.options), c.text);
        // Python is given the table's text, not the written one, so this confirms that each
        // expected string is itself valid JSON for the same tree.
        EXPECT_EQ(pythonReading(c.text), "{\"status\":0,\"value\":[1,2]}");
    }
    json_builder_free(root);
}

// Pins down how far the measure may exceed the text. For this tree the multi-line text is 62
// bytes; with the terminator and 6 * 4 bytes of surplus the measure is 87. A caller may allocate
// by it but not take it for the length.
TEST(JsonValueTest, MeasureExceedsTheMultiLineTextByOneIndentWidthPerLineBreak) {
    json_value* root = statusTree();
    const std::string text = serialize(root, kSystem);
    // Six line breaks of four bytes each.
    EXPECT_EQ(json_measure_ex(root, kSystem), text.size() + 1 + 24);
    // A two-byte line ending adds nothing to the surplus: the carriage returns are counted
    // exactly, and only the indent width, now 3, is counted once too often per break.
    const JsonSerializeOptions crlf{kJsonMultiLine, kJsonCrLf, 3};
    EXPECT_EQ(json_measure_ex(root, crlf), serialize(root, crlf).size() + 1 + 6 * 3);
    for (JsonSerializeOptions exact : {kSingle, kPacked})
        EXPECT_EQ(json_measure_ex(root, exact), serialize(root, exact).size() + 1);
    // The cursors are back at 0: a second walk gives the same.
    EXPECT_EQ(json_measure_ex(root, kSystem), text.size() + 1 + 24);
    // Measuring and writing walk the same tree with positions kept in its values, so a write after
    // several measures must also start from the beginning.
    EXPECT_EQ(serialize(root, kSystem), text);
    json_builder_free(root);
}

TEST(JsonValueTest, EmptyContainersHaveNothingInsideInEveryMode) {
    json_value* root = json_array_new(0);
    json_array_push(root, json_object_new(0));
    json_array_push(root, json_array_new(3)); // reserve only: still empty
    EXPECT_EQ(serialize(root, kSystem), "[\n    {},\n    []\n]");
    EXPECT_EQ(serialize(root, kSingle), "[ {}, [] ]");
    EXPECT_EQ(serialize(root, kPacked), "[{},[]]");
    json_builder_free(root);
    // The same rule with the empty container as the root; the 3 bytes measured are the two
    // brackets and the terminator, even in multi-line mode.
    for (JsonSerializeOptions options : {kSystem, kSingle, kPacked}) {
        json_value* object = json_object_new(0);
        EXPECT_EQ(serialize(object, options), "{}");
        EXPECT_EQ(json_measure_ex(object, options), 3u);
        json_builder_free(object);
    }
}

// Each string serves as both member name and value, so the two places that escape text must agree.
// The empty string, for one, gives {"":""}.
TEST(JsonValueTest, StringsAndNamesAreEscapedAsPythonReadsThem) {
    struct Case {
        const char* name;
        std::string text;    // the string value's bytes
        std::string written; // between the quotes
        std::string python;  // Python's compact ASCII form of the value
    };
    const Case cases[] = {
        {"quote, backslash, tab, line feed", "a\"b\\c\td\ne", "a\\\"b\\\\c\\td\\ne",
         "\"a\\\"b\\\\c\\td\\ne\""},
        {"carriage return, backspace, form feed", "\r\b\f", "\\r\\b\\f", "\"\\r\\b\\f\""},
        {"solidus stays", "a/b", "a/b", "\"a/b\""},
        {"UTF-8 passes through", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac",
         "\"caf\\u00e9 \\u20ac\""},
        {"empty", "", "", "\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json_value* root = json_object_new(0);
        json_object_push(root, c.text.c_str(), json_string_new(c.text.c_str()));
        const std::string text = serialize(root, kPacked);
        EXPECT_EQ(text, "{\"" + c.written + "\":\"" + c.written + "\"}");
        EXPECT_EQ(pythonReading(text), "{" + c.python + ":" + c.python + "}");
        json_builder_free(root);
    }
}

// Bytes without a short escape are copied one for one: three bytes in, five out with the quotes.
TEST(JsonValueTest, OtherControlBytesAndHighBytesAreWrittenUnchanged) {
    json_value* value = json_string_new("\x01\xe9\x7f");
    EXPECT_EQ(serialize(value, kPacked), "\"\x01\xe9\x7f\"");
    json_builder_free(value);
}

TEST(JsonValueTest, IntegersAtTheEdgesAndBooleans) {
    struct Case {
        int64_t value;
        const char* text;
    };
    // The most negative 64-bit value has no positive counterpart in its type, so a writer that
    // simply negates it would overflow. Its text takes 20 characters, hence a measure of 21.
    const Case cases[] = {
        {0, "0"},
        {-42, "-42"},
        {7, "7"},
        {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<int32_t>::min(), "-2147483648"},
    };
    json_value* array = json_array_new(0);
    std::string expected = "[";
    for (const Case& c : cases) {
        json_value* value = json_integer_new(c.value);
        EXPECT_EQ(serialize(value, kPacked), c.text);
        // The measure is exact for integers, the most negative one included.
        EXPECT_EQ(json_measure_ex(value, kPacked), std::strlen(c.text) + 1);
        json_builder_free(value);
        // A second value is made for the array because the first was written as a root of its own
        // and is already freed; the array owns what is pushed.
        json_array_push(array, json_integer_new(c.value));
        expected += std::string(c.text) + ",";
    }
    json_array_push(array, json_boolean_new(2)); // stored unaltered, written as true
    json_array_push(array, json_boolean_new(0));
    expected += "true,false]";
    const std::string text = serialize(array, kPacked);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(pythonReading(text), expected);
    // Index 6 is the first boolean, after the six integers at 0 to 5. Writing it as true must
    // leave the stored 2 alone.
    EXPECT_EQ(array->u.array.values[6]->u.boolean, 2);

    // json-parser reads the integers back exactly, but for the most negative one (its reader of version
    // 1.1 overflows on that magnitude; Python above reads it right).
    json_value* back = parse(text);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->u.array.length, 8u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].value != std::numeric_limits<int64_t>::min()) {
            EXPECT_EQ(back->u.array.values[i]->u.integer, cases[i].value) << i;
        }
    }
    // This tree was not pushed to or into a builder tree, so the parser's own free function still
    // fits it.
    json_value_free(back);
    json_builder_free(array);
}

TEST(JsonValueTest, AdoptedParserDoublesNullsAndNamesAreWrittenAndFreed) {
    // Doubles and nulls reach a reply only from the parser.
    json_value* parsed = parse("{\"three\": 3.0, \"half\": 0.5, \"big\": 1e20, \"small\": -2.5e-7, "
                               "\"long\": 123456789.0, \"nothing\": null, \"text\": \"x\"}");
    ASSERT_NE(parsed, nullptr);
    json_value* root = json_object_new(0);
    // From here `parsed` belongs to root and must not be freed separately, but the pointer stays
    // valid for the checks and changes below.
    json_object_push(root, "parsed", parsed);
    EXPECT_EQ(reinterpret_cast<JsonBuilderRecord*>(parsed)->builderMark, 1);
    // The adopted object's names have allocations of their own now.
    const std::string text = serialize(root, kPacked);
    // Doubles are written with the six significant digits of "%g", so 123456789.0 becomes
    // 1.23457e+08 and reads back as 123457000. A result that looks like an integer gains ".0", as
    // 3.0 does, so that it still reads as a double.
    EXPECT_EQ(text, "{\"parsed\":{\"three\":3.0,\"half\":0.5,\"big\":1e+20,\"small\":-2.5e-07,"
                    "\"long\":1.23457e+08,\"nothing\":null,\"text\":\"x\"}}");
    EXPECT_EQ(pythonReading(text), "{\"parsed\":{\"three\":3.0,\"half\":0.5,\"big\":1e+20,\"small\":-2.5e-07,"
                                   "\"long\":123457000.0,\"nothing\":null,\"text\":\"x\"}}");
    // Doubles are allowed two bytes beyond their "%g" form.
    EXPECT_GE(json_measure_ex(root, kPacked), text.size() + 1);
    // Five doubles at two bytes each give the upper bound of 10.
    EXPECT_LE(json_measure_ex(root, kPacked), text.size() + 1 + 2 * 5);
    // An infinity has no JSON text: it is written as null.
    parsed->u.object.values[0].value->u.dbl = std::numeric_limits<double>::infinity();
    parsed->u.object.values[1].value->u.dbl = std::nan("");
    // The value passed in still has a parent and siblings, yet only its own text comes out: the
    // walk ends at the value it was given, not at the top of the tree.
    EXPECT_EQ(serialize(parsed->u.object.values[0].value, kPacked), "null");
    const std::string withNulls = serialize(root, kPacked);
    // The first 36 characters run exactly through the second null and its comma.
    EXPECT_EQ(withNulls.substr(0, 36), "{\"parsed\":{\"three\":null,\"half\":null,");
    EXPECT_FALSE(pythonReading(withNulls).empty());
    json_builder_free(root);
}

// Here the parser's value is the container pushed to, the reverse of the test before. The inner
// object was not itself passed to a push, yet the builder's free has to release it along with the
// rest.
TEST(JsonValueTest, AParsedArrayAdoptsAsContainerAndGrowsByPushes) {
    json_value* parsed = parse("[1, {\"a\": [true]}]");
    ASSERT_NE(parsed, nullptr);
    json_array_push(parsed, json_string_new("pushed"));
    EXPECT_EQ(serialize(parsed, kPacked), "[1,{\"a\":[true]},\"pushed\"]");
    json_builder_free(parsed);
}

TEST(JsonValueTest, PushesKeepOrderDuplicateNamesAndTakeOverNoCopyNames) {
    json_value* root = json_object_new(2);
    json_object_push(root, "k", json_integer_new(1));
    // The name must come from malloc because the tree will free it. The length passed on is 1,
    // without the terminator that the second byte holds.
    char* taken = static_cast<char*>(std::malloc(2));
    std::memcpy(taken, "k", 2);
    EXPECT_NE(json_object_push_nocopy(root, 1, taken, json_integer_new(2)), nullptr);
    json_object_push(root, "z", json_boolean_new(1));
    EXPECT_EQ(root->u.object.length, 3u);
    EXPECT_EQ(root->u.object.values[1].name, taken);
    EXPECT_EQ(root->u.object.values[2].value->parent, root);
    // Two slots were reserved and three members pushed, so the third push had to grow the array,
    // and it leaves no slot spare.
    EXPECT_EQ(reinterpret_cast<JsonBuilderRecord*>(root)->spareSlots, 0u);
    EXPECT_EQ(serialize(root, kPacked), "{\"k\":1,\"k\":2,\"z\":true}");
    json_builder_free(root); // frees `taken` too
    json_builder_free(nullptr);
}

// [{"n": [{"n": ...}]}] nested far deeper than any stack would allow a recursive walk.
TEST(JsonValueTest, DeepTreesNeedNoStack) {
    // The root is the first container, so the loop adds 199999 more. Odd steps add objects and
    // even ones arrays, which makes the innermost an object.
    constexpr int kDepth = 200000;
    json_value* root = json_array_new(0);
    json_value* inner = root;
    for (int i = 1; i < kDepth; ++i) {
        json_value* next = (i % 2) ? json_object_new(0) : json_array_new(0);
        if (inner->type == json_object)
            json_object_push(inner, "n", next);
        else
            json_array_push(inner, next);
        inner = next;
    }
    // Expected length: 200000 * 2 bracket bytes plus 99999 names of 4 bytes ("n":), 799996 in all.
    const std::string text = serialize(root, kPacked);
    // Every container's brackets, and a name for every object but the innermost, which is empty.
    EXPECT_EQ(text.size(), size_t(kDepth) * 2 + (size_t(kDepth / 2) - 1) * 4);
    EXPECT_EQ(text.substr(0, 10), "[{\"n\":[{\"n");
    // Multi-line mode is only measured. Indentation grows with each level, so the text would run
    // to roughly 160 GB, far too much to write and more than a 32-bit size can hold.
    const size_t multi = json_measure_ex(root, kSystem);
    EXPECT_GT(multi, text.size());
    json_builder_free(root);
}

// Checks that another parser recovers the original strings, with quotes, backslashes, tabs and
// line feeds in them, from a reply-shaped tree, whichever options wrote it.
TEST(JsonValueTest, ReplyTreesRoundTripThroughJsonParse) {
    json_value* root = json_object_new(0);
    json_object_push(root, "sessionId", json_string_new("1"));
    json_object_push(root, "status", json_integer_new(9));
    json_value* value = json_object_new(0);
    json_value* trace = json_array_new(0);
    for (const char* name : {"Foo", "Bar\"s", "Baz\\q"}) {
        json_value* frame = json_object_new(0);
        json_object_push(frame, "className", json_string_new(name));
        json_object_push(frame, "fileName", json_string_new("Foo.kex\n"));
        json_array_push(trace, frame);
    }
    json_object_push(value, "stackTrace", trace);
    json_object_push(value, "message", json_string_new("tab\there"));
    json_object_push(root, "value", value);

    for (JsonSerializeOptions options :
         {kSystem, kSingle, kPacked, JsonSerializeOptions{kJsonMultiLine, 0x3e, 2}}) {
        const std::string text = serialize(root, options);
        json_value* back = parse(text);
        ASSERT_NE(back, nullptr);
        // Written again with the same options, the parser's tree gives the same text.
        EXPECT_EQ(serialize(back, options), text);
        // json-parser's lookup gives a none-typed value for a name it does not find, so the type
        // and length are asserted before the frames are indexed.
        const json_value& frames = (*back)["value"]["stackTrace"];
        ASSERT_EQ(frames.type, json_array);
        ASSERT_EQ(frames.u.array.length, 3u);
        EXPECT_STREQ(static_cast<const char*>(frames[1]["className"]), "Bar\"s");
        EXPECT_STREQ(static_cast<const char*>(frames[2]["className"]), "Baz\\q");
        EXPECT_STREQ(static_cast<const char*>((*back)["value"]["message"]), "tab\there");
        json_value_free(back);
    }
    json_builder_free(root);
}

} // namespace jsonvaluetest
