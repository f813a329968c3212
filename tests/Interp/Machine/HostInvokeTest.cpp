// Host invocation: the overload scores, argument conversion, result conversion, the notify queue, event
// handlers and HasMethod; a static method as the first call of a fresh machine still has texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppFramework/Framework/Events/IEvent.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "Interp/Classes/JClass.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Net/Transport/NetApp.h"
#include "Utils/Text/UniqueString.h"

namespace hostinvoketest {

// Gives the one pointer that stands for this text, so the names compared with == below are equal
// when their texts are.
const QXString<char>* nm(const char* text) {
    return UniqueString::Get(text);
}

// The first call of a started machine is a static method: linking its class names Object and String, which
// are the machine's own classes all the same, so that texts are made and joined for the machine's whole life.
TEST(HostInvokeStrings, AStaticMethodAsTheFirstCallStillHasTheStringClass) {
    NetApp::sm_usePackFiles = true;
    interptest::ScopedClassStore store;
    store.addRuntimeClasses();
    store.addClass("sample.Lesson");
    store.addClass("com.orrindal.Scene");
    Interpreter machine;
    ASSERT_TRUE(machine.InitInterpreter(nullptr));
    // No object has been created and InitStringClass has not been called by the test, so this call
    // alone has to bring up what a String result needs.
    EXPECT_EQ(machine.InvokeStaticMethod(nm("sample.Lesson"), nm("hello"), {}, true).toString(), "hello");
    EXPECT_EQ(machine.InvokeStaticMethod(nm("sample.Lesson"), nm("joined"), {}, true).toString(),
              "hello, world");
    // The class found by name must be the very object that the machine holds. A second copy with
    // the same name would make strings of one class fail to be recognised as the other.
    EXPECT_EQ(machine.m_loader.m_stringClass, machine.m_loader.FindClass(nm("kex.lang.String")));
    EXPECT_EQ(machine.m_loader.m_objectClass, machine.m_loader.FindClass(nm("kex.lang.Object")));
    // Two null pointers would also pass the comparison above, so the Object class must really be
    // there.
    EXPECT_NE(machine.m_loader.m_objectClass, nullptr);
}

TEST(HostInvokeScores, SignatureMatchScoreTable) {
    struct Case {
        const char* given;
        const char* candidate;
        unsigned score;
    };
    // An argument of the same type scores 2, a convertible one 1, a misfit 0, and the points are
    // added: for "IJ" against (JJ)V that is 1 + 2 = 3. Object types count as equal whatever their
    // class, so String and int against Scene and int give 4. A different number of arguments gives
    // 0.
    const Case cases[] = {
        {"V", "(V)V", 2},
        {"V", "(I)V", 0},
        {"I", "(I)V", 2},
        {"F", "(F)V", 2},
        {"F", "(I)V", 0},
        {"S", "(I)V", 1},
        {"S", "(F)V", 1},
        {"IJ", "(JJ)V", 3},
        {"I", "(II)V", 0},
        {"B", "(D)V", 1},
        {"J", "(I)V", 0},
        {"Lkex.lang.String;I", "(Lcom.orrindal.Scene;I)V", 4},
        {"Lkex.lang.String;", "(I)V", 0},
        {"[I", "([I)V", 2},
        {"", "(V)V", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.given) + " vs " + c.candidate);
        EXPECT_EQ(Interpreter::SignatureMatchScore(nm(c.given), nm(c.candidate)), c.score);
    }
    EXPECT_EQ(Interpreter::SignatureMatchScore(nm("I"), nullptr), 0u);
    // An array counts as one type together with its brackets, and a class name up to its semicolon
    // is one as well: [[I, the String, J and Z make 4.
    EXPECT_EQ(Interpreter::GetSignatureLen(nm("[[ILkex.lang.String;JZ")), 4u);
    EXPECT_EQ(Interpreter::GetSignatureLen(nullptr), 0u);
}

