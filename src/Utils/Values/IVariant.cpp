/*
 * Holds one value of a varying type: the type tag says which member of the slot is live. Numbers,
 * pointers and interned strings sit in the slot itself, while strings, times, dates, blobs, arrays
 * and dictionary holders are heap objects that the variant owns and releases. Conversions read the
 * value through shared helpers for numbers and text and then handle the remaining types case by
 * case; convert() assigns such a result back to the variant. Comparing values of different types
 * converts copies of them to a common type first.
 */
#include "Utils/Values/IVariant.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>

#include "Utils/System/IDate.h"
#include "Utils/Values/IException.h"
#include "Utils/System/ITime.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/VDictionary.h"

namespace {

using Holder = CountedPointer<VDictionary>;

// Truncation toward zero as the processor does it: a value out of range (or NaN) gives the "integer
// indefinite" value, the most negative integer, instead of undefined behaviour.
int32_t truncInt32(double d) noexcept {
    // The lower bound lies one below the smallest integer because truncation still brings
    // -2147483648.9 into range. NaN fails both comparisons, so the negated test catches it too.
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(d);
}
int64_t truncInt64(double d) noexcept {
    // Doubles of this size are more than 1 apart, so none lies between the smallest integer and
    // the one below it, and the bound can be inclusive. The upper bound is 2 to the power 63,
    // itself one too large.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        return INT64_MIN;
    return static_cast<int64_t>(d);
}

// Number parsing with the C library's base detection ("0x" hexadecimal, a leading 0 octal, else decimal);
// parsing stops at the first character that does not fit, 0 when no digit was read.
unsigned long parseUnsigned(const QXString<char>& s) {
    // strtoul accepts a minus sign and negates in unsigned arithmetic; the callers' casts to a
    // narrower signed type bring the value back, so "-5" gives -5.
    return std::strtoul(s.c_str(), nullptr, 0);
}
long long parseSigned64(const QXString<char>& s) {
    return std::strtoll(s.c_str(), nullptr, 0);
}
double parseDouble(const QXString<char>& s) {
    return std::strtod(s.c_str(), nullptr);
}

bool isTrueCharacter(char c) noexcept {
    // strchr also finds the terminating zero of the list, so a zero character has to be excluded
    // first.
    return c != 0 && std::strchr(IVariant::cm_trueValues, c) != nullptr;
}

// Date text: month, day, year, hour, minute, second and a half-of-day word, separated by any of "/", "-",
// ":" and blank. A year below 100 is placed within 50 years of the current year.
IDate parseDate(const QXString<char>& text) {
    Tokenizer<QXString<char>> tokens(text, QXString<char>("/-: "), false);
    unsigned long fields[6] = {};
    for (unsigned long& field : fields) {
        const QXString<char> token = tokens();
        // Base 10 is fixed here, since base detection would take the leading zero of "08" for
        // octal and read 0. A missing field counts as 0.
        field = token.empty() ? 0 : std::strtoul(token.c_str(), nullptr, 10);
    }
    QXString<char> halfOfDay = tokens();
    unsigned long month = fields[0], day = fields[1], year = fields[2];
    unsigned long hour = fields[3], minute = fields[4], second = fields[5];

    // With 2030 as the current year, 85 gives d = 30 - 85 = -55, so the century drops to 1900 and
    // the year is 1985; 20 gives d = 10 and stays 2020.
    if (year < 100) {
        IDate now(ITime(), true);
        now.breakOut();
        const long current = now.year();
        const long d = current % 100 - static_cast<long>(year);
        long century = current - current % 100;
        if (d < -50)
            century -= 100;
        else if (d > 50)
            century += 100;
        year = static_cast<unsigned long>(static_cast<long>(year) + century);
    }
    if (!halfOfDay.empty() && std::tolower(static_cast<unsigned char>(halfOfDay[0])) == 'p')
        hour = (hour + 12) % 24;
    return IDate(static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day),
                 static_cast<int16_t>(hour), static_cast<int16_t>(minute), static_cast<int16_t>(second));
}

