/*
 * Builds JSON trees, measures and writes them as text, and frees them. Each json_value is the head
 * of a larger JsonBuilderRecord, whose extra fields hold the builder mark, the spare slots and the
 * walk's cursor, so a parser's values need that room too. Pushing a value links it to its
 * container through parent, and both the walk and the freeing climb those links instead of
 * recursing, so deep nesting costs no stack. Measuring and writing run the same walk: measure
 * first, then write with the same tree and options. Since cursors live in the tree, even measuring
 * modifies it, and two walks over one tree must not overlap.
 */
#include "AppFramework/Communication/Automation/JsonValue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Valid only because the json_value lies at the very start of the record.
JsonBuilderRecord* recordOf(json_value* value) {
    return reinterpret_cast<JsonBuilderRecord*>(value);
}

// One zero-filled record of the kind, carrying the builder mark.
json_value* newRecord(json_type type) {
    // Allocated with calloc because json_builder_free releases records with std::free. Zero
    // filling also gives a null parent, a zero length and a cursor at the start.
    void* memory = std::calloc(1, sizeof(JsonBuilderRecord));
    if (!memory)
        return nullptr;
    auto* record = new (memory) JsonBuilderRecord{};
    record->value.type = type;
    record->builderMark = 1;
    return &record->value;
}

// Reserved slots are room, not elements: length stays 0 until something is pushed. With a reserve
// of 0 the slot pointer stays null, and the first push allocates through realloc.
json_value* newContainer(json_type type, size_t reserve, size_t slotSize) {
    void* slots = nullptr;
    if (reserve != 0) {
        // Lengths are unsigned int, so a larger reserve could never be filled.
        if (reserve > std::numeric_limits<unsigned int>::max())
            return nullptr;
        slots = std::calloc(reserve, slotSize);
        if (!slots)
            return nullptr;
    }
    json_value* value = newRecord(type);
    if (!value) {
        std::free(slots);
        return nullptr;
    }
    // Arrays and objects keep their slot pointer at the same place.
    if (type == json_array)
        value->u.array.values = static_cast<json_value**>(slots);
    else
        value->u.object.values = static_cast<json_object_entry*>(slots);
    recordOf(value)->spareSlots = reserve;
    return value;
}

// Gives a parser's value the builder mark; an object's entry names get allocations of their own first. False
// when a copy cannot be made: the value is then left as it was.
bool adopt(json_value* value) {
    // The mark says that an object's entry names are separate allocations, which json_builder_free
    // relies on. Only this value is converted; its children keep their own state, and a marked
    // value is left alone.
    JsonBuilderRecord* record = recordOf(value);
    if (record->builderMark)
        return true;
    if (value->type == json_object) {
        const unsigned int count = value->u.object.length;
        json_object_entry* entries = value->u.object.values;
        // All copies first, so that a failure leaves the parser's names in place.
        char** copies = count ? static_cast<char**>(std::calloc(count, sizeof(char*))) : nullptr;
        if (count && !copies)
            return false;
        for (unsigned int i = 0; i < count; ++i) {
            copies[i] = static_cast<char*>(std::malloc(size_t(entries[i].name_length) + 1));
            if (!copies[i]) {
                // Undoes the copies made so far: a failure at index 2 frees copies 0 and 1.
                for (unsigned int j = 0; j < i; ++j)
                    std::free(copies[j]);
                std::free(copies);
                return false;
            }
            std::memcpy(copies[i], entries[i].name, entries[i].name_length);
            copies[i][entries[i].name_length] = '\0';
        }
        // The old names are not freed, as they are not allocations of their own; json_builder_free
        // does not free them for an unmarked object either.
        for (unsigned int i = 0; i < count; ++i)
            entries[i].name = copies[i];
        std::free(copies);
    }
    record->builderMark = 1;
    return true;
}

// Makes room for one more slot: a spare one, or the slot array grown to exactly count + 1. False when the
// array cannot grow (nothing changed).
bool reserveSlot(json_value* container, void*& slots, size_t slotSize) {
    // On success the caller must store slots back, since realloc may have moved the array, and
    // then fill the slot and raise length. After a reserve of 2, the third push and each later one
    // reallocates, so a known count is worth reserving.
    JsonBuilderRecord* record = recordOf(container);
    if (record->spareSlots > 0) {
        --record->spareSlots;
        return true;
    }
    // Read through u.array for objects too, which relies on both kinds keeping their length at the
    // same place.
    const unsigned int count = container->u.array.length;
    if (count == std::numeric_limits<unsigned int>::max())
        return false;
    void* grown = std::realloc(slots, (size_t(count) + 1) * slotSize);
    if (!grown)
        return false;
    slots = grown;
    return true;
}