class HostInvokeFixture : public ::testing::Test {
protected:
    // The object made here is the receiver for all calls on instances; 0 would mean that it could
    // not be created.
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        for (const char* name : {"oracle.Overloads", "com.orrindal.Scene"})
            m_store.addClass(name);
        ASSERT_TRUE(m_machine.InitInterpreter(nullptr));
        m_object = m_machine.NewObj(nm("oracle.Overloads"), false, IVariant());
        ASSERT_NE(m_object, 0);
    }
    // The script methods leave a number in the object that tells which overload ran and with what,
    // and get returns it. On a new object it is 0.
    int last() { return m_machine.InvokeMethod(m_object, nm("get"), {}, true).toInt32(); }
    // Static fields live in the data of the class, not of an object, so this counts the
    // notifications of all instances together. The false asks the lookup for a static field.
    int staticCount() {
        JClass* cls = m_machine.m_handles[m_object].m_class;
        return int(cls->m_data[cls->GetField(nm("notified"), false)->m_slot]);
    }

    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
    int m_object = 0;
};

TEST_F(HostInvokeFixture, OverloadsChosenByArgumentTypes) {
    struct Case {
        const char* method;
        std::vector<IVariant> args;
        int expected;
    };
    // The expected numbers encode overload and arguments: mix with an int gives 10 plus the value,
    // so 14 shows that the short went to the int version. text gives 100 times the length plus the
    // number: "four" and 7 make 407.
    const Case cases[] = {
        {"run", {}, 1},          // "V" fits (V)V
        {"run", {5}, 2},         // "I" fits (I)V
        {"mix", {2.5f}, 20},     // float scores 2 against (F)V, 0 against (I)V
        {"mix", {short(4)}, 14}, // "S" scores 1 for both: the first wins
        {"mix", {3}, 13},
        {"pair", {IVariant(3), IVariant(4.5)}, 33}, // a double passes 0 and no code: fallback (3, 0)
        {"pair", {IVariant(3), IVariant(int64_t(9))}, 33},
        {"text", {IVariant("four"), IVariant(7)}, 407},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        m_machine.InvokeMethod(m_object, nm(c.method), c.args, false);
        // Each call overwrites the number of the one before, so one object serves all cases.
        EXPECT_EQ(last(), c.expected);
    }
}

TEST_F(HostInvokeFixture, ResultsConvertByType) {
    EXPECT_EQ(m_machine.InvokeMethod(m_object, nm("stringResult"), {}, true).toString(), "ok");
    // The declared return type decides: a null String arrives as an empty text, while the object
    // result below arrives as null.
    const IVariant none = m_machine.InvokeMethod(m_object, nm("nullResult"), {}, true);
    EXPECT_EQ(none.type(), IVariant::kString);
    EXPECT_EQ(none.toString(), "");
    EXPECT_EQ(m_machine.InvokeMethod(m_object, nm("objectResult"), {}, true).type(), IVariant::kNull);
    // The long is 7 * 2^32 + 5, and the host receives only its lower half.
    EXPECT_EQ(m_machine.InvokeMethod(m_object, nm("wideResult"), {}, true).toInt32(), 5) << "the low word";
    const IVariant f = m_machine.InvokeMethod(m_object, nm("floatResult"), {}, true);
    EXPECT_EQ(f.type(), IVariant::kFloat32);
    EXPECT_EQ(f.toFloat32(), 2.5f);
    EXPECT_EQ(m_machine.InvokeMethod(m_object, nm("get"), {}, false).type(), IVariant::kNull) << "not wanted";
    EXPECT_EQ(m_machine.InvokeMethod(0, nm("get"), {}, true).type(), IVariant::kNull) << "handle 0";
    EXPECT_EQ(m_machine.InvokeMethod(m_object, nm("nowhere"), {}, true).type(), IVariant::kNull);
    EXPECT_EQ(m_machine.InvokeMethod(m_object, nm("value"), {}, true).type(), IVariant::kNull)
        << "static methods are not called on objects";
    EXPECT_EQ(m_machine.InvokeStaticMethod(nm("oracle.Overloads"), nm("value"), {}, true).toInt32(), 3);
    // A class that is not in the store gives null like an unknown method does.
    EXPECT_EQ(m_machine.InvokeStaticMethod(nm("oracle.Missing"), nm("value"), {}, true).type(),
              IVariant::kNull);
}

