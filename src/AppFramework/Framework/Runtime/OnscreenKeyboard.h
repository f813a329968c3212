// OnscreenKeyboard: the on-screen keyboard of touch devices, which the runtime asks to show or hide once per
// frame. Desktops have none: OnscreenKeyboard_Null answers false or 0 to every query and does nothing.
#pragma once

#include "AppFramework/Utils/tRect.h"

class ISceneGNode;

class OnscreenKeyboard {
public:
    using KeyboardStyle = int;
    using ReturnKeyLabel = int;

    virtual ~OnscreenKeyboard() = default;
    virtual bool IsOnscreenKeyboardAvailable() = 0;
    virtual bool IsOnscreenKeyboardDisplayed() = 0;
    virtual bool AllowOnscreenKeyboard(bool allow) = 0;
    virtual bool ShowOnscreenKeyboard(KeyboardStyle style) = 0;
    virtual bool HideOnscreenKeyboard() = 0;
    virtual bool IsAutoScrollScene() = 0;
    virtual bool SetAutoScrollScene(bool on) = 0;
    virtual tRect<int> GetKeyboardRect() = 0;
    virtual KeyboardStyle GetKeyboardStyle() = 0;
    virtual bool IsExternalKeyboardAttached() = 0;
    virtual bool SetKeyboardReturnKeyLabel(ReturnKeyLabel label) = 0;
    virtual bool EnableAccessoryBar(bool on) = 0;
    virtual bool ShowAccessoryBarItems(unsigned items) = 0;
    virtual bool CaptureKeyboard(ISceneGNode* node, KeyboardStyle style) = 0;
    virtual bool ReleaseKeyboard(ISceneGNode* node, KeyboardStyle style) = 0;
};

class OnscreenKeyboard_Null : public OnscreenKeyboard {
public:
    bool IsOnscreenKeyboardAvailable() override { return false; }
    bool IsOnscreenKeyboardDisplayed() override { return false; }
    bool AllowOnscreenKeyboard(bool) override { return false; }
    bool ShowOnscreenKeyboard(KeyboardStyle) override { return false; }
    bool HideOnscreenKeyboard() override { return false; }
    bool IsAutoScrollScene() override { return false; }
    bool SetAutoScrollScene(bool) override { return false; }
    tRect<int> GetKeyboardRect() override { return tRect<int>(); }
    KeyboardStyle GetKeyboardStyle() override { return 1; }
    // An external keyboard counts as attached only for style 0, and the null keyboard's style is 1.
    bool IsExternalKeyboardAttached() override { return GetKeyboardStyle() == 0; }
    bool SetKeyboardReturnKeyLabel(ReturnKeyLabel) override { return false; }
    bool EnableAccessoryBar(bool) override { return false; }
    bool ShowAccessoryBarItems(unsigned) override { return false; }
    bool CaptureKeyboard(ISceneGNode*, KeyboardStyle) override { return false; }
    bool ReleaseKeyboard(ISceneGNode*, KeyboardStyle) override { return false; }
};
