// Strings made again and again from the same text: a string constant gives a new String at every execution,
// and an event handler gets a String of the node's or the event's text at every call. Script Strings are
// never changed once made (their characters are reached only through the String's own methods), so the
// Strings of one text share one body and one character array, which the machine keeps while it runs: each
// is a handle of its own (the script sees a new String), and making one allocates nothing.
#include "Interp/Machine/Interpreter.h"

int Interpreter::NewSharedString(const QXString<char>& text) {
    const auto found = m_sharedStrings.find(text);
    if (found == m_sharedStrings.end()) {
        const int handle = NewString(text);
        if (handle == 0 || m_sharedStrings.size() >= kMaxSharedStrings)
            return handle;
        // The first String of the text gives its body to the ones after it.
        JObject* body = m_handles[handle].m_object;
        body->m_sharedBody = true;
        body->m_sharedUses = 2; // this handle and the machine
        const int chars = int(body->m_data[0]);
        m_handles[chars].m_object->m_sharedChars = true;
        m_sharedStrings.emplace(text, SharedString{body, chars});
        return handle;
    }
    const SharedString& shared = found->second;
    const int handle = AllocHandle();
    m_handles[handle].m_class = m_loader.m_stringClass;
    m_handles[handle].m_object = shared.body;
    ++shared.body->m_sharedUses;
    countBytes(shared.body->m_bytes);
    return handle;
}

void Interpreter::markSharedStrings(std::vector<uint8_t>& marks) {
    for (const auto& [text, shared] : m_sharedStrings) {
        (void)text;
        Mark(marks, shared.chars);
    }
}

void Interpreter::dropSharedStrings() {
    for (auto& [text, shared] : m_sharedStrings) {
        (void)text;
        releaseObject(shared.body);
    }
    m_sharedStrings.clear();
}

void Interpreter::releaseObject(JObject* object) {
    if (object != nullptr && (!object->m_sharedBody || --object->m_sharedUses == 0))
        delete object;
}
