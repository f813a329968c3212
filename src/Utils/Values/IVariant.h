// IVariant: the tagged value of the system. One of seventeen kinds (null, boolean, character, integers of
// three widths, two floating-point widths, strings, interned strings, times, dates, blobs, dictionaries,
// arrays, object pointers and script object references) with conversions between them, comparison and a text
// form.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class ITime;
class IDate;
class VDictionary;

// An object pointer held by a variant (not owned).
using IPtr = void*;

class IVariant {
public:
    // The tags. Their numbers are also the tag bytes of the binary stream form and never change.
    enum IVariantType : int32_t {
        kNull = 0,
        kBool = 1,
        kChar = 2,
        kInt16 = 3,
        kInt32 = 4, // also unsigned 32-bit values
        kDouble = 5,
        kString = 6, // owned QXString<char>
        kTime = 7,   // owned ITime
        kDate = 8,   // owned IDate
        kUnstr = 9,  // interned string, not owned
        kBlob = 10,  // owned ByteString
        kFloat32 = 11,
        kDictionary = 12, // owned holder of a shared VDictionary
        kArray = 13,      // owned array of IVariant
        kInt64 = 14,      // also unsigned 64-bit and long values
        kPointer = 15,    // object pointer, not owned
        kKexRef = 16,     // script object reference number
    };

    using VArray = std::vector<IVariant>;

    // A null variant.
    static const IVariant null;
    // The first characters of texts that convert to true.
    static constexpr const char* cm_trueValues = "YyTt1";

    constexpr IVariant() noexcept : m_type(kNull), m_value{.i64 = 0} {}
    // Deep copy: strings, times, dates, blobs and arrays are copied, a dictionary is copied into a new one;
    // interned strings, pointers and script references copy the slot.
    IVariant(const IVariant& other) : m_type(other.m_type), m_value(other.m_value) {
        if (ownsHeap(other.m_type))
            copyOwned(other);
    }
    // Takes the value over; `other` becomes null.
    IVariant(IVariant&& other) noexcept : m_type(other.m_type), m_value(other.m_value) {
        other.m_type = kNull;
        other.m_value.i64 = 0;
    }
    ~IVariant() {
        if (ownsHeap(m_type))
            releaseOwned();
    }

    // The kinds narrower than the slot fill all of it at once (see slotOf).
    IVariant(bool v) noexcept : m_type(kBool), m_value(slotOf(v ? 1u : 0u)) {}
    IVariant(char v) noexcept : m_type(kChar), m_value(slotOf(static_cast<unsigned char>(v))) {}
    IVariant(short v) noexcept : m_type(kInt16), m_value(slotOf(static_cast<uint16_t>(v))) {}
    IVariant(int v) noexcept : m_type(kInt32), m_value(slotOf(static_cast<uint32_t>(v))) {}
    IVariant(unsigned int v) noexcept : m_type(kInt32), m_value(slotOf(v)) {}
    IVariant(long v) noexcept : m_type(kInt64), m_value{.i64 = v} {}
    IVariant(unsigned long v) noexcept : m_type(kInt64), m_value{.i64 = static_cast<int64_t>(v)} {}
    IVariant(long long v) noexcept : m_type(kInt64), m_value{.i64 = v} {}
    IVariant(unsigned long long v) noexcept : m_type(kInt64), m_value{.i64 = static_cast<int64_t>(v)} {}
    IVariant(double v) noexcept : m_type(kDouble), m_value{.d = v} {}
    IVariant(float v) noexcept : m_type(kFloat32), m_value(slotOf(std::bit_cast<uint32_t>(v))) {}
    IVariant(const QXString<char>& v);
    // A copy of the text; a null pointer gives a null variant.
    IVariant(const char* v);
    IVariant(const ITime& v);
    IVariant(const IDate& v);
    // An interned string (UniqueString), shared, not owned.
    IVariant(const QXString<char>* interned) noexcept : m_type(kUnstr), m_value{.unstr = interned} {}
    IVariant(const ByteString& v);
    // Shares the dictionary (a dictionary whose count is not above 0 gives a holder of nothing).
    IVariant(const CountedPointer<VDictionary>& v);
    // A new dictionary with a copy of every entry.
    IVariant(const VDictionary& v);
    IVariant(const VArray& v);
    IVariant(IPtr v) noexcept : m_type(kPointer), m_value{.ptr = v} {}
    // Take ownership of a heap object without copying it.
    explicit IVariant(QXString<char>* adopted) noexcept;
    explicit IVariant(ByteString* adopted) noexcept;
    explicit IVariant(VArray* adopted) noexcept;

    // Every assignment releases the old value and stores the new one. The new value is made first, so that
    // assigning a part of the variant itself (an element of its array, its own text) is safe.
    IVariant& operator=(const IVariant& other);
    IVariant& operator=(IVariant&& other) noexcept {
        if (this != &other) {
            IVariant taken(std::move(other));
            swap(taken);
        }
        return *this;
    }
    // Shares the dictionary; a variant that already holds a dictionary keeps its holder.
    IVariant& operator=(const CountedPointer<VDictionary>& v);
    template <class T> IVariant& operator=(const T& v) { return *this = IVariant(v); }
    IVariant& operator=(const char* v) { return *this = IVariant(v); }

    // Holds a copy of `text` as a string; the storage of a string held already is reused (assigning a text of
    // no more characters than it held allocates nothing).
    void assignString(const QXString<char>& text);

    // Releases the value held, then holds script object reference `ref`.
    void setKexRef(int ref);

