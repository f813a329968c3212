// The natives of the core script classes kex.lang String, Integer, Boolean, Float, Double, Long, Character and
// Math, and the bridge's random generator that Math.rand and Math.srand use.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AppFramework/Utils/IMath.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Machine/ScriptString.h"
#include "Interp/Native/NativeInterface.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

// Ends the native by throwing under the interpreter's kScriptFault code. Control does not come
// back, so the checks below use it as a guard with no return after it.
[[noreturn]] void langFault(const QXString<char>& text) {
    throw IException(static_cast<IException::Code>(Interpreter::kScriptFault), text);
}

// The base of the interpreter's stack, looked up afresh on each call. Creating an object may move
// the tables, so a pointer taken before a creation must not be used after it.
uint32_t* langStack(NativeInterface& bridge) {
    return bridge.m_interpreter->m_stack.get();
}

// A double fills two 32-bit slots, low word first. For 1.0, whose bits are 0x3FF0000000000000,
// s[0] is 0 and s[1] is 0x3FF00000. The bits are copied with memcpy because reading them through a
// cast pointer would break the aliasing rules.
double langGetDouble(const uint32_t* s) {
    const uint64_t bits = uint64_t(s[0]) | (uint64_t(s[1]) << 32);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Stores the result over the arguments, which start at the same sp, and returns the new top two
// slots up. The arguments must be read before this call; passing `d` by value ensures that.
uint32_t langPutDouble(NativeInterface& bridge, uint32_t sp, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    uint32_t* s = langStack(bridge);
    s[sp] = uint32_t(bits);
    s[sp + 1] = uint32_t(bits >> 32);
    return sp + 2;
}

// The same word order as for a double. The halves are joined as unsigned values, so a high word
// with its top bit set shifts without trouble: two slots of 0xFFFFFFFF read as -1.
int64_t langGetLong(const uint32_t* s) {
    return int64_t(uint64_t(s[0]) | (uint64_t(s[1]) << 32));
}

uint32_t langPutLong(NativeInterface& bridge, uint32_t sp, int64_t v) {
    uint32_t* s = langStack(bridge);
    s[sp] = uint32_t(uint64_t(v));
    s[sp + 1] = uint32_t(uint64_t(v) >> 32);
    return sp + 2;
}

// A float travels in one slot as its raw bits, not as a converted integer: 1.0f is held as
// 0x3F800000.
float langGetFloat(uint32_t s) {
    float f;
    std::memcpy(&f, &s, sizeof f);
    return f;
}

uint32_t langFloatBits(float f) {
    uint32_t s;
    std::memcpy(&s, &f, sizeof s);
    return s;
}

// A checked view of a String object's text: its bytes and its length as Java counts it (its count field).
struct LangText {
    // Points into the script's own array, not at a copy, so it must be used up before anything
    // that creates an object.
    const char* bytes = nullptr;
    // The text's bytes: the char array without the NUL after them.
    uint32_t size = 0;
    // At most `size`, as langText checks. Where the two are equal, langSubstring takes byte
    // positions and character positions to be the same.
    uint32_t length = 0;
};

// The text of the String `handle` names; a null String, a damaged one (slot 0 not naming a byte array, a
// length beyond that array) fails the script with a clear text.
LangText langText(NativeInterface& bridge, uint32_t handle, const char* native) {
    // The checks run from the handle inwards, each one making the next read possible: handle,
    // object, shape of the object, its array, the array's element type, and last the length.
    const Interpreter& machine = *bridge.m_interpreter;
    const QXString<char> where = QXString<char>(native) + ": ";
    if (handle == 0)
        langFault(where + "null String");
    // The range test has to come first, since it guards the index into the handle table; an entry
    // in range may still have no object.
    if (handle >= machine.m_handleCount || machine.m_handles[handle].m_object == nullptr)
        langFault(where + "not a live object");
    const JObject* string = machine.m_handles[handle].m_object;
    // Two words are needed because slot 0 (the characters) and slot 1 (the count) are both read
    // below.
    if (string->m_isArray || string->m_words < 2)
        langFault(where + "not a String");
    const uint32_t chars = string->m_data[0];
    // A zero or out-of-range character handle becomes a null array here, so that one test below
    // covers it along with an entry that has no object.
    const JObject* array = chars != 0 && chars < machine.m_handleCount ? machine.m_handles[chars].m_object : nullptr;
    if (array == nullptr || !array->m_isArray)
        langFault(where + "the String has no character array");
    const auto* bytes = static_cast<const JArray*>(array);
    if (bytes->m_elementType != Interpreter::kChar && bytes->m_elementType != Interpreter::kByte)
        langFault(where + "the String's characters are not a byte array");
    // The array's length includes the closing NUL, so an array of 6 holds 5 bytes of text. An
    // array of length 0 is treated as empty; subtracting 1 from it would wrap to 4294967295.
    const uint32_t size = bytes->m_length == 0 ? 0 : bytes->m_length - 1;
    const uint32_t length = string->m_data[1];
    // A count equal to the byte size passes. With an array of 6 the size is 5, so a count of 5 is
    // accepted and a count of 6 fails.
    if (length > size) {
        StringStream ss;
        ss << where << "length " << length << " is beyond the character array of " << bytes->m_length;
        langFault(ss.str());
    }
    LangText text;
    text.bytes = reinterpret_cast<const char*>(bytes->m_data);
    text.size = size;
    text.length = length;
    return text;
}

// A new String holding `text` (its bytes are copied after creation, which may move every table).
uint32_t langPutString(NativeInterface& bridge, uint32_t sp, const QXString<char>& text) {
    const int handle = bridge.m_interpreter->NewString(text);
    if (handle == 0)
        langFault("String: the String class is not loaded");
    // The stack is looked up after NewString, not before it, because the creation may have moved
    // it. The handle goes over the first argument's slot.
    langStack(bridge)[sp] = uint32_t(handle);
    return sp + 1;
}

uint32_t langPutText(NativeInterface& bridge, uint32_t sp, const char* text) {
    return langPutString(bridge, sp, QXString<char>(text));
}

// The text of a String argument as a C string for the parsing functions.
std::string langParseText(NativeInterface& bridge, uint32_t handle, const char* native) {
    // The copy is made with an explicit size and gets its own terminator, so the C parsers always
    // find an end. They stop at a zero byte inside the text, if there is one.
    const LangText text = langText(bridge, handle, native);
    return std::string(text.bytes, text.size);
}

// A null operand is no fault here: the result is the other operand's own handle with no new String
// made, and null when both are null.
uint32_t langConcat(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    uint32_t* s = langStack(bridge);
    const uint32_t self = s[sp], other = s[sp + 1];
    if (self == 0 || other == 0) {
        s[sp] = self == 0 ? other : self;
        return sp + 1;
    }
    const LangText a = langText(bridge, self, "String.concat");
    const LangText b = langText(bridge, other, "String.concat");
    // Added in 64 bits so that two large 32-bit sizes cannot wrap round to a small total and slip
    // under the limit.
    const uint64_t total = uint64_t(a.size) + b.size;
    if (total > Interpreter::kMaxArrayBytes)
        langFault("String.concat: the text would be too long");
    // Creation may move the tables: the joined text is made first.
    return langPutString(bridge, sp, scriptstring::concat(a.bytes, a.size, b.bytes, b.size));
}

// A null argument compares as unequal, while a null receiver fails the script. Sizes in bytes are
// compared first, which also keeps memcmp within both arrays.
uint32_t langEquals(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    uint32_t* s = langStack(bridge);
    const LangText a = langText(bridge, s[sp], "String.equals");
    int equal = 0;
    if (s[sp + 1] != 0) {
        const LangText b = langText(bridge, s[sp + 1], "String.equals");
        equal = a.size == b.size && std::memcmp(a.bytes, b.bytes, a.size) == 0 ? 1 : 0;
    }
    s[sp] = uint32_t(equal);
    return sp + 1;
}

uint32_t langCharAt(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    uint32_t* s = langStack(bridge);
    const LangText a = langText(bridge, s[sp], "String.charAt");
    const int32_t index = int32_t(s[sp + 1]);
    // The index counts characters as Java does, not bytes. A text of length 3 accepts 0 to 2; an
    // empty text accepts none.
    if (index < 0 || uint32_t(index) >= a.length) {
        StringStream ss;
        ss << "String.charAt: index " << index << " is outside the text of length " << a.length;
        langFault(ss.str());
    }
    s[sp] = scriptstring::charAt(a.bytes, a.size, a.length, uint32_t(index));
    return sp + 1;
}

uint32_t langSubstring(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    uint32_t* s = langStack(bridge);
    const LangText a = langText(bridge, s[sp], "String.substring");
    const int32_t begin = int32_t(s[sp + 1]);
    int32_t end = int32_t(s[sp + 2]);
    // An end of -1 is a marker, not a position: the substring then runs up to the first zero byte,
    // or to the end of the text if it has none.
    const bool toZeroByte = end == -1;
    if (toZeroByte) {
        // The search is bounded by the byte size. Its result is a byte count, usable directly when
        // every character is one byte (length equals size) and converted by javaLength otherwise.
        // For the four bytes a, b, 0, c with length 4, the end becomes 2.
        const size_t beforeZero = strnlen(a.bytes, a.size);
        end = int32_t(a.length == a.size ? beforeZero : scriptstring::javaLength(a.bytes, beforeZero));
    }
    // This comes before the range check, so a reversed range gives a null String instead of a
    // fault, even when it lies outside the text: 9 to 7 on a text of length 3 is null. Equal ends
    // go on to make a String.
    if (end < begin) {
        s[sp] = 0;
        return sp + 1;
    }
    // Begin needs no upper check of its own: it is not above the end by now, and an end given by
    // the script is held to the length.
    if (begin < 0 || (!toZeroByte && uint32_t(end) > a.length)) {
        StringStream ss;
        ss << "String.substring: " << begin << " to " << end << " is outside the text of length " << a.length;
        langFault(ss.str());
    }
    return langPutString(bridge, sp,
                         scriptstring::substring(a.bytes, a.size, a.length, uint32_t(begin), uint32_t(end)));
}

// The longest result, "-2147483648", takes 11 characters and the NUL, well within the buffer.
uint32_t langIntegerToString(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", int32_t(langStack(bridge)[sp]));
    return langPutText(bridge, sp, text);
}

// The leading decimal integer as the standard atoi reads it: strtol's value truncated to 32 bits.
uint32_t langIntegerValueOf(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    const std::string text = langParseText(bridge, langStack(bridge)[sp], "Integer.valueOf");
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // Where long has 64 bits, "4294967297" leaves 1 in the slot. Text that does not start with a
    // number gives 0.
    langStack(bridge)[sp] = uint32_t(uint64_t(value));
    return sp + 1;
}

uint32_t langBooleanToString(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    return langPutText(bridge, sp, langStack(bridge)[sp] != 0 ? "true" : "false");
}

// The %g format keeps six significant digits and drops trailing zeros: 2.0 becomes "2" and
// 1234567.0 becomes "1.23457e+06".
uint32_t langFloatToString(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", double(langGetFloat(langStack(bridge)[sp])));
    return langPutText(bridge, sp, text);
}

// Parsed as a double and then narrowed to single precision; text without a leading number gives 0.
uint32_t langFloatValueOf(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    const std::string text = langParseText(bridge, langStack(bridge)[sp], "Float.valueOf");
    langStack(bridge)[sp] = langFloatBits(float(std::strtod(text.c_str(), nullptr)));
    return sp + 1;
}

uint32_t langDoubleToString(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", langGetDouble(langStack(bridge) + sp));
    return langPutText(bridge, sp, text);
}

// The argument takes one slot and the result two, so the high word lands one slot past the
// argument.
uint32_t langDoubleValueOf(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    const std::string text = langParseText(bridge, langStack(bridge)[sp], "Double.valueOf");
    return langPutDouble(bridge, sp, std::strtod(text.c_str(), nullptr));
}

uint32_t langLongToString(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(langGetLong(langStack(bridge) + sp)));
    return langPutText(bridge, sp, text);
}

