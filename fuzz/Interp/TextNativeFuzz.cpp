// Fuzz target for what scripts hand the text natives: every native of com.orrindal.MultiLineEdit,
// VisualText, SingleLineEdit, FontDesc and FontStyle called through CallNative with argument slots from the
// input, on a single-line edit, a multi-line edit and a text node in a scene, with handles of live, destroyed
// and other-kind objects (the edits' own and the shared font values among them), arbitrary numbers, Strings
// whose bytes carry no terminating NUL and need not be UTF-8, int arrays, and value objects (selections,
// caret positions, colours, font properties, an object holding an edit's handle) whose fields come from the
// input. Any result or IException is allowed; nothing may crash, loop, read outside an object or leak
// (AddressSanitizer).
//
// Input: records of one byte choosing the native (by index among those natives, in registration order), then
// per argument slot one tag byte: 0-3 the single-line edit, the multi-line edit, the text node, a group; 4 a
// destroyed edit; 5 the destroyed edit's own description; 6 a handle an earlier call gave (chosen by the next
// byte); 7 a String of the next byte's length from the following bytes; 8 null; 9 an int array of the next
// byte's length (mod 9); 10 a selection, 11 a caret position, 12 a colour, 13 font properties, 14 an object
// whose m_resource is the next byte's tag resolved as above: the fields from the next four-byte words (a
// properties object's face name and colours from tags); 15 and up: the next four bytes as they are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/NativeCallFuzz.h"
#include "Support/TextFuzzSupport.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace {

// A value class the machine under fuzzing knows without class files: its fields are one slot each, in order.
struct TextFuzzClass {
    JClass cls;
    TextFuzzClass(const char* name, std::initializer_list<const char*> fields) {
        cls.m_className = UniqueString::Get(name);
        uint32_t slot = 0;
        for (const char* field : fields) {
            JField f;
            f.m_fieldName = UniqueString::Get(field);
            f.m_slot = slot++;
            cls.m_fields.push_back(f);
        }
        cls.m_instanceWords = slot;
    }
};

struct TextFuzzClasses {
    nativefuzz::StringClass string;
    TextFuzzClass selection{"com.orrindal.TSelection", {"m_startx", "m_stopx"}};
    TextFuzzClass cursor{"com.orrindal.TCursor", {"x", "y"}};
    TextFuzzClass colour{"com.orrindal.Color", {"r", "g", "b", "a"}};
    TextFuzzClass properties{"sample.Props",
                             {"FontName", "PointSize", "Angle", "Language", "FontEffectBits", "IsBold", "IsItalic",
                              "IsUnderline", "IsStrikeout", "IsBGTransparent", "HorzAlignment", "VertAlignment",
                              "FontColor", "BGColor"}};
    TextFuzzClass holder{"com.orrindal.SingleLineEdit", {"m_resource"}};
};

struct TextFuzzWorld {
    Interpreter machine;
    FileBase file{"Fuzz"};
    UISingleLineEdit* line = new UISingleLineEdit("line");
    UIMultiLineEdit* lines = new UIMultiLineEdit("lines");
    IVisualText* text = new IVisualText("text");
    MGroup* group = new MGroup("group");
    int32_t live[4] = {};
    int32_t dead = 0;
    int32_t deadDesc = 0;
    std::vector<uint32_t> given;

    explicit TextFuzzWorld(JClass* stringClass) {
        machine.m_loader.m_stringClass = stringClass;
        ScriptHandles::install(&machine.m_native->m_resources);
        line->SetWorldRect(tRect<float>(0, 0, 120, 20), true);
        lines->SetWorldRect(tRect<float>(0, 30, 120, 90), true);
        lines->SetMleText(L"one two\rthree");
        line->SetSleText(L"words");
        text->SetText("label");
        for (ISceneGNode* node : {static_cast<ISceneGNode*>(line), static_cast<ISceneGNode*>(lines),
                                  static_cast<ISceneGNode*>(text), static_cast<ISceneGNode*>(group)})
            file.InsertChild(node, -1);
        NativeInterface::NativeResource& table = machine.m_native->m_resources;
        const ISceneGNode* nodes[4] = {line, lines, text, group};
        for (int k = 0; k < 4; ++k)
            live[k] = table.getHandle(nodes[k], ScriptHandles::kNode);
        auto* gone = new UISingleLineEdit("gone");
        dead = table.getHandle(gone, ScriptHandles::kNode);
        deadDesc = table.getHandle(&gone->GetContent().m_textRun.GetFontDesc(), ScriptHandles::kFontDescription,
                                   dead);
        delete gone;
    }
    ~TextFuzzWorld() {
        file.RemoveChildren();
        ScriptHandles::uninstall(&machine.m_native->m_resources);
    }

