// JObject, JArray and JReference: the bodies of script objects and arrays, and one entry of the interpreter's
// handle table. Every value slot is 32 bits; a long or double takes two slots, low word first.
#pragma once

#include <cstddef>
#include <cstdint>

class JClass;

class JObject {
public:
    JObject() = default;
    // `words` zeroed 32-bit slots.
    explicit JObject(uint32_t words);
    virtual ~JObject();
    JObject(const JObject&) = delete;
    JObject& operator=(const JObject&) = delete;

    // An object whose `words` zeroed slots follow it in one allocation (objects are made often).
    static JObject* create(uint32_t words);
    // Objects made by create are released as the one block they are.
    static void operator delete(void* block) { ::operator delete(block); }

    // Replaces the storage by `bytes` zeroed bytes (rounded up to whole slots in memory); m_words is the slot
    // count, m_bytes the byte count given.
    void allocate(uint32_t words, uint32_t bytes);

    uint32_t m_words = 0;
    uint32_t m_bytes = 0;
    uint32_t* m_data = nullptr;
    // Set by JArray: the interpreter checks array instructions against it.
    bool m_isArray = false;
    // Set once the object's finalizer has been called, so that it is never called twice.
    bool m_finalized = false;
    // A body several handles share (a String made again and again from one text, Interpreter's shared
    // strings): m_sharedUses counts the handles and the machine's own hold, and the last to let go deletes
    // it.
    bool m_sharedBody = false;
    uint32_t m_sharedUses = 0;
    // The character array of such a body (a root of the machine while the text is shared).
    bool m_sharedChars = false;

protected:
    // A T made from `args` with `storage` zeroed bytes following it in the same allocation, as its m_data.
    template <class T, class... Args> static T* inBlock(size_t storage, Args&&... args);

    // The storage lies in the object's own allocation (made by create or JArray::create).
    bool m_inlineData = false;
};

class JArray : public JObject {
public:
    JArray(uint32_t length, uint32_t elementType) : m_length(length), m_elementType(elementType) {
        m_isArray = true;
    }
    ~JArray() override;

    // An array whose `bytes` zeroed bytes of storage follow it in one allocation (arrays are made often).
    static JArray* create(uint32_t length, uint32_t elementType, uint32_t bytes);
    // The element storage as bytes (byte, boolean and char arrays, and short arrays at two bytes each).
    uint8_t* bytes() noexcept { return reinterpret_cast<uint8_t*>(m_data); }

    uint32_t m_length;
    uint32_t m_elementType;
};

struct JReference {
    JClass* m_class = nullptr;
    JObject* m_object = nullptr;
};
