// Factory nodes: the numeric node driving its factory from its own clock into a connected pin (time scale,
// finishing, the finish-on-abort jump), the property node, totals, and records with and without a time scale.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/PinTestNodes.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/AFactoryNode.h"
#include "AppFramework/Framework/Timelines/TimelineNodeRecords.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace factorynodetest {

using pintestnodes::ValueNode;

// The parent: records the task notifications.
class Parent : public MGroup {
public:
    Parent() : MGroup("root") {}
    // Property changes are left out so that a test can compare the whole list of codes with the
    // task codes it expects.
    void OnChildNotification(ChildNotification& n) override {
        if (n.m_code != ChildNotification::kPropertiesChanged)
            codes.push_back(n.m_code);
    }
    int count(uint32_t code) const {
        int n = 0;
        for (uint32_t c : codes)
            n += c == code ? 1 : 0;
        return n;
    }
    // Public so that a test can clear it between runs and count each run by itself.
    std::vector<uint32_t> codes;
};

// Returns -1 when the node gives no value for the property, which keeps a missing property apart
// from a real 0.
float valueOf(ISceneGNode& node, const _data_member_info* info) {
    IPropertyList out;
    node.Get(info, out, ISceneGNode::kValueAsHeld);
    return out.empty() ? -1.0f : out.front().value.toFloat32();
}

void setValue(ISceneGNode& node, const _data_member_info* info, const IVariant& value) {
    IPropertyList values{IProperty(nullptr, info, value)};
    auto it = values.begin();
    auto end = values.end();
    node.Set(it, end);
}

// A linear run from 0 to 100 in 2 seconds, so the value rises by 50 per second; the expected
// numbers in the tests come from this.
class NumericNode : public ::testing::Test {
protected:
    // Target and node become siblings under the recording parent, which lets the link in connect()
    // reach the target as "../target" and the parent receive the node's notifications.
    NumericNode() {
        m_file.InsertChild(m_root, -1);
        m_root->InsertChild(m_target, -1);
        pintestnodes::addPin(*m_target, "Turn", &g_PropDef_Angle);
        m_root->InsertChild(m_node, -1);
        m_node->GetNumeric().SetStartEndVals(0.0f, 100.0f);
        m_node->GetNumeric().SetDuration(2.0f);
        m_node->GetNumeric().SetNumericFn(Animation::AnimationEquations::Linear);
    }
    // Call this before activating the node, as the tests do. The "Value" output is not added by
    // the fixture; only the target's "Turn" pin is.
    void connect() {
        IPinConnectionLinkList list;
        auto* entry = new IPinConnectionLink();
        entry->SetOutput("", "Value");
        entry->SetInput("../target", "Turn");
        list.Add(entry);
        m_node->SetInitialConnections(list, false);
    }
    // Calls the node directly with an absolute simulation time; the node works out the time of its
    // own run.
    void frame(int simulationMs) {
        IUpdateContext ctx;
        ctx.m_time = simulationMs;
        m_node->UpdateTraversal(ctx);
    }
    float target() const { return m_target->m_angle.toFloat32(); }

    ISceneGraphFactory m_factory;
    FileBase m_file{"Scene"}; // connections name their nodes by paths inside a file
    Parent* m_root = new Parent();
    ValueNode* m_target = new ValueNode("target");
    IFactoryNumericNode* m_node = new IFactoryNumericNode("fader");
};

