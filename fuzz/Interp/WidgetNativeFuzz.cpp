// Fuzz target for what scripts hand the widget natives: every native of com.orrindal.ListBox, FactoryPath2d,
// FactoryNumeric, ButtonBehavior, DropBehavior, RadioButtonBehavior and DragBehavior called through
// CallNative with argument slots from the input (handles of live, destroyed and other-kind objects, a font
// style and a font description, arbitrary numbers, Strings whose bytes carry no terminating NUL, null) on a
// small tree: a two-column list box with rows, a path factory node of three points, a numeric factory node, a
// toggle button in a component, a radio group of two toggles, and a component with a drag and a drop
// behaviour. Natives may add rows, move nodes into cells, edit paths and connections (names from the input,
// wildcards included). Any result or IException is allowed; nothing may crash, loop, read outside an object
// or leak (AddressSanitizer). Input: records of one byte choosing the native (by index among those natives,
// in registration order), then per argument slot one tag byte (0-11: the root or one of the live nodes, 12: a
// destroyed node, 13: the font style, 14: the font description, 15: a String of the next byte's length from
// the following bytes, 16: null, 17 and up: the next four bytes as they are).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Timelines/AFactoryNode.h"
#include "AppFramework/Framework/Timelines/IFactoryPath2dNode.h"
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrag.h"
#include "AppFramework/UI/Behaviours/IBehaviorDrop.h"
#include "AppFramework/UI/Buttons/UIButtonBehavior.h"
#include "AppFramework/UI/Buttons/UIRadioButtonBehavior.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/NativeCallFuzz.h"
#include "Support/TextFuzzSupport.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

UIScreenComponent* widgetFuzzComponent(const char* name) {
    auto* component = new UIScreenComponent(name);
    component->SetWorldRect(tRect<float>(0, 0, 100, 40), true);
    return component;
}

UIButtonBehavior* widgetFuzzToggle(MGroup& parent, const char* name, uint32_t group) {
    UIScreenComponent* component = widgetFuzzComponent(name);
    auto* button = new UIButtonBehavior("Button");
    button->SetStyleFlags(UIButtonBehavior::kStyleToggle);
    button->SetGroupID(group);
    button->SetCommand(UniqueString::Get("Go"));
    component->InsertChild(button, -1);
    parent.InsertChild(component, -1);
    return button;
}

struct WidgetFuzzWorld {
    Interpreter machine;
    FileBase file{"Fuzz"};
    MGroup* root = new MGroup("root");
    UIListBox* list = new UIListBox("list");
    IFactoryPath2dNode* path = new IFactoryPath2dNode("walker");
    IFactoryNumericNode* numeric = new IFactoryNumericNode("fader");
    UIButtonBehavior* toggle = nullptr;
    UIRadioButtonBehavior* radio = new UIRadioButtonBehavior("radio");
    UIScreenComponent* item = widgetFuzzComponent("item");
    IBehaviorDrag* drag = new IBehaviorDrag("drag");
    IBehaviorDrop* drop = new IBehaviorDrop("drop");
    IFontStyle style{IRGB(200, 0, 0), IRGB(0, 0, 0), false, 1, 0, 0};
    IFontDesc desc{QXString<char>("Arial"), 14, 0, 0, 0.0f, 0};
    static constexpr int kLive = 12;
    int32_t handles[kLive] = {};
    int32_t dead = 0;
    int32_t styleHandle = 0;
    int32_t descHandle = 0;

    WidgetFuzzWorld(JClass* stringClass) {
        machine.m_loader.m_stringClass = stringClass;
        ScriptHandles::install(&machine.m_native->m_resources);
        file.InsertChild(root, -1);
        list->SetWorldRect(tRect<float>(0, 0, 120, 60), true);
        list->SetNumberOfColumns(2);
        for (const char* row : {"a\tb", "c\td", "e\tf"})
            list->AppendItemTabDel(QXString<char>(row), nullptr);
        root->InsertChild(list, -1);
        IGeoPath2d line;
        line.AddMoveTo(0, 0);
        line.AddLineTo(50, 0);
        line.AddLineTo(50, 50);
        path->GetPathFactory().SetDuration(1.0f);
        path->GetPathFactory().SetPath(line);
        root->InsertChild(path, -1);
        numeric->GetNumeric().SetStartEndVals(0.0f, 5.0f);
        root->InsertChild(numeric, -1);
        toggle = widgetFuzzToggle(*root, "toggle", 0);
        widgetFuzzToggle(*radio, "first", 1);
        widgetFuzzToggle(*radio, "second", 1);
        root->InsertChild(radio, -1);
        item->InsertChild(drag, -1);
        item->InsertChild(drop, -1);
        root->InsertChild(item, -1);
        NativeInterface::NativeResource& table = machine.m_native->m_resources;
        const ISceneGNode* nodes[kLive] = {
            root, list, path, numeric, toggle, toggle->GetParent(), radio, radio->GetNthChild(0),
            item, drag, drop, &file};
        for (int i = 0; i < kLive; ++i)
            handles[i] = table.getHandle(nodes[i], ScriptHandles::kNode);
        auto* gone = new UIListBox("gone");
        dead = table.getHandle(gone, ScriptHandles::kNode);
        delete gone;
        styleHandle = table.getHandle(&style, ScriptHandles::kFontStyle);
        descHandle = table.getHandle(&desc, ScriptHandles::kFontDescription);
    }
    ~WidgetFuzzWorld() {
        file.RemoveChildren();
        ScriptHandles::uninstall(&machine.m_native->m_resources);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static nativefuzz::StringClass* stringClass = [] {
        AppLog::setMaxLogLevel(-1);
        return new nativefuzz::StringClass;
    }();
    textfuzz::setUpGraphics();
    WidgetFuzzWorld world(&stringClass->cls);
    NativeInterface& bridge = *world.machine.m_native;
    static const std::vector<const QXString<char>*> classes =
        nativefuzz::scriptClasses({"ListBox", "FactoryPath2d", "FactoryNumeric", "ButtonBehavior", "DropBehavior",
                                   "RadioButtonBehavior", "DragBehavior"});
    const std::vector<nativefuzz::NamedNative> natives = nativefuzz::nativesOf(bridge, classes);
    if (natives.empty())
        __builtin_trap();
    constexpr uint32_t base = 8;
    size_t at = 0;
    for (int calls = 0; at < size && calls < 64; ++calls) {
        const auto& [cls, method, entry] = natives[data[at++] % natives.size()];
        world.machine.GrowStack(base, entry->argSlots + 2u, 0);
        for (uint32_t slot = 0; slot < entry->argSlots; ++slot) {
            const uint8_t tag = at < size ? data[at++] : 16;
            uint32_t value = 0;
            if (tag < WidgetFuzzWorld::kLive) {
                value = uint32_t(world.handles[tag]);
            } else if (tag == 12) {
                value = uint32_t(world.dead);
            } else if (tag == 13) {
                value = uint32_t(world.styleHandle);
            } else if (tag == 14) {
                value = uint32_t(world.descHandle);
            } else if (tag == 15) {
                value = nativefuzz::readString(world.machine, &stringClass->cls, data, size, at);
            } else if (tag >= 17) {
                value = nativefuzz::readWord(data, size, at);
            }
            world.machine.m_stack[base + slot] = value;
        }
        nativefuzz::callChecked(world.machine, base, cls, method, entry);
    }
    return 0;
}