    // Releases the value held; the variant becomes null.
    void clear() noexcept {
        if (ownsHeap(m_type)) {
            releaseOwned();
        } else {
            m_type = kNull;
            m_value.i64 = 0;
        }
    }

    IVariantType type() const noexcept { return m_type; }
    bool isNull() const noexcept { return m_type == kNull; }

    // Conversions to plain values; the variant does not change. Texts that do not fit give 0, false or empty.
    bool toBool() const;
    char toChar() const;
    int16_t toInt16() const;
    int32_t toInt32() const;
    int32_t toInt() const { return toInt32(); }
    int64_t toInt64() const;
    double toDouble() const {
        if (m_type == kDouble)
            return m_value.d;
        if (m_type == kFloat32)
            return m_value.f;
        return otherToDouble();
    }
    float toFloat32() const { return m_type == kFloat32 ? m_value.f : static_cast<float>(toDouble()); }
    ITime toITime() const;
    IDate toIDate() const;
    QXString<char> toString() const;
    // The value as an interned string: its own for an interned string, else the text form interned.
    const QXString<char>* toUnstr() const;
    ByteString toBlob() const;
    // A shared reference to the dictionary of a dictionary value; a new empty dictionary for any other value.
    CountedPointer<VDictionary> toVDictionary() const;

    void to(ITime& out) const;
    void to(unsigned& out) const { out = static_cast<unsigned>(toInt32()); }
    // The text form; replaces the content of `out`.
    QXString<char>& to(QXString<char>& out) const;
    void to(ByteString& out) const;
    void to(CountedPointer<VDictionary>& out) const;
    // An array's elements; a text starting with "(" split at "(", ")" and "," into trimmed strings; an
    // empty array for null; otherwise one element holding a copy of the value.
    void to(VArray& out) const;

    // References to the value held, valid while the variant holds it. Throw IException code 7168 for any
    // other kind.
    const QXString<char>& toStringRef() const; // string, interned string
    const ByteString& toBlobRef() const;       // blob
    const VArray& toVArray() const;            // array
    // Converts the variant to an array in place first.
    VArray& toVArray();
    IPtr toIPtr() const; // pointer and 64-bit integer: the slot; 32-bit integer sign-extended

    // Converts the variant in place; nothing when it already has the tag. 12 makes a new empty dictionary
    // whatever was held; 15 and 16 change nothing.
    void convert(IVariantType tag);

    // Equal tags and equal values (no conversion): interned strings and pointers by identity, dictionaries
    // by the dictionary object, floating point by the processor (NaN differs from itself); a script
    // reference equals nothing, not even itself.
    bool operator==(const IVariant& other) const;
    bool operator!=(const IVariant& other) const { return !(*this == other); }
    bool operator<(const IVariant& other) const;
    // -1, 0 or 1. Blobs, dictionaries and arrays on either side give -1; different kinds are compared in
    // the first common kind of boolean, double, float, 64-bit, time, date, 32-bit, 16-bit, character, else as
    // texts; null is smallest.
    int compare(const IVariant& other) const;

    void swap(IVariant& other) noexcept {
        std::swap(m_type, other.m_type);
        std::swap(m_value, other.m_value);
    }

private:
    // The kinds whose slot owns a heap object (string, time, date, blob, dictionary holder, array): copying
    // and releasing them goes out of line, every other kind is a plain copy of the slot.
    static constexpr uint32_t kOwnedKinds =
        1u << kString | 1u << kTime | 1u << kDate | 1u << kBlob | 1u << kDictionary | 1u << kArray;
    static constexpr bool ownsHeap(IVariantType type) noexcept {
        return ((kOwnedKinds >> static_cast<uint32_t>(type)) & 1u) != 0;
    }
    // The copy constructor's part for an owning kind: replaces the slot copied from `other` by a deep copy.
    void copyOwned(const IVariant& other);
    // Releases the heap object of an owning kind; the variant becomes null.
    void releaseOwned() noexcept;
    // toDouble for the kinds other than the two floating-point ones.
    double otherToDouble() const;
    // The text of a string or interned string value (empty for a missing interned string); null otherwise.
    const QXString<char>* text() const noexcept;
    // Same tag on both sides.
    bool lessSameType(const IVariant& other) const;
    // The numeric cases the integer conversions share (defined in IVariant.cpp); false for other tags.
    template <class T> bool numberAs(T& out) const noexcept;

    IVariantType m_type;
    union Slot {
        bool b;
        char c;
        int16_t i16;
        int32_t i32;
        double d;
        float f;
        int64_t i64;
        QXString<char>* str;
        ITime* time;
        IDate* date;
        const QXString<char>* unstr;
        ByteString* blob;
        CountedPointer<VDictionary>* dict;
        VArray* array;
        void* ptr;
    } m_value;

    // A slot whose low bytes (where the narrow members sit: the processor is little-endian) hold `low` and
    // whose other bytes are zero, written as one 8-byte store. A copy or move reads the whole slot right after
    // a value is made; a narrower store into it just before cannot be forwarded to that read, which then
    // waits for the store to reach the cache (a dozen cycles and more, per value).
    static constexpr Slot slotOf(uint32_t low) noexcept { return Slot{.i64 = static_cast<int64_t>(low)}; }
    static_assert(std::endian::native == std::endian::little, "the narrow members share the slot's low bytes");
};

inline const IVariant IVariant::null{};

// Prints the tag and text form (for test output).
void PrintTo(const IVariant& v, std::ostream* os);
