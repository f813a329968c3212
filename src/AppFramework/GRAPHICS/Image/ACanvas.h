// ACanvas: an image buffer that can be drawn on. It belongs to the video card it was made for, owns its
// update strategy and tells its listeners ("CanvasUpdate") when it changed. The renderer back-end's canvas
// supplies the drawing operations.
#pragma once

#include <cstdint>
#include <memory>

#include "AppFramework/GRAPHICS/Image/IImageBase.h"
#include "AppFramework/GRAPHICS/Update/AUpdateStrategy.h"
#include "AppFramework/Utils/tRect.h"
#include "Utils/Threads/MNotificationSender.h"

class AVideoCard;

class ACanvas : public IImageBase, public MNotificationSender {
public:
    explicit ACanvas(AVideoCard* card) : m_card(card) {}
    // Deletes the update strategy.
    ~ACanvas() override;

    virtual void Clear(IRGB* color) = 0;
    virtual void* GetDC() { return nullptr; }
    virtual void ReleaseDC() {}
    // Row first: the pixel at column x of row y.
    virtual IRGB GetColor(int y, int x) = 0;
    using IImageBase::SetPalette;
    virtual void SetPalette(IPalette* palette) = 0;
    // Writes nothing here; false.
    virtual bool SaveAsBmp(const QXString<char>& path, tRect<int>* area) { return false; }
    virtual ACanvas* Clone(int width, int height) = 0;

    // Installs `strategy` (ownership passes in) and hands back the previous one (ownership passes out); the
    // strategy already installed gives null and changes nothing.
    AUpdateStrategy* SetUpdateStrategy(AUpdateStrategy* strategy);
    AUpdateStrategy* GetUpdateStrategy() const noexcept { return m_strategy.get(); }
    AVideoCard* GetVideoCard() const noexcept { return m_card; }

    // A reference more, only while the canvas is alive (count above 0).
    void IncRef();
    void DecRef();
    // Tells the listeners, reason "CanvasUpdate".
    void sendNotifications();

private:
    AVideoCard* m_card;
    std::unique_ptr<AUpdateStrategy> m_strategy;
    uint64_t m_reserved = 0;
};
