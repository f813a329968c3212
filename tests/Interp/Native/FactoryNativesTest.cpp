// The FactoryPath2d and FactoryNumeric natives called by a javac-compiled script
// (tests/data/Interp/java/sample/FactoryScript.java) on real factory nodes in a file: path points and
// segment timings at and past their ends, point edits on active and inactive nodes, pause requests before an
// update, numeric values, and connections (duplicates, defaults, Connection objects field by field, live at
// once on a path node and after activation on a numeric one).
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/PinTestNodes.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/AFactoryNode.h"
#include "AppFramework/Framework/Timelines/IFactoryPath2dNode.h"
#include "Interp/WidgetScriptFixture.h"

namespace factorynativestest {

using interptest::WidgetScripts;

// Shared scene for the tests below: one file whose root holds a pinned target, a path node and two
// numeric nodes. GoogleTest builds a new fixture per test, so edits made through the script in one
// test never reach the next. Calls go through path() and fader(), and results are checked both as
// script return values and directly on the C++ nodes.
class FactoryScripts : public WidgetScripts {
protected:
    void SetUp() override {
        WidgetScripts::SetUp();
        // The root goes into m_file so that names such as "../target" can be resolved from the
        // sibling nodes when connections are made.
        m_file.InsertChild(m_root, -1);
        m_root->InsertChild(m_target, -1);
        // Pos and Turn are the input pins that the connection tests name as destinations; renaming
        // either one here breaks those tests.
        pintestnodes::addPin(*m_target, "Pos", &g_PropDef_Location);
        pintestnodes::addPin(*m_target, "Turn", &g_PropDef_Angle);
        m_root->InsertChild(m_path, -1);
        m_root->InsertChild(m_fader, -1);
        m_root->InsertChild(m_other, -1);
        // Three points, two segments of 100 walked in 2 s.
        IGeoPath2d path;
        path.AddMoveTo(0, 0);
        path.AddLineTo(100, 0);
        path.AddLineTo(100, 100);
        // Total time for the whole path. With two segments of equal length that is 1 s per
        // segment, which the timing tests alter from the script.
        m_path->GetPathFactory().SetDuration(2.0f);
        m_path->GetPathFactory().SetPath(path);
        // The end value of 5 matters later: a script start of 10 then lies above it, giving a
        // range that runs downwards.
        m_fader->GetNumeric().SetStartEndVals(0.0f, 5.0f);
    }
    // Puts the path node's handle in front of the arguments, because the script methods take their
    // node first. Tests therefore pass only what follows the node.
    IVariant path(const char* method, std::vector<IVariant> args = {}) {
        args.insert(args.begin(), hv(m_path));
        return run("sample.FactoryScript", method, args);
    }
    IVariant fader(const char* method, std::vector<IVariant> args = {}) {
        args.insert(args.begin(), hv(m_fader));
        return run("sample.FactoryScript", method, args);
    }
    // Reads the interpolator directly, bypassing the script, so that a setter and getter wrong in
    // the same way cannot agree unnoticed. The result has one entry per point: entry i is the time
    // taken to reach point i, and entry 0 belongs to no segment.
    std::vector<float> durations() const {
        std::vector<float> out;
        m_path->GetPathFactory().GetInterpolator().GetSegmentDurations(out);
        return out;
    }
    static IVariant s(const char* text) { return IVariant(QXString<char>(text)); }
    // getConnection called as the interpreter does, for the Connection object itself.
    uint32_t connectionObject(ISceneGNode* node, const char* cls, int index) {
        // Arguments are raw 32-bit words here, not variants, so an index of 1 is passed as the
        // word 1 after the node's handle.
        const std::vector<uint32_t> out = callIn(load(cls), "getConnection", {h(node), uint32_t(index)});
        // 0 stands for a call that returned nothing, so callers can tell it apart from a real
        // object.
        return out.empty() ? 0 : out[0];
    }
    // Reads a string field of a script object. The object handle is first looked up in the
    // machine's handle table, and a null reference becomes "<null>", which keeps it distinct from
    // an empty string.
    std::string textField(uint32_t object, const char* name) {
        const uint32_t ref = bridge().getField(m_machine.m_handles[object], interptest::nm(name));
        return ref == 0 ? "<null>" : text(ref);
    }