    uint8_t next(const uint8_t* data, size_t size, size_t& at) { return at < size ? data[at++] : 8; }

    uint32_t object(JClass& cls) {
        const int o = machine.AllocHandle();
        machine.m_handles[o].m_class = &cls;
        machine.m_handles[o].m_object = new JObject(cls.m_instanceWords);
        return uint32_t(o);
    }

    // One argument slot from the input.
    uint32_t slot(TextFuzzClasses& classes, const uint8_t* data, size_t size, size_t& at, int depth = 0) {
        const uint8_t tag = next(data, size, at);
        if (tag < 4)
            return uint32_t(live[tag]);
        switch (tag) {
        case 4: return uint32_t(dead);
        case 5: return uint32_t(deadDesc);
        case 6: return given.empty() ? 0 : given[next(data, size, at) % given.size()];
        case 7: return nativefuzz::readString(machine, &classes.string.cls, data, size, at);
        case 8: return 0;
        case 9: {
            const uint32_t length = next(data, size, at) % 9;
            const int array = machine.NewArray(length, Interpreter::kInt);
            for (uint32_t i = 0; i < length; ++i)
                machine.m_handles[array].m_object->m_data[i] = nativefuzz::readWord(data, size, at);
            return uint32_t(array);
        }
        case 10:
        case 11:
        case 12: {
            JClass& cls = tag == 10 ? classes.selection.cls : tag == 11 ? classes.cursor.cls : classes.colour.cls;
            const uint32_t o = object(cls);
            for (uint32_t k = 0; k < cls.m_instanceWords; ++k)
                machine.m_handles[o].m_object->m_data[k] = nativefuzz::readWord(data, size, at);
            return o;
        }
        case 13: {
            const uint32_t o = object(classes.properties.cls);
            for (uint32_t k = 0; k < classes.properties.cls.m_instanceWords; ++k) {
                // The face name and the colours are references: from tags, one level deep.
                const bool reference = k == 0 || k >= 12;
                const uint32_t v = reference ? (depth == 0 ? slot(classes, data, size, at, 1) : 0)
                                             : nativefuzz::readWord(data, size, at);
                machine.m_handles[o].m_object->m_data[k] = v;
            }
            return o;
        }
        case 14: {
            const uint32_t o = object(classes.holder.cls);
            machine.m_handles[o].m_object->m_data[0] = depth == 0 ? slot(classes, data, size, at, 1) : 0;
            return o;
        }
        default: return nativefuzz::readWord(data, size, at);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TextFuzzClasses* classes = [] {
        AppLog::setMaxLogLevel(-1);
        return new TextFuzzClasses;
    }();
    textfuzz::setUpGraphics();
    TextFuzzWorld world(&classes->string.cls);
    NativeInterface& bridge = *world.machine.m_native;
    static const std::vector<const QXString<char>*> names =
        nativefuzz::scriptClasses({"MultiLineEdit", "VisualText", "SingleLineEdit", "FontDesc", "FontStyle"});
    const std::vector<nativefuzz::NamedNative> natives = nativefuzz::nativesOf(bridge, names);
    if (natives.empty())
        __builtin_trap();
    constexpr uint32_t base = 8;
    size_t at = 0;
    for (int calls = 0; at < size && calls < 64; ++calls) {
        const auto& [cls, method, entry] = natives[data[at++] % natives.size()];
        std::vector<uint32_t> slots;
        for (uint32_t k = 0; k < entry->argSlots; ++k)
            slots.push_back(world.slot(*classes, data, size, at));
        world.machine.GrowStack(base, entry->argSlots + 2u, 0);
        for (uint32_t k = 0; k < entry->argSlots; ++k)
            world.machine.m_stack[base + k] = slots[k];
        if (const uint32_t result = nativefuzz::callChecked(world.machine, base, cls, method, entry); result != 0)
            world.given.push_back(result);
    }
    return 0;
}
