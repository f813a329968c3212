/*
 * Logs display modes and cards, converts between pixel formats and bit depths, and manages the
 * lifetime of the card descriptions. VideoManager owns the descriptions in m_cards as raw
 * pointers. Listing them and making card objects is left to derived classes, which GetPrimary and
 * Dump reach through virtual calls.
 */
#include "AppFramework/GRAPHICS/Video/AVideoCard.h"

#include "Utils/Log/AppLog.h"

void IVideoModeDesc::Dump() const {
    QX_LOG(AppLog::kInfo, "RT", "IVideoModeDesc", "Dump",
           "VideoMode: w=" << m_width << " h=" << m_height << " BPP=" << m_bitsPerPixel
                           << " refresh=" << m_refreshRate);
}

void IVideoCardDesc::Dump(bool modes, bool capabilities) const {
    QX_LOG(AppLog::kInfo, "RT", "IVideoCardDesc", "Dump", "DriverName : " << m_driverName);
    QX_LOG(AppLog::kInfo, "RT", "IVideoCardDesc", "Dump", "Description: " << m_description);
    if (modes) {
        QX_LOG(AppLog::kInfo, "RT", "IVideoCardDesc", "Dump", "Resolutions Supported:");
        for (const IVideoModeDesc& mode : m_modes)
            mode.Dump();
    }
    if (capabilities)
        dumpCapabilites();
}

int AVideoCard::PixFormatToBPP(PixelFormat_t format) {
    switch (format) {
    case kPixPalette8:
        return 8;
    case kPix555:
        return 15;
    case kPix565:
        return 16;
    case kPix24:
        return 24;
    case kPix32:
    case kPix32Alpha:
        return 32;
    default:
        return 0;
    }
}

// Not a full inverse of PixFormatToBPP: kPix32Alpha gives 32, which comes back as kPix32, and
// kPix555 gives 15, which comes back as kOtherPixelFormat.
PixelFormat_t AVideoCard::BPPToPixFormat(int bits) {
    switch (bits) {
    case 8:
        return kPixPalette8;
    case 16:
        return kPix565;
    case 24:
        return kPix24;
    case 32:
        return kPix32;
    default:
        return kOtherPixelFormat;
    }
}

VideoManager::~VideoManager() {
    // During destruction this calls VideoManager's own FreeLists, not an override, as the derived
    // part is already gone.
    FreeLists();
}

AVideoCard* VideoManager::GetPrimary() {
    std::vector<IVideoCardDesc*>& cards = GetVideoCards();
    return cards.empty() ? nullptr : CreateVideoCardObj(cards.front());
}

void VideoManager::FreeLists() {
    for (IVideoCardDesc* card : m_cards)
        delete card;
    // Emptying the list keeps a later call, such as the destructor's, from deleting the same
    // descriptions again.
    m_cards.clear();
}

void VideoManager::Dump(bool, bool cards, bool modes) {
    if (!cards)
        return;
    for (const IVideoCardDesc* card : GetVideoCards())
        card->Dump(modes, true);
}
