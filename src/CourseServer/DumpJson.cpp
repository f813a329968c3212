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

// The length of the UTF-8 sequence at `i` (shortest forms only, no surrogates, at most U+10FFFF); 0 when the
// bytes there are no such sequence.
size_t utf8SequenceAt(const std::string& s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char first = byte(i);
    if (first < 0x80)
        return 1;
    size_t length = 0;
    unsigned low = 0x80, high = 0xBF; // the allowed range of the second byte
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0)
            low = 0xA0;
        else if (first == 0xED)
            high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0)
            low = 0x90;
        else if (first == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > s.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

bool isUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const size_t n = utf8SequenceAt(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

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
    std::string utf8;
    if (isUtf8(bytes)) {
        utf8 = bytes;
    } else {
        QXString<wchar_t> wide;
        WidenString(wide, QXString<char>(bytes));
        const QXString<char> converted = StringConversion::WideToStr(wide, 65001);
        utf8.assign(converted.data(), converted.size());
    }
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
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
    if (value == std::trunc(value) && std::fabs(value) < 9.2e18)
        return json_integer_new(static_cast<int64_t>(value));
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return parsedValue(text);
}

json_value* variant(const IVariant& value) {
    return variantAt(value, 0);
}

} // namespace DumpJson
