// Key shortcuts: one table of definitions with the key, modifier bits and command each gives, or its
// rejection, including the grammar's quirks that existing configuration relies on; lookups by subset of
// the pressed modifiers, first added first.
#include <gtest/gtest.h>

#include "AppFramework/Framework/Events/IKeyShortcutMgr.h"

namespace keyshortcutstest {

constexpr uint16_t kAlt = 1, kShift = 2, kCtrl = 4;

TEST(IKeyShortcutMgr, ParsesDefinitions) {
    const struct {
        const char* definition;
        bool added;
        tKey key;
        uint16_t modifiers;
        const char* command;
    } cases[] = {
        {"<Ctrl-e>  RoutingPathToClipboard", true, 69, kCtrl, "RoutingPathToClipboard"},
        {"<Ctrl-r>  RunAuthoringTool", true, 82, kCtrl, "RunAuthoringTool"},
        {"<ctrl-f5> Sys;Pause", true, 116, kCtrl, "Sys;Pause"},
        {"<ALT-Escape>\t\r\nSupervisor.RunDefaultActivity()", true, 27, kAlt,
         "Supervisor.RunDefaultActivity()"},
        {"<shift-pageup>Up", true, 33, kShift, "Up"},
        {"<e> Plain", true, 69, 0, "Plain"},
        {"<e>", true, 69, 0, ""},
        {"<meta-e> Other", true, 69, 0, "Other"},               // an unknown modifier word adds no bit
        {"<ctrl-e><alt-f1> Second", true, 69, kCtrl, "Second"}, // the second group is checked, then dropped
        {"<ctrl-e><x> Cmd", true, 69, kCtrl, "Cmd"},
        {"<ctrl-shift-e> Two", false, 0, 0, nullptr}, // "shift-e" is no key name
        {"ctrl-e Cmd", false, 0, 0, nullptr},         // no group
        {"<ctrl-e Cmd", false, 0, 0, nullptr},        // no ">"
        {"ctrl-e> Cmd", false, 0, 0, nullptr},        // no "<"
        {"<e> Do-it", false, 0, 0, nullptr},          // "-" in the command after a group without modifier
        {"<ctrl-e> Do-it", true, 69, kCtrl, "Do-it"},
        {"<ctrl-e> a<b", false, 0, 0, nullptr},           // "<" in the command opens a second group
        {"<ctrl-e> go <f2> now", true, 69, kCtrl, "now"}, // ... which is kept when it is well formed
        {"<ctrl-nokey> Cmd", false, 0, 0, nullptr},
        {"<> Cmd", false, 0, 0, nullptr},
        {"", false, 0, 0, nullptr},
        {">", false, 0, 0, nullptr},
        {"<", false, 0, 0, nullptr},
        {"<-", false, 0, 0, nullptr},
        {"<->", false, 0, 0, nullptr},
        {"-<e>", true, 69, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        IKeyShortcutMgr table;
        QXString<char> definition(c.definition);
        ASSERT_EQ(table.AddShortcut(definition), c.added);
        EXPECT_EQ(table.GetNumShortcuts(), c.added ? 1u : 0u);
        if (!c.added)
            continue;
        KeyPress_t press{0xFFFF, c.key};
        const IKeyShortcut* found = table.Lookup(&press);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->m_firstPress.m_key, c.key);
        EXPECT_EQ(found->m_firstPress.m_modifiers, c.modifiers);
        EXPECT_EQ(found->m_command, QXString<char>(c.command));
        EXPECT_EQ(found->m_pressCount, 1);
        EXPECT_EQ(found->m_secondPress.m_key, 0);
        EXPECT_EQ(found->m_secondPress.m_modifiers, 0);
    }
}

TEST(IKeyShortcutMgr, TheDefinitionIsLowerCasedInPlace) {
    IKeyShortcutMgr table;
    QXString<char> definition("<Ctrl-E>  RunTool");
    ASSERT_TRUE(table.AddShortcut(definition));
    EXPECT_EQ(definition, QXString<char>("<ctrl-e>  runtool"));
}

TEST(IKeyShortcutMgr, LookupTakesTheFirstAddedWhoseModifiersArePressed) {
    IKeyShortcutMgr table;
    for (const char* text :
         {"<ctrl-e> CtrlE", "<e> PlainE", "<ctrl-e> CtrlEAgain", "<alt-f> AltF", "<f> F"}) {
        QXString<char> definition(text);
        ASSERT_TRUE(table.AddShortcut(definition));
    }
    const struct {
        uint16_t modifiers;
        tKey key;
        const char* command;
    } cases[] = {
        {kCtrl, 69, "CtrlE"}, {kCtrl | kShift, 69, "CtrlE"},
        {0, 69, "PlainE"},    {kShift, 69, "PlainE"},
        {kAlt, 70, "AltF"},   {0, 70, "F"},
        {kCtrl, 71, nullptr},
    };
    for (const auto& c : cases) {
        KeyPress_t press{c.modifiers, c.key};
        const IKeyShortcut* found = table.Lookup(&press);
        if (c.command == nullptr) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr) << c.command;
        EXPECT_EQ(found->m_command, QXString<char>(c.command));
    }
    EXPECT_EQ(table.Lookup(nullptr), nullptr);

    IKeyShortcutMgr plainFirst;
    for (const char* text : {"<e> PlainE", "<ctrl-e> CtrlE"}) {
        QXString<char> definition(text);
        ASSERT_TRUE(plainFirst.AddShortcut(definition));
    }
    KeyPress_t ctrlE{kCtrl, 69};
    EXPECT_EQ(plainFirst.Lookup(&ctrlE)->m_command, QXString<char>("PlainE"))
        << "a plain key added first wins";
}

} // namespace keyshortcutstest
