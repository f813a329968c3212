#include "Interp/Classes/JObject.h"

#include <cstring>
#include <new>

JObject::JObject(uint32_t words) {
    allocate(words, words * 4u);
}

JObject::~JObject() {
    if (!m_inlineData)
        delete[] m_data;
}

void JObject::allocate(uint32_t words, uint32_t bytes) {
    if (!m_inlineData)
        delete[] m_data;
    m_inlineData = false;
    m_data = nullptr;
    m_words = words;
    m_bytes = bytes;
    const uint64_t slots = (uint64_t(bytes) + 3) / 4;
    if (slots != 0)
        m_data = new uint32_t[slots]();
}

JObject* JObject::create(uint32_t words) {
    const size_t head = (sizeof(JObject) + 7) & ~size_t(7);
    const size_t storage = size_t(words) * 4;
    void* block = ::operator new(head + storage);
    auto* object = new (block) JObject();
    object->m_words = words;
    object->m_bytes = words * 4u;
    if (storage != 0) {
        object->m_data = reinterpret_cast<uint32_t*>(static_cast<char*>(block) + head);
        std::memset(object->m_data, 0, storage);
        object->m_inlineData = true;
    }
    return object;
}

JArray::~JArray() = default;

JArray* JArray::create(uint32_t length, uint32_t elementType, uint32_t bytes) {
    const size_t head = (sizeof(JArray) + 7) & ~size_t(7);
    const size_t storage = (size_t(bytes) + 3) & ~size_t(3);
    void* block = ::operator new(head + storage);
    auto* array = new (block) JArray(length, elementType);
    array->m_words = bytes / 4;
    array->m_bytes = bytes;
    if (storage != 0) {
        array->m_data = reinterpret_cast<uint32_t*>(static_cast<char*>(block) + head);
        std::memset(array->m_data, 0, storage);
        array->m_inlineData = true;
    }
    return array;
}
