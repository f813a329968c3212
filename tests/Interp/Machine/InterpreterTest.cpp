// The interpreter's state: handle allocation and reuse, value-stack growth, array storage, object creation up
// to the constructor call, Kill and InitInterpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Net/Transport/NetApp.h"
#include "TestSupport/CapturingLogger.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace interpretertest {

// Names go through UniqueString::Get because the loader and the machine take them as QXString
// pointers, not as plain text.
const QXString<char>* nm(const char* text) {
    return UniqueString::Get(text);
}

// Gives each test its own class store and its own machine, so handles start from 1 every time. The
// store is declared before the machine, so it is built first and destroyed last. Tests read the
// machine's tables and counters directly.
class InterpreterFixture : public ::testing::Test {
protected:
    // The classes go into the store before the string class is set up. InitInterpreter is not
    // called here, so a test starts with a machine that still reports itself stopped.
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        m_store.addClass("sample.Base");
        m_store.addClass("sample.Derived");
        m_machine.m_loader.InitStringClass();
    }
    // The cast is unchecked, so the handle must be that of an array. The table entry is read
    // afresh on each call, which keeps this usable after the table has grown.
    JArray* arrayAt(int handle) { return static_cast<JArray*>(m_machine.m_handles[handle].m_object); }
    // Gives an empty string for an entry without a class, which is what the byte array case below
    // expects.
    std::string classAt(int handle) {
        const JClass* cls = m_machine.m_handles[handle].m_class;
        return cls != nullptr ? cls->m_className->c_str() : "";
    }

    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
};

TEST_F(InterpreterFixture, HandlesStartAtOneGrowBy512AndAreReused) {
    EXPECT_EQ(m_machine.NewArray(1, Interpreter::kInt), 1) << "handle 0 is never handed out";
    // With handle 1 already taken, this fills entries 2 to 511. Only entry 0 of the 512 is then
    // empty, and the next search position is 512, one past the end.
    for (int expected = 2; expected <= 511; ++expected)
        ASSERT_EQ(m_machine.NewArray(1, Interpreter::kInt), expected);
    EXPECT_EQ(m_machine.m_handleCount, 512u);
    EXPECT_EQ(m_machine.m_nextHandle, 512);
    EXPECT_EQ(m_machine.m_handles[0].m_object, nullptr);

    // Every entry up to 511 in use but 5, and the search start at the end: 5 comes back.
    m_machine.FreeHandle(5);
    EXPECT_EQ(m_machine.NewArray(1, Interpreter::kInt), 5);
    EXPECT_EQ(m_machine.m_nextHandle, 6);

    // With 5 taken again, entries 1 to 511 all hold objects. No search can succeed, so the table
    // goes from 512 to 1024 entries and the object gets the first new one, 512.
    m_machine.m_nextHandle = 512;
    EXPECT_EQ(m_machine.NewArray(1, Interpreter::kInt), 512) << "the table grows";
    EXPECT_EQ(m_machine.m_handleCount, 1024u);
    EXPECT_EQ(m_machine.m_nextHandle, 513);
    EXPECT_EQ(arrayAt(511)->m_length, 1u) << "entries survive the move";
}

