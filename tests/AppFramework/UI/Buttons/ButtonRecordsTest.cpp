// Records of the button, radio-group and dialog behaviours: the current format equals the layout written
// independently with Python's struct and round-trips byte for byte; older formats read what they hold; ids
// beyond the string table read as none; old files name the script methods after the node's prefix; every
// cut record throws; a toggle saved down reloads up.
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/NodeRecords.h"
#include "AppFramework/UI/Buttons/UIButtonBehavior.h"
#include "AppFramework/UI/Buttons/UIDialogBehavior.h"
#include "AppFramework/UI/Buttons/UIRadioButtonBehavior.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace buttonrecordstest {

// The script's records are kept in a function-local static, so the script runs at the first call
// and later tests in the same process reuse the map. Callers look names up with at(), so a
// misspelt name throws instead of giving an empty record.
const std::map<std::string, ByteString>& fixtures() {
    static const std::map<std::string, ByteString> cases =
        scenetest::scriptRecords("AppFramework/UI/button_records.py");
    return cases;
}

// Takes the hex digits after the last "0x" as the file format version: "button_far_ids_0x90044"
// gives 0x90044. A fixture name must therefore end in its version.
uint32_t versionOf(const std::string& name) {
    return static_cast<uint32_t>(std::stoul(name.substr(name.rfind("0x") + 2), nullptr, 16));
}

class ButtonRecords : public ::testing::Test {
protected:
    ButtonRecords() {
        IUniqueStringTable& table = m_file.GetStringTable();
        // Entry 0 has to be the empty string before the names below are added. Id 0 reads as none,
        // so a real name placed there could not be read back.
        if (table.size() == 0)
            table.RegisterString(UniqueString::GetEmpty());
        // The order counts, since records refer to strings by table id: with the empty string at
        // 0, "Go" is 1, "States" 2 and "Ok" 3.
        for (const char* s : {"Go", "States", "Ok"})
            table.RegisterString(UniqueString::Get(s));
    }
    // Reads the fixture `name` (node id and name index first) into `node`, placed in the file.
    template <class T> T* read(const std::string& name, T* node) {
        return scenetest::readRecord(m_file, fixtures().at(name), versionOf(name), node, name);
    }
    static ByteString write(ISceneGNode& node) { return scenetest::writtenRecord(node); }
    // "(none)" stands for a null pointer, while an empty string stays empty, so the tests can tell
    // the two apart.
    static std::string text(const QXString<char>* s) { return s != nullptr ? s->c_str() : "(none)"; }

    FileBase m_file{"Scene"};
};

TEST_F(ButtonRecords, CurrentButtonMatchesTheLayoutAndRoundTrips) {
    auto* b = read("button_0x90044", new UIButtonBehavior());
    EXPECT_FALSE(b->IsToggleDown());
    EXPECT_EQ(b->GetStyleFlags(), 0x0Bu);
    EXPECT_EQ(b->GetGroupID(), 3u);
    EXPECT_EQ(text(b->GetCommand()), "Go");
    EXPECT_EQ(text(b->GetStateNodePath()), "States");
    // The first two bytes are the node id and the name index, which belong to the node's place in
    // a file and not to the button, so both sides are compared from the third byte on.
    EXPECT_EQ(write(*b).substr(2), fixtures().at("button_0x90044").substr(2));

    // Saved down, reloaded up: the record always stores 0; a stored non-zero value reads as down.
    auto* down = read("button_down_0x90044", new UIButtonBehavior());
    EXPECT_TRUE(down->IsToggleDown());
    const ByteString again = write(*down);
    auto* reloaded = new UIButtonBehavior();
    m_file.InsertChild(reloaded, -1);
    MemStorage in(again, false);
    // Read expects the stream after the node id and name index. Here the bytes come from write()
    // and not from a fixture, so the two are consumed by hand.
    uint32_t id, nameIndex;
    in >> id >> nameIndex;
    reloaded->Read(&m_file, in);
    EXPECT_FALSE(reloaded->IsToggleDown());

    auto* far = read("button_far_ids_0x90044", new UIButtonBehavior());
    EXPECT_EQ(text(far->GetCommand()), "(none)") << "ids beyond the table read entry 0";
    EXPECT_EQ(text(far->GetStateNodePath()), "(none)");
}

