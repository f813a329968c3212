/*
 * Converts values between the order held in m_order, which need not be the host's, and an order
 * the caller names. The scalar overloads share one helper that returns the value as it is or
 * reverses its bytes. Reversal undoes itself, so both directions run the same code.
 */
#include "Utils/Text/ByteOrder.h"

namespace {

// With LittleEndian and BigEndian, the 16-bit value 0x1234 becomes 0x3412; with equal orders it
// stays 0x1234.
template <class T> T convert(T value, ByteOrder::Endian own, ByteOrder::Endian other) noexcept {
    return own == other ? value : ByteOrder::reversed(value);
}

} // namespace

// The initializer is a compile-time constant, so the value is ready before other static objects
// are built.
const ByteOrder::Endian ByteOrder::sm_hostByteOrder =
    std::endian::native == std::endian::big ? ByteOrder::BigEndian : ByteOrder::LittleEndian;

uint16_t ByteOrder::hostToSpecific(uint16_t value, Endian target) const noexcept {
    return convert(value, m_order, target);
}
uint32_t ByteOrder::hostToSpecific(uint32_t value, Endian target) const noexcept {
    return convert(value, m_order, target);
}
uint64_t ByteOrder::hostToSpecific(uint64_t value, Endian target) const noexcept {
    return convert(value, m_order, target);
}
// When the orders differ, the result is only a carrier for swapped bits, not a number to calculate
// with.
float ByteOrder::hostToSpecific(float value, Endian target) const noexcept {
    return convert(value, m_order, target);
}
double ByteOrder::hostToSpecific(double value, Endian target) const noexcept {
    return convert(value, m_order, target);
}

uint16_t ByteOrder::specificToHost(uint16_t value, Endian source) const noexcept {
    return convert(value, m_order, source);
}
uint32_t ByteOrder::specificToHost(uint32_t value, Endian source) const noexcept {
    return convert(value, m_order, source);
}
uint64_t ByteOrder::specificToHost(uint64_t value, Endian source) const noexcept {
    return convert(value, m_order, source);
}
float ByteOrder::specificToHost(float value, Endian source) const noexcept {
    return convert(value, m_order, source);
}
double ByteOrder::specificToHost(double value, Endian source) const noexcept {
    return convert(value, m_order, source);
}

QXString<wchar_t> ByteOrder::specificToHost(const QXString<wchar_t>& text, Endian source) const {
    if (source == m_order)
        return text;
    // Sized in advance because the loop assigns by index; a character 0x0041 comes out as 0x4100.
    QXString<wchar_t> result(text.size(), L'\0');
    for (size_t i = 0; i < text.size(); ++i)
        result[i] = static_cast<wchar_t>(reversed(static_cast<uint16_t>(text[i])));
    return result;
}

uint32_t ByteOrder::toNet(uint32_t value) const noexcept {
    return convert(value, m_order, BigEndian);
}
// Same body as toNet: on a LittleEndian converter 0x01020304 becomes 0x04030201, and a second pass
// restores it.
uint32_t ByteOrder::fromNet(uint32_t value) const noexcept {
    return convert(value, m_order, BigEndian);
}
uint32_t ByteOrder::toNormal(uint32_t value) const noexcept {
    return convert(value, m_order, LittleEndian);
}
