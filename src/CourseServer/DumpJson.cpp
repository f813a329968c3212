/*
 * Turns strings, doubles and variants into json-builder values that the caller can push into a
 * tree. variantAt does the recursive work: it picks the JSON kind by the variant's type, passes
 * strings and doubles on to text() and number(), and counts the nesting so that a deep value ends
 * in null. What JSON cannot hold comes back as a JSON null rather than a null pointer.
 */
#include "CourseServer/DumpJson.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "AppFramework/Communication/Automation/JsonValue.h"
#include "Net/Wire/Request.h"
#include "Utils/System/ITime.h"
#include "Utils/Text/StringConversion.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/VDictionary.h"

namespace {

// Characters the JSON writer passes through as they are but JSON forbids unescaped.
bool unwritable(unsigned char c) {
    return c < 0x20 && c != '\b' && c != '\f' && c != '\n' && c != '\r' && c != '\t';
}

// A value json_parse_ex made with room for the builder's fields, so that a builder tree can adopt it.
json_value* parsedValue(const char* text) {
    json_settings settings{};
    settings.value_extra = kJsonBuilderExtra;
    char error[json_error_max];
    json_value* value = json_parse_ex(&settings, text, std::strlen(text), error);
    // A failed parse gives a JSON null, so callers have a value to push in either case.
    return value != nullptr ? value : json_null_new();
}

std::string hex(const ByteString& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

json_value* variantAt(const IVariant& value, unsigned depth) {
    // The root is at depth 0, so values are written down to depth cm_maxNesting and anything below
    // becomes null; this also bounds the recursion.
    if (depth > Request::cm_maxNesting)
        return json_null_new();
    switch (value.type()) {
    case IVariant::kBool:
        return json_boolean_new(value.toBool() ? 1 : 0);
    case IVariant::kChar:
    case IVariant::kInt16:
    case IVariant::kInt32:
    case IVariant::kInt64:
        return json_integer_new(value.toInt64());
    case IVariant::kDouble:
    case IVariant::kFloat32:
        return DumpJson::number(value.toDouble());
    case IVariant::kString:
    case IVariant::kUnstr:
        return DumpJson::text(value.toStringRef());
    case IVariant::kTime:
        return json_integer_new(value.toITime().seconds());
    case IVariant::kDate:
        return DumpJson::text(value.toString());
    case IVariant::kBlob:
        return json_string_new(hex(value.toBlobRef()).c_str());
    case IVariant::kDictionary: {
        const CountedPointer<VDictionary> dictionary = value.toVDictionary();
        json_value* object = json_object_new(dictionary->size());
        for (const auto& [key, item] : *dictionary) {
            // The key gets the same treatment as a string value. json_object_push copies the name,
            // so the temporary can be freed right after it.
            json_value* name = DumpJson::text(key);
            json_object_push(object, name->u.string.ptr, variantAt(item, depth + 1));
            json_builder_free(name);
        }
        return object;
    }
    case IVariant::kArray: {
        const IVariant::VArray& items = value.toVArray();
        json_value* array = json_array_new(items.size());
        for (const IVariant& item : items)
            json_array_push(array, variantAt(item, depth + 1));
        return array;
    }
    default:
        return json_null_new();
    }
}

} // namespace

namespace DumpJson {

json_value* text(const std::string& bytes) {
    const QXString<char> utf8 = StringConversion::ToUtf8(bytes);
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        // Control characters are single bytes in UTF-8, so this test cannot split a longer
        // character. NUL is replaced too, which keeps c_str() below from ending the string early.
        if (unwritable(static_cast<unsigned char>(c)))
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return json_string_new(out.c_str());
}

json_value* text(const QXString<char>& bytes) {
    return text(std::string(bytes.data(), bytes.size()));
}

json_value* number(double value) {
    if (!std::isfinite(value))
        return json_null_new();
    // 9.2e18 lies just below 2^63, so the cast cannot overflow: 3.0 becomes the integer 3, while
    // 1e19 is whole but too large and goes on as text.
    if (value == std::trunc(value) && std::fabs(value) < 9.2e18)
        return json_integer_new(static_cast<int64_t>(value));
    char text[40];
    // 17 significant digits tell any two doubles apart: 0.1 is written as 0.10000000000000001.
    // 1e19 becomes 1e+19, and the exponent makes the parser read it as a double.
    std::snprintf(text, sizeof text, "%.17g", value);
    return parsedValue(text);
}

json_value* variant(const IVariant& value) {
    return variantAt(value, 0);
}

} // namespace DumpJson