// The fields stand in the order parseDate() reads them, so a change here has to be matched there.
const char* const kTimePattern = "%m/%d/%Y %H:%M:%S";

template <class... Args> void appendFormat(QXString<char>& out, const char* format, Args... args) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    // snprintf returns the length the full text would have had, which can exceed the buffer. The
    // append is therefore limited to the 63 characters that fit before the terminator.
    if (n > 0)
        out.append(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

} // namespace

// ---- Construction, copying and release ----

void IVariant::copyOwned(const IVariant& other) {
    // Overwrites the slot without releasing it, so the variant must own nothing on entry. It stays
    // null until the last line: if an allocation throws, no type tag points to a value that was
    // not made.
    m_type = kNull;
    m_value.i64 = 0;
    switch (other.m_type) {
    case kString:
        m_value.str = new QXString<char>(*other.m_value.str);
        break;
    case kTime:
        m_value.time = new ITime(*other.m_value.time);
        break;
    case kDate:
        m_value.date = new IDate(*other.m_value.date);
        break;
    case kBlob:
        m_value.blob = new ByteString(*other.m_value.blob);
        break;
    case kArray:
        m_value.array = new VArray(*other.m_value.array);
        break;
    case kDictionary: {
        // A copy never shares the dictionary.
        auto holder = std::make_unique<Holder>();
        // A holder with a null pointer is copied as a holder with a null pointer; the variant
        // still has the dictionary type.
        if (const VDictionary* source = other.m_value.dict->get())
            *holder = Holder(new VDictionary(*source));
        m_value.dict = holder.release();
        break;
    }
    default:
        // The remaining types fit in the slot. An interned string is copied as a pointer, so both
        // variants refer to the same text.
        m_value = other.m_value;
        break;
    }
    m_type = other.m_type;
}

IVariant::IVariant(const QXString<char>& v) : m_type(kString), m_value{.str = new QXString<char>(v)} {}

// A string already held is overwritten in place and keeps its address; otherwise the whole value
// is replaced.
void IVariant::assignString(const QXString<char>& text) {
    if (m_type == kString)
        *m_value.str = text;
    else
        *this = IVariant(text);
}

// A null pointer gives a null variant, not an empty string. The type is set after the allocation,
// so a failed allocation leaves a null variant for the destructor.
IVariant::IVariant(const char* v) : IVariant() {
    if (v != nullptr) {
        m_value.str = new QXString<char>(v);
        m_type = kString;
    }
}

IVariant::IVariant(const ITime& v) : m_type(kTime), m_value{.time = new ITime(v)} {}

IVariant::IVariant(const IDate& v) : m_type(kDate), m_value{.date = new IDate(v)} {}

IVariant::IVariant(const ByteString& v) : m_type(kBlob), m_value{.blob = new ByteString(v)} {}

// Shares the caller's dictionary: changes made through either pointer are seen by both. The
// constructor from a VDictionary and copyOwned() duplicate it instead.
IVariant::IVariant(const CountedPointer<VDictionary>& v)
    : m_type(kDictionary), m_value{.dict = new Holder(v)} {}

IVariant::IVariant(const VDictionary& v) : IVariant() {
    auto holder = std::make_unique<Holder>();
    *holder = Holder(new VDictionary(v));
    m_value.dict = holder.release();
    m_type = kDictionary;
}

IVariant::IVariant(const VArray& v) : m_type(kArray), m_value{.array = new VArray(v)} {}

// Adopting a null pointer gives a null variant, so that a held pointer is never null.
IVariant::IVariant(QXString<char>* adopted) noexcept
    : m_type(adopted ? kString : kNull), m_value{.str = adopted} {}
IVariant::IVariant(ByteString* adopted) noexcept
    : m_type(adopted ? kBlob : kNull), m_value{.blob = adopted} {}
IVariant::IVariant(VArray* adopted) noexcept : m_type(adopted ? kArray : kNull), m_value{.array = adopted} {}

// The copy is complete before the old value goes, so `other` may be an element of this variant's
// own array, and an exception while copying leaves this variant unchanged. The old value ends with
// the local copy after the swap.
IVariant& IVariant::operator=(const IVariant& other) {
    if (this != &other) {
        IVariant copy(other);
        swap(copy);
    }
    return *this;
}

