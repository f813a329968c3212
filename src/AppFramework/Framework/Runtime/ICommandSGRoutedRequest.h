// ICommandSGRoutedRequest: a short text command ("Supervisor.RunFirstActivity()", "Sys;Pause") raised by a
// node, a shortcut or a script and passed from its source up through components and scenes to the runtime.
// It lives on its sender's stack while it is routed; receivers read it and set `handled` and `result`.
#pragma once

#include "Utils/Text/QXString.h"

class ISceneGNode;

class ICommandSGRoutedRequest {
public:
    // Splits `text` at the first of ".", LF, CR, ";": the command before it, the parameters after it.
    ICommandSGRoutedRequest(const char* text, ISceneGNode* source);
    ICommandSGRoutedRequest(const ICommandSGRoutedRequest&) = default;
    ICommandSGRoutedRequest& operator=(const ICommandSGRoutedRequest&) = default;
    // Polymorphic, so that a receiver can tell a derived request (the drag command) from a plain one.
    virtual ~ICommandSGRoutedRequest() = default;

    // The command when it is not empty; else the source's name (empty when it has none); else "NoCmdName".
    QXString<char> GetCommandName() const;

    QXString<char> m_command;
    QXString<char> m_parameters;
    ISceneGNode* m_source = nullptr;
    bool m_handled = false;
    // What a receiver hands back to the sender; not owned.
    void* m_result = nullptr;
};