// Unlike Integer.valueOf, a number out of range does not wrap: strtoll stops at the largest or
// smallest 64-bit value.
uint32_t langLongValueOf(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    const std::string text = langParseText(bridge, langStack(bridge)[sp], "Long.valueOf");
    return langPutLong(bridge, sp, std::strtoll(text.c_str(), nullptr, 10));
}

// Only the low 16 bits of the slot count, so 0x10041 is taken as the unit 0x0041.
uint32_t langCharacterToString(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    return langPutString(bridge, sp, scriptstring::ofUnit(uint16_t(langStack(bridge)[sp] & 0xFFFF)));
}

// Turns a plain double function into a native: the two slots at sp are read, passed through F and
// overwritten with the result. F is a template argument, so each instance is an ordinary function
// that addNative can take.
template <double (*F)(double)> uint32_t langMath1(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    return langPutDouble(bridge, sp, F(langGetDouble(langStack(bridge) + sp)));
}

double langSin(double x) {
    return IMath::FastSin(x);
}
double langCos(double x) {
    return IMath::FastCos(x);
}
double langSqrt(double x) {
    return IMath::FastSqrt(x);
}
// The standard functions are overloaded for several types; a wrapper gives langMath1 one function
// of exactly the type it asks for.
double langTan(double x) {
    return std::tan(x);
}
double langAcos(double x) {
    return std::acos(x);
}
double langAsin(double x) {
    return std::asin(x);
}
double langAtan(double x) {
    return std::atan(x);
}
double langExp(double x) {
    return std::exp(x);
}
double langCeil(double x) {
    return std::ceil(x);
}
double langFloor(double x) {
    return std::floor(x);
}
double langLog(double x) {
    return std::log(x);
}
double langLog10(double x) {
    return std::log10(x);
}

