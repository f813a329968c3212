#include "AppFramework/Text/MImeScreenComponent.h"

bool MImeScreenComponent::HandleImeEvent(IEvent*) {
    // No input-method back end on this platform.
    return false;
}
