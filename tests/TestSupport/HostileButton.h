// A push button whose "Command" text is any name a scene or script may give it ("DragCmd",
// "Scroll.Vertical", "_ScrollbarActivation"): it always routes a plain ICommandSGRoutedRequest. Receivers
// that expect a richer request must check the request's real type; tests of those receivers place this
// button inside them and press it.
#pragma once

#include "AppFramework/UI/Buttons/UIButtonBehavior.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Utils/Text/UniqueString.h"

namespace testsupport {

// A component named `name` holding one active push button with `command`; the caller owns the component
// (insert it into the receiver). Press it with pressHostileButton.
inline UIScreenComponent* makeHostileButton(const char* command, const char* name = "Hostile") {
    auto* component = new UIScreenComponent(name);
    auto* button = new UIButtonBehavior("Button");
    button->SetCommand(UniqueString::Get(QXString<char>(command)));
    component->InsertChild(button, -1);
    return component;
}

// Fires the component's button as a click would (activating it first when needed).
inline void pressHostileButton(UIScreenComponent& component) {
    auto* button = dynamic_cast<UIButtonBehavior*>(component.GetNthChild(0));
    if (button == nullptr)
        return;
    if (!button->IsActive())
        button->onActiveTraversal(true);
    button->Trigger();
}

} // namespace testsupport
