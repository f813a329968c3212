// The collector: when it runs (threshold, the flag of new objects, a current frame, the halt), what it keeps
// (host roots, the notify queue, static fields) and frees (cycles, long chains, objects only a long field
// names), finalizers (once, their bytes, objects they save or make), the storage kept between collections and
// the unloading of unused classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Interp/Classes/JClass.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Net/Transport/NetApp.h"
#include "Utils/Text/UniqueString.h"

namespace collectortest {

const QXString<char>* nm(const char* text) {
    return UniqueString::Get(text);
}

// Being global, this outlives each fixture, so SetUp empties it before a test counts finalizer
// calls.
std::vector<int> g_notes;

// Reads its one argument at `sp` and returns `sp` unchanged, since the returned stack top is the
// base plus the result slots and this native has none.
uint32_t collectorNote(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>&) {
    g_notes.push_back(int(bridge.m_interpreter->m_stack[sp]));
    return sp;
}

class CollectorFixture : public ::testing::Test {
protected:
    // The store is filled before the interpreter starts, so the class files can be found by then,
    // and `note` is registered before any test loads the class whose finalizer reports through it.
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        for (const char* name : {"oracle.Linked", "oracle.Phoenix", "oracle.Finalized", "oracle.Natives"})
            m_store.addClass(name);
        ASSERT_TRUE(m_machine.InitInterpreter(nullptr));
        m_machine.m_loader.InitStringClass();
        m_machine.m_native->addNative("oracle.Natives", "note", collectorNote);
        g_notes.clear();
        m_linked = load("oracle.Linked");
        ASSERT_NE(m_linked, nullptr);
    }
    JClass* load(const char* name) {
        JClass* cls = m_machine.m_loader.LoadClassFile(nm(name), ClsVerList());
        m_machine.m_loader.LoadDependentClasses(cls, ClsVerList());
        return cls;
    }
    // A Linked object made the way the machine makes objects, without running a constructor.
    int linked() {
        // The unique_ptr owns the object until a handle exists; after release() only the handle
        // table refers to it. No root is set, so the object is garbage until a test stores or
        // registers its handle.
        auto object = std::make_unique<JObject>(m_linked->m_instanceWords);
        const int handle = m_machine.AllocHandle();
        m_machine.m_handles[handle].m_class = m_linked;
        m_machine.m_handles[handle].m_object = object.release();
        return handle;
    }
    // The field's slot is looked up through the handle's class, so the handle must be live. The
    // reference points into the object's own data and dies with it.
    uint32_t& slotOf(int handle, const char* field) {
        JClass* cls = m_machine.m_handles[handle].m_class;
        return m_machine.m_handles[handle].m_object->m_data[cls->GetField(nm(field), true)->m_slot];
    }
    // Statics live in the class, not in an object, so `cls` must still be loaded; UnregisterObjref
    // can unload it.
    uint32_t& staticOf(JClass* cls, const char* field) {
        return cls->m_data[cls->GetField(nm(field), false)->m_slot];
    }
    // Tells only whether the entry holds some object: once a freed handle is given out again, it
    // reads as alive for its new owner.
    bool alive(int handle) { return m_machine.m_handles[handle].m_object != nullptr; }
    // Raises the flag of new objects first, because a clear flag can hold a collection back, as
    // the third case of the threshold test shows.
    void collect() {
        m_machine.m_allocatedSinceCollect = true;
        m_machine.Collect();
    }
    IVariant run(const char* cls, const char* method) {
        return m_machine.InvokeStaticMethod(nm(cls), nm(method), {}, true);
    }

    // Declared before the machine, so it is registered before the interpreter is constructed and
    // unregistered only after the interpreter is destroyed.
    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
    // Borrowed from the loader: once Linked is unloaded, linked() must not be called again.
    JClass* m_linked = nullptr;
};

