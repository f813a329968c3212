// IDragCommandRequest: the routed command "DragCmd" through which a drag behaviour talks to drop targets. The
// sender fills in the drop command name, the command type, the event and whether the drag is constrained to
// its parent; a drop behaviour that accepts a drop answers with its drop action, snap flag and parent path
// (and the routed request's handled flag and handler).
#pragma once

#include <cstdint>

#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"

class UIScreenComponent;
struct IEvent;

class IDragCommandRequest : public ICommandSGRoutedRequest {
public:
    enum tDropCommandType : int32_t { kDragStart = 0, kDragOver = 1, kDrop = 2, kDropCompleted = 3 };
    static constexpr const char* kCommandText = "DragCmd";

    IDragCommandRequest(tDropCommandType type, UIScreenComponent* dragged, const QXString<char>& dropCmdName,
                        const IEvent* event, bool constrainedToParent, QXString<char> parentPath);
    IDragCommandRequest(const IDragCommandRequest& other) = default;
    IDragCommandRequest& operator=(const IDragCommandRequest&) = delete;
    virtual ~IDragCommandRequest() = default;

    // The node that answered (the accepting drop behaviour's actor); null until one does.
    ISceneGNode* m_handler = nullptr;
    QXString<char> m_dropCmdName;
    QXString<char> m_parentPath;
    tDropCommandType m_type;
    int32_t m_dropAction = 0;
    bool m_snap = false;
    const IEvent* m_event;
    bool m_constrainedToParent;
};