// Shares the dictionary, as the constructor from a counted pointer does. When a dictionary is
// already held, only the pointer inside the existing holder changes.
IVariant& IVariant::operator=(const CountedPointer<VDictionary>& v) {
    if (m_type == kDictionary) {
        *m_value.dict = v;
    } else {
        IVariant shared(v);
        swap(shared);
    }
    return *this;
}

void IVariant::setKexRef(int ref) {
    clear();
    m_value.i32 = ref;
    m_type = kKexRef;
}

// The variant is made null before anything is deleted, so a destructor that reaches back to it
// finds a null value and cannot release the same object twice.
void IVariant::releaseOwned() noexcept {
    const IVariantType type = m_type;
    const Slot value = m_value;
    m_type = kNull;
    m_value.i64 = 0;
    switch (type) {
    case kString:
        delete value.str;
        break;
    case kTime:
        delete value.time;
        break;
    case kDate:
        delete value.date;
        break;
    case kBlob:
        delete value.blob;
        break;
    case kArray:
        // Emptied from the back first, so that the elements are destroyed from last to first.
        while (!value.array->empty())
            value.array->pop_back();
        delete value.array;
        break;
    case kDictionary:
        delete value.dict;
        break;
    // An interned string is only referred to, not owned, so its pointer is simply dropped here.
    default:
        break;
    }
}

// ---- Conversions ----

const QXString<char>* IVariant::text() const noexcept {
    // The result is null only for types that are not text. An interned string with a null pointer
    // reads as the empty string, so callers that have checked the type may dereference without a
    // further test.
    if (m_type == kString)
        return m_value.str;
    if (m_type == kUnstr)
        return m_value.unstr ? m_value.unstr : &QXString<char>::cm_empty;
    return nullptr;
}

bool IVariant::toBool() const {
    switch (m_type) {
    case kBool:
        return m_value.b;
    case kChar:
        return isTrueCharacter(m_value.c);
    case kInt16:
        return m_value.i16 != 0;
    case kInt32:
        return m_value.i32 != 0;
    case kInt64:
        return m_value.i64 != 0;
    case kDouble:
        return m_value.d != 0;
    case kFloat32:
        return m_value.f != 0;
    case kString:
    case kUnstr: {
        // Only the first character counts; the rest of the text is not looked at.
        const QXString<char>& s = *text();
        return !s.empty() && isTrueCharacter(s[0]);
    }
    // A dictionary is true as soon as there is one, even without entries, whereas an array has to
    // contain an element.
    case kDictionary:
        return m_value.dict->get() != nullptr;
    case kArray:
        return !m_value.array->empty();
    default:
        return false;
    }
}

// A boolean is 0 or 1, an integer converts as a cast does, and a floating-point value truncates toward zero
// (through 32 bits for the narrower types).
template <class T> bool IVariant::numberAs(T& out) const noexcept {
    // `out` is written only when the result is true; callers pass an uninitialized variable and
    // may read it only then.
    switch (m_type) {
    case kBool:
        out = m_value.b ? 1 : 0;
        return true;
    case kChar:
        out = static_cast<T>(m_value.c);
        return true;
    case kInt16:
        out = static_cast<T>(m_value.i16);
        return true;
    case kInt32:
        out = static_cast<T>(m_value.i32);
        return true;
    case kInt64:
        out = static_cast<T>(m_value.i64);
        return true;
    case kDouble:
    case kFloat32: {
        const double d = m_type == kDouble ? m_value.d : m_value.f;
        // Narrow types go through 32 bits and keep the low part: 70000.0 as a 16-bit integer gives
        // 70000 - 65536 = 4464. A value outside 32 bits, such as 3e9, becomes INT32_MIN first,
        // whose low 16 bits are 0.
        if constexpr (sizeof(T) == 8)
            out = truncInt64(d);
        else
            out = static_cast<T>(truncInt32(d));
        return true;
    }
    default:
        return false;
    }
}