// The base is in the first two slots and the exponent in the next two. Both are read before
// langPutDouble writes over the base.
uint32_t langPow(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    const uint32_t* s = langStack(bridge);
    return langPutDouble(bridge, sp, std::pow(langGetDouble(s + sp), langGetDouble(s + sp + 2)));
}

// The single-precision value of 1e-7: below it on both axes the angle counts as 0.
constexpr double kLangAtan2Tiny = 1.0000000116860974e-7;
// Pi rounded to single precision, as the degrees conversion uses it.
constexpr double kLangSinglePi = 3.141592502593994;

double langAtan2Value(const uint32_t* s, uint32_t sp, bool degrees) {
    const double y = langGetDouble(s + sp), x = langGetDouble(s + sp + 2);
    // Both values must be tiny. Without this test y = 0 with x = -1e-8 would give pi; here it
    // gives 0. A tiny y beside x = 1 still goes to atan2.
    if (std::fabs(y) < kLangAtan2Tiny && std::fabs(x) < kLangAtan2Tiny)
        return 0.0;
    const double radians = std::atan2(y, x);
    // The divisor is slightly below pi, so the degrees come out slightly high: y = 0 with x = -1
    // gives about 180.0000087.
    return degrees ? radians * 180.0 / kLangSinglePi : radians;
}