    // Declared first, so it is constructed before the file and the nodes and destroyed after
    // m_file; keep it ahead of them.
    ISceneGraphFactory m_factory;
    FileBase m_file{"Scene"}; // connections name their nodes by paths inside a file
    MGroup* m_root = new MGroup("root");
    pintestnodes::ValueNode* m_target = new pintestnodes::ValueNode("target");
    IFactoryPath2dNode* m_path = new IFactoryPath2dNode("walker");
    IFactoryNumericNode* m_fader = new IFactoryNumericNode("fader");
    IFactoryNumericNode* m_other = new IFactoryNumericNode("other");
};

TEST_F(FactoryScripts, PathPointsAndSegmentsAtAndPastTheirEnds) {
    // The script packs three counts into one integer: 3 * 10000 + 2 * 100 + 3 = 30203.
    EXPECT_EQ(path("counts").toInt32(), 30203) << "3 ops, 2 drawn segments, 3 points";
    struct Read {
        const char* method;
        int index;
        float value;
    };
    // Valid indices are 0 to 2. Reading x or y at 3 must give 0; falling back to the last point,
    // (100, 100), would give 100 instead.
    const Read reads[] = {{"x", 1, 100}, {"y", 2, 100},   {"x", 3, 0},     {"y", -1, 0},   {"xf", 1, 100},
                          {"yf", 3, 0},  {"ptX", 2, 100}, {"ptY", 2, 100}, {"ptX", -1, 0}, {"ptY", 3, 0}};
    for (const Read& r : reads)
        EXPECT_EQ(path(r.method, {IVariant(r.index)}).toFloat32(), r.value)
            << r.method << "(" << r.index << ")";
    // Segment s is the interpolator's entry s + 1: the last segment and any beyond read 0, even INT_MAX.
    const std::vector<float> before = durations();
    // An assertion, not an expectation, because the next lines index entries 1 and 2.
    ASSERT_EQ(before.size(), 3u);
    EXPECT_FLOAT_EQ(path("segment", {IVariant(0)}).toFloat32(), before[1]);
    EXPECT_FLOAT_EQ(path("segment", {IVariant(1)}).toFloat32(), before[2]);
    // Segment -1 would map to entry 0, which is no segment's time, and INT_MAX + 1 overflows an
    // int, so the range has to be checked before 1 is added.
    for (int segment : {2, -1, INT_MAX})
        EXPECT_EQ(path("segment", {IVariant(segment)}).toFloat32(), 0.0f) << segment;
    for (int segment : {-1, INT_MAX, 2})
        path("setSegment", {IVariant(segment), IVariant(9.0f)});
    EXPECT_EQ(durations(), before) << "no such segment: nothing changes";
    path("setSegment", {IVariant(0), IVariant(3.0f)});
    EXPECT_FLOAT_EQ(durations()[1], 3.0f);
    EXPECT_FLOAT_EQ(path("segment", {IVariant(0)}).toFloat32(), 3.0f);

    // Point 0 moves; its duration argument is ignored, every segment keeps its duration.
    const std::vector<float> timed = durations();
    path("setXYDuration", {IVariant(0), IVariant(5.0f), IVariant(5.0f), IVariant(7.0f)});
    EXPECT_EQ(path("x", {IVariant(0)}).toInt32(), 5);
    EXPECT_EQ(durations(), timed);
    // Point 2 ends segment 1, so its duration lands in entry 2. Unlike point 0, it has a segment
    // leading to it.
    path("setXYDuration", {IVariant(2), IVariant(100.0f), IVariant(80.0f), IVariant(1.5f)});
    EXPECT_FLOAT_EQ(durations()[2], 1.5f);
    // setXY keeps the point's duration; indices outside the path match nothing.
    const std::vector<float> kept = durations();
    path("setXY", {IVariant(1), IVariant(60.5f), IVariant(-0.5f)});
    EXPECT_EQ(path("x", {IVariant(1)}).toInt32(), 60) << "truncated toward zero";
    // -0.5 tells truncation from rounding down: truncating gives 0, while a floor would give -1.
    EXPECT_EQ(path("y", {IVariant(1)}).toInt32(), 0);
    EXPECT_FLOAT_EQ(path("yf", {IVariant(1)}).toFloat32(), -0.5f);
    EXPECT_EQ(durations(), kept);
    // The nearest indices on either side of the valid range 0 to 2.
    for (int index : {-1, 3}) {
        path("setXY", {IVariant(index), IVariant(1.0f), IVariant(1.0f)});
        path("setXYDuration", {IVariant(index), IVariant(1.0f), IVariant(1.0f), IVariant(1.0f)});
    }
    EXPECT_EQ(path("counts").toInt32(), 30203);
    EXPECT_EQ(durations(), kept);

    // Both flag values are tried, so a method returning a constant would fail one of the two
    // checks.
    EXPECT_TRUE(path("stop", {IVariant(true)}).toBool());
    EXPECT_FALSE(path("stop", {IVariant(false)}).toBool());
}

TEST_F(FactoryScripts, DurationTimeAndTheCurrentPoint) {
    // The duration must be set before the time. At 4 s a segment takes 2 s, so time 1 is at x =
    // 50; with the original 2 s it would already be at the corner, x = 100.
    EXPECT_FLOAT_EQ(path("duration", {IVariant(4.0f)}).toFloat32(), 4.0f);
    EXPECT_EQ(path("setTime", {IVariant(1.0f)}).toInt32(), 1);
    EXPECT_NEAR(path("currentX").toFloat32(), 50.0f, 1e-3) << "a quarter of 4 s: half of the first segment";
    EXPECT_NEAR(path("currentY").toFloat32(), 0.0f, 1e-3);
    EXPECT_FLOAT_EQ(path("time").toFloat32(), static_cast<MTimebasedNode*>(m_path)->GetCurrentTime());
}

TEST_F(FactoryScripts, InsertingAndRemovingPoints) {
    m_path->onActiveTraversal(true);
    // While the node is active the insert is refused and the script returns the unchanged count of
    // 3.
    EXPECT_EQ(path("insert", {IVariant(-1), IVariant(1.0f), IVariant(1.0f)}).toInt32(), 3) << "active";
    // Without this the inserts below would be refused as well.
    m_path->onActiveTraversal(false);
    struct Insert {
        int index;
        int points;
    };
    // n = 3, then 4: -1 and n append; n + 1 and -2 change nothing.
    const Insert inserts[] = {{-1, 4}, {4, 5}, {6, 5}, {-2, 5}, {INT_MIN, 5}, {INT_MAX, 5}};
    // The rows build on each other and must keep their order. The expected count is also used as
    // the new point's y, so the append at index 4 can be recognised afterwards by y = 5.
    for (const Insert& c : inserts)
        EXPECT_EQ(path("insert", {IVariant(c.index), IVariant(200.0f), IVariant(float(c.points))}).toInt32(),
                  c.points)
            << c.index;
    EXPECT_EQ(path("y", {IVariant(4)}).toInt32(), 5) << "appended last";
    EXPECT_EQ(path("removeAll").toInt32(), 2) << "five points keep points 0 and 1";
    // x = 100 shows that the original point 1 survived, not one of the points appended at x = 200.
    EXPECT_EQ(path("x", {IVariant(1)}).toInt32(), 100);
    EXPECT_EQ(path("remove", {IVariant(0)}).toInt32(), 2) << "two points stay";
    EXPECT_EQ(path("removeAll").toInt32(), 2);
    // A third point is needed before a removal can succeed, since the path never drops below two.
    // The path is now (0, 0), (100, 0), (7, 7).
    path("insert", {IVariant(-1), IVariant(7.0f), IVariant(7.0f)});
    EXPECT_EQ(path("remove", {IVariant(3)}).toInt32(), 3) << "no point 3";
    EXPECT_EQ(path("remove", {IVariant(-1)}).toInt32(), 3);
    EXPECT_EQ(path("remove", {IVariant(1)}).toInt32(), 2);
    // Removing the middle point moves (7, 7) down from index 2 to index 1.
    EXPECT_EQ(path("x", {IVariant(1)}).toInt32(), 7);
}

TEST_F(FactoryScripts, PauseAndResumeBeforeAnUpdate) {
    for (const char* node : {"Path", "Numeric"}) {
        const bool isPath = std::string(node) == "Path";
        // The same node is viewed through two bases: clock for its pause state, scene for
        // activation and updates. The casts give both arms of the conditional a common type.
        MTimebasedNode* clock = isPath ? static_cast<MTimebasedNode*>(m_path) : m_fader;
        ISceneGNode* scene = isPath ? static_cast<ISceneGNode*>(m_path) : m_fader;
        // Builds the script method's name from verb and node kind, such as "pausePath" or
        // "resumeNumeric". The temporary string lives until run() returns, so its c_str() stays
        // valid.
        auto call = [&](const char* method) {
            return run("sample.FactoryScript", (std::string(method) + node).c_str(), {hv(scene)}).toBool();
        };
        // One update at the given time in milliseconds; a pause request stays only a request until
        // such an update handles it.
        auto frame = [&](int ms) {
            IUpdateContext ctx;
            ctx.m_time = ms;
            scene->UpdateTraversal(ctx);
        };
        scene->onActiveTraversal(true);
        frame(0);
        EXPECT_TRUE(call("pause")) << node << ": paused as soon as asked";
        EXPECT_FALSE(call("resume")) << node;
        frame(100);
        EXPECT_EQ(clock->GetPauseState(), MTimebasedNode::kRunning)
            << node << ": the pause never took effect";
        // Asked again with no update afterwards, which exposes the intermediate state: the script
        // already reports paused while the node only holds a request.
        EXPECT_TRUE(call("pause"));
        EXPECT_EQ(clock->GetPauseState(), MTimebasedNode::kPauseRequested) << node;
        EXPECT_FALSE(call("resume"));
        scene->onActiveTraversal(false);
    }
}

TEST_F(FactoryScripts, NumericValuesRunEitherWay) {
    EXPECT_EQ(fader("setStart", {IVariant(10.0f)}).toInt32(), 1);
    EXPECT_EQ(fader("start").toFloat32(), 10.0f) << "runs downwards from 10";
    EXPECT_EQ(fader("end").toFloat32(), 5.0f);
    // Setting the start also resets the current value to it, so 10 is read without an update
    // having run.
    EXPECT_EQ(fader("value").toFloat32(), 10.0f) << "the current value starts over";
    fader("setEnd", {IVariant(12.0f)});
    EXPECT_EQ(fader("start").toFloat32(), 10.0f);
    EXPECT_EQ(fader("end").toFloat32(), 12.0f);
    EXPECT_FLOAT_EQ(fader("numericDuration", {IVariant(3.5f)}).toFloat32(), 3.5f);
    EXPECT_FLOAT_EQ(fader("numericTime").toFloat32(), m_fader->GetCurrentTime());
}

TEST_F(FactoryScripts, NumericConnectionsLiveAfterActivation) {
    EXPECT_EQ(fader("add", {s(""), s("Value"), s("../target"), s("Turn")}).toInt32(), 1);
    EXPECT_EQ(fader("add", {s(""), s("Value"), s("../target"), s("Turn")}).toInt32(), 1) << "an equal one";
    // Same pins as before, but a scale of 2, an offset of 1, an expression and flags of 4 make it
    // a different connection, so it is listed second.
    EXPECT_EQ(fader("add2", {s(""), s("Value"), s("../target"), s("Turn"), IVariant(2.0f), IVariant(1.0f),
                             s("x*2"), IVariant(4)})
                  .toInt32(),
              2);
    EXPECT_FALSE(FactoryNodeConnections::HasConnections(*m_fader)) << "inactive: listed, not connected";
    m_fader->onActiveTraversal(true);
    EXPECT_TRUE(FactoryNodeConnections::HasConnections(*m_fader));

    // Connection objects: an index past the list gives default fields; a listed one every field.
    const uint32_t none = connectionObject(m_fader, "com.orrindal.FactoryNumeric", 2);
    // Past the list an object still comes back, not null; its handle is used as a table index
    // right below, hence the assertion.
    ASSERT_NE(none, 0u);
    EXPECT_EQ(textField(none, "m_toPinPropName"), "<null>");
    EXPECT_EQ(bridge().getField(m_machine.m_handles[none], interptest::nm("m_connFlags")), 0u);
    const uint32_t full = connectionObject(m_fader, "com.orrindal.FactoryNumeric", 1);
    EXPECT_EQ(textField(full, "m_fromPinPropName"), "Value");
    EXPECT_EQ(textField(full, "m_toNodeName"), "../target");
    EXPECT_EQ(textField(full, "m_toPinPropName"), "Turn");
    EXPECT_EQ(textField(full, "m_expression"), "x*2");
    EXPECT_EQ(fieldF(full, "m_scaleBy"), 2.0f);
    EXPECT_EQ(fieldF(full, "m_offsetBy"), 1.0f);
    EXPECT_EQ(bridge().getField(m_machine.m_handles[full], interptest::nm("m_connFlags")), 4u);

    // Removing outside the list keeps both; the list is copied, changed and handed back.
    EXPECT_EQ(fader("numericRemove", {IVariant(2)}).toInt32(), 2);
    EXPECT_EQ(fader("numericRemove", {IVariant(-1)}).toInt32(), 2);
    EXPECT_EQ(fader("numericRemove", {IVariant(0)}).toInt32(), 1);
    // With entry 0 gone, the scaled connection has moved up to index 0, so its scale of 2
    // identifies which one was kept.
    EXPECT_FLOAT_EQ(m_fader->GetInitialConnections()[0]->m_scaleBy, 2.0f);
    EXPECT_EQ(fader("numericRemoveAll").toInt32(), 0);
    // Checked while the node is still active, so the disconnection comes from emptying the list
    // and not from deactivation.
    EXPECT_FALSE(FactoryNodeConnections::HasConnections(*m_fader));
    m_fader->onActiveTraversal(false);
}

TEST_F(FactoryScripts, ConnectionObjectsRoundTripAndPathNodesConnectAtOnce) {
    IPinConnectionLinkList list;
    auto* coded = new IPinConnectionLink();
    coded->SetOutput("walker", "Location");
    coded->SetInput("", "Pos");
    coded->ToCode("G target");
    coded->m_connFlags = IPinConnectionLink::kTwoWay;
    coded->m_scaleBy = 0.5f;
    coded->m_offsetBy = -3.0f;
    coded->m_expression = "x+1";
    // coded is dereferenced again in comparisons further down, so list has to stay in scope until
    // the last of them.
    list.Add(coded);
    // Set from C++, so that the script's reading of the fields is tested separately from its own
    // way of adding connections.
    m_fader->SetInitialConnections(list, false);
    // Read back into a Connection object and appended to another numeric node: the same connection.
    EXPECT_EQ(
        run("sample.FactoryScript", "roundTrip", {hv(m_fader), IVariant(0), hv(m_other), IVariant(false)})
            .toInt32(),
        1);
    ASSERT_EQ(m_other->GetInitialConnections().size(), 1u);
    EXPECT_TRUE(*m_other->GetInitialConnections()[0] == *coded);
    // The code form of the destination is checked separately from the equality above.
    EXPECT_EQ(m_other->GetInitialConnections()[0]->m_toNodeCode, QXString<char>("G target"));

    // A path node connects whenever its list is not empty, active or not.
    // Names resolve from the path node; until activation gives it the node's own path, the output node is
    // named in full.
    EXPECT_EQ(path("pathAdd", {s("../walker"), s("Location"), s("../target"), s("Pos")}).toInt32(), 1);
    EXPECT_TRUE(FactoryNodeConnections::HasConnections(*m_path));
    EXPECT_EQ(path("pathAdd", {s("../walker"), s("Location"), s("../target"), s("Pos")}).toInt32(), 1);
    // The last argument is true where the destination is a path node and false for the numeric one
    // earlier. The result is 2 because this connection differs from the one already listed.
    EXPECT_EQ(run("sample.FactoryScript", "roundTrip", {hv(m_fader), IVariant(0), hv(m_path), IVariant(true)})
                  .toInt32(),
              2);
    EXPECT_TRUE(*m_path->GetInitialConnections()[1] == *coded);
    const uint32_t back = connectionObject(m_path, "com.orrindal.FactoryPath2d", 1);
    EXPECT_EQ(textField(back, "m_toNodeCode"), "G target");
    EXPECT_EQ(textField(back, "m_fromNodeName"), "walker");
    EXPECT_EQ(path("pathRemove", {IVariant(5)}).toInt32(), 2);
    EXPECT_EQ(path("pathRemove", {IVariant(0)}).toInt32(), 1);
    EXPECT_EQ(path("pathRemoveAll").toInt32(), 0);
    // The path node was never activated in this test, so emptying the list is enough to disconnect
    // it.
    EXPECT_FALSE(FactoryNodeConnections::HasConnections(*m_path));
}

TEST_F(FactoryScripts, Refusals) {
    // Only a Connection object is appended; the lists stay as they were.
    EXPECT_TRUE(failsWith8192("sample.FactoryScript", "pathAddPoint", {hv(m_path)}));
    EXPECT_TRUE(failsWith8192("sample.FactoryScript", "numericAddNull", {hv(m_fader)}));
    EXPECT_TRUE(failsWith8192("sample.FactoryScript", "addNullName", {hv(m_fader)})) << "a null name";
    // Both lists began empty, so a refused append that still left an entry behind would show here.
    EXPECT_EQ(m_path->GetInitialConnections().size(), 0u);
    EXPECT_EQ(m_fader->GetInitialConnections().size(), 0u);
    // Receivers: another factory kind, handle 0, a deleted node.
    EXPECT_TRUE(failsWith8192("sample.FactoryScript", "counts", {hv(m_fader)}));
    EXPECT_TRUE(failsWith8192("sample.FactoryScript", "start", {hv(m_path)}));
    EXPECT_TRUE(failsWith8192("sample.FactoryScript", "start", {IVariant(0)}));
    auto* gone = new IFactoryNumericNode("gone");
    // The handle is taken while the node is alive. The node was never put into the scene tree, so
    // the test itself may delete it, and the stale handle must then be refused like handle 0.
    const IVariant goneHandle = hv(gone);
    delete gone;
    EXPECT_TRUE(failsWith8192("sample.FactoryScript", "start", {goneHandle}));
}

} // namespace factorynativestest
