/*
 * Hands input-method events, along with the component itself, to the current AIme, and wraps
 * candidate commands in routed requests for the runtime.
 */
#include "AppFramework/Text/MImeScreenComponent.h"

#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Text/AIme.h"

bool MImeScreenComponent::HandleImeEvent(IEvent* event) {
    AIme* ime = AIme::GetIme();
    // False means either that no input method is installed or that it returned false itself.
    return ime != nullptr && ime->HandleEvent(*this, event);
}

void MImeScreenComponent::routeCandidateCommand(const char* command, ISceneGNode* source) {
    if (theRuntime == nullptr)
        return;
    // The request is a local, gone once this function returns, so its address must not be kept.
    ICommandSGRoutedRequest request(command, source);
    theRuntime->OnCommand(nullptr, request);
}
