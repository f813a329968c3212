#include "Interp/Classes/JObject.h"

#include <cstring>

JObject::JObject(uint32_t words) {
    allocate(words, words * 4u);
}

JObject::~JObject() {
    delete[] m_data;
}

void JObject::allocate(uint32_t words, uint32_t bytes) {
    delete[] m_data;
    m_data = nullptr;
    m_words = words;
    m_bytes = bytes;
    const uint64_t slots = (uint64_t(bytes) + 3) / 4;
    if (slots != 0)
        m_data = new uint32_t[slots]();
}

JArray::~JArray() = default;