uint32_t langAtan2(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    return langPutDouble(bridge, sp, langAtan2Value(langStack(bridge), sp, false));
}

uint32_t langAtan2Degs(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    return langPutDouble(bridge, sp, langAtan2Value(langStack(bridge), sp, true));
}

// The result takes the sign of the first operand, as fmod defines it: -7 and 3 give -1. A zero
// divisor gives NaN.
uint32_t langMod(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    uint32_t* s = langStack(bridge);
    s[sp] = langFloatBits(std::fmod(langGetFloat(s[sp]), langGetFloat(s[sp + 1])));
    return sp + 1;
}

uint32_t langRand(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    return langPutDouble(bridge, sp, NativeInterface::randomToUnit(bridge.randomStep()));
}

// Returns sp itself: the seed is consumed and nothing is pushed.
uint32_t langSrand(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    bridge.randomSeed(int32_t(langStack(bridge)[sp]));
    return sp;
}

} // namespace

// Advances three independent generators and mixes their words into one output: a linear
// congruential one in u, a xorshift in v and a multiply-with-carry in w. Unsigned wrap-around is
// part of the arithmetic. A v or w of 0 would stay 0 for good, so neither may start there.
uint64_t NativeInterface::randomStep() {
    uint64_t& u = m_random[0];
    uint64_t& v = m_random[1];
    uint64_t& w = m_random[2];
    u = u * 0x27BB2EE687B0B0FDull + 0x61C8864680B583BFull;
    v ^= v >> 17;
    v ^= v << 31;
    v ^= v >> 8;
    // The low half of w is the value and the high half the carry. The product plus the largest
    // carry still fits in 64 bits, so nothing is lost.
    w = 0xFFFFDA61ull * (w & 0xFFFFFFFFull) + (w >> 32);
    // The scrambling works on a copy; u itself must keep its plain sequence for the next step.
    uint64_t x = u ^ (u << 21);
    x ^= x >> 35;
    x ^= x << 4;
    return (x + v) ^ w;
}

