// ITimeDate: a bare seconds-since-1970 value formatted in local time (the shell's clock display).
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"

class ITimeDate {
public:
    constexpr ITimeDate() noexcept = default;
    constexpr explicit ITimeDate(int64_t seconds) noexcept : m_seconds(seconds) {}

    int64_t seconds() const noexcept { return m_seconds; }

    // Sets the value to the current time.
    ITimeDate& GetCurrentTime();

    // The local time formatted with a strftime pattern; empty when the time cannot be broken down or the text
    // does not fit in 128 bytes.
    QXString<char> Format(const char* pattern) const;

private:
    int64_t m_seconds = 0;
};