char IVariant::toChar() const {
    char v;
    if (numberAs(v))
        return v;
    // Text gives its first character, not a parsed number: "7" becomes the character '7', while
    // the integer 7 becomes the character with code 7.
    if (const QXString<char>* s = text())
        return s->empty() ? 0 : (*s)[0];
    return 0;
}

int16_t IVariant::toInt16() const {
    int16_t v;
    if (numberAs(v))
        return v;
    // Text keeps its low 16 bits, so "70000" gives 4464. Times and script references, which
    // toInt32() converts, give 0 here.
    if (const QXString<char>* s = text())
        return static_cast<int16_t>(parseUnsigned(*s));
    return 0;
}

int32_t IVariant::toInt32() const {
    int32_t v;
    if (numberAs(v))
        return v;
    switch (m_type) {
    case kKexRef:
        return m_value.i32;
    case kString:
    case kUnstr:
        return static_cast<int32_t>(parseUnsigned(*text()));
    case kTime:
        return static_cast<int32_t>(m_value.time->seconds());
    default:
        return 0;
    }
}

int64_t IVariant::toInt64() const {
    int64_t v;
    if (numberAs(v))
        return v;
    switch (m_type) {
    case kKexRef:
        return m_value.i32;
    case kString:
    case kUnstr:
        // The signed 64-bit parser keeps "4294967295" as it is, where toInt32() gives -1. Text
        // beyond the 64-bit range gives the nearest limit.
        return parseSigned64(*text());
    case kTime:
        return m_value.time->seconds();
    case kPointer:
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(m_value.ptr));
    default:
        return 0;
    }
}

double IVariant::otherToDouble() const {
    switch (m_type) {
    case kBool:
        return m_value.b ? 1.0 : 0.0;
    case kChar:
        return m_value.c;
    case kInt16:
        return m_value.i16;
    case kInt32:
        return m_value.i32;
    case kInt64:
        return static_cast<double>(m_value.i64);
    case kFloat32:
        return m_value.f;
    case kDouble:
        return m_value.d;
    case kString:
    case kUnstr:
        return parseDouble(*text());
    // A time is turned into a date first, so that times and dates yield the same kind of serial
    // number and can be compared as doubles.
    case kTime:
        return toIDate().serial();
    case kDate:
        return m_value.date->serial();
    default:
        return 0.0;
    }
}

ITime IVariant::toITime() const {
    switch (m_type) {
    case kInt32:
        return ITime(static_cast<int64_t>(m_value.i32));
    case kInt64:
        return ITime(m_value.i64);
    case kTime:
        return *m_value.time;
    // A stored date passes false, the same flag toIDate() passes when it turns a time into a date;
    // numbers and parsed text pass true. Keep the two methods in step when changing a flag.
    case kDate:
        return m_value.date->toITime(false);
    case kDouble:
    case kFloat32:
        return IDate(toDouble()).toITime(true);
    case kString:
    case kUnstr:
        return parseDate(*text()).toITime(true);
    // Booleans, characters and 16-bit integers count as a number of seconds; a type without an
    // integer value gives 0 seconds.
    default:
        return ITime(static_cast<int64_t>(toInt32()));
    }
}

void IVariant::to(ITime& out) const {
    out = toITime();
}

IDate IVariant::toIDate() const {
    switch (m_type) {
    case kDouble:
        return IDate(m_value.d);
    case kFloat32:
        return IDate(static_cast<double>(m_value.f));
    case kString:
    case kUnstr:
        return parseDate(*text());
    case kTime:
        return IDate(*m_value.time, false);
    case kDate:
        return *m_value.date;
    default:
        return IDate(ITime(static_cast<int64_t>(toInt32())), false);
    }
}