// The allocation order checked against a plain model of the table: next fit from the last handle taken, then
// from 1, growing by 512 entries when every entry holds an object. Frees (one by one and by collections that
// keep only registered objects) and restarts of the search are mixed in, across many growth steps.
TEST_F(InterpreterFixture, HandleOrderFollowsNextFitAcrossGrowthAndCollections) {
    // A table of flags with the same start as the machine's: 512 free entries and the search at 1.
    struct Model {
        std::vector<bool> used = std::vector<bool>(512, false);
        uint32_t next = 1;
        uint32_t take() {
            const auto size = uint32_t(used.size());
            // The lower bound of 1 keeps handle 0 from being given out.
            for (uint32_t h = std::max(next, 1u); h < size; ++h)
                if (!used[h])
                    return use(h);
            // The second pass covers only what the first one skipped. It is bounded by the size as
            // well, because next may lie beyond the end of the table.
            for (uint32_t h = 1; h < next && h < size; ++h)
                if (!used[h])
                    return use(h);
            // The old size is the index of the first new entry: a full table of 512 grows to 1024
            // and gives 512.
            used.resize(size + 512, false);
            return use(size);
        }
        // After the last entry is taken, next equals the table size, and the following search
        // starts with the wrap to 1.
        uint32_t use(uint32_t h) {
            used[h] = true;
            next = h + 1;
            return h;
        }
    } model;
    // A fixed seed makes every run repeat the same sequence, so a failing round can be reproduced.
    // The shift by 8 drops the low bits, which repeat quickly in a generator of this kind.
    uint32_t seed = 12345;
    const auto random = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    for (int round = 0; round < 40; ++round) {
        const uint32_t makes = 200 + random(900);
        for (uint32_t i = 0; i < makes; ++i)
            ASSERT_EQ(uint32_t(m_machine.NewArray(1, Interpreter::kInt)), model.take())
                << "round " << round << ", object " << i;
        ASSERT_EQ(m_machine.m_handleCount, model.used.size());
        ASSERT_EQ(uint32_t(m_machine.m_nextHandle), model.next);
        switch (round % 4) {
        case 0: // a few objects freed here and there
            for (uint32_t i = random(40); i > 0; --i) {
                // Yields 1 to size - 1, never 0. The entry picked may already be free, so
                // FreeHandle is also called on empty entries, and the model stays unchanged there.
                const uint32_t h = 1 + random(uint32_t(model.used.size()) - 1);
                m_machine.FreeHandle(int(h));
                model.used[h] = false;
            }
            break;
        case 1: { // a collection keeps one object in seven
            std::vector<int32_t> kept;
            for (uint32_t h = 1; h < model.used.size(); ++h)
                if (model.used[h] && random(7) == 0)
                    kept.push_back(int32_t(h));
            // Registration has to come before Collect, since it is all that keeps these objects
            // alive.
            for (int32_t h : kept)
                m_machine.RegisterObjref(h);
            m_machine.Collect();
            // Only the flags are rebuilt. The model's next stays as it was, so the following round
            // fails if a collection moves the machine's search position.
            for (uint32_t h = 1; h < model.used.size(); ++h)
                model.used[h] = std::find(kept.begin(), kept.end(), int32_t(h)) != kept.end();
            // Without this the kept objects would survive every later collection, while the model
            // counts them as freed unless they are picked again.
            for (int32_t h : kept)
                m_machine.m_registeredRefs.remove(h);
            break;
        }
        case 2: // the search restarted elsewhere
            // Yields 1 to size + 10, so the search sometimes starts past the end of the table and
            // has to wrap at once.
            model.next = 1 + random(uint32_t(model.used.size()) + 10);
            m_machine.m_nextHandle = int32_t(model.next);
            break;
        default: // nothing freed: the next objects go past the end of a full table
            break;
        }
        for (uint32_t h = 1; h < model.used.size(); ++h)
            ASSERT_EQ(m_machine.m_handles[h].m_object != nullptr, bool(model.used[h])) << "entry " << h;
    }
    EXPECT_GT(m_machine.m_handleCount, 4096u) << "the rounds grew the table many times";
}

TEST_F(InterpreterFixture, StackGrowsInSteps) {
    // A distinct value in each slot shows whether growing copies the old contents to the same
    // places.
    for (uint32_t i = 0; i < 1024; ++i)
        m_machine.m_stack[i] = i * 7;
    // 0 + 1000 + 24 is exactly 1024, the largest sum that still fits.
    m_machine.GrowStack(0, 1000, 24);
    EXPECT_EQ(m_machine.m_stackCapacity, 1024u) << "a frame that fits leaves the stack alone";
    m_machine.GrowStack(10, 1000, 20);
    EXPECT_EQ(m_machine.m_stackCapacity, 3072u) << "1030 slots: one step to 2048, then one more";
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(m_machine.m_stack[i], i * 7);
    EXPECT_EQ(m_machine.m_stack[3071], 0u);
}

