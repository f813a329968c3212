// The display side of the graphics system: display mode descriptions (IVideoModeDesc), display descriptions
// with their modes (IVideoCardDesc), the VideoManager that lists them and makes card objects, and the card
// (AVideoCard) through which the graphics system reads the screen size, tests whether a full-screen size is
// available and enters and leaves full screen. Mode operations return 0 or a non-zero code: 1 mode not
// available, 4 restore failed, 5 the switch failed.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/GRAPHICS/Image/PixelFormat.h"
#include "Utils/Text/QXString.h"

class IVideoModeDesc {
public:
    IVideoModeDesc() = default;
    IVideoModeDesc(int width, int height, int bits, int refresh)
        : m_width(width), m_height(height), m_bitsPerPixel(bits), m_refreshRate(refresh) {}
    virtual ~IVideoModeDesc() = default;
    IVideoModeDesc(const IVideoModeDesc&) = default;
    IVideoModeDesc& operator=(const IVideoModeDesc&) = default;
    // "VideoMode: w=<w> h=<h> BPP=<bits> refresh=<hz>"
    void Dump() const;

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_bitsPerPixel = 0;
    int32_t m_refreshRate = 0;
};

class IVideoCardDesc {
public:
    IVideoCardDesc() = default;
    IVideoCardDesc(const QXString<char>& driver, const QXString<char>& description)
        : m_driverName(driver), m_description(description) {}
    virtual ~IVideoCardDesc() = default;
    IVideoCardDesc(const IVideoCardDesc&) = default;
    IVideoCardDesc& operator=(const IVideoCardDesc&) = default;
    void Dump(bool modes, bool capabilities) const;
    virtual void dumpCapabilites() const {}

    QXString<char> m_driverName;
    QXString<char> m_description;
    std::vector<IVideoModeDesc> m_modes;
};

class AVideoCard {
public:
    AVideoCard() = default;
    AVideoCard(const AVideoCard&) = delete;
    AVideoCard& operator=(const AVideoCard&) = delete;
    virtual ~AVideoCard() = default;

    virtual int CanDisplayMode(int width, int height, PixelFormat_t format) = 0;
    virtual int SetFullScreenMode(int width, int height, PixelFormat_t format, int refresh) = 0;
    virtual int RestoreMode() = 0;
    virtual bool AllowResolutionChanges() { return false; }
    virtual bool OnDisplayChange() = 0;

    // kPixPalette8 8, kPix555 15, kPix565 16, kPix24 24, kPix32 and kPix32Alpha 32, others 0.
    static int PixFormatToBPP(PixelFormat_t format);
    // 8, 16, 24, 32 to their formats; anything else (15 too) kOtherPixelFormat.
    static PixelFormat_t BPPToPixFormat(int bits);

    // The desktop size (-1 before the back end's initialisation).
    int GetWidth() const noexcept { return m_width; }
    int GetHeight() const noexcept { return m_height; }
    PixelFormat_t GetPixelFormat() const noexcept { return m_pixelFormat; }
    bool IsInitialized() const noexcept { return m_initialized; }

protected:
    int32_t m_width = -1;
    int32_t m_height = -1;
    int32_t m_depthWord = -1;
    PixelFormat_t m_pixelFormat = PixelFormat_t(-1);
    bool m_initialized = false;
    uint32_t m_reserved[2] = {0, 0};
};

class VideoManager {
public:
    VideoManager() = default;
    VideoManager(const VideoManager&) = delete;
    VideoManager& operator=(const VideoManager&) = delete;
    // Deletes the card descriptions.
    virtual ~VideoManager();

    // A new card (the caller owns it) for the first description; null when there is none.
    virtual AVideoCard* GetPrimary();
    virtual std::vector<IVideoCardDesc*>& GetVideoCards() = 0;
    virtual AVideoCard* CreateVideoCardObj(const IVideoCardDesc* description) = 0;
    virtual void FreeLists();
    // With `cards`: lists the cards again and dumps each (with its modes when `modes`).
    virtual void Dump(bool unused, bool cards, bool modes);

protected:
    std::vector<IVideoCardDesc*> m_cards;
    bool m_cardsListed = false;
};