// Where the walk writes to: a counter (measuring) or a buffer (writing).
class Counter {
public:
    explicit Counter(const JsonSerializeOptions& options) : m_options(options) {}
    void put(char) { ++m_size; }
    void put(const char*, size_t length) { m_size += length; }
    // A line break counts its indentation and one indent width more.
    void lineBreak(size_t indentation, size_t width) {
        // An upper bound, since the writer puts out no extra width: with indentation 4, width 4
        // and CR LF this counts 10 bytes where 6 are written.
        m_size += width + 1 + ((m_options.options & kJsonCrLf) ? 1 : 0) + indentation;
    }
    void putDouble(const char* printed, size_t length) {
        (void)printed;
        // Allows for ".0" whether or not it is needed: "3.5" counts 5 and takes 3, "3" counts 3
        // and becomes "3.0".
        m_size += length + 2;
    }
    size_t size() const { return m_size; }

private:
    const JsonSerializeOptions& m_options;
    size_t m_size = 0;
};

// Writes without knowing the buffer's size, so the buffer must hold what Counter measured. Any
// change to what is written here must be matched there, or the count falls short.
class Writer {
public:
    Writer(char* buffer, const JsonSerializeOptions& options) : m_at(buffer), m_options(options) {}
    void put(char c) { *m_at++ = c; }
    void put(const char* text, size_t length) {
        std::memcpy(m_at, text, length);
        m_at += length;
    }
    void lineBreak(size_t indentation, size_t) {
        if (m_options.options & kJsonCrLf)
            put('\r');
        put('\n');
        // Indentation is a number of characters, with tabs as well: width 4 at depth 2 gives eight
        // tabs, so one tab per level needs a width of 1.
        std::memset(m_at, (m_options.options & kJsonIndentTabs) ? '\t' : ' ', indentation);
        m_at += indentation;
    }
    // A point and a 0 after a number that would otherwise read as an integer.
    void putDouble(const char* printed, size_t length) {
        put(printed, length);
        // An exponent already marks a floating-point number, so "1e+06" stays as it is.
        if (!std::memchr(printed, '.', length) && !std::memchr(printed, 'e', length))
            put(".0", 2);
    }

private:
    char* m_at;
    const JsonSerializeOptions& m_options;
};

// Goes by length, not by a terminator. Each escape takes two bytes, so a"b comes out as four;
// bytes of multi-byte UTF-8 characters match no case and pass unchanged.
template <class Out> void writeEscaped(Out& out, const char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const char c = bytes[i];
        switch (c) {
        case '"':
            out.put("\\\"", 2);
            break;
        case '\\':
            out.put("\\\\", 2);
            break;
        case '\b':
            out.put("\\b", 2);
            break;
        case '\f':
            out.put("\\f", 2);
            break;
        case '\n':
            out.put("\\n", 2);
            break;
        case '\r':
            out.put("\\r", 2);
            break;
        case '\t':
            out.put("\\t", 2);
            break;
        default:
            out.put(c);
        }
    }
}

