// DumpJson: the values of the course server's dump as JSON builder values (AppFramework/Communication/
// Automation/JsonValue.h), for the sections that show what clients sent: texts that are always valid JSON
// strings whatever bytes arrived, numbers of every width, and the system's variants.
//
//     json_value* entry = json_object_new(0);
//     json_object_push(entry, "name", DumpJson::text(record.m_activityName));
//     json_object_push(entry, "data", DumpJson::variant(entry->m_data));
#pragma once

#include <cstdint>
#include <string>

#include "Utils/Text/QXString.h"

struct _json_value;
class IVariant;

namespace DumpJson {

// A JSON string of the text: UTF-8 text as it is, any other bytes read as the older single-byte form
// (StringConversion::ToUtf8: Windows-1252); NUL and the control characters JSON cannot carry unescaped become
// U+FFFD.
_json_value* text(const std::string& bytes);
_json_value* text(const QXString<char>& bytes);
// An integer for a whole number that fits 64 bits, a JSON number otherwise, null for NaN and infinities.
_json_value* number(double value);
// Null, booleans, numbers, texts; a time as its seconds since 1970, a date as its text, a blob as lower-case
// hexadecimal, a dictionary as an object, an array as an array. Nesting deeper than a request can carry, and
// the kinds no request carries (pointers, script references), become null.
_json_value* variant(const IVariant& value);

} // namespace DumpJson
