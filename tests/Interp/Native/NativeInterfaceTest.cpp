// The native bridge: resource handles, field access by name and the error report text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interp/Classes/JClass.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Net/Transport/NetApp.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Text/UniqueString.h"

namespace nativeinterfacetest {

const QXString<char>* nm(const char* text) {
    return UniqueString::Get(text);
}

TEST(NativeResourceTable, HandlesCountAndAreNeverReused) {
    NativeInterface::NativeResource table;
    int a = 0, b = 0;
    EXPECT_EQ(table.getHandle(nullptr), 0);
    const int32_t first = table.getHandle(&a);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(table.getHandle(&a), first) << "the same pointer keeps its handle";
    EXPECT_EQ(table.getPointer(first), &a);
    EXPECT_EQ(table.getPointer(0), nullptr);
    EXPECT_EQ(table.getPointer(99), nullptr);

    table.releaseRef(first);
    EXPECT_EQ(table.getPointer(first), nullptr);
    const int32_t again = table.getHandle(&a);
    EXPECT_GT(again, first) << "a released pointer comes back under a new, larger handle";

    table.addRef(again);
    table.addRef(again);
    table.decRef(again);
    EXPECT_EQ(table.getPointer(again), &a) << "count 2 lowered to 1 keeps it";
    table.decRef(again);
    EXPECT_EQ(table.getPointer(again), nullptr);

    const int32_t other = table.getHandle(&b);
    table.addRef(other);
    table.forget(&b);
    EXPECT_EQ(table.getPointer(other), nullptr) << "an owner being destroyed forgets its pointer";
    table.decRef(0);
    table.releaseRef(12345);
}

TEST(NativeResourceTable, AHandleAfterAReleaseStartsClean) {
    // Each event handed to a script gets a handle that is released after the call; the next one must not
    // inherit anything from it.
    NativeInterface::NativeResource table;
    int made = 0, event = 0, owner = 0;
    const int32_t parent = table.getHandle(&owner, ScriptHandles::kNode);
    const int32_t scripted = table.getScriptOwnedHandle(&made, ScriptHandles::kFontDescription);
    table.addRef(scripted);
    table.releaseRef(scripted);
    EXPECT_EQ(table.findHandle(&made), 0);

    const int32_t next = table.getHandle(&event, ScriptHandles::kEvent, parent);
    EXPECT_GT(next, scripted);
    NativeInterface::NativeResource::Entry entry;
    ASSERT_TRUE(table.entry(next, entry));
    EXPECT_EQ(entry.m_pointer, &event);
    EXPECT_EQ(entry.m_kind, ScriptHandles::kEvent);
    EXPECT_EQ(entry.m_owner, parent);
    EXPECT_EQ(entry.m_refCount, 0);
    EXPECT_TRUE(entry.m_alive);
    EXPECT_FALSE(entry.m_scriptOwned);
    EXPECT_FALSE(table.entry(scripted, entry));
    EXPECT_EQ(table.findHandle(&event), next);
    EXPECT_EQ(table.getPointer(scripted), nullptr);
    EXPECT_EQ(table.size(), 2u);

    // Released twice in a row, and two made after: both are found under their own handles.
    int third = 0, fourth = 0;
    table.releaseRef(next);
    table.releaseRef(parent);
    const int32_t a = table.getHandle(&third);
    const int32_t b = table.getHandle(&fourth);
    EXPECT_NE(a, b);
    EXPECT_EQ(table.getPointer(a), &third);
    EXPECT_EQ(table.getPointer(b), &fourth);
    EXPECT_EQ(table.findHandle(&event), 0);
    EXPECT_EQ(table.findHandle(&owner), 0);
}

// Handles lent for one call and released after it (an event per frame) run through many ranges of the
// lock-free table: its blocks are used again, so the table neither grows nor allocates, while a handle kept
// (a node) and a tombstone keep theirs, and a released handle of a range whose block moved on stays unknown.
TEST(NativeResourceTable, LentHandlesOfManyFramesUseTheTablesBlocksAgain) {
    NativeInterface::NativeResource table;
    using Lookup = NativeInterface::NativeResource::Lookup;
    int node = 0, destroyed = 0;
    std::vector<int> events(8);
    const int32_t kept = table.getHandle(&node, ScriptHandles::kNode);
    const int32_t tomb = table.getHandle(&destroyed, ScriptHandles::kNode);
    table.forget(&destroyed);
    int32_t firstLent = 0, lastLent = 0;
    for (int call = 0; call < 10 * 4096; ++call) {
        lastLent = table.getHandle(&events[size_t(call) % events.size()], ScriptHandles::kOther);
        firstLent = firstLent == 0 ? lastLent : firstLent;
        ASSERT_EQ(table.getPointer(lastLent), &events[size_t(call) % events.size()]);
        table.releaseRef(lastLent);
    }
    EXPECT_GT(lastLent, 10 * 4096);
    // The kept handles' block, the current range's, and one moved on.
    EXPECT_LE(table.publishedBlocksMade(), 3u);
    void* out = nullptr;
    EXPECT_EQ(table.lookup(kept, ScriptHandles::kNode, out), Lookup::kFound);
    EXPECT_EQ(out, &node);
    EXPECT_EQ(table.lookup(tomb, ScriptHandles::kNode, out), Lookup::kDead);
    for (const int32_t released : {firstLent, firstLent + 4096, lastLent - 1, lastLent}) {
        EXPECT_EQ(table.lookup(released, ScriptHandles::kOther, out), Lookup::kNone) << released;
        EXPECT_EQ(table.getPointer(released), nullptr) << released;
    }
    const int32_t live = table.getHandle(&events[0], ScriptHandles::kPalette);
    EXPECT_EQ(table.lookup(live, ScriptHandles::kPalette, out), Lookup::kFound);
    EXPECT_EQ(table.lookup(live - 4096, ScriptHandles::kPalette, out), Lookup::kNone)
        << "the same slot of an earlier range";
}

// Once the spare blocks are kept (as the script machine keeps them before the frames), handles lent over many
// ranges make no block, also when each is released only at the next call (its range's block is then still
// held when the next range begins), and whether the first range is held for good by a kept handle or not.
TEST(NativeResourceTable, KeptSpareBlocksServeLentHandlesWithoutMakingBlocks) {
    struct Case {
        const char* what;
        bool keepNode;
        int heldCalls; // how many calls a lent handle stays known after its own
    };
    for (const Case& c : {Case{"released at once", false, 0}, Case{"released at the next call", false, 1},
                          Case{"a node kept, released at once", true, 0},
                          Case{"a node kept, released at the next call", true, 1},
                          Case{"a node kept, released three calls later", true, 3}}) {
        SCOPED_TRACE(c.what);
        NativeInterface::NativeResource table;
        int node = 0;
        std::vector<int> events(8);
        if (c.keepNode)
            table.getHandle(&node, ScriptHandles::kNode);
        table.keepSpareBlocks(2);
        const size_t made = table.publishedBlocksMade();
        std::vector<int32_t> held;
        for (int call = 0; call < 6 * 4096; ++call) {
            int& event = events[size_t(call) % events.size()];
            const int32_t lent = table.getHandle(&event, ScriptHandles::kOther);
            ASSERT_EQ(table.getPointer(lent), &event);
            held.push_back(lent);
            if (held.size() > size_t(c.heldCalls)) {
                table.releaseRef(held.front());
                held.erase(held.begin());
            }
        }
        EXPECT_EQ(table.publishedBlocksMade(), made) << "a block was made after the spares were kept";
        for (const int32_t still : held)
            EXPECT_NE(table.getPointer(still), nullptr) << still;
    }
}

TEST(NativeResourceTable, DestroyedObjectsLeaveTombstones) {
    NativeInterface::NativeResource table;
    using Lookup = NativeInterface::NativeResource::Lookup;
    int edit = 0, font = 0, other = 0;
    const int32_t owner = table.getHandle(&edit, ScriptHandles::kNode);
    const int32_t owned = table.getHandle(&font, ScriptHandles::kFontDescription, owner);
    const int32_t unrelated = table.getHandle(&other, ScriptHandles::kFontDescription);
    void* out = nullptr;
    EXPECT_EQ(table.lookup(owner, ScriptHandles::kNode, out), Lookup::kFound);
    EXPECT_EQ(out, &edit);
    EXPECT_EQ(table.lookup(owner, ScriptHandles::kPalette, out), Lookup::kOtherKind);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(table.getPointer<ScriptHandles::kPalette>(owner), nullptr);
    EXPECT_EQ(table.lookup(0, ScriptHandles::kNode, out), Lookup::kNone);
    EXPECT_EQ(table.lookup(777, ScriptHandles::kNode, out), Lookup::kNone);

    // Destroying the owner buries it and what it owns; numbers are never given out again.
    ScriptHandles::install(&table);
    ScriptHandles::forget(&edit);
    EXPECT_EQ(table.lookup(owner, ScriptHandles::kNode, out), Lookup::kDead);
    EXPECT_EQ(table.lookup(owned, ScriptHandles::kFontDescription, out), Lookup::kDead);
    EXPECT_EQ(table.lookup(unrelated, ScriptHandles::kFontDescription, out), Lookup::kFound);
    EXPECT_EQ(table.getPointer(owned), nullptr);
    const int32_t reused = table.getHandle(&edit, ScriptHandles::kNode);
    EXPECT_GT(reused, unrelated) << "a new object at the same address gets a new number";
    // A tombstone is counted like any entry: raised to 2, it stays through one decRef and goes at the next.
    table.addRef(owner);
    table.addRef(owner);
    EXPECT_EQ(table.refCount(owner), 2);
    table.decRef(owner);
    EXPECT_EQ(table.lookup(owner, ScriptHandles::kNode, out), Lookup::kDead);
    table.decRef(owner);
    EXPECT_EQ(table.lookup(owner, ScriptHandles::kNode, out), Lookup::kNone);
    ScriptHandles::uninstall(&table);
    ScriptHandles::forget(&other); // no table installed: nothing happens
    EXPECT_EQ(table.lookup(unrelated, ScriptHandles::kFontDescription, out), Lookup::kFound);

    // A pointer first handed out as "other" takes the precise kind once a binding names it.
    int event = 0;
    const int32_t generic = table.getHandle(&event);
    EXPECT_EQ(table.getHandle(&event, ScriptHandles::kVariant), generic);
    EXPECT_EQ(table.lookup(generic, ScriptHandles::kVariant, out), Lookup::kFound);
}

class NativeFieldFixture : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        m_store.addClass("oracle.Shape");
        ASSERT_TRUE(m_machine.InitInterpreter(nullptr));
        m_shape = m_machine.NewObj(nm("oracle.Shape"), true, IVariant(3));
        ASSERT_NE(m_shape, 0);
    }
    NativeInterface& bridge() { return *m_machine.m_native; }

    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
    int m_shape = 0;
};

