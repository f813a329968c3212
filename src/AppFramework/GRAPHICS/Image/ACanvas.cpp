/*
 * Hands the owned update strategy over, counts references through SmartBody and sends the change
 * notice to listeners.
 */
#include "AppFramework/GRAPHICS/Image/ACanvas.h"

ACanvas::~ACanvas() = default;

AUpdateStrategy* ACanvas::SetUpdateStrategy(AUpdateStrategy* strategy) {
    // Reinstalling the same strategy would otherwise return a pointer that the canvas still owns.
    if (strategy == m_strategy.get())
        return nullptr;
    AUpdateStrategy* previous = m_strategy.release();
    m_strategy.reset(strategy);
    return previous;
}

void ACanvas::IncRef() {
    if (refCount() > 0)
        SmartBody::dupl(this);
}

void ACanvas::DecRef() {
    SmartBody::release(this);
}

void ACanvas::sendNotifications() {
    static const INotificationReason reason("CanvasUpdate");
    INotificationMsg message(reason, *this);
    NotifyListeners(message);
}
