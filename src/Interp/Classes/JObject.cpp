/*
 * Keeps an object's zeroed slots either in a separate array or right behind the object in one
 * block; m_inlineData records which, so that the destructor and allocate delete only a separate
 * array.
 */
#include "Interp/Classes/JObject.h"

#include <cstring>
#include <new>
#include <utility>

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
    // Widened to 64 bits so that adding 3 cannot wrap; 5 bytes give 2 slots.
    const uint64_t slots = (uint64_t(bytes) + 3) / 4;
    if (slots != 0)
        m_data = new uint32_t[slots]();
}

template <class T, class... Args> T* JObject::inBlock(size_t storage, Args&&... args) {
    // Rounding the head up to a multiple of 8 keeps the storage aligned: a 60-byte T puts it at
    // offset 64.
    const size_t head = (sizeof(T) + 7) & ~size_t(7);
    void* block = ::operator new(head + storage);
    T* made = new (block) T(std::forward<Args>(args)...);
    if (storage != 0) {
        JObject* object = made;
        object->m_data = reinterpret_cast<uint32_t*>(static_cast<char*>(block) + head);
        std::memset(object->m_data, 0, storage);
        object->m_inlineData = true;
    }
    return made;
}

JObject* JObject::create(uint32_t words) {
    JObject* object = inBlock<JObject>(size_t(words) * 4);
    object->m_words = words;
    object->m_bytes = words * 4u;
    return object;
}

JArray::~JArray() = default;

JArray* JArray::create(uint32_t length, uint32_t elementType, uint32_t bytes) {
    // Storage is rounded up to whole slots: 5 bytes reserve 8, while m_bytes stays 5.
    JArray* array = inBlock<JArray>((size_t(bytes) + 3) & ~size_t(3), length, elementType);
    array->m_words = bytes / 4;
    array->m_bytes = bytes;
    return array;
}
