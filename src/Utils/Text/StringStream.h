// StringStream: the builder of log and error texts, appending numbers, strings, pointers and exceptions to a
// QXString<char>.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"

class IException;

class StringStream {
public:
    // Renders as "0x" and at least `digits` lower-case hexadecimal digits.
    struct hex {
        hex(int digits, uint64_t value) : digits(digits), value(value) {}
        int digits;
        uint64_t value;
    };
    // Renders a pointer value with "%p".
    struct pointer {
        explicit pointer(const void* p) : p(p) {}
        const void* p;
    };

    static constexpr const char* endl = "\n";

    StringStream() : m_target(&m_own) {}
    // Appends to `target`, after what it already holds.
    explicit StringStream(QXString<char>& target) : m_target(&target) {}

    StringStream(const StringStream&) = delete;
    StringStream& operator=(const StringStream&) = delete;

    const QXString<char>& str() const noexcept { return *m_target; }

    StringStream& operator<<(bool v);
    StringStream& operator<<(const std::string& v);
    StringStream& operator<<(const char* v);
    StringStream& operator<<(char v);
    StringStream& operator<<(unsigned char v);
    StringStream& operator<<(short v);
    StringStream& operator<<(unsigned short v);
    StringStream& operator<<(int v);
    StringStream& operator<<(unsigned int v);
    StringStream& operator<<(long v);
    StringStream& operator<<(unsigned long v);
    StringStream& operator<<(long long v);
    StringStream& operator<<(unsigned long long v);
    StringStream& operator<<(double v);
    StringStream& operator<<(const void* v);
    StringStream& operator<<(const pointer& v);
    StringStream& operator<<(const hex& v);
    StringStream& operator<<(const IException& e);

private:
    QXString<char>* m_target;
    QXString<char> m_own;
};
