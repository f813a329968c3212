// Fuzz target for what scripts hand the multi-line edit natives: every native of com.orrindal.MultiLineEdit
// called with argument slots from the input (NativeCallFuzz.h gives the input's form) on a laid-out version-2
// edit holding two paragraphs, with the handles of that edit, a destroyed edit, a group node (another class),
// a font description and a font style among those given. Texts arrive as Strings of any bytes (malformed
// UTF-8 included) and numbers as any words; value objects are absent (the machine loads no class files), so
// the natives that take them refuse. Any result or IException is allowed; nothing may crash, read outside an
// object or leak (AddressSanitizer).
#include <string>
#include <vector>

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "AppFramework/Text/Edit/UIMultiLineEdit.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/NativeCallFuzz.h"
#include "Support/TextFuzzSupport.h"
#include "Utils/Log/AppLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static nativefuzz::StringClass* stringClass = [] {
        AppLog::setMaxLogLevel(-1);
        return new nativefuzz::StringClass;
    }();
    textfuzz::setUpGraphics();
    Interpreter machine;
    machine.m_loader.m_stringClass = &stringClass->cls;
    ScriptHandles::install(&machine.m_native->m_resources);
    {
        UIMultiLineEdit edit("edit");
        edit.SetWorldRect(tRect<float>(0, 0, 200, 400), true);
        IWorldBoundsTraversalContext bounds;
        edit.WorldBoundsTraversal(bounds);
        edit.SetFormattedText(QXString<wchar_t>(L"alpha beta\ngamma delta epsilon"));
        edit.scriptSetMaxUndoLevels(4);
        MGroup group("group");
        IFontDesc desc(QXString<char>("Arial"), 14, 0, 0, 0.0f, 1);
        IFontStyle style(IRGB(200, 0, 0), IRGB(0, 0, 0), false, 1, 0, 0);
        NativeInterface::NativeResource& table = machine.m_native->m_resources;
        auto* gone = new UIMultiLineEdit("gone");
        const int32_t dead = table.getHandle(gone, ScriptHandles::kNode);
        delete gone;
        std::vector<uint32_t> given = {0,
                                       uint32_t(table.getHandle(&edit, ScriptHandles::kNode)),
                                       uint32_t(table.getHandle(&edit, ScriptHandles::kNode)),
                                       uint32_t(dead),
                                       uint32_t(table.getHandle(&group, ScriptHandles::kNode)),
                                       uint32_t(table.getHandle(&desc, ScriptHandles::kFontDescription)),
                                       uint32_t(table.getHandle(&style, ScriptHandles::kFontStyle))};
        static const QXString<char>* const cls = UniqueString::Get("com.orrindal.MultiLineEdit");
        std::vector<nativefuzz::Native> natives;
        for (const auto& entry : machine.m_native->m_registrationOrder)
            if (entry.first == cls)
                natives.push_back(entry);
        if (natives.size() != 62)
            __builtin_trap();
        nativefuzz::callNatives(machine, &stringClass->cls, natives, given, data, size);
        // The shared result objects die with the bridge; the edit, the group and the font values here.
        table.forget(&desc);
        table.forget(&style);
    }
    ScriptHandles::uninstall(&machine.m_native->m_resources);
    return 0;
}
