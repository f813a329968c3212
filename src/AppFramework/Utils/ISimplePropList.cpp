/*
 * Owns the added objects through raw pointers, so Add also deletes an object that the vector could
 * not store.
 */
#include "AppFramework/Utils/ISimplePropList.h"

ISimpleProp::~ISimpleProp() = default;

ISimplePropList::~ISimplePropList() {
    while (!m_props.empty()) {
        delete m_props.back();
        m_props.pop_back();
    }
}

void ISimplePropList::Add(ISimpleProp* prop) {
    if (!prop)
        return;
    try {
        m_props.push_back(prop);
    } catch (...) {
        delete prop;
        throw;
    }
}