TEST_F(HostInvokeFixture, TextAndIntegerCalls) {
    // The length of "abc" times 100 plus 9 is 309, so text and number both arrived.
    m_machine.InvokeMethod(m_object, nm("text"), nm("abc"), IVariant(9), false);
    EXPECT_EQ(last(), 309);
    m_machine.InvokeMethod(m_object, nm("run"), nullptr, IVariant(9), false);
    EXPECT_EQ(last(), 2) << "without a text the types are \"I\"";
}

TEST_F(HostInvokeFixture, NotifyObjectCallsEveryPairForTheReason) {
    const int second = m_machine.NewObj(nm("oracle.Overloads"), false, IVariant());
    m_machine.AddNotifyPair(m_object, nm("sceneA"));
    m_machine.AddNotifyPair(second, nm("sceneA"));
    m_machine.AddNotifyPair(m_object, nm("sceneB"));
    // Handle 0 is no object: the pair must not be called, and it must not stay in the queue
    // either.
    m_machine.AddNotifyPair(0, nm("sceneA"));
    m_machine.NotifyObject(nm("sceneA"), 0);
    // Three pairs were added for this reason, but only the two with real objects are called.
    EXPECT_EQ(staticCount(), 2);
    EXPECT_EQ(last(), 500);
    // The handled pairs are removed by the notification, so each is called at most once; the one
    // for another reason stays.
    ASSERT_EQ(m_machine.m_notifyPairs.size(), 1u);
    EXPECT_EQ(m_machine.m_notifyPairs.front().second, nm("sceneB"));
    m_machine.NotifyObject(nm("sceneA"), 0);
    EXPECT_EQ(staticCount(), 2) << "the pairs were removed";
}

TEST_F(HostInvokeFixture, HasMethodSkipsStaticsAndBadHandles) {
    // Only the name is given, so any instance overload is enough. Unlike InvokeMethod this runs no
    // script code.
    EXPECT_TRUE(m_machine.HasMethod(m_object, nm("run")));
    EXPECT_FALSE(m_machine.HasMethod(m_object, nm("value")));
    EXPECT_FALSE(m_machine.HasMethod(m_object, nm("nowhere")));
    EXPECT_FALSE(m_machine.HasMethod(0, nm("run")));
    EXPECT_FALSE(m_machine.HasMethod(int(m_machine.m_handleCount) + 5, nm("run")));
}

// A scene graph whose script object is set by the test.
class HostInvokeGraph : public ISceneGraph {
public:
    // m_scriptObject is set here directly, so the graph needs no scene script of its own.
    explicit HostInvokeGraph(int object) : ISceneGraph("graph") { m_scriptObject = object; }
};

TEST_F(HostInvokeFixture, OnEventPassesTheEventHandleAndForgetsItAfterwards) {
    IEvent event;
    HostInvokeGraph none(0);
    // With script object 0 there is nothing to call, which is a null result and not an error.
    EXPECT_EQ(m_machine.OnEvent(nm("run"), &event, &none, nullptr).type(), IVariant::kNull);
    EXPECT_EQ(last(), 0) << "no script object, no call";

    HostInvokeGraph graph(m_object);
    m_machine.OnEvent(nm("text"), &event, &graph, nm("ab"));
    // text yields 100 times the length plus its int argument. "ab" accounts for 200, so the rest
    // is the handle that stood for the event.
    const int handle = last() - 200;
    EXPECT_GT(handle, 0) << "the event's resource handle was passed";
    // The handle is valid only during the call. Script code that keeps it gets no pointer from it
    // later, so it cannot reach an event that is already gone.
    EXPECT_EQ(m_machine.m_native->m_resources.getPointer(handle), nullptr)
        << "forgotten when the call returned";
    m_machine.OnEvent(nm("text"), &event, &graph, nm("ab"));
    // The same event gets a higher number the second time, so an old handle cannot come to mean a
    // newer event.
    EXPECT_GT(last() - 200, handle) << "handles are never reused";
}

} // namespace hostinvoketest