TEST_F(ButtonRecords, OlderButtonsAndTheirMethodNames) {
    // The versions step through what a record holds: 0x80002 has style and group but no command,
    // 0x90017 has the command but no state path, 0x9003F has both.
    auto* a = read("button_0x80002", new UIButtonBehavior());
    EXPECT_EQ(a->GetStyleFlags(), 0x04u);
    EXPECT_EQ(a->GetGroupID(), 9u);
    EXPECT_EQ(text(a->GetCommand()), "(none)");
    auto* b = read("button_0x90017", new UIButtonBehavior());
    EXPECT_EQ(text(b->GetCommand()), "Go");
    EXPECT_EQ(text(b->GetStateNodePath()), "(none)");
    auto* c = read("button_0x9003F", new UIButtonBehavior());
    EXPECT_EQ(text(c->GetStateNodePath()), "States");
    // Files below 0x90040 imply the method names from the node's prefix.
    c->Fixup(&m_file);
    const QXString<char> prefix = c->GetMethodPrefix();
    EXPECT_EQ(c->GetHandlerName(UIButtonBehavior::kOnStateChanged),
              prefix + QXString<char>("OnStateChanged"));
    // The triggered handler is the bare prefix, while the state handler adds a suffix to it.
    EXPECT_EQ(c->GetHandlerName(UIButtonBehavior::kOnTriggered), prefix);
    // Fixup goes by the file's version, so it is raised before d is fixed up. Nothing was read
    // into d, so an empty handler name shows that Fixup left it alone.
    m_file.SetFormatVersion(0x90044);
    auto* d = new UIButtonBehavior();
    m_file.InsertChild(d, -1);
    d->Fixup(&m_file);
    EXPECT_TRUE(d->GetHandlerName(UIButtonBehavior::kOnTriggered).empty());
}

TEST_F(ButtonRecords, RadioGroupAndDialogRecords) {
    auto* g = read("radio_0x90044", new UIRadioButtonBehavior());
    EXPECT_EQ(write(*g).substr(2), fixtures().at("radio_0x90044").substr(2));
    auto* old = read("radio_0x80002", new UIRadioButtonBehavior());
    old->Fixup(&m_file);
    EXPECT_EQ(old->GetValueChangedMethod(), old->GetMethodPrefix() + QXString<char>("OnValueChanged"));

    auto* d = read("dialog_0x90044", new UIDialogBehavior());
    EXPECT_EQ(text(d->GetDefaultButton()), "Ok");
    EXPECT_EQ(write(*d).substr(2), fixtures().at("dialog_0x90044").substr(2));
    EXPECT_EQ(text(read("dialog_far_id_0x90044", new UIDialogBehavior())->GetDefaultButton()), "(none)");
    // The default button is absent at 0x80002 and present at 0x9003F.
    EXPECT_EQ(text(read("dialog_0x80002", new UIDialogBehavior())->GetDefaultButton()), "(none)");
    EXPECT_EQ(text(read("dialog_0x9003F", new UIDialogBehavior())->GetDefaultButton()), "Ok");
}

TEST_F(ButtonRecords, RegisteringSharedResourcesNamesTheStrings) {
    FileBase file("Other");
    auto* b = new UIButtonBehavior();
    b->SetCommand(UniqueString::Get("Scroll.Vertical"));
    file.InsertChild(b, -1);
    b->RegisterSharedResources(file);
    // An id other than 0 is needed, because 0 would read back as none.
    EXPECT_NE(file.GetStringTable().GetID(UniqueString::Get("Scroll.Vertical")), 0u);
    auto* d = new UIDialogBehavior();
    d->SetDefaultButton(UniqueString::Get("Cancel"));
    file.InsertChild(d, -1);
    d->RegisterSharedResources(file);
    EXPECT_NE(file.GetStringTable().GetID(UniqueString::Get("Cancel")), 0u);
}

TEST_F(ButtonRecords, EveryCutRecordThrows) {
    for (const char* name : {"button_0x90044", "button_0x80002", "radio_0x90044", "dialog_0x90044"}) {
        const ByteString& full = fixtures().at(name);
        // Cuts start at 2 so that the id and name index can still be read, which makes Read itself
        // the call that has to throw. The uncut length is left out.
        for (size_t cut = 2; cut < full.size(); ++cut) {
            m_file.SetFormatVersion(versionOf(name));
            // The first letter of the fixture name picks the class. The node stays out of m_file
            // and is freed by the pointer, so half-read nodes do not pile up there.
            std::unique_ptr<ISceneGNode> node(
                name[0] == 'b'   ? static_cast<ISceneGNode*>(new UIButtonBehavior())
                : name[0] == 'r' ? static_cast<ISceneGNode*>(new UIRadioButtonBehavior())
                                 : new UIDialogBehavior());
            MemStorage in(full.substr(0, cut), false);
            uint32_t id, nameIndex;
            in >> id >> nameIndex;
            EXPECT_THROW(node->Read(&m_file, in), IException) << name << " cut at " << cut;
        }
    }
}

} // namespace buttonrecordstest
