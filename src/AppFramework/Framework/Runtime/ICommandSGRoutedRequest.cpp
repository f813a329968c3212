/*
 * Cuts the command text once, on construction, so that receivers find two ready strings, and falls
 * back to the source node for a name when no command part is left.
 */
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"

#include "AppFramework/Framework/Runtime/ACommand.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"

ICommandSGRoutedRequest::ICommandSGRoutedRequest(const char* text, ISceneGNode* source)
    : m_command(text != nullptr ? text : ""), m_source(source) {
    const size_t separator = m_command.find_first_of(ACommand::strNodeSeparators);
    if (separator != QXString<char>::npos) {
        // The tail is copied before the erase removes it: "A.B;C" gives "A" and "B;C", while ".B"
        // leaves an empty command.
        m_parameters = m_command.substr(separator + 1);
        m_command.erase(separator);
    }
}

QXString<char> ICommandSGRoutedRequest::GetCommandName() const {
    if (!m_command.empty())
        return m_command;
    if (m_source != nullptr) {
        const QXString<char>* name = m_source->GetName();
        return name != nullptr ? *name : QXString<char>();
    }
    return QXString<char>(ACommand::strNoCmdName);
}