QXString<char>& IVariant::to(QXString<char>& out) const {
    // The text is built apart and moved at the end, because `out` may be the very string this
    // variant holds.
    QXString<char> s;
    switch (m_type) {
    case kNull:
    case kKexRef:
        break;
    case kBool:
        s = m_value.b ? "true" : "false";
        break;
    case kChar:
        s.push_back(m_value.c);
        break;
    case kInt16:
        appendFormat(s, "%hd", m_value.i16);
        break;
    case kInt32:
        appendFormat(s, "%d", m_value.i32);
        break;
    // "%g" keeps six significant digits, so 1234567.0 becomes "1.23457e+06" and converting to text
    // and back can change the value.
    case kDouble:
        appendFormat(s, "%g", m_value.d);
        break;
    case kFloat32:
        appendFormat(s, "%g", static_cast<double>(m_value.f));
        break;
    case kString:
    case kUnstr:
        s = *text();
        break;
    case kTime:
        s = m_value.time->toString(kTimePattern, ITime::ZoneLocal);
        break;
    case kDate:
        s = m_value.date->toITime(true).toString(kTimePattern, ITime::ZoneLocal);
        break;
    case kBlob:
        s = "BLOB";
        break;
    case kDictionary:
        if (const VDictionary* d = m_value.dict->get())
            d->toString(s, 0);
        break;
    case kArray: {
        s.push_back('(');
        bool first = true;
        // One buffer serves all elements, since each to() replaces its content. Elements are
        // written without quotes, so a comma inside a string element looks like a separator.
        QXString<char> element;
        for (const IVariant& v : *m_value.array) {
            if (!first)
                s.append(", ");
            first = false;
            s.append(v.to(element));
        }
        s.push_back(')');
        break;
    }
    case kInt64:
        appendFormat(s, "%lld", static_cast<long long>(m_value.i64));
        break;
    // Only the low 32 bits are written, as a signed number, so the text does not identify a 64-bit
    // address.
    case kPointer:
        appendFormat(s, "%d",
                     static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_value.ptr))));
        break;
    }
    out = std::move(s);
    return out;
}

QXString<char> IVariant::toString() const {
    QXString<char> s;
    to(s);
    return s;
}

// An interned string is returned as it is, possibly null. Other values have their text interned,
// and since equality compares these pointers by address, they need to come from the same table.
const QXString<char>* IVariant::toUnstr() const {
    if (m_type == kUnstr)
        return m_value.unstr;
    return UniqueString::Get(toString());
}

ByteString IVariant::toBlob() const {
    ByteString out;
    to(out);
    return out;
}

void IVariant::to(ByteString& out) const {
    if (m_type == kBlob) {
        // `out` may be the blob this variant holds, in which case there is nothing to copy.
        if (&out != m_value.blob)
            out = *m_value.blob;
        return;
    }
    out = toString(); // the text's bytes up to its first zero byte
}

// The returned pointer shares this variant's dictionary, so changes through it show up here. Any
// other type gives a new, empty dictionary that carries nothing of the value.
CountedPointer<VDictionary> IVariant::toVDictionary() const {
    if (m_type == kDictionary)
        return *m_value.dict;
    return Holder(new VDictionary);
}

void IVariant::to(CountedPointer<VDictionary>& out) const {
    if (m_type == kDictionary) {
        if (&out != m_value.dict)
            out = *m_value.dict;
        return;
    }
    out = Holder(new VDictionary);
}

void IVariant::to(VArray& out) const {
    if (m_type == kArray) {
        if (&out != m_value.array)
            out = *m_value.array;
        return;
    }
    // Built apart first: `out` may hold this variant.
    VArray result;
    // Reads back the form that to() writes for arrays, such as "(1, 2)". The elements come back as
    // strings, and inner parentheses are delimiters as well, so nesting is not restored. Interned
    // strings are not split but wrapped whole.
    if (m_type == kString && !m_value.str->empty() && (*m_value.str)[0] == '(') {
        Tokenizer<QXString<char>> tokens(*m_value.str, QXString<char>("(),"), false);
        while (!tokens.finished()) {
            QXString<char> token = tokens();
            result.emplace_back(token.trim());
        }
    } else if (m_type != kNull) {
        // Any other value becomes the single element of the array; null gives an empty one.
        result.push_back(*this);
    }
    out = std::move(result);
}

// ---- References ----

