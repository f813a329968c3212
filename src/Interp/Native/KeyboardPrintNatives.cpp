// com.orrindal.Keyboard (the runtime's on-screen keyboard; a desktop has none, so every query answers false
// or 0), com.orrindal.MessageBox (the shell's modal box) and com.orrindal.Print (the runtime's print
// manager).
#include <memory>

#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/PrintSupport/Api/APrintManager.h"
#include "AppFramework/PrintSupport/IPrintOrrindalBook.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/SysIoNatives.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"

namespace sysionatives {

namespace {

// The keyboard of the process's runtime; the null keyboard while the bridge serves no runtime.
OnscreenKeyboard& keyboardOf(const NativeInterface& bridge) {
    static OnscreenKeyboard_Null none;
    return bridge.m_runtime != nullptr ? bridge.m_runtime->GetOnscreenKeyboard() : none;
}

// A text field of the receiver; a null String reads as empty.
QXString<char> boxText(const NativeCall& call, uint32_t receiver, const char* field) {
    bool isNull = false;
    return call.stringAt(call.field(receiver, UniqueString::Get(field)), isNull);
}

} // namespace

#define NATIVE(name)                                                                                         \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

NATIVE(Keyboard_isOnscreenKeyboardAvailable) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(keyboardOf(bridge).IsOnscreenKeyboardAvailable());
}

NATIVE(Keyboard_isOnscreenKeyboardDisplayed) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(keyboardOf(bridge).IsOnscreenKeyboardDisplayed());
}

NATIVE(Keyboard_allowOnscreenKeyboard) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(keyboardOf(bridge).AllowOnscreenKeyboard(call.b(0)));
}

NATIVE(Keyboard_showOnscreenKeyboard) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(keyboardOf(bridge).ShowOnscreenKeyboard(call.i(0)));
}

NATIVE(Keyboard_hideOnscreenKeyboard) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(keyboardOf(bridge).HideOnscreenKeyboard());
}

NATIVE(Keyboard_getKeyboardLayout) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(keyboardOf(bridge).GetKeyboardStyle());
}

NATIVE(Keyboard_enableAccessoryBar) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(keyboardOf(bridge).EnableAccessoryBar(call.b(0)));
}

NATIVE(Keyboard_showAccessoryBarItems) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(keyboardOf(bridge).ShowAccessoryBarItems(call.raw(0)) ? 1 : 0);
}

// Capturing the keyboard for a node is a matter for platforms with an on-screen keyboard: the handle is only
// looked up.
NATIVE(Keyboard__captureKeyboard) {
    NativeCall call(bridge, sp, handles);
    (void)bridge.m_resources.getPointer(call.i(0));
    return call.pushInt(0);
}

NATIVE(Keyboard__releaseKeyboard) {
    NativeCall call(bridge, sp, handles);
    (void)bridge.m_resources.getPointer(call.i(0));
    return call.pushInt(0);
}

NATIVE(Keyboard_setKeyboardReturnKeyLabel) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(keyboardOf(bridge).SetKeyboardReturnKeyLabel(call.i(0)) ? 1 : 0);
}

// A new com.orrindal.Rect with the keyboard's rectangle (the class's fields are floats).
NATIVE(Keyboard_getOnscreenKeyboardRect) {
    NativeCall call(bridge, sp, handles);
    const tRect<int> rect = keyboardOf(bridge).GetKeyboardRect();
    const NativeCall::FieldValue fields[] = {
        NativeCall::floatField(UniqueString::Get("left"), float(rect.left)),
        NativeCall::floatField(UniqueString::Get("top"), float(rect.top)),
        NativeCall::floatField(UniqueString::Get("right"), float(rect.right)),
        NativeCall::floatField(UniqueString::Get("bottom"), float(rect.bottom)),
    };
    return call.pushReference(call.newValueObject(UniqueString::Get("com.orrindal.Rect"), fields, 4));
}

NATIVE(Keyboard_setAutoScrollScene) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(keyboardOf(bridge).SetAutoScrollScene(call.b(0)));
}

NATIVE(Keyboard_isAutoScrollScene) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(keyboardOf(bridge).IsAutoScrollScene());
}

// The box's fields "message", "caption" (null reads as empty) and "type"; the shell's answer is the code of
// the button pressed.
NATIVE(MessageBox_DoModal) {
    NativeCall call(bridge, sp, handles);
    const uint32_t box = call.raw(0);
    if (box == 0)
        return call.pushInt(kMessageBoxOk);
    const QXString<char> message = boxText(call, box, "message");
    const QXString<char> caption = boxText(call, box, "caption");
    const int32_t type = int32_t(call.field(box, UniqueString::Get("type")));
    return call.pushInt(OS_MessageBox(caption, message, type, true));
}

NATIVE(Print_doPageSetupDlg) {
    NativeCall call(bridge, sp, handles);
    APrintManager* manager = bridge.m_runtime != nullptr ? bridge.m_runtime->GetPrintMgr() : nullptr;
    return call.pushBool(manager != nullptr && manager->DoPageSetupDlg());
}

// There is no printer to choose: the booklet goes to the PDF writer.
NATIVE(Print_doPrinterSelectDlg) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(false);
}

// The group's pages as a booklet named after its scene; direct 1 prints without the dialog. A handle that
// names no group prints nothing.
NATIVE(Print_printBook) {
    NativeCall call(bridge, sp, handles);
    void* pointer = nullptr;
    MGroup* group = nullptr;
    if (bridge.m_resources.lookup(call.i(0), ScriptHandles::kNode, pointer) ==
        NativeInterface::NativeResource::Lookup::kFound)
        group = dynamic_cast<MGroup*>(static_cast<ISceneGNode*>(pointer));
    const bool direct = call.i(1) == 1;
    if (group == nullptr)
        return call.pushBool(false);
    bool printed = false;
    try {
        APrintManager* manager = bridge.m_runtime != nullptr ? bridge.m_runtime->GetPrintMgr() : nullptr;
        if (manager != nullptr) {
            FileBase* scene = group->GetScene();
            const QXString<char>* name = scene != nullptr ? scene->GetName() : nullptr;
            // The manager owns the booklet once Print returns; one that throws leaves it here.
            auto book =
                std::make_unique<IPrintOrrindalBook>(name != nullptr ? *name : QXString<char>(), group);
            printed = manager->Print(book.get(), direct);
            (void)book.release();
        }
    } catch (...) {
        QX_LOG(AppLog::kError, "RT", "NativeInterface", "Print_printBook",
               "Exception caught in while printing book.");
        printed = false;
    }
    return call.pushBool(printed);
}

#undef NATIVE

} // namespace sysionatives
