// Key shortcuts: a key, optionally with alt, ctrl or shift, bound to a command text that the runtime raises
// as a routed command when the key goes down. Definitions come from the "KeyShortcuts" section of the
// configuration, one per key, e.g. "<Ctrl-e>  RoutingPathToClipboard".
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "AppFramework/Framework/Events/IEvent.h"
#include "Utils/Text/QXString.h"

struct KeyPress_t {
    // Bit 0 alt, bit 1 shift, bit 2 ctrl, as in IEvent.
    uint16_t m_modifiers = 0;
    tKey m_key = 0;
};

class IKeyShortcut {
public:
    explicit IKeyShortcut(const QXString<char>& command) : m_command(command) {}
    virtual ~IKeyShortcut() = default;

    // The command text, in the letter case of the definition.
    QXString<char> m_command;
    // Only single presses are formed; the second press stays zero.
    int32_t m_pressCount = 1;
    KeyPress_t m_firstPress;
    KeyPress_t m_secondPress;
};

class IKeyShortcutMgr {
public:
    IKeyShortcutMgr() = default;
    virtual ~IKeyShortcutMgr() = default;

    IKeyShortcutMgr(const IKeyShortcutMgr&) = delete;
    IKeyShortcutMgr& operator=(const IKeyShortcutMgr&) = delete;

    // Parses one definition: "<" [modifier "-"] key-name ">", optionally a second such group (checked, then
    // dropped), blanks, then the command text. Group, modifier and key names ignore case; `definition` is
    // lower-cased in place. True when a shortcut was added.
    bool AddShortcut(QXString<char>& definition);
    // The first shortcut added for the pressed key whose modifiers are all among the pressed ones; null when
    // none matches.
    const IKeyShortcut* Lookup(const KeyPress_t* press) const;

    size_t GetNumShortcuts() const { return m_shortcuts.size(); }
    // Removes every shortcut (the learner who had them installed logged off).
    void Clear() { m_shortcuts.clear(); }

private:
    // Ordered by key code alone; shortcuts of one key keep the order in which they were added.
    std::multimap<tKey, std::unique_ptr<IKeyShortcut>> m_shortcuts;
};
