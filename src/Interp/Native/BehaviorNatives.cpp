// The natives of com.orrindal.ButtonBehavior, DropBehavior, RadioButtonBehavior and DragBehavior: one call on
// the behaviour node whose handle is in slot 0. "setActiveButton" takes a second handle, a screen component:
// handle 0 (or one never given out) releases the active button, a dead handle or one of another kind fails.
#include <iterator>
#include <memory>
#include <vector>

#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrag.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrop.h"
#include "AppFramework/UI/Buttons/UIButtonBehavior.h"
#include "AppFramework/UI/Buttons/UIRadioButtonBehavior.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Interp/Native/NativeCall.h"
#include "Interp/Native/UINatives.h"
#include "Utils/Text/UniqueString.h"

namespace uinatives {

namespace {

// The class and field names of the Rect that getInsets builds and setInsets reads, interned
// together so that both natives hand the same pointers to the call's field helpers.
struct RectFieldNames {
    const QXString<char>* rect = UniqueString::Get("com.orrindal.Rect");
    const QXString<char>* left = UniqueString::Get("left");
    const QXString<char>* top = UniqueString::Get("top");
    const QXString<char>* right = UniqueString::Get("right");
    const QXString<char>* bottom = UniqueString::Get("bottom");
};

// A function-local static, so the names are interned on the first call and not while the program's
// globals are still being initialised; later calls only return the reference.
const RectFieldNames& rectFields() {
    static const RectFieldNames names;
    return names;
}

} // namespace

// Gives each native the one signature that the fifth column of kBehaviors takes. The parameter
// names matter too: the bodies pass bridge, sp and handles on to NativeCall.
#define NATIVE(name)                                                                                         \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// com.orrindal.ButtonBehavior

NATIVE(ButtonBehavior_setState) {
    NativeCall call(bridge, sp, handles);
    // The pointer is used without a null test, here and in the other natives, so resolve must not
    // return when slot 0 names no such node. Only resolveOrNull can yield null.
    UIButtonBehavior* button = call.resolve<UIButtonBehavior>(0);
    const int32_t state = call.i(1);
    // State 0 on a toggle also releases it, so the toggle's down flag agrees with the state.
    if (state == 0 && button->IsToggleButton())
        button->SetToggleState(false);
    else
        button->SetState(state);
    return call.none();
}

NATIVE(ButtonBehavior__isToggleButton) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(call.resolve<UIButtonBehavior>(0)->IsToggleButton());
}

// Reads the down flag without asking whether the button is a toggle; _setChecked does ask, and
// leaves a plain button alone.
NATIVE(ButtonBehavior__isChecked) {
    NativeCall call(bridge, sp, handles);
    return call.pushBool(call.resolve<UIButtonBehavior>(0)->IsToggleDown());
}

NATIVE(ButtonBehavior__setChecked) {
    NativeCall call(bridge, sp, handles);
    UIButtonBehavior* button = call.resolve<UIButtonBehavior>(0);
    // Trigger takes no target state, so it is called only when the flag differs from the one asked
    // for. With the toggle down, true does nothing and false triggers once; repeating a call that
    // has taken effect triggers nothing more.
    if (button->IsToggleButton() && button->IsToggleDown() != call.b(1))
        button->Trigger();
    return call.none();
}

// com.orrindal.DropBehavior

NATIVE(DropBehavior_acceptFrom) {
    NativeCall call(bridge, sp, handles);
    IBehaviorDrop* drop = call.resolve<IBehaviorDrop>(0);
    // The accepted items are set through the property system rather than by a setter of their own.
    // SetProp takes a range of properties, so the string from slot 1 is wrapped in a list of one
    // entry and the whole list is passed.
    IPropertyList run;
    run.emplace_back(nullptr, &g_PropDef_AcceptDropItems, IVariant(call.string(1)));
    auto first = run.begin();
    auto last = run.end();
    drop->SetProp(first, last);
    return call.none();
}

NATIVE(DropBehavior_getInsets) {
    NativeCall call(bridge, sp, handles);
    const tRect<float> insets = call.resolve<IBehaviorDrop>(0)->GetInsets();
    const RectFieldNames& n = rectFields();
    // Each value travels with its field name, so a new field needs only another entry here:
    // std::size passes the count along.
    const NativeCall::FieldValue fields[] = {
        NativeCall::floatField(n.left, insets.left), NativeCall::floatField(n.top, insets.top),
        NativeCall::floatField(n.right, insets.right), NativeCall::floatField(n.bottom, insets.bottom)};
    return call.pushReference(call.newValueObject(n.rect, fields, std::size(fields)));
}