template <class Out> void writeInteger(Out& out, int64_t value) {
    // The magnitude in unsigned arithmetic, so that the most negative number has one too.
    uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    // Enough room: the largest magnitude, 9223372036854775808, has 19 digits.
    char digits[20];
    size_t count = 0;
    // Digits are filled in from the end: 42 puts '2' at index 19 and '4' at 18, and the two bytes
    // from 18 are written. The body runs at least once, so that 0 gives one digit.
    do {
        digits[sizeof digits - 1 - count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        out.put('-');
    out.put(digits + sizeof digits - count, count);
}

template <class Out> void writeDouble(Out& out, double value) {
    // JSON has no text for infinities and NaN: they are written as null.
    if (!std::isfinite(value)) {
        out.put("null", 4);
        return;
    }
    char printed[64];
    // %g keeps six significant digits: 1234567.0 is written as 1.23457e+06.
    const int length = std::snprintf(printed, sizeof printed, "%g", value);
    if (length <= 0)
        return;
    // A locale's decimal comma becomes a point.
    if (char* comma = static_cast<char*>(std::memchr(printed, ',', size_t(length))))
        *comma = '.';
    out.putDouble(printed, size_t(length));
}

template <class Out> void writeScalar(Out& out, json_value* value) {
    switch (value->type) {
    case json_integer:
        writeInteger(out, value->u.integer);
        break;
    case json_double:
        writeDouble(out, value->u.dbl);
        break;
    case json_string:
        out.put('"');
        writeEscaped(out, value->u.string.ptr, value->u.string.length);
        out.put('"');
        break;
    case json_boolean:
        if (value->u.boolean)
            out.put("true", 4);
        else
            out.put("false", 5);
        break;
    case json_null:
        out.put("null", 4);
        break;
    default:
        // Other kinds write nothing; arrays and objects never get here, as the walk handles them.
        break;
    }
}

// The walk that measuring and writing share: down through each container's cursor, up through parents,
// ending when it leaves the root.
template <class Out> void walk(Out& out, json_value* root, const JsonSerializeOptions& options) {
    // For the array of 1 and 2, single-line mode without further options gives "[ 1, 2 ]",
    // multi-line mode puts each element on a line of its own, and any other mode gives "[1,2]".
    const bool multiLine = options.mode == kJsonMultiLine;
    const bool singleLine = options.mode == kJsonSingleLine;
    const bool spaceBrackets = singleLine && !(options.options & kJsonNoSpaceBrackets);
    const bool spaceCommas = singleLine && !(options.options & kJsonNoSpaceCommas);
    const bool spaceColons = (multiLine || singleLine) && !(options.options & kJsonNoSpaceColons);
    // A negative width counts as 0, which keeps the unsigned indentation from wrapping.
    const size_t width = options.indentWidth > 0 ? size_t(options.indentWidth) : 0;
    size_t indentation = 0;
    auto lineBreak = [&] {
        if (multiLine)
            out.lineBreak(indentation, width);
    };

    json_value* value = root;
    while (value) {
        json_value* next = nullptr;
        const bool isObject = value->type == json_object;
        if (isObject || value->type == json_array) {
            // A container is visited once per child and once more to close it; the cursor tells
            // which visit this is. It must be 0 when a walk begins.
            JsonBuilderRecord* record = recordOf(value);
            const size_t count = value->u.array.length;
            bool goUp = false;
            if (record->cursor == 0 && count == 0) {
                out.put(isObject ? "{}" : "[]", 2);
                goUp = true;
            } else {
                if (record->cursor == 0) {
                    out.put(isObject ? '{' : '[');
                    if (spaceBrackets)
                        out.put(' ');
                    indentation += width;
                    lineBreak();
                }
                if (record->cursor == count) {
                    // Reset so that the next walk over the same tree, usually the writing after
                    // the measuring, starts at the first child again.
                    record->cursor = 0;
                    indentation -= width;
                    lineBreak();
                    if (spaceBrackets)
                        out.put(' ');
                    out.put(isObject ? '}' : ']');
                    goUp = true;
                } else {
                    if (record->cursor > 0) {
                        out.put(',');
                        if (spaceCommas)
                            out.put(' ');
                        lineBreak();
                    }
                    if (isObject) {
                        // The cursor moves on before the descent, so that coming back up through
                        // parent finds the next child.
                        const json_object_entry& entry = value->u.object.values[record->cursor++];
                        out.put('"');
                        writeEscaped(out, entry.name, entry.name_length);
                        out.put('"');
                        out.put(':');
                        if (spaceColons)
                            out.put(' ');
                        next = entry.value;
                    } else {
                        next = value->u.array.values[record->cursor++];
                    }
                }
            }
            if (!goUp) {
                value = next;
                continue;
            }
        } else {
            writeScalar(out, value);
        }
        // The root ends the walk even when it has a parent, so a subtree can be written by itself.
        value = value == root ? nullptr : value->parent;
    }
    // Counted as well as written, so the measured size includes the terminator: 5 for true.
    out.put('\0');
}

} // namespace

json_value* json_array_new(size_t reserve) {
    return newContainer(json_array, reserve, sizeof(json_value*));
}

json_value* json_object_new(size_t reserve) {
    return newContainer(json_object, reserve, sizeof(json_object_entry));
}

// On success the array owns the value and frees it with itself; on null the caller still owns it.
// A value may sit in one container only, since it has a single parent and would otherwise be freed
// twice.
json_value* json_array_push(json_value* array, json_value* value) {
    if (!adopt(array) || !adopt(value))
        return nullptr;
    void* slots = array->u.array.values;
    if (!reserveSlot(array, slots, sizeof(json_value*)))
        return nullptr;
    array->u.array.values = static_cast<json_value**>(slots);
    array->u.array.values[array->u.array.length++] = value;
    value->parent = array;
    return value;
}

// Takes over name as well as value, so name must come from malloc. On null both remain the
// caller's. nameLength excludes any terminator, and a name already present is not looked for: a
// second entry is appended.
json_value* json_object_push_nocopy(json_value* object, unsigned int nameLength, char* name,
                                    json_value* value) {
    if (!adopt(object) || !adopt(value))
        return nullptr;
    void* slots = object->u.object.values;
    if (!reserveSlot(object, slots, sizeof(json_object_entry)))
        return nullptr;
    object->u.object.values = static_cast<json_object_entry*>(slots);
    json_object_entry& entry = object->u.object.values[object->u.object.length++];
    entry.name = name;
    entry.name_length = nameLength;
    entry.value = value;
    value->parent = object;
    return value;
}

json_value* json_object_push(json_value* object, const char* name, json_value* value) {
    const size_t length = std::strlen(name);
    if (length > std::numeric_limits<unsigned int>::max())
        return nullptr;
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, name, length + 1);
    if (!json_object_push_nocopy(object, static_cast<unsigned int>(length), copy, value)) {
        // The failed push did not take the copy; value is left to the caller.
        std::free(copy);
        return nullptr;
    }
    return value;
}

