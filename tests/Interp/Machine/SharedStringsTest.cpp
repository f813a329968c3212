// Strings made again and again from one text (string constants, event handler texts): each is a String of its
// own (a handle of its own, its text readable), they share one body and character array (made once), a
// collection frees the handles but keeps the shared text for later Strings, a String kept in a root outlives
// the others, and stopping the machine frees it all (the sanitizer build sees any leak or double free).
#include <gtest/gtest.h>

#include <vector>

#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Net/Transport/NetApp.h"
#include "Utils/Text/UniqueString.h"

namespace sharedstringstest {

class SharedStrings : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        ASSERT_TRUE(m_machine.InitInterpreter(nullptr));
        m_machine.m_loader.InitStringClass();
        ASSERT_NE(m_machine.m_loader.m_stringClass, nullptr);
    }
    bool alive(int handle) const { return m_machine.m_handles[handle].m_object != nullptr; }
    void collect() {
        m_machine.m_allocatedSinceCollect = true;
        m_machine.Collect();
    }

    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
};

TEST_F(SharedStrings, EachIsAStringOfItsOwnOnOneBody) {
    const QXString<char> text("Visible");
    std::vector<int> handles;
    for (int i = 0; i < 3; ++i)
        handles.push_back(m_machine.NewSharedString(text));
    const int other = m_machine.NewSharedString(QXString<char>("true"));
    EXPECT_NE(handles[0], handles[1]);
    EXPECT_NE(handles[1], handles[2]);
    for (int handle : handles) {
        EXPECT_EQ(m_machine.m_handles[handle].m_class, m_machine.m_loader.m_stringClass);
        EXPECT_EQ(m_machine.m_handles[handle].m_object, m_machine.m_handles[handles[0]].m_object);
        EXPECT_EQ(m_machine.stringText(uint32_t(handle)), text);
    }
    EXPECT_NE(m_machine.m_handles[other].m_object, m_machine.m_handles[handles[0]].m_object);
    EXPECT_EQ(m_machine.stringText(uint32_t(other)), "true");
    EXPECT_EQ(m_machine.stringText(uint32_t(m_machine.NewSharedString(QXString<char>()))), "");
}

TEST_F(SharedStrings, ACollectionFreesTheHandlesAndKeepsTheText) {
    const QXString<char> text("onMove");
    const int kept = m_machine.NewSharedString(text);
    const int dropped = m_machine.NewSharedString(text);
    m_machine.RegisterObjref(kept);
    collect();
    EXPECT_TRUE(alive(kept));
    EXPECT_FALSE(alive(dropped));
    EXPECT_EQ(m_machine.stringText(uint32_t(kept)), text);

    m_machine.UnregisterObjref(kept);
    collect(); // no handle of the text is left
    EXPECT_FALSE(alive(kept));
    const int later = m_machine.NewSharedString(text);
    EXPECT_EQ(m_machine.stringText(uint32_t(later)), text);
    collect();
    const int again = m_machine.NewSharedString(text);
    EXPECT_EQ(m_machine.stringText(uint32_t(again)), text);
}

// Freeing every handle by hand (as benchmarks between runs do) frees the shared arrays too: the texts are
// made anew afterwards, whatever handle and storage their old arrays' places went to.
TEST_F(SharedStrings, HandlesFreedByHandMakeTheTextAnew) {
    for (int round = 0; round < 3; ++round) {
        const int visible = m_machine.NewSharedString(QXString<char>("Visible"));
        const int other = m_machine.NewArray(8, Interpreter::kChar); // may take a freed array's place
        EXPECT_EQ(m_machine.stringText(uint32_t(visible)), "Visible") << round;
        EXPECT_EQ(m_machine.stringText(uint32_t(m_machine.NewSharedString(QXString<char>("Visible")))),
                  "Visible");
        (void)other;
        for (uint32_t h = 1; h < m_machine.m_handleCount; ++h)
            m_machine.FreeHandle(int(h));
    }
}

TEST_F(SharedStrings, StoppingTheMachineFreesThemAndItStartsAfresh) {
    for (int i = 0; i < 4; ++i)
        m_machine.RegisterObjref(m_machine.NewSharedString(QXString<char>("node")));
    m_machine.Kill();
    ASSERT_TRUE(m_machine.InitInterpreter(nullptr));
    m_machine.m_loader.InitStringClass();
    const int handle = m_machine.NewSharedString(QXString<char>("node"));
    EXPECT_EQ(m_machine.stringText(uint32_t(handle)), "node");
}

// Frames that make Strings and leave them (a pointer move's texts) run through collections without the handle
// table or the collector's lists being moved: the machine sized them before its first frame, and again after
// a scene load (the collection halted) for the objects the scene keeps.
// Collections sixteen times as often as at the machine's threshold (the sizing follows the threshold).
class SharedStringsOftenCollected : public SharedStrings {
protected:
    void SetUp() override {
        m_machine.m_collectThreshold = Interpreter::kCollectThreshold / 16;
        SharedStrings::SetUp();
    }
};

TEST_F(SharedStringsOftenCollected, SteadyFramesNeverGrowTheHandleTable) {
    const QXString<char> texts[] = {QXString<char>("onMove"), QXString<char>("pad"), QXString<char>("x:12")};
    std::vector<int> live;
    const auto keep = [&](int count) {
        for (int i = 0; i < count; ++i) {
            live.push_back(m_machine.NewArray(4, Interpreter::kInt));
            m_machine.RegisterObjref(live.back());
        }
    };
    struct Storage {
        const void* table;
        uint32_t capacity;
        const void* marks;
        const void* candidates;
        bool operator==(const Storage&) const = default;
    };
    const auto storage = [&] {
        return Storage{m_machine.m_handles.get(), m_machine.m_handleCapacity, m_machine.m_collectMarks.data(),
                       m_machine.m_sweepCandidates.data()};
    };
    // Frames until `collections` collections have come; false when storage moved after the first frame.
    const auto frames = [&](int collections) {
        m_machine.CheckMemSizeAndInvokeGC(false);
        const Storage sized = storage();
        int collected = 0;
        for (int frame = 0; collected < collections; ++frame) {
            if (frame > m_machine.m_collectThreshold)
                return false; // no collection came
            for (const QXString<char>& text : texts)
                m_machine.NewSharedString(text);
            const int32_t before = m_machine.m_allocatedBytes;
            m_machine.CheckMemSizeAndInvokeGC(false);
            collected += m_machine.m_allocatedBytes < before ? 1 : 0;
            if (!(storage() == sized))
                return false;
        }
        return true;
    };

    // A scene load (frames meanwhile see the collection halted) keeps more objects than one step of the
    // table; its frames are steady once the first of them has sized the table.
    m_machine.CheckMemSizeAndInvokeGC(true);
    keep(700);
    EXPECT_TRUE(frames(2)) << "steady frames moved the table or the collector's lists";
    // The next scene keeps many more.
    m_machine.CheckMemSizeAndInvokeGC(true);
    keep(20000);
    EXPECT_TRUE(frames(2)) << "steady frames after a scene load moved the table or the collector's lists";
    for (int handle : live)
        EXPECT_TRUE(alive(handle)) << handle;
}

} // namespace sharedstringstest
