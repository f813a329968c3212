// What both graphic runs ask of the node they show: the screen component it belongs to, its size-and-move
// part, its joint (for joint nodes and screen components), its rectangle and the line metrics its joint
// pivot gives.
#pragma once

#include <algorithm>

#include "AppFramework/Framework/Mixins/MJoint.h"
#include "AppFramework/Framework/Mixins/MSizeMove.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"

namespace tgraphicnode {

constexpr tSGInterfaceID kSizeMoveID = 17;
constexpr tSGInterfaceID kJointID = 4;
constexpr int kJointNodeType = 47;
constexpr int kScreenComponentType = 12;

// The screen component whose child the node is, or null.
inline UIScreenComponent* componentOf(ISceneGNode* node) {
    return node != nullptr ? dynamic_cast<UIScreenComponent*>(node->GetParent()) : nullptr;
}

inline MSizeMove* sizeMoveOf(ISceneGNode* node) {
    void* part = nullptr;
    if (node == nullptr || node->GetInterface(kSizeMoveID, &part) != 0)
        return nullptr;
    return static_cast<MSizeMove*>(part);
}

inline MJoint* jointOf(ISceneGNode* node) {
    if (node == nullptr)
        return nullptr;
    const int type = int(node->GetType());
    void* part = nullptr;
    if ((type != kJointNodeType && type != kScreenComponentType) || node->GetInterface(kJointID, &part) != 0)
        return nullptr;
    return static_cast<MJoint*>(part);
}

inline tRect<float> rectOf(ISceneGNode* node) {
    tRect<float> r;
    if (MSizeMove* part = sizeMoveOf(node))
        part->GetRect(r);
    return r;
}

// The node's height as the line height; with a joint the pivot sets the baseline (held within the node),
// without one the node stands on the baseline.
inline unsigned metricsOf(ISceneGNode* node, unsigned& ascent, unsigned& descent) {
    const tRect<float> r = rectOf(node);
    const float h = r.bottom - r.top;
    if (const MJoint* j = jointOf(node)) {
        const float half = 0.5f * h;
        const float p = std::clamp(j->GetJointPivot().y, -half, half);
        descent = unsigned(int(half - p));
        ascent = unsigned(int(h - (half - p)));
    } else {
        ascent = unsigned(int(h));
        descent = 0;
    }
    return unsigned(int(h));
}

} // namespace tgraphicnode
