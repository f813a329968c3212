/*
 * Turns values into text at the end of one QXString<char>, the one m_target points to. Text and
 * single characters are appended directly, while numbers, pointers and exceptions pass through
 * appendFormatted, which prints them with a printf format first. Every operator returns the stream
 * itself, so calls chain and the pieces land in call order.
 */
#include "Utils/Text/StringStream.h"

#include "Utils/Values/IException.h"

namespace {
// The caller chooses size to exceed the longest text its format can give: an int needs at most 11
// characters, as in -2147483648, and passes 16.
template <class... Args>
void appendFormatted(QXString<char>& target, size_t size, const char* format, Args... args) {
    QXString<char> tmp;
    tmp.sprintf(size, format, args...);
    target.append(tmp);
}
} // namespace

StringStream& StringStream::operator<<(bool v) {
    m_target->append(v ? "true" : "false");
    return *this;
}
StringStream& StringStream::operator<<(const std::string& v) {
    m_target->append(v);
    return *this;
}
StringStream& StringStream::operator<<(const char* v) {
    // A null pointer adds nothing and the chain goes on.
    if (v)
        m_target->append(v);
    return *this;
}
StringStream& StringStream::operator<<(char v) {
    m_target->push_back(v);
    return *this;
}
StringStream& StringStream::operator<<(unsigned char v) {
    // Appended as a character, not as a number: 65 gives A.
    m_target->push_back(static_cast<char>(v));
    return *this;
}
StringStream& StringStream::operator<<(short v) {
    appendFormatted(*m_target, 16, "%hd", v);
    return *this;
}
StringStream& StringStream::operator<<(unsigned short v) {
    appendFormatted(*m_target, 16, "%hu", v);
    return *this;
}
StringStream& StringStream::operator<<(int v) {
    appendFormatted(*m_target, 16, "%d", v);
    return *this;
}
StringStream& StringStream::operator<<(unsigned int v) {
    appendFormatted(*m_target, 16, "%u", v);
    return *this;
}
StringStream& StringStream::operator<<(long v) {
    appendFormatted(*m_target, 32, "%ld", v);
    return *this;
}
StringStream& StringStream::operator<<(unsigned long v) {
    appendFormatted(*m_target, 32, "%lu", v);
    return *this;
}
StringStream& StringStream::operator<<(long long v) {
    appendFormatted(*m_target, 64, "%lld", v);
    return *this;
}
StringStream& StringStream::operator<<(unsigned long long v) {
    appendFormatted(*m_target, 64, "%llu", v);
    return *this;
}
StringStream& StringStream::operator<<(double v) {
    // %g keeps six significant digits, so 1234567.0 becomes 1.23457e+06.
    appendFormatted(*m_target, 128, "%g", v);
    return *this;
}
StringStream& StringStream::operator<<(const void* v) {
    appendFormatted(*m_target, 32, "%p", v);
    return *this;
}
StringStream& StringStream::operator<<(const pointer& v) {
    appendFormatted(*m_target, 64, "%p", v.p);
    return *this;
}
StringStream& StringStream::operator<<(const hex& v) {
    // digits is a minimum width: 4 and 0x1F give 0x001f, while a wider value is printed in full.
    // The cast matches the argument to %llx.
    appendFormatted(*m_target, 64, "0x%0*llx", v.digits, static_cast<unsigned long long>(v.value));
    return *this;
}
StringStream& StringStream::operator<<(const IException& e) {
    // The message can be of any length, so its size is added to 128, which covers the fixed words
    // and the code.
    appendFormatted(*m_target, e.message().size() + 128, "IException: code(0x%0x), message: '%s'",
                    static_cast<unsigned>(e.code()), e.message().c_str());
    return *this;
}
