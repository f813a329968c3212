/*
 * Builds a scroll bar's two requests: the direction of a value request is folded into its command
 * name, while an activation request has one fixed name and keeps its orientation as a field.
 */
#include "AppFramework/UI/Scrolling/IScrollerRequests.h"

IScrollerValueCmdRequest::IScrollerValueCmdRequest(bool horizontal, ISceneGNode* source, float previousValue,
                                                   float newValue)
    : ICommandSGRoutedRequest(horizontal ? "Scroll.Horizontal" : "Scroll.Vertical", source),
      m_previousValue(previousValue), m_newValue(newValue) {}

IScrollerActivationCmdRequest::IScrollerActivationCmdRequest(ISceneGNode* source, bool active,
                                                             int32_t orientation)
    : ICommandSGRoutedRequest(CommandName, source), m_active(active), m_orientation(orientation) {}