const QXString<char>& IVariant::toStringRef() const {
    // The reference leads to the variant's own or interned text and must not be used after the
    // variant is changed or destroyed.
    if (const QXString<char>* s = text())
        return *s;
    throw IException(IException::kConversion, "IVariant::toStringRef - conversion not supported");
}

const ByteString& IVariant::toBlobRef() const {
    if (m_type == kBlob)
        return *m_value.blob;
    throw IException(IException::kConversion, "IVariant::toBlobRef - conversion not supported");
}

const IVariant::VArray& IVariant::toVArray() const {
    if (m_type == kArray)
        return *m_value.array;
    throw IException(IException::kConversion, "IVariant::toVArray - conversion not supported");
}

// Unlike the const overload, which throws for other types, this one turns the variant itself into
// an array: null becomes an empty array and 5 an array with the element 5.
IVariant::VArray& IVariant::toVArray() {
    convert(kArray);
    return *m_value.array;
}

IPtr IVariant::toIPtr() const {
    switch (m_type) {
    case kPointer:
        return m_value.ptr;
    case kInt64:
        return reinterpret_cast<IPtr>(static_cast<intptr_t>(m_value.i64));
    case kInt32:
        // The integer is sign-extended to pointer width, so -1 gives a pointer with all bits set.
        return reinterpret_cast<IPtr>(static_cast<intptr_t>(m_value.i32));
    default:
        throw IException(IException::kConversion, "IVariant::toIPtr - conversion not supported");
    }
}

// ---- In-place conversion ----

void IVariant::convert(IVariantType tag) {
    // Each case below computes its result from the old value in full before the assignment
    // releases that value.
    if (tag == m_type)
        return;
    switch (tag) {
    case kNull:
        clear();
        break;
    case kBool:
        *this = toBool();
        break;
    case kChar:
        *this = toChar();
        break;
    case kInt16:
        *this = toInt16();
        break;
    case kInt32:
        *this = toInt32();
        break;
    case kDouble:
        *this = toDouble();
        break;
    case kFloat32:
        *this = toFloat32();
        break;
    // int64_t may be a plain long; the cast gives the assignment exactly the type long long.
    case kInt64:
        *this = static_cast<long long>(toInt64());
        break;
    case kString:
        *this = toString();
        break;
    case kTime:
        *this = toITime();
        break;
    case kDate:
        *this = toIDate();
        break;
    case kUnstr:
        *this = toUnstr();
        break;
    case kBlob:
        *this = toBlob();
        break;
    // The finished array is handed over by pointer, which spares a second copy of its elements.
    case kArray: {
        auto array = std::make_unique<VArray>();
        to(*array);
        *this = IVariant(array.release());
        break;
    }
    // The old value is dropped, not stored in the new dictionary.
    case kDictionary:
        *this = Holder(new VDictionary);
        break;
    // Nothing converts to these types: the variant keeps its value and type, so a caller cannot
    // assume that the tag has been reached.
    case kPointer:
    case kKexRef:
        break;
    }
}

// ---- Comparison ----

bool IVariant::operator==(const IVariant& other) const {
    // No conversion takes place here: a 32-bit 1 and a 64-bit 1 are unequal, although compare()
    // returns 0 for them.
    if (m_type != other.m_type)
        return false;
    const Slot& a = m_value;
    const Slot& b = other.m_value;
    switch (m_type) {
    case kNull:
        return true;
    case kBool:
        return a.b == b.b;
    case kChar:
        return a.c == b.c;
    case kInt16:
        return a.i16 == b.i16;
    case kInt32:
        return a.i32 == b.i32;
    case kDouble:
        return a.d == b.d;
    case kFloat32:
        return a.f == b.f;
    case kString:
        return *a.str == *b.str;
    case kBlob:
        return *a.blob == *b.blob;
    case kTime:
        return a.time->seconds() == b.time->seconds();
    case kDate:
        return a.date->dayNumber() == b.date->dayNumber() && a.date->seconds() == b.date->seconds();
    case kUnstr:
        // Comparing addresses is enough because equal texts share one interned string.
        return a.unstr == b.unstr;
    case kInt64:
        return a.i64 == b.i64;
    case kPointer:
        return a.ptr == b.ptr;
    case kDictionary:
        // Identity, not content: a variant duplicated by copyOwned() has a dictionary of its own
        // and is unequal to its source.
        return a.dict->get() == b.dict->get();
    case kArray:
        return *a.array == *b.array;
    // A script reference equals nothing, not even itself.
    case kKexRef:
        return false;
    }
    return false;
}

