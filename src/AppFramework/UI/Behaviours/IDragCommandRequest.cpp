/*
 * Builds a drag request on the fixed command text with the dragged component as its source; the
 * event is kept as a bare pointer, so it must outlive the request.
 */
#include "AppFramework/UI/Behaviours/IDragCommandRequest.h"

#include <utility>

#include "AppFramework/UI/Widgets/UIScreenComponent.h"

IDragCommandRequest::IDragCommandRequest(tDropCommandType type, UIScreenComponent* dragged,
                                         const QXString<char>& dropCmdName, const IEvent* event,
                                         bool constrainedToParent, QXString<char> parentPath)
    : ICommandSGRoutedRequest(kCommandText, dragged), m_dropCmdName(dropCmdName),
      m_parentPath(std::move(parentPath)), m_type(type), m_event(event),
      m_constrainedToParent(constrainedToParent) {}
