#include "AppFramework/Framework/Events/IKeyShortcutMgr.h"

#include "AppFramework/Framework/Events/KeyNames.h"

namespace {

uint16_t shortcutModifierBits(const QXString<char>& word) {
    if (word == "alt")
        return static_cast<uint16_t>(IEvent::kModAlt);
    if (word == "ctrl")
        return static_cast<uint16_t>(IEvent::kModCtrl);
    if (word == "shift")
        return static_cast<uint16_t>(IEvent::kModShift);
    return 0;
}

// Parses the key group that starts with the "<" at `open` of the lower-cased `text`. On success fills
// `press` and sets `next` to the position after the group's ">". Every search stays inside `text`.
bool parseShortcutKeyGroup(const QXString<char>& text, size_t open, KeyPress_t& press, size_t& next) {
    size_t from = open + 1;
    uint16_t modifiers = 0;
    // The first "-" anywhere after the "<" ends the modifier, even past the group's ">".
    const size_t dash = text.find('-', from);
    if (dash != QXString<char>::npos) {
        modifiers = shortcutModifierBits(QXString<char>(text.substr(from, dash - from)));
        from = dash + 1;
    }
    const size_t close = text.find('>', from);
    if (close == QXString<char>::npos)
        return false;
    const QXString<char> keyName(text.substr(from, close - from));
    const tKey key = StringToKeyCombo(keyName.c_str());
    if (key == 0)
        return false;
    press.m_modifiers = modifiers;
    press.m_key = key;
    next = close + 1;
    return true;
}

} // namespace

bool IKeyShortcutMgr::AddShortcut(QXString<char>& definition) {
    const size_t lastClose = definition.rfind('>');
    if (lastClose == QXString<char>::npos)
        return false;
    const size_t commandStart = SkipWhitespace(lastClose + 1, definition);
    auto shortcut = std::make_unique<IKeyShortcut>(QXString<char>(definition.substr(commandStart)));

    StringToLower(definition);
    const size_t firstOpen = definition.find('<');
    if (firstOpen == QXString<char>::npos)
        return false;
    size_t next = 0;
    if (!parseShortcutKeyGroup(definition, firstOpen, shortcut->m_firstPress, next))
        return false;
    // A second group must be well formed too, but is not kept.
    const size_t secondOpen = definition.find('<', next);
    if (secondOpen != QXString<char>::npos) {
        KeyPress_t dropped;
        if (!parseShortcutKeyGroup(definition, secondOpen, dropped, next))
            return false;
    }
    const tKey key = shortcut->m_firstPress.m_key;
    m_shortcuts.emplace(key, std::move(shortcut));
    return true;
}

const IKeyShortcut* IKeyShortcutMgr::Lookup(const KeyPress_t* press) const {
    if (press == nullptr)
        return nullptr;
    auto [first, last] = m_shortcuts.equal_range(press->m_key);
    for (auto it = first; it != last; ++it) {
        const uint16_t required = it->second->m_firstPress.m_modifiers;
        if ((press->m_modifiers & required) == required)
            return it->second.get();
    }
    return nullptr;
}
