// IActionRequest: a named request that climbs the node tree from the node it is about; each group may hand it
// to its script's message delegate, which can consume it.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"

class ISceneGNode;

struct IActionRequest {
    ISceneGNode* m_node = nullptr;    // the node the request is about
    ISceneGNode* m_current = nullptr; // the node passing it on (rewritten as it climbs)
    QXString<char> m_name;
    int32_t m_value1 = 0;
    int32_t m_value2 = 0;
    bool m_passUp = true;
    ISceneGNode* m_stopNode = nullptr; // forwarding upwards stops here

    // The name of the animators' own requests, which groups ignore while their first value is 0 or less; the
    // timeline code installs it (null: no such requests).
    static const QXString<char>* AnimatorRequestName();
    static void SetAnimatorRequestName(const QXString<char>* name);
};