TEST_F(InterpreterFixture, ArrayStorageByElementType) {
    // Sizes are rounded up to whole 4-byte words: 5 chars at one byte each take 8 bytes, and 3
    // shorts, 6 bytes, also take 8.
    struct Case {
        uint32_t count;
        Interpreter::JTypes type;
        uint32_t bytes;
        const char* className;
    } cases[] = {
        {5, Interpreter::kChar, 8, "[C"},    {8, Interpreter::kBoolean, 8, "[Z"},
        {0, Interpreter::kInt, 0, "[I"},     {3, Interpreter::kLong, 24, "[J"},
        {3, Interpreter::kDouble, 24, "[D"}, {3, Interpreter::kFloat, 12, "[F"},
        {5, Interpreter::kByte, 8, ""},      {4, Interpreter::kShort, 8, "[S"},
        {3, Interpreter::kShort, 8, "[S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        // The counter runs on through the cases, so each one is judged by its difference.
        const int32_t before = m_machine.m_allocatedBytes;
        const int handle = m_machine.NewArray(c.count, c.type);
        JArray* array = arrayAt(handle);
        EXPECT_EQ(array->m_length, c.count);
        EXPECT_EQ(array->m_elementType, uint32_t(c.type));
        EXPECT_EQ(array->m_bytes, c.bytes);
        EXPECT_EQ(array->m_words, c.bytes / 4);
        EXPECT_EQ(m_machine.m_allocatedBytes - before, int32_t(c.bytes));
        EXPECT_EQ(classAt(handle), c.className);
        for (uint32_t i = 0; i < c.bytes; ++i)
            ASSERT_EQ(array->bytes()[i], 0);
    }
    // An element class given by name is wrapped as "[L...;", while a name that is already an
    // array's, such as "[I", just gets one more "[". References take 4 bytes each.
    const int strings = m_machine.NewArray(2, m_machine.m_loader.m_stringName);
    EXPECT_EQ(classAt(strings), "[Lkex.lang.String;");
    EXPECT_EQ(arrayAt(strings)->m_bytes, 8u);
    EXPECT_EQ(arrayAt(strings)->m_data[0] | arrayAt(strings)->m_data[1], 0u);
    EXPECT_EQ(classAt(m_machine.NewArray(1, nm("[I"))), "[[I");
}

TEST_F(InterpreterFixture, NegativeAndHugeCountsFailBeforeAllocating) {
    // The first two counts are negative as signed integers. The next two come to 0x10000004 bytes
    // of ints and 0x10000008 bytes of longs, and the last to 0x20000000 bytes of shorts.
    for (auto [count, type] :
         {std::pair{0xFFFFFFFFu, Interpreter::kInt}, std::pair{0x80000000u, Interpreter::kByte},
          std::pair{0x4000001u, Interpreter::kInt}, std::pair{0x2000001u, Interpreter::kLong},
          std::pair{0x10000000u, Interpreter::kShort}}) {
        SCOPED_TRACE(count);
        const int32_t before = m_machine.m_allocatedBytes;
        const int32_t next = m_machine.m_nextHandle;
        try {
            m_machine.NewArray(count, type);
            ADD_FAILURE() << "created";
        } catch (const IException& e) {
            EXPECT_EQ(int32_t(e.code()), Interpreter::kScriptFault);
        }
        EXPECT_EQ(m_machine.m_allocatedBytes, before);
        EXPECT_EQ(m_machine.m_nextHandle, next) << "no handle taken";
    }
    EXPECT_THROW(m_machine.NewArray(0xFFFFFFFFu, nm("kex.lang.String")), IException);
}

TEST_F(InterpreterFixture, MultiDimensionalArrays) {
    const int32_t counts[] = {2, 3, 4};
    // The first argument says how many counts are used, so the 4 plays no part here.
    const int grid = m_machine.MakeArray(2, counts, "[[I");
    EXPECT_EQ(classAt(grid), "[[I");
    ASSERT_EQ(arrayAt(grid)->m_length, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        // An array of arrays holds the handles of its rows as elements, so 0 would mean a missing
        // row.
        const int row = int(arrayAt(grid)->m_data[i]);
        ASSERT_NE(row, 0);
        EXPECT_EQ(classAt(row), "[I");
        EXPECT_EQ(arrayAt(row)->m_length, 3u);
        EXPECT_EQ(arrayAt(row)->m_elementType, uint32_t(Interpreter::kInt));
    }
    const int cube = m_machine.MakeArray(3, counts, "[[[J");
    // Follows the last plane of 2 and the last line of 3, so the innermost arrays must exist right
    // to the end.
    const int plane = int(arrayAt(cube)->m_data[1]);
    const int line = int(arrayAt(plane)->m_data[2]);
    EXPECT_EQ(classAt(line), "[J");
    EXPECT_EQ(arrayAt(line)->m_length, 4u);
    EXPECT_EQ(arrayAt(line)->m_words, 8u) << "two words a long";

    const int flat = m_machine.MakeArray(1, counts, "[Lkex.lang.String;");
    EXPECT_EQ(arrayAt(flat)->m_elementType, uint32_t(Interpreter::kReference));
    EXPECT_EQ(arrayAt(flat)->m_data[0] | arrayAt(flat)->m_data[1], 0u) << "one dimension: null references";
}

TEST_F(InterpreterFixture, ObjectsNeedAFittingConstructor) {
    const ClsVerList none;
    JClass* derived = m_machine.m_loader.LoadClassFile(nm("sample.Derived"), none);
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(m_machine.myNewObj(nm("sample.Derived"), false, 0), 0) << "only an (I)V constructor";
    EXPECT_EQ(m_machine.myNewObj(nm("sample.Unknown"), false, 0), 0);
    EXPECT_EQ(m_machine.m_nextHandle, 1) << "nothing created";

    // The constructor runs through Interpret, which cannot run code yet: the object keeps its handle.
    try {
        m_machine.myNewObj(nm("sample.Derived"), true, 42);
        ADD_FAILURE() << "the constructor ran";
    } catch (const IException& e) {
        EXPECT_EQ(int32_t(e.code()), Interpreter::kScriptFault);
    }
    // The call left through an exception, and the frame must be unlinked on that path too.
    EXPECT_EQ(m_machine.m_currentFrame, nullptr) << "the frame is gone again";
    EXPECT_EQ(classAt(1), "sample.Derived");
    JObject* object = m_machine.m_handles[1].m_object;
    // Six words of 4 bytes make 24, which is also the whole allocation count because this is the
    // machine's only object.
    EXPECT_EQ(object->m_words, 6u);
    EXPECT_EQ(object->m_bytes, 24u);
    EXPECT_EQ(m_machine.m_allocatedBytes, 24);
    // The slots can still be read after the frame has gone. The receiver is stored as its handle,
    // 1.
    EXPECT_EQ(m_machine.m_stack[0], 1u) << "the receiver";
    EXPECT_EQ(m_machine.m_stack[1], 42u) << "the argument";
}

TEST_F(InterpreterFixture, KillEmptiesTheMachineAndRestartsAtHandleOne) {
    EXPECT_TRUE(m_machine.InitInterpreter(nullptr));
    m_machine.NewArray(10, Interpreter::kInt);
    m_machine.NewArray(10, Interpreter::kInt);
    // Handle 2 is the second array. Registering it shows that Kill frees even objects a collection
    // would keep.
    m_machine.RegisterObjref(2);
    ASSERT_NE(m_machine.m_allocatedBytes, 0);
    m_machine.Kill();
    EXPECT_TRUE(m_machine.IsStopped());
    for (uint32_t h = 0; h < m_machine.m_handleCount; ++h)
        ASSERT_EQ(m_machine.m_handles[h].m_object, nullptr);
    EXPECT_EQ(m_machine.m_allocatedBytes, 0) << "nothing is allocated any more";
    EXPECT_TRUE(m_machine.m_registeredRefs.empty());
    EXPECT_EQ(m_machine.m_loader.classes().size(), 2u) << "Object and String again";
    EXPECT_TRUE(m_machine.InitInterpreter(nullptr));
    EXPECT_FALSE(m_machine.IsStopped());
    EXPECT_EQ(m_machine.NewArray(1, Interpreter::kChar), 1);
}

TEST_F(InterpreterFixture, InitTurnsOnResourceCounting) {
    EXPECT_TRUE(m_machine.IsStopped());
    ASSERT_TRUE(m_machine.InitInterpreter(nullptr));
    JClass* resource = m_machine.m_loader.FindClass(nm("com.orrindal.NativeResource"));
    ASSERT_NE(resource, nullptr);
    // The offset indexes the class's own data. The check of the other field shows that only the
    // one slot was set.
    EXPECT_EQ(resource->m_data[resource->GetFieldOffset(nm("m_doRefCount"), false)], 1u);
    EXPECT_EQ(resource->m_data[resource->GetFieldOffset(nm("other"), false)], 0u);

    // A second machine is needed because the first has already loaded the class. The log capture
    // must exist before InitInterpreter runs, or the message would be missed.
    Interpreter bare;
    m_store.remove("com.orrindal.NativeResource");
    CapturedLog log;
    EXPECT_FALSE(bare.InitInterpreter(nullptr));
    EXPECT_EQ(log.linesWith("Couldn't turn on native resource ref counting").size(), 1u);
    EXPECT_FALSE(bare.IsStopped()) << "usable either way";
}

TEST_F(InterpreterFixture, NewObjRegistersWhatItMakes) {
    EXPECT_EQ(m_machine.NewObj(nm("sample.Nowhere"), false, IVariant()), 0);
    // A failed creation registers its result too, so the list gains a 0, which is still there
    // after the next call.
    EXPECT_EQ(m_machine.m_registeredRefs, std::list<int32_t>{0});
    const int made = m_machine.NewObj(nm("sample.Base"), false, IVariant());
    EXPECT_NE(made, 0) << "the constructor ran";
    EXPECT_EQ(m_machine.m_registeredRefs, (std::list<int32_t>{0, made}));
    EXPECT_EQ(m_machine.m_currentFrame, nullptr);
    EXPECT_NE(m_machine.m_loader.FindClass(nm("sample.Base"))->m_flags & JClass::kLinked, 0u);
}

// Uses its own store instead of the fixture, whose runtime classes would be in the way of the
// String built here.
TEST(InterpreterStrings, NoFittingStringConstructorGivesZero) {
    NetApp::sm_usePackFiles = true;
    interptest::ScopedClassStore store;
    // Added first because the String built below names it as its superclass.
    store.addClass("kex.lang.Object");
    interptest::ClassBuilder b; // kex.lang.String with its two fields and no constructor
    const uint32_t self = b.cls("kex.lang.String");
    const uint32_t object = b.cls("kex.lang.Object");
    b.field(0, b.fieldRef("value", 0, "[C"), 3);
    b.field(0, b.fieldRef("count", 0, "I"), 10);
    store.addClass("kex.lang.String", b.build(self, object));
    Interpreter machine;
    EXPECT_EQ(machine.NewString(QXString<char>("abc")), 0);
    // The unsigned literal selects the overload that takes a number rather than text. Both must
    // give 0 without using up a handle or any bytes.
    EXPECT_EQ(machine.NewString(3u), 0);
    EXPECT_EQ(machine.m_nextHandle, 1) << "nothing created";
    EXPECT_EQ(machine.m_allocatedBytes, 0);
}

} // namespace interpretertest