json_value* json_string_new(const char* text) {
    const size_t length = std::strlen(text);
    if (length > std::numeric_limits<unsigned int>::max())
        return nullptr;
    // The copy belongs to the value and is released by json_builder_free; the caller's text is not
    // kept.
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, length + 1);
    json_value* value = newRecord(json_string);
    if (!value) {
        std::free(copy);
        return nullptr;
    }
    value->u.string.length = static_cast<unsigned int>(length);
    value->u.string.ptr = copy;
    return value;
}

json_value* json_integer_new(int64_t integer) {
    json_value* value = newRecord(json_integer);
    if (value)
        value->u.integer = integer;
    return value;
}

json_value* json_boolean_new(int boolean) {
    json_value* value = newRecord(json_boolean);
    if (value)
        value->u.boolean = boolean;
    return value;
}

json_value* json_null_new() {
    return newRecord(json_null);
}

// Gives a buffer size that is sufficient but can exceed the text, so the end of the written text
// is its terminator, not this number.
size_t json_measure_ex(json_value* root, JsonSerializeOptions options) {
    Counter counter(options);
    walk(counter, root, options);
    return counter.size();
}

// buffer needs at least the bytes json_measure_ex returns for the same tree and options.
void json_serialize_ex(char* buffer, json_value* root, JsonSerializeOptions options) {
    Writer writer(buffer, options);
    walk(writer, root, options);
}

// Frees children before their container, without recursion. For an array of two, length drops to 1
// and the second child is freed, then to 0 and the first, and the third visit frees the slots and
// the array. Null is accepted. The value must not still sit in a container, which would keep a
// dangling pointer.
void json_builder_free(json_value* value) {
    if (!value)
        return;
    // Cuts the link upward, so that the climb ends at this value.
    value->parent = nullptr;
    while (value) {
        // Fetched first, because the record is gone by the time the loop moves up.
        json_value* parent = value->parent;
        switch (value->type) {
        case json_array:
            if (value->u.array.length > 0) {
                value = value->u.array.values[--value->u.array.length];
                continue;
            }
            std::free(value->u.array.values);
            break;
        case json_object:
            if (value->u.object.length > 0) {
                json_object_entry& entry = value->u.object.values[--value->u.object.length];
                // Tested before value moves on to the child, as the mark that counts is the
                // object's. Names of an unmarked object have no allocation of their own to free.
                if (recordOf(value)->builderMark)
                    std::free(entry.name);
                value = entry.value;
                continue;
            }
            std::free(value->u.object.values);
            break;
        case json_string:
            std::free(value->u.string.ptr);
            break;
        default:
            break;
        }
        std::free(value);
        value = parent;
    }
}