TEST_F(NativeFieldFixture, FieldsByName) {
    const JReference& entry = m_machine.m_handles[m_shape];
    EXPECT_EQ(bridge().getField(entry, nm("sides")), 3u) << "the constructor ran";
    bridge().putField(entry, nm("sides"), 8);
    EXPECT_EQ(bridge().getField(entry, nm("sides")), 8u);
    EXPECT_EQ(bridge().putFieldFloat(entry, nm("ratio"), 0.5f), 0.5f);
    EXPECT_EQ(bridge().getField(entry, nm("ratio")), 0x3F000000u);
    CapturedLog captured;
    bridge().putField(entry, nm("nowhere"), 5);
    EXPECT_EQ(bridge().getField(entry, nm("nowhere")), 0u) << "a missing field reads 0, writes are ignored";
    EXPECT_EQ(captured.linesWith("Requested FIELD not found").size(), 2u);
    EXPECT_EQ(bridge().getField(JReference{}, nm("sides")), 0u);

    JClass* cls = m_machine.m_loader.FindClass(nm("oracle.Shape"));
    bridge().putStatic(cls, nm("created"), 77);
    EXPECT_EQ(cls->m_data[cls->GetField(nm("created"), false)->m_slot], 77u);
}

TEST_F(NativeFieldFixture, PutFieldStringSurvivesAMovingTable) {
    m_machine.m_loader.InitStringClass();
    m_store.addClass("oracle.Overloads");
    // Fill the table's storage (sized for frames when the machine started) so that the String's handle needs
    // a bigger one.
    const auto full = [&] {
        return m_machine.m_nextHandle >= int(m_machine.m_handleCount) &&
               uint64_t(m_machine.m_handleCount) + Interpreter::kHandleStep > m_machine.m_handleCapacity;
    };
    while (!full())
        m_machine.NewArray(1, Interpreter::kInt);
    const JReference* before = m_machine.m_handles.get();
    bridge().putFieldString(m_shape, nm("next"), "moved", m_machine.m_handles);
    EXPECT_NE(m_machine.m_handles.get(), before) << "the table moved";
    const JReference& entry = m_machine.m_handles[m_shape];
    EXPECT_EQ(bridge().getFieldString(entry, nm("next"), m_machine.m_handles), "moved");
    EXPECT_EQ(bridge().getFieldString(entry, nm("sides"), m_machine.m_handles), "");
    EXPECT_EQ(bridge().getFieldString(JReference{}, nm("next"), m_machine.m_handles), "");
}

