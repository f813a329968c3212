// ByteCopy: a view of a byte range that someone else owns (a finalised message, for one); the bytes are
// neither copied nor freed.
#pragma once

#include <cstdint>

class ByteCopy {
public:
    ByteCopy() = default;
    ByteCopy(const ByteCopy&) = default;
    ByteCopy& operator=(const ByteCopy&) = default;
    virtual ~ByteCopy() = default;

    // Refers to `size` bytes at `data` from now on; the range referred to before is left as it is.
    void referenceData(unsigned char* data, unsigned size) noexcept {
        m_data = data;
        m_size = size;
    }

    unsigned char* data() const noexcept { return m_data; }
    unsigned size() const noexcept { return m_size; }

private:
    unsigned char* m_data = nullptr;
    unsigned m_size = 0;
};
