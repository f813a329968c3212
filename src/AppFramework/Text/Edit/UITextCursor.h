// UITextCursor: the blinking text caret (node type 64). One exists per runtime; the edit that takes the
// keyboard focus borrows it as a child, sizes it to its line height and moves it to its cursor position. It
// draws nothing itself: its child "CursorLine", a filled 2 x 20 rectangle centred on the caret's origin, is
// shown for 500 ms and hidden for 200 ms on the runtime's wall clock while the caret is active. Never saved.
#pragma once

#include <cstdint>

#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Utils/Threads/MNotificationSender.h"

class ISimpleShape2d;

class UITextCursor : public UIScreenComponent {
public:
    UITextCursor();
    // A copy is a fresh caret in the constructor's state: it blinks for itself, with a bar of its own.
    UITextCursor(const UITextCursor&) : UITextCursor() {}
    UITextCursor& operator=(const UITextCursor&) = delete;
    ~UITextCursor() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new UITextCursor()); }
    ISceneGNode* Clone() const override { return new UITextCursor(); }

    // Active: the blink listener is due 1 ms after the wall clock's latest update (registered once however
    // often the caret is activated); inactive: it is removed and the bar keeps its alpha.
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    // A caret taken out of the node tree while the runtime still counts it as its caret is a fault of the
    // control that held it: the keyboard focus is cleared and the runtime's fatal-error path is taken.
    void onBeingRemoved() override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;

    // The bar becomes (width + 1) x height, centred on the caret's origin.
    void SetDimensions(float width, float height);
    // The blink step: toggles the bar and queues the next step on the wall clock.
    void blinkCursor(INotificationMsg& message);

    ISimpleShape2d* GetLine() const { return m_line; }
    bool IsShown() const { return m_visible; }

private:
    void removeBlinkListener();

    ISimpleShape2d* m_line = nullptr;
    uint32_t m_blinkPeriods[2] = {500, 200};
    INotifyViaMember<UITextCursor> m_blinkNotifier{this, &UITextCursor::blinkCursor};
    bool m_visible = true;
};