NATIVE(DropBehavior_setInsets) {
    NativeCall call(bridge, sp, handles);
    IBehaviorDrop* drop = call.resolve<IBehaviorDrop>(0);
    const RectFieldNames& n = rectFields();
    const uint32_t rect = call.object(1, n.rect);
    // The four sides are gathered in a local and handed over in one SetInsets, so the behaviour
    // gets one complete change and not four partial ones.
    tRect<float> insets;
    insets.left = call.floatFieldOf(rect, n.left);
    insets.top = call.floatFieldOf(rect, n.top);
    insets.right = call.floatFieldOf(rect, n.right);
    insets.bottom = call.floatFieldOf(rect, n.bottom);
    drop->SetInsets(insets);
    return call.none();
}

// com.orrindal.RadioButtonBehavior

NATIVE(RadioButtonBehavior_setActiveButton) {
    NativeCall call(bridge, sp, handles);
    UIRadioButtonBehavior* group = call.resolve<UIRadioButtonBehavior>(0);
    // Null is a meaningful argument here, which is why slot 1 goes through resolveOrNull while the
    // receiver goes through resolve.
    group->SetActiveButton(call.resolveOrNull<UIScreenComponent>(1));
    return call.none();
}

// The index is passed on as the script gave it; no range is checked on this side.
NATIVE(RadioButtonBehavior__setActiveButtonByIndex) {
    NativeCall call(bridge, sp, handles);
    call.resolve<UIRadioButtonBehavior>(0)->SetActiveButtonByIndex(call.i(1));
    return call.none();
}

NATIVE(RadioButtonBehavior__getActiveButtonByIndex) {
    NativeCall call(bridge, sp, handles);
    return call.pushInt(call.resolve<UIRadioButtonBehavior>(0)->GetActiveButtonByIndex());
}

// com.orrindal.DragBehavior

NATIVE(DragBehavior__abortDrag) {
    NativeCall call(bridge, sp, handles);
    call.resolve<IBehaviorDrag>(0)->AbortDrag(nullptr);
    return call.none();
}

#undef NATIVE

namespace {

// Columns: script class, method name, argument slots with the receiver counted, result slots,
// function. setState takes a receiver and a state and returns nothing, hence 2 and 0; _isChecked
// takes only the receiver and pushes one value, hence 1 and 1. The result column must agree with
// how the native ends: 0 for call.none(), 1 for a push.
const NativeInterface::NativeSpec kBehaviors[] = {
    {"com.orrindal.ButtonBehavior", "setState", 2, 0, ButtonBehavior_setState},
    {"com.orrindal.ButtonBehavior", "_isToggleButton", 1, 1, ButtonBehavior__isToggleButton},
    {"com.orrindal.ButtonBehavior", "_isChecked", 1, 1, ButtonBehavior__isChecked},
    {"com.orrindal.ButtonBehavior", "_setChecked", 2, 0, ButtonBehavior__setChecked},
    {"com.orrindal.DropBehavior", "acceptFrom", 2, 0, DropBehavior_acceptFrom},
    {"com.orrindal.DropBehavior", "getInsets", 1, 1, DropBehavior_getInsets},
    {"com.orrindal.DropBehavior", "setInsets", 2, 0, DropBehavior_setInsets},
    {"com.orrindal.RadioButtonBehavior", "setActiveButton", 2, 0, RadioButtonBehavior_setActiveButton},
    {"com.orrindal.RadioButtonBehavior", "_setActiveButtonByIndex", 2, 0,
     RadioButtonBehavior__setActiveButtonByIndex},
    {"com.orrindal.RadioButtonBehavior", "_getActiveButtonByIndex", 1, 1,
     RadioButtonBehavior__getActiveButtonByIndex},
    {"com.orrindal.DragBehavior", "_abortDrag", 1, 0, DragBehavior__abortDrag},
};

} // namespace

// Makes the natives above known to the bridge. The table has static storage, so pointers into it
// stay good after this returns.
void addBehaviorNatives(NativeInterface& bridge) {
    bridge.addNatives(kBehaviors, std::size(kBehaviors));
}

} // namespace uinatives