TEST_F(NativeFieldFixture, PutFieldPointerCountsAndReleases) {
    const JReference& entry = m_machine.m_handles[m_shape];
    int a = 0, b = 0;
    bridge().putFieldPointer(entry, nm("sides"), &a);
    const int32_t ha = int32_t(bridge().getField(entry, nm("sides")));
    EXPECT_EQ(bridge().m_resources.getPointer(ha), &a);
    EXPECT_EQ(bridge().m_resources.refCount(ha), 1);
    bridge().putFieldPointer(entry, nm("sides"), &b);
    EXPECT_EQ(bridge().m_resources.getPointer(ha), nullptr) << "the old handle is released";
    const int32_t hb = int32_t(bridge().getField(entry, nm("sides")));
    bridge().putFieldPointer(entry, nm("sides"), nullptr);
    EXPECT_EQ(bridge().getField(entry, nm("sides")), 0u);
    EXPECT_EQ(bridge().m_resources.getPointer(hb), nullptr);
}

TEST(NativeReport, OnScriptErrorText) {
    Interpreter machine;
    CapturedLog captured;
    EXPECT_EQ(machine.m_native->onScriptError(0, "f", "m", "d"), "ERROR in function 'f'\n\nm\n\nd");
    EXPECT_EQ(machine.m_native->onScriptError(1, "g", "x", "y"), "Warning in function 'g'\n\nx\n\ny");
    EXPECT_EQ(captured.linesWith("in function").size(), 2u);
    EXPECT_EQ(captured.linesWith("RT").size(), 2u) << "reports go to the category \"RT\"";
}

} // namespace nativeinterfacetest
