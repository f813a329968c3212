// The routed requests a scroll bar sends to the component it drives: the value request ("Scroll.Horizontal"
// or "Scroll.Vertical", carrying the previous and the new value) and the activation request
// ("_ScrollbarActivation", carrying whether the bar became active and its orientation). Receivers tell them
// from plain requests of the same name by their type.
#pragma once

#include <cstdint>

#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"

class IScrollerValueCmdRequest : public ICommandSGRoutedRequest {
public:
    // A previous value of exactly -1 marks a resend that receivers ignore.
    static constexpr float kIgnoredPreviousValue = -1.0f;

    IScrollerValueCmdRequest(bool horizontal, ISceneGNode* source, float previousValue, float newValue);

    float m_previousValue;
    float m_newValue;
};

class IScrollerActivationCmdRequest : public ICommandSGRoutedRequest {
public:
    static constexpr const char* CommandName = "_ScrollbarActivation";
    // Orientations: 1 vertical, 2 horizontal.
    static constexpr int32_t kVertical = 1;
    static constexpr int32_t kHorizontal = 2;

    IScrollerActivationCmdRequest(ISceneGNode* source, bool active, int32_t orientation);

    bool m_active;
    int32_t m_orientation;
};