bool IVariant::lessSameType(const IVariant& other) const {
    // Both variants must have the same type, since the tag of this one decides which slot member
    // is read from both.
    const Slot& a = m_value;
    const Slot& b = other.m_value;
    switch (m_type) {
    case kBool:
        return static_cast<uint8_t>(a.b) < static_cast<uint8_t>(b.b);
    case kChar:
        return a.c < b.c;
    case kInt16:
        return a.i16 < b.i16;
    case kInt32:
        return a.i32 < b.i32;
    case kInt64:
        return a.i64 < b.i64;
    case kDouble:
        return a.d < b.d;
    case kFloat32:
        return a.f < b.f;
    case kTime:
        return a.time->seconds() < b.time->seconds();
    case kDate:
        // The day decides first; the seconds matter only within the same day.
        if (a.date->dayNumber() != b.date->dayNumber())
            return a.date->dayNumber() < b.date->dayNumber();
        return a.date->seconds() < b.date->seconds();
    case kString: // byte-wise, unsigned, a proper prefix first
        return *a.str < *b.str;
    case kBlob:
        return *a.blob < *b.blob;
    case kUnstr:
        // A null pointer sorts before any text, and two null pointers are equivalent.
        if (a.unstr == nullptr || b.unstr == nullptr)
            return a.unstr == nullptr && b.unstr != nullptr;
        return *a.unstr < *b.unstr;
    case kDictionary:
        // std::less gives a consistent order even for pointers to unrelated objects, which the
        // built-in operator does not promise.
        return std::less<const VDictionary*>()(a.dict->get(), b.dict->get());
    case kArray:
        // Elements are compared with operator<, so arrays may mix types; the first differing
        // element decides, and a shorter array sorts before a longer one that begins with it.
        return std::lexicographical_compare(a.array->begin(), a.array->end(), b.array->begin(),
                                            b.array->end());
    default: // null, pointers, script references
        return false;
    }
}

bool IVariant::operator<(const IVariant& other) const {
    if (m_type != other.m_type)
        return compare(other) < 0;
    return lessSameType(other);
}

int IVariant::compare(const IVariant& other) const {
    auto isContainer = [](IVariantType t) { return t == kBlob || t == kDictionary || t == kArray; };
    if (isContainer(m_type) || isContainer(other.m_type))
        return -1;
    if (m_type == other.m_type)
        return *this == other ? 0 : (lessSameType(other) ? -1 : 1);
    if (m_type == kNull)
        return -1;
    if (other.m_type == kNull)
        return 1;

    // The first type in this list that either side has becomes the common one, and text is used
    // when neither side has any of them. The string "10" against the 32-bit 9 compares as
    // integers, 10 with 9, and gives 1; true against 2 compares as booleans and gives 0.
    static constexpr IVariantType kPrecedence[] = {kBool, kDouble, kFloat32, kInt64, kTime,
                                                   kDate, kInt32,  kInt16,   kChar};
    IVariantType common = kString;
    for (IVariantType t : kPrecedence) {
        if (m_type == t || other.m_type == t) {
            common = t;
            break;
        }
    }
    // Copies are converted so that the operands keep their types. Every common type is one that
    // convert() reaches, so the call below compares two values of equal type and recurses no
    // further.
    IVariant a(*this);
    IVariant b(other);
    a.convert(common);
    b.convert(common);
    return a.compare(b);
}

// Writes the type tag as a number along with the text, so that values of different types with the
// same text can be told apart.
void PrintTo(const IVariant& v, std::ostream* os) {
    *os << "IVariant(" << static_cast<int>(v.type()) << ": \"" << v.toString() << "\")";
}
