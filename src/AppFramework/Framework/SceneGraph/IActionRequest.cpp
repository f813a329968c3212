/*
 * Holds one process-wide name pointer, null until the setter is called; the string is neither
 * copied nor freed here.
 */
#include "AppFramework/Framework/SceneGraph/IActionRequest.h"

namespace {
const QXString<char>* s_animatorRequestName = nullptr;
} // namespace

const QXString<char>* IActionRequest::AnimatorRequestName() {
    return s_animatorRequestName;
}

void IActionRequest::SetAnimatorRequestName(const QXString<char>* name) {
    s_animatorRequestName = name;
}