TEST_F(CollectorFixture, ThresholdFlagFrameAndHaltDecideWhetherItRuns) {
    struct Case {
        int32_t bytes;
        bool created;
        bool frame;
        bool halted;
        bool collects;
    };
    // The limit is exclusive: 0x100000 (1048576) bytes do not collect, one more does. The next
    // three rows each spoil one other condition at that size. The last needs a signed comparison,
    // as -5 read as unsigned would be 4294967291 and far over the limit.
    const Case cases[] = {
        {0x100000, true, false, false, false},  {0x100001, true, false, false, true},
        {0x100001, false, false, false, false}, {0x100001, true, true, false, false},
        {0x100001, true, false, true, false},   {-5, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const int garbage = linked();
        // Set after linked(), so that whatever making the object did to the counters cannot
        // disturb the case.
        m_machine.m_allocatedBytes = c.bytes;
        m_machine.m_allocatedSinceCollect = c.created;
        JFrame frame;
        if (c.frame)
            m_machine.m_currentFrame = &frame;
        m_machine.CheckMemSizeAndInvokeGC(c.halted);
        // `frame` dies at the end of this round, so the machine must let go of its address first.
        m_machine.m_currentFrame = nullptr;
        EXPECT_EQ(!alive(garbage), c.collects);
        // A collection clears the flag and a skipped one leaves it as it was: the first row ends
        // true, the second false.
        EXPECT_EQ(m_machine.m_allocatedSinceCollect, c.created && !c.collects);
        m_machine.FreeHandle(garbage);
    }
}

TEST_F(CollectorFixture, RootsKeepAndUnreachableObjectsGo) {
    // Only `root` is registered; the other two hang from it through two different reference
    // fields, so both must be followed.
    const int root = linked(), child = linked(), grandchild = linked();
    slotOf(root, "next") = uint32_t(child);
    slotOf(child, "other") = uint32_t(grandchild);
    m_machine.RegisterObjref(root);

    const int queued = linked();
    m_machine.AddNotifyPair(queued, nm("sceneQ"));
    ASSERT_EQ(run("oracle.Linked", "keepOne").toInt32(), 0);
    const int kept = int(staticOf(m_linked, "kept"));
    ASSERT_NE(kept, 0);

    // A cycle made by script code, and an object only a long field's low word names.
    ASSERT_EQ(run("oracle.Linked", "makeCycle").toInt32(), 0);
    // The script returns no handles, so its two objects are found by their ids, 2 and 3. The scan
    // starts at 1 because handle 0 means null, and the class is tested before slotOf looks for a
    // Linked field.
    std::vector<int> cycle;
    for (uint32_t h = 1; h < m_machine.m_handleCount; ++h)
        if (m_machine.m_handles[h].m_class == m_linked &&
            (slotOf(int(h), "id") == 2 || slotOf(int(h), "id") == 3))
            cycle.push_back(int(h));
    ASSERT_EQ(cycle.size(), 2u);
    // The root itself is reachable, so this object would survive if the collector took every word
    // for a handle instead of going by the field's type.
    const int named = linked();
    slotOf(root, "wide") = uint32_t(named);
    // An array of references keeps its elements; an int array holding a handle keeps nothing.
    const int refs = m_machine.NewArray(2, nm("oracle.Linked"));
    const int inArray = linked();
    static_cast<JArray*>(m_machine.m_handles[refs].m_object)->m_data[1] = uint32_t(inArray);
    // Makes the array reachable only at the end of root, child, grandchild, so the element it
    // holds is four steps from the root.
    slotOf(grandchild, "other") = uint32_t(refs);
    const int ints = m_machine.NewArray(1, Interpreter::kInt);
    const int onlyInInts = linked();
    static_cast<JArray*>(m_machine.m_handles[ints].m_object)->m_data[0] = uint32_t(onlyInInts);

    collect();
    for (int h : {root, child, grandchild, queued, kept, refs, inArray})
        EXPECT_TRUE(alive(h)) << h;
    for (int h : {cycle[0], cycle[1], named, ints, onlyInInts})
        EXPECT_FALSE(alive(h)) << h;

    m_machine.NotifyObject(nm("sceneQ"), 0);
    collect();
    EXPECT_FALSE(alive(queued)) << "gone once NotifyObject removed its pair";
    // Takes away the static root as well; `root` stays registered to show that only what lost its
    // root goes.
    staticOf(m_linked, "kept") = 0;
    collect();
    EXPECT_FALSE(alive(kept));
    EXPECT_TRUE(alive(root));
}

// A frame's scripts leave garbage every frame, and a collection comes every so many frames: once the handle
// table has stopped growing, a collection makes its marks and its list of candidates in the storage of the
// one before.
TEST_F(CollectorFixture, CollectionsKeepTheirStorage) {
    auto garbage = [&](int count) {
        std::vector<int> made;
        for (int i = 0; i < count; ++i)
            made.push_back(linked());
        return made;
    };
    // This larger first round sizes the table and both buffers; the later rounds of 30 fit into
    // what 40 objects needed.
    const std::vector<int> first = garbage(40);
    collect();
    for (int h : first)
        EXPECT_FALSE(alive(h));
    const uint8_t* marks = m_machine.m_collectMarks.data();
    const uint32_t* candidates = m_machine.m_sweepCandidates.data();
    // Without these checks the address comparisons below could pass on two null pointers.
    ASSERT_NE(marks, nullptr);
    ASSERT_NE(candidates, nullptr);
    for (int round = 0; round < 3; ++round) {
        const std::vector<int> again = garbage(30);
        collect();
        for (int h : again)
            EXPECT_FALSE(alive(h));
        EXPECT_EQ(m_machine.m_collectMarks.data(), marks);
        EXPECT_EQ(m_machine.m_sweepCandidates.data(), candidates);
    }
}

TEST_F(CollectorFixture, UnregisterCollectsAndUnloadsUnusedClasses) {
    const int root = linked();
    m_machine.RegisterObjref(root);
    // This pointer is good only until the class is unloaded below, which is why the later check
    // looks the class up by name.
    JClass* phoenix = load("oracle.Phoenix");
    ASSERT_NE(phoenix, nullptr);
    const int garbage = linked();
    m_machine.UnregisterObjref(9999) /* never registered: still collects */;
    EXPECT_FALSE(alive(garbage));
    EXPECT_TRUE(alive(root));
    EXPECT_EQ(m_machine.m_loader.FindClass(nm("oracle.Phoenix")), nullptr) << "no object uses it";
    EXPECT_NE(m_machine.m_loader.FindClass(nm("oracle.Linked")), nullptr);

    JFrame frame;
    m_machine.m_currentFrame = &frame;
    m_machine.m_allocatedSinceCollect = true;
    // The registration goes at once even though the collection is held back, so the second call
    // below finds nothing to remove and serves only to collect.
    m_machine.UnregisterObjref(root);
    m_machine.m_currentFrame = nullptr;
    EXPECT_TRUE(alive(root)) << "no collection while a frame is current";
    EXPECT_TRUE(m_machine.m_registeredRefs.empty());
    m_machine.m_allocatedSinceCollect = true;
    m_machine.UnregisterObjref(root);
    EXPECT_FALSE(alive(root));
    EXPECT_EQ(m_machine.m_loader.FindClass(nm("oracle.Linked")), nullptr);
    EXPECT_NE(m_machine.m_loader.FindClass(nm("kex.lang.String")), nullptr);
}

TEST_F(CollectorFixture, FinalizerRunsOnceAndItsBytesLeave) {
    ASSERT_NE(load("oracle.Finalized"), nullptr);
    // Taken after the class is loaded, so the difference is the object's bytes alone.
    const int32_t before = m_machine.m_allocatedBytes;
    const int object = m_machine.myNewObj(nm("oracle.Finalized"), true, 41);
    ASSERT_NE(object, 0);
    // Read now, because the collection below frees the object that holds the count.
    const uint32_t bytes = m_machine.m_handles[object].m_object->m_bytes;
    EXPECT_EQ(m_machine.m_allocatedBytes, before + int32_t(bytes));
    collect();
    EXPECT_EQ(g_notes, std::vector<int>{41});
    EXPECT_FALSE(alive(object));
    EXPECT_EQ(m_machine.m_allocatedBytes, before);
    collect();
    m_machine.Kill();
    EXPECT_EQ(g_notes, std::vector<int>{41}) << "neither a second collection nor Kill calls it again";
}

TEST_F(CollectorFixture, ResurrectedObjectsLeaveNoDanglingHandle) {
    JClass* phoenix = load("oracle.Phoenix");
    ASSERT_NE(phoenix, nullptr);
    const int bird = m_machine.myNewObj(nm("oracle.Phoenix"), false, 0);
    // Nothing but the bird names this object, so it can survive only if saving the bird also saves
    // what it refers to.
    const int held = int(slotOf(bird, "held"));
    ASSERT_NE(held, 0);
    collect();
    EXPECT_EQ(staticOf(phoenix, "finalized"), 1u);
    EXPECT_EQ(int(staticOf(phoenix, "saved")), bird);
    EXPECT_TRUE(alive(bird)) << "saved by its finalizer";
    EXPECT_TRUE(alive(held)) << "and what it refers to with it";
    EXPECT_EQ(m_machine.m_handles[held].m_class, m_linked);

    // Churn the handle table: a freed handle would be reused here.
    for (int i = 0; i < 50; ++i)
        linked();
    collect();
    EXPECT_EQ(m_machine.m_handles[held].m_class, m_linked);
    EXPECT_EQ(int(slotOf(bird, "held")), held);

    // Clears the bird's last root. Its finalizer has already run, so this time it is freed without
    // another chance to save itself.
    staticOf(phoenix, "saved") = 0;
    collect();
    EXPECT_FALSE(alive(bird));
    EXPECT_FALSE(alive(held));
    EXPECT_EQ(staticOf(phoenix, "finalized"), 1u) << "finalized once only";
}

TEST_F(CollectorFixture, ObjectsMadeByFinalizersSurviveTheirCollection) {
    JClass* phoenix = load("oracle.Phoenix");
    const int maker = m_machine.myNewObj(nm("oracle.Phoenix"), true, 5);
    ASSERT_NE(maker, 0);
    collect();
    EXPECT_FALSE(alive(maker));
    // The finalizer made this object while the collection was under way and stored it in a static,
    // so it must not be swept for having been unreachable, or rather absent, when the collection
    // began.
    const int made = int(staticOf(phoenix, "made"));
    ASSERT_NE(made, 0);
    EXPECT_TRUE(alive(made));
    EXPECT_EQ(int(slotOf(made, "id")), 5);
    // An ordinary collection leaves this flag clear; here the new object must leave it set.
    EXPECT_TRUE(m_machine.m_allocatedSinceCollect) << "the next collection looks at what finalizers made";
}

// Marking that recursed once per object would need a million nested calls on this chain, so the
// test guards against exhausting the native stack.
TEST_F(CollectorFixture, AMillionElementListIsMarkedAndFreed) {
    constexpr int kLength = 1000000;
    // The table grown once up front: growing it by 512 entries a million times would dominate the test.
    const uint32_t count = m_machine.m_handleCount + kLength;
    // The trailing parentheses value-initialise the new entries. The old ones are copied to the
    // same indexes, so handles already given out stay valid, and this happens before the move
    // below frees the old table.
    std::unique_ptr<JReference[]> grown(new JReference[count]());
    std::copy(m_machine.m_handles.get(), m_machine.m_handles.get() + m_machine.m_handleCount, grown.get());
    m_machine.m_handles = std::move(grown);
    m_machine.m_handleCount = count;
    m_machine.m_handleCapacity = count;
    const int head = linked();
    int last = head;
    // Starts at 1 because the head is the first element. Each new object is hung on the tail,
    // leaving `last` as the millionth.
    for (int i = 1; i < kLength; ++i) {
        const int next = linked();
        slotOf(last, "next") = uint32_t(next);
        last = next;
    }
    m_machine.RegisterObjref(head);
    collect();
    EXPECT_TRUE(alive(last)) << "the whole chain is reached";
    m_machine.m_allocatedSinceCollect = true;
    m_machine.UnregisterObjref(head);
    EXPECT_FALSE(alive(head));
    EXPECT_FALSE(alive(last));
}

} // namespace collectortest