// The factor is 2 to the power -64, so an output of 2^63 gives 0.5. The highest outputs round up
// to 2^64 when converted to double, so 1.0 itself can occur.
double NativeInterface::randomToUnit(uint64_t output) {
    return double(output) * 5.421010862427522e-20;
}

// The seed is sign-extended and combined with the v in place at the call, then handed on from word
// to word: u is stepped before it becomes v, and v is stepped before it becomes w. The steps
// between the assignments are what make the three words differ.
void NativeInterface::randomSeed(int32_t seed) {
    m_random[0] = uint64_t(int64_t(seed)) ^ m_random[1];
    randomStep();
    m_random[1] = m_random[0];
    randomStep();
    m_random[2] = m_random[1];
    randomStep();
}

void NativeInterface::initClassDefsLang() {
    addNative("kex.lang.String", "concat", langConcat);
    addNative("kex.lang.String", "equals", langEquals);
    addNative("kex.lang.String", "charAt", langCharAt);
    addNative("kex.lang.String", "substring", langSubstring);
    addNative("kex.lang.Integer", "toString", langIntegerToString);
    addNative("kex.lang.Integer", "valueOf", langIntegerValueOf);
    addNative("kex.lang.Boolean", "toString", langBooleanToString);
    addNative("kex.lang.Float", "toString", langFloatToString);
    addNative("kex.lang.Float", "valueOf", langFloatValueOf);
    addNative("kex.lang.Double", "toString", langDoubleToString);
    addNative("kex.lang.Double", "valueOf", langDoubleValueOf);
    addNative("kex.lang.Long", "toString", langLongToString);
    addNative("kex.lang.Long", "valueOf", langLongValueOf);
    addNative("kex.lang.Character", "toString", langCharacterToString);
    addNative("kex.lang.Math", "sin", langMath1<langSin>);
    addNative("kex.lang.Math", "cos", langMath1<langCos>);
    addNative("kex.lang.Math", "sqrt", langMath1<langSqrt>);
    addNative("kex.lang.Math", "tan", langMath1<langTan>);
    addNative("kex.lang.Math", "acos", langMath1<langAcos>);
    addNative("kex.lang.Math", "asin", langMath1<langAsin>);
    addNative("kex.lang.Math", "atan", langMath1<langAtan>);
    addNative("kex.lang.Math", "exp", langMath1<langExp>);
    addNative("kex.lang.Math", "ceil", langMath1<langCeil>);
    addNative("kex.lang.Math", "floor", langMath1<langFloor>);
    addNative("kex.lang.Math", "ln", langMath1<langLog>);
    // Both "ln" and "log" are the natural logarithm; base ten is "log10".
    addNative("kex.lang.Math", "log", langMath1<langLog>);
    addNative("kex.lang.Math", "log10", langMath1<langLog10>);
    addNative("kex.lang.Math", "pow", langPow);
    addNative("kex.lang.Math", "atan2", langAtan2);
    addNative("kex.lang.Math", "atan2Degs", langAtan2Degs);
    addNative("kex.lang.Math", "mod", langMod);
    addNative("kex.lang.Math", "rand", langRand);
    addNative("kex.lang.Math", "srand", langSrand);
}
