// ByteOrder: converts integers, floating-point numbers and wide strings between a converter's own byte order
// (normally the host's) and a given order.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "Utils/Text/QXString.h"

class ByteOrder {
public:
    enum Endian { BigEndian = 0, LittleEndian = 1 };

    // The order of the processor this program runs on.
    static const Endian sm_hostByteOrder;

    // Whether data in `order` must be swapped on this processor (the argument of Storage::swapBytes).
    static bool swapFor(Endian order) noexcept { return sm_hostByteOrder != order; }

    explicit ByteOrder(Endian order) noexcept : m_order(order) {}
    ByteOrder(const ByteOrder& other) noexcept = default;
    ByteOrder& operator=(const ByteOrder& other) noexcept {
        m_order = other.m_order;
        return *this;
    }
    virtual ~ByteOrder() = default;

    Endian order() const noexcept { return m_order; }

    // From this converter's order to `target`, and from `source` to this converter's order: unchanged when
    // the orders are equal, otherwise with the bytes reversed (floating-point values by their bit patterns).
    uint16_t hostToSpecific(uint16_t value, Endian target) const noexcept;
    uint32_t hostToSpecific(uint32_t value, Endian target) const noexcept;
    uint64_t hostToSpecific(uint64_t value, Endian target) const noexcept;
    float hostToSpecific(float value, Endian target) const noexcept;
    double hostToSpecific(double value, Endian target) const noexcept;
    uint16_t specificToHost(uint16_t value, Endian source) const noexcept;
    uint32_t specificToHost(uint32_t value, Endian source) const noexcept;
    uint64_t specificToHost(uint64_t value, Endian source) const noexcept;
    float specificToHost(float value, Endian source) const noexcept;
    double specificToHost(double value, Endian source) const noexcept;

    // A copy when the orders are equal; otherwise every character is read as a 16-bit unit with its two bytes
    // swapped (the upper 16 bits of each character are dropped).
    QXString<wchar_t> specificToHost(const QXString<wchar_t>& text, Endian source) const;

    // To and from network (big-endian) order.
    uint32_t toNet(uint32_t value) const noexcept;
    uint32_t fromNet(uint32_t value) const noexcept;
    // To and from little-endian order.
    uint32_t toNormal(uint32_t value) const noexcept;

    // `value` with its bytes in the opposite order: 16-, 32- and 64-bit unsigned integers, and float and
    // double by their bit patterns.
    template <class T> static T reversed(T value) noexcept {
        if constexpr (std::is_same_v<T, float>)
            return std::bit_cast<float>(reversed(std::bit_cast<uint32_t>(value)));
        else if constexpr (std::is_same_v<T, double>)
            return std::bit_cast<double>(reversed(std::bit_cast<uint64_t>(value)));
        else if constexpr (sizeof(T) == 2)
            return __builtin_bswap16(value);
        else if constexpr (sizeof(T) == 4)
            return __builtin_bswap32(value);
        else
            return __builtin_bswap64(value);
    }

private:
    Endian m_order;
};