// Runs for five times the duration. The value stays at 0 and no finish is reported, so an active
// node without connections does not advance its factory.
TEST_F(NumericNode, WithoutConnectionsNothingMoves) {
    m_node->onActiveTraversal(true);
    for (int t = 0; t <= 10'000; t += 100)
        frame(t);
    EXPECT_EQ(valueOf(*m_node, &g_PropDef_ValueOut), 0.0f);
    EXPECT_FALSE(m_node->IsFinished());
    EXPECT_EQ(m_root->count(ChildNotification::kTaskFinished), 0);
}

TEST_F(NumericNode, RunsIntoTheConnectedPinAndFinishesOnce) {
    struct Case {
        float scale;
        float at1s;
        int finishMs;
    };
    // The scale multiplies elapsed time: at scale 2, 1000 ms count as 2 seconds, which is the
    // whole run, so the value is already 100 and the node finishes at 1000 ms.
    const Case cases[] = {{1.0f, 50.0f, 2000}, {2.0f, 100.0f, 1000}};
    for (const Case& c : cases) {
        connect();
        setValue(*m_node, &g_PropDef_TimeScale, IVariant(c.scale));
        // Clears the codes of the previous case; the counts below are meant for one run.
        m_root->codes.clear();
        m_node->onActiveTraversal(true);
        EXPECT_EQ(m_root->codes, (std::vector<uint32_t>{ChildNotification::kTaskUnderWay}));
        // The first frame after activation fixes the zero of the node's clock, so 30,000 ms counts
        // as time 0. In the second case the target must also come back from 100 to 0.
        frame(30'000);
        EXPECT_EQ(target(), 0.0f) << "the start is published";
        frame(31'000);
        EXPECT_FLOAT_EQ(valueOf(*m_node, &g_PropDef_ValueOut), c.at1s) << c.scale;
        EXPECT_FLOAT_EQ(target(), c.at1s) << c.scale;
        // At scale 2 the node has finished by this frame, and the search below is skipped.
        // Otherwise -1 keeps it going in steps of 100 ms.
        int finishedAt = m_node->IsFinished() ? 1000 : -1;
        for (int t = 1100; t <= 3000 && finishedAt < 0; t += 100) {
            frame(30'000 + t);
            if (m_node->IsFinished())
                finishedAt = t;
        }
        EXPECT_EQ(finishedAt, c.finishMs) << c.scale;
        EXPECT_FLOAT_EQ(target(), 100.0f);
        // One more frame after the end, to show that the finish is not reported a second time.
        frame(34'000);
        EXPECT_EQ(m_root->count(ChildNotification::kTaskFinished), 1) << c.scale;
        m_node->onActiveTraversal(false);
        EXPECT_EQ(m_root->count(ChildNotification::kTaskAborted), 0) << "finished: no task stopped";
    }
}

// The value equals its end from the first frame, so the finish has to come from the elapsed time
// and not from reaching the value.
TEST_F(NumericNode, AConstantRunStillFinishes) {
    m_node->GetNumeric().SetStartEndVals(5.0f, 5.0f);
    connect();
    m_node->onActiveTraversal(true);
    frame(0);
    frame(1000);
    EXPECT_FALSE(m_node->IsFinished());
    EXPECT_EQ(valueOf(*m_node, &g_PropDef_ValueOut), 5.0f);
    frame(2000);
    EXPECT_TRUE(m_node->IsFinished());
    EXPECT_EQ(m_root->count(ChildNotification::kTaskFinished), 1);
}

TEST_F(NumericNode, DeactivationJumpsToTheEndOrStops) {
    connect();
    ASSERT_TRUE(m_node->FinishesOnAbort()) << "set on new nodes";
    m_node->onActiveTraversal(true);
    frame(0);
    frame(500);
    // Stopped at 500 ms, where the value would be 25. With finish-on-abort the node jumps to 100,
    // passes that to the pin before the connection goes, and reports finished instead of aborted.
    m_node->onActiveTraversal(false);
    EXPECT_EQ(valueOf(*m_node, &g_PropDef_ValueOut), 100.0f);
    EXPECT_EQ(target(), 100.0f);
    EXPECT_EQ(m_root->count(ChildNotification::kTaskFinished), 1);
    EXPECT_EQ(m_root->count(ChildNotification::kTaskAborted), 0);

    // The second half switches the jump off: 500 of 2000 ms give 25, and deactivation must leave
    // exactly that value and report an abort.
    setValue(*m_node, &g_PropDef_FinishOnAbort, IVariant(false));
    m_root->codes.clear();
    m_node->onActiveTraversal(true);
    frame(10'000);
    frame(10'500);
    const float kept = valueOf(*m_node, &g_PropDef_ValueOut);
    EXPECT_FLOAT_EQ(kept, 25.0f);
    m_node->onActiveTraversal(false);
    EXPECT_EQ(valueOf(*m_node, &g_PropDef_ValueOut), kept);
    EXPECT_EQ(m_root->count(ChildNotification::kTaskAborted), 1);
    EXPECT_EQ(m_root->count(ChildNotification::kTaskFinished), 0);
}

// 1.2345 s is 1234.5 ms and gives 1235, where truncation would give 1234. The total is unsigned,
// so the negative case is cast back to a signed number to see -1235.
TEST_F(NumericNode, TotalTimeRoundsHalfAwayFromZero) {
    m_node->GetNumeric().SetDuration(1.2345f);
    EXPECT_EQ(m_node->GetTotalTime(), 1235u);
    m_node->GetNumeric().SetDuration(-1.2345f);
    EXPECT_EQ(static_cast<int32_t>(m_node->GetTotalTime()), -1235);
}

// The value reads as 99 on a new node, while duration and end action read as 0 even after being
// written, because no factory is there to hold them.
TEST(PropertyNode, AnswersItsFixedValueAndHasNoFactory) {
    ISceneGraphFactory factory;
    IFactoryPropertyNode node("props");
    EXPECT_EQ(valueOf(node, &g_PropDef_ValueOut), 99.0f);
    EXPECT_EQ(valueOf(node, &g_PropDef_DurationSecs), 0.0f);
    setValue(node, &g_PropDef_DurationSecs, IVariant(4.0f));
    setValue(node, &g_PropDef_EndAction, IVariant(1));
    EXPECT_EQ(valueOf(node, &g_PropDef_DurationSecs), 0.0f) << "writes are ignored";
    EXPECT_EQ(valueOf(node, &g_PropDef_EndAction), 0.0f);
    EXPECT_EQ(node.GetTotalTime(), 0u);
}

// Records written by the independent script.
class NumericRecord : public timelinetest::TimelineNodeRecords {
protected:
    IFactoryNumericNode* read(const std::string& fixture, uint32_t version) {
        return readRecord(fixture, version, new IFactoryNumericNode());
    }
};

TEST_F(NumericRecord, CurrentFormatReadsAndWritesBack) {
    IFactoryNumericNode* node = read("numeric_current.bin", 0x90044);
    EXPECT_EQ(node->GetTimeScale(), 2.5f);
    EXPECT_EQ(node->GetNumeric().GetDuration(), 2.0f);
    EXPECT_EQ(node->GetNumeric().GetEndValue(), 100.0f);
    EXPECT_TRUE(node->FinishesOnAbort());
    MemStorage out(true);
    node->Write(out);
    // Writing back must reproduce the record byte for byte, which also catches a field that is
    // read but not written.
    EXPECT_EQ(std::string(out.m_buffer.begin(), out.m_buffer.end()), m_bytes);
}

// Records of this version carry no time scale, so the node must come out with 1. The start of 5
// above the end of -5 also checks that a falling run keeps its order.
TEST_F(NumericRecord, BeforeTheTimeScale) {
    IFactoryNumericNode* node = read("numeric_90023.bin", 0x90023);
    EXPECT_EQ(node->GetTimeScale(), 1.0f);
    EXPECT_EQ(node->GetNumeric().GetStartValue(), 5.0f);
    EXPECT_EQ(node->GetNumeric().GetEndValue(), -5.0f);
    EXPECT_EQ(node->GetNumeric().GetEndAction(), AFactory::AtEndLoop);
}

TEST_F(NumericRecord, ACountBeyondTheBytesThrows) {
    MemStorage bytes(true);
    // Builds a record by hand up to the connection count. The first two values are the id and the
    // name index, which the test takes off the stream itself before it calls Read.
    bytes << 0u << 0u << static_cast<unsigned short>(0) << static_cast<unsigned short>(0) << 0 << 0u;
    bytes << 1'000'000; // initial connections
    FileBase file("Scene");
    file.SetFormatVersion(0x90044);
    auto* node = new IFactoryNumericNode();
    file.InsertChild(node, -1);
    MemStorage in(bytes.m_buffer, false);
    uint32_t id, nameIndex;
    in >> id >> nameIndex;
    // The count promises a million connections, but no bytes follow it; Read has to report this
    // with an exception.
    EXPECT_THROW(node->Read(&file, in), IException);
}

} // namespace factorynodetest
