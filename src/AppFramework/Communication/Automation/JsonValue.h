// The JSON value builder: plain functions that build a tree of JSON values in memory, measure how large its
// text will be, write the text into a buffer the caller provides, and free the tree. The automation server
// builds every reply body with it.
//
// A value is json-parser's `json_value` (<json.h>: parent, type, payload, the parser's reserved word)
// followed by the builder's three bookkeeping fields (JsonBuilderRecord). Values that json_parse_ex made with
// `value_extra = kJsonBuilderExtra` have room for those fields and can be pushed into a builder tree: the
// push adopts them (an object's entry names get allocations of their own) and json_builder_free frees them
// with the rest. Every walk over a tree (measuring, writing, freeing) follows parent pointers and a cursor
// kept in each container, never recursion, so the depth of a tree needs no stack.
//
//     json_value* root = json_object_new(0);
//     json_object_push(root, "status", json_integer_new(0));
//     const JsonSerializeOptions options{kJsonMultiLine, 0, 4};
//     std::vector<char> text(json_measure_ex(root, options));
//     json_serialize_ex(text.data(), root, options);
//     json_builder_free(root);
//
// A tree belongs to one thread at a time: measuring and writing move the containers' cursors.
#pragma once

#include <cstddef>
#include <cstdint>

#include <json.h>

// The builder's record: json-parser's value and three fields of its own.
struct JsonBuilderRecord {
    json_value value;
    // 1 in every value the builder made or adopted, 0 in one that comes from the parser.
    int32_t builderMark;
    // Element or entry slots allocated beyond the count.
    size_t spareSlots;
    // The index of the next child a walk visits; 0 whenever no walk is in progress.
    size_t cursor;
};

// What json_parse_ex must allocate beyond each value (json_settings::value_extra) for the value to be
// pushed into a builder tree.
inline constexpr size_t kJsonBuilderExtra = sizeof(JsonBuilderRecord) - sizeof(json_value);

// Serialise modes.
enum JsonSerializeMode : int32_t {
    kJsonMultiLine = 0, // line breaks and indentation
    kJsonSingleLine = 1,
    kJsonPacked = 2, // no optional spaces at all
};

// Serialise option bits.
enum JsonSerializeOption : int32_t {
    kJsonCrLf = 0x02,            // line breaks are CR LF (multi-line)
    kJsonNoSpaceBrackets = 0x04, // no space inside brackets and braces (single-line)
    kJsonNoSpaceCommas = 0x08,   // no space after commas (single-line)
    kJsonNoSpaceColons = 0x10,   // no space after colons (multi-line and single-line)
    kJsonIndentTabs = 0x20,      // tabs instead of spaces for indentation (multi-line)
};

// Mode, option bits and indent width (characters per level of nesting). The system writes with
// {kJsonMultiLine, 0, 4}.
struct JsonSerializeOptions {
    int32_t mode;
    int32_t options;
    int32_t indentWidth;
};

// A new empty array with room for `reserve` elements; null when an allocation fails.
json_value* json_array_new(size_t reserve);
// Appends `value` to `array` and makes the array its parent; the value, or null when an allocation fails
// (the array unchanged).
json_value* json_array_push(json_value* array, json_value* value);
// A new empty object with room for `reserve` entries; null when an allocation fails.
json_value* json_object_new(size_t reserve);
// Appends an entry with a copy of `name` (up to its NUL); the value, or null when an allocation fails (the
// copy freed, the object unchanged).
json_value* json_object_push(json_value* object, const char* name, json_value* value);
// Appends an entry that takes over `name` (malloc'ed, NUL-terminated, `nameLength` bytes before the NUL);
// the value, or null when an allocation fails (the name then stays the caller's).
json_value* json_object_push_nocopy(json_value* object, unsigned int nameLength, char* name,
                                    json_value* value);
// A string value holding a copy of `text` up to its NUL; null when an allocation fails.
json_value* json_string_new(const char* text);
json_value* json_integer_new(int64_t value);
// A boolean value that stores `value` unaltered (non-zero is true).
json_value* json_boolean_new(int value);
json_value* json_null_new();

// The buffer size json_serialize_ex needs for `root` with `options`, its terminating NUL included. In
// multi-line mode it exceeds the text by one indent width per line break; each double is allowed two bytes
// more than its "%g" form.
size_t json_measure_ex(json_value* root, JsonSerializeOptions options);
// Writes the JSON text of `root` and a NUL into `buffer`, which holds at least json_measure_ex bytes.
void json_serialize_ex(char* buffer, json_value* root, JsonSerializeOptions options);
// Frees `value` and everything below it; null does nothing.
void json_builder_free(json_value* value);
