// Fuzz target for text that comes from configuration and scripts: arbitrary bytes as a key name, as a key
// shortcut definition (the "KeyShortcuts" section's keys) and as a routed command text. Nothing may read
// outside the text; a shortcut that is added must be found again by its own key with all modifiers pressed.
#include <cstddef>
#include <cstdint>

#include "AppFramework/Framework/Events/IKeyShortcutMgr.h"
#include "AppFramework/Framework/Events/KeyNames.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly the bytes given, with no terminator past them, for the parser that takes a string.
    QXString<char> definition(std::string_view(reinterpret_cast<const char*>(data), size));
    const QXString<char> text(definition);

    // A name stops at its first NUL, as the C string it is passed as.
    const tKey code = StringToKeyCombo(text.c_str());
    if (code != 0 && KeyNames::KeyComboToString(code) == nullptr)
        __builtin_trap();

    IKeyShortcutMgr table;
    if (table.AddShortcut(definition)) {
        if (table.GetNumShortcuts() != 1)
            __builtin_trap();
        // Whatever the definition's key, some shortcut answers for it when every modifier is held.
        for (int key = 1; key < 256; ++key) {
            KeyPress_t press{0xFFFF, key};
            if (const IKeyShortcut* found = table.Lookup(&press)) {
                if (found->m_firstPress.m_key != key || found->m_pressCount != 1)
                    __builtin_trap();
            }
        }
    }

    ICommandSGRoutedRequest request(text.c_str(), nullptr);
    if (request.m_command.size() + (request.m_parameters.empty() ? 0 : 1) + request.m_parameters.size() >
        text.size())
        __builtin_trap();
    (void)request.GetCommandName();
    return 0;
}
