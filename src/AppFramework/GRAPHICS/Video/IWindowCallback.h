// IWindowCallback: what the main window and the desktop shell report to the window's owner (the application
// framework): painting, closing, focus, size, special keys, display changes, pause, power and opened URLs.
#pragma once

#include <cstdint>

#include "AppFramework/Utils/tRect.h"
#include "Utils/Text/QXString.h"

enum SpecialKey_t : int32_t {
    kSpecialKeyToggleFullscreen = 1,
    kSpecialKeyPause = 5,
    kSpecialKeySnapshot = 7,
    kSpecialKeySnapshotAll = 8,
    kSpecialKeyTaskSwitch = 9,
    kSpecialKeyRecord = 10,
};

class IWindowCallback {
public:
    enum OnPowerNotification_t : int32_t { kPowerCanSleep = 0, kPowerWillSleep = 1, kPowerWoke = 2 };

    virtual ~IWindowCallback() = default;
    virtual void onPaint(unsigned long id, const tRect<int>& rect) = 0;
    virtual bool onRequestingClose() = 0;
    virtual void onWindowDestroyed() = 0;
    virtual void onChangeOfFocus(bool hasFocus) = 0;
    virtual void onResize(int width, int height) = 0;
    virtual bool onGetMinMaxSizes(int& minWidth, int& minHeight, int& maxWidth, int& maxHeight) = 0;
    virtual bool onSpecialKey(SpecialKey_t key, unsigned int modifiers, int x, int y) = 0;
    virtual void onDisplayChange() = 0;
    virtual void onPause(bool pause) = 0;
    virtual bool onPowerNotification(OnPowerNotification_t notification) = 0;
    virtual void onOpenURL(const QXString<char>& /*url*/) {}
    virtual bool allowTaskSwitching() = 0;
    virtual bool onCommand(unsigned long /*command*/) { return false; }
    virtual void onShowLastFrame() {}
    virtual bool onPrepForNativeUI() { return true; }
    virtual bool onDoneWithNativeUI() { return true; }
    virtual void onUpdatePalette() {}
    virtual void onPaletteChanged(bool /*realize*/) {}
};
