// Property change and interpolation events on a real node: start values, spans, intro and outro boundaries,
// hold segments, next keys, the last key's final value, indexing properties, key frames, the Bezier
// segment against a numpy Bernstein evaluation, and frames of a group's location axis against Set.
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/PinTestNodes.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "AppFramework/Framework/Timelines/TLPropEvents.h"
#include "TestSupport/RunProgram.h"

namespace propeventstest {

using Animation::AnimationEquations;
using pintestnodes::ValueNode;

class PropEvents : public ::testing::Test {
protected:
    PropEvents() { m_file.InsertChild(m_node, -1); }

    // An interpolation of LocationY starting at `start`, from `from` to `to` in one linear segment of `d` ms.
    TLEvent_PropInterp make(int start, float from, float to, int d) {
        TLEvent_PropInterp e(INodeRef(m_node), start);
        e.AddProp(nullptr, &g_PropDef_LocationY, IVariant(from));
        e.EditToProps()[0].value = IVariant(to);
        e.Curves()[0].m_duration = d;
        e.UpdateBezier();
        return e;
    }
    float y() const { return m_node->m_location[1]; }
    float at(TLEvent_PropInterp& e, int t) { return e.GetIntegral(t).toFloat32(); }

    ISceneGraphFactory m_factory;
    FileBase m_file{"Scene"};
    ValueNode* m_node = new ValueNode("actor");
};

TEST_F(PropEvents, ChangeSetsItsValuesAndAlwaysGoesOn) {
    TLEvent_PropChange change(INodeRef(m_node), 100);
    change.AddProp(nullptr, &g_PropDef_LocationY, IVariant(7.5f));
    EXPECT_TRUE(change.Execute(nullptr));
    EXPECT_EQ(y(), 7.5f);
    EXPECT_EQ(change.GetDuration(), -1);
    EXPECT_EQ(change.GetLabel().substr(0, 4), "=7.5");
    float lo = 0, hi = 0;
    EXPECT_TRUE(change.ComputeMinMax(lo, hi));
    EXPECT_EQ(lo, 7.5f);

    // Without a target nothing is added or set.
    TLEvent_PropChange orphan(INodeRef(), 100);
    orphan.AddProp(nullptr, &g_PropDef_LocationY, IVariant(1.0f));
    EXPECT_TRUE(orphan.GetProps().empty());
    EXPECT_TRUE(orphan.Execute(nullptr));
    EXPECT_EQ(orphan.GetLabel(), "Event");
    EXPECT_FALSE(orphan.ComputeMinMax(lo, hi));
}

TEST_F(PropEvents, WithoutDurationsTheSpanIsOneSecond) {
    TLEvent_PropInterp e = make(1000, 0.0f, 10.0f, 0);
    EXPECT_EQ(e.GetDuration(), 1000);
    EXPECT_EQ(e.EndTime(), 2000);
    EXPECT_TRUE(e.Execute(nullptr));
    EXPECT_EQ(y(), 0.0f);
    EXPECT_TRUE(e.IsActiveInterpolation());
    e.ExecuteAtTime(2000);
    EXPECT_TRUE(e.IsActiveInterpolation());
    EXPECT_EQ(y(), 10.0f);
}

TEST_F(PropEvents, LinearSegmentsAndTheLastKey) {
    TLEvent_PropInterp e = make(1000, 0.0f, 10.0f, 1000);
    ASSERT_TRUE(e.Execute(nullptr));
    struct Case {
        int t;
        float value;
    };
    for (const Case& c : {Case{1000, 0.0f}, Case{1250, 2.5f}, Case{1500, 5.0f}, Case{2000, 10.0f}}) {
        e.ExecuteAtTime(c.t);
        EXPECT_FLOAT_EQ(y(), c.value) << c.t;
        EXPECT_EQ(e.GetCurrentProps().size(), 1u);
    }
    EXPECT_EQ(e.GetIntegral(1500).type(), IVariant::kFloat32);
    // The last key of its controller, once passed, sets its final value once and stops.
    m_node->m_location[1] = -1.0f;
    e.ExecuteAtTime(2400);
    EXPECT_EQ(y(), 10.0f);
    EXPECT_FALSE(e.IsActiveInterpolation());
    // Before its start nothing is set.
    TLEvent_PropInterp early = make(1000, 0.0f, 10.0f, 1000);
    early.EnabledInterpolation(true);
    m_node->m_location[1] = -1.0f;
    early.ExecuteAtTime(999);
    EXPECT_EQ(y(), -1.0f);
    EXPECT_FALSE(early.IsActiveInterpolation());
}

TEST_F(PropEvents, NextKeyHoldsTheEndValueThenStopsSilently) {
    TLEvent_PropInterp e = make(0, 0.0f, 10.0f, 1000);
    e.SetNextKeyTime(2000);
    EXPECT_EQ(e.GetDuration(), 2000);
    ASSERT_TRUE(e.Execute(nullptr));
    e.ExecuteAtTime(1500);
    EXPECT_EQ(y(), 10.0f);
    EXPECT_TRUE(e.IsActiveInterpolation());
    m_node->m_location[1] = -1.0f;
    const int setsBefore = m_node->m_sets;
    e.ExecuteAtTime(2001);
    EXPECT_FALSE(e.IsActiveInterpolation());
    EXPECT_EQ(m_node->m_sets, setsBefore);
    EXPECT_EQ(y(), -1.0f);
}

TEST_F(PropEvents, HoldSegmentsSwitchAtTheirEnd) {
    TLEvent_PropInterp e = make(0, 1.0f, 4.0f, 300);
    e.Curves()[0].m_mode = TLEvent_PropInterp::kHold;
    e.Curves()[0].m_to = IVariant(2.0f);
    TLEvent_PropInterp::BezCurveInfo second;
    second.m_duration = 300;
    second.m_from = IVariant(2.0f);
    second.m_to = IVariant(4.0f);
    e.Curves().push_back(second);
    for (auto [t, value] :
         std::vector<std::pair<int, float>>{{0, 1.0f}, {299, 1.0f}, {300, 2.0f}, {450, 3.0f}})
        EXPECT_FLOAT_EQ(at(e, t), value) << t;
}

TEST_F(PropEvents, IntroAndOutroBoundaries) {
    // Intro 0 -> 5 over 100 ms (linear); the segment deliberately starts elsewhere (7) to tell them apart.
    TLEvent_PropInterp e = make(0, 0.0f, 10.0f, 400);
    e.SetIntro(100, IVariant(0.0f), IVariant(5.0f), AnimationEquations::Linear);
    e.Curves()[0].m_from = IVariant(7.0f);
    EXPECT_FLOAT_EQ(at(e, 50), 2.5f);
    EXPECT_FLOAT_EQ(at(e, 100), 5.0f); // the intro still applies at its end
    EXPECT_FLOAT_EQ(at(e, 101), 7.0f + 3.0f / 400.0f);
    EXPECT_EQ(e.EndTime(), 500);

    // Outro from 500 to 700: 20 -> 30; at its start the curves still apply.
    TLEvent_PropInterp o = make(0, 7.0f, 10.0f, 500);
    o.SetOutro(500, 700, IVariant(20.0f), IVariant(30.0f), AnimationEquations::Linear);
    EXPECT_EQ(o.EndTime(), 700);
    EXPECT_FLOAT_EQ(at(o, 500), 10.0f);
    EXPECT_FLOAT_EQ(at(o, 501), 20.05f);
    EXPECT_FLOAT_EQ(at(o, 700), 30.0f);

    // UpdateBezier joins them: the intro starts at the start value, the curves begin at the intro's end, the
    // outro ends at the end value at the event's end.
    TLEvent_PropInterp j = make(0, 1.0f, 9.0f, 400);
    j.SetIntro(100, IVariant(0.0f), IVariant(2.0f), AnimationEquations::Linear);
    j.SetOutro(100, 300, IVariant(6.0f), IVariant(0.0f), AnimationEquations::Linear);
    j.SetNextKeyTime(1000);
    j.UpdateBezier();
    EXPECT_EQ(j.Intro().m_from.toFloat32(), 1.0f);
    EXPECT_EQ(j.Curves()[0].m_from.toFloat32(), 2.0f);
    EXPECT_EQ(j.Outro().m_start, 800);
    EXPECT_EQ(j.Outro().m_end, 1000);
    EXPECT_EQ(j.Outro().m_to.toFloat32(), 9.0f);
    EXPECT_EQ(j.Curves()[0].m_to.toFloat32(), 6.0f);
}

TEST_F(PropEvents, KeyFramesAndRange) {
    TLEvent_PropInterp e = make(0, 1.0f, 4.0f, 300);
    TLEvent_PropInterp::BezCurveInfo second;
    second.m_duration = 200;
    second.m_from = IVariant(-2.0f);
    second.m_to = IVariant(4.0f);
    e.Curves().push_back(second);
    e.Curves()[0].m_to = IVariant(-2.0f);
    e.SetIntro(50, IVariant(0.5f), IVariant(1.0f), AnimationEquations::Linear);
    struct Key {
        int time;
        float value;
    };
    const Key keys[] = {{0, 0.5f}, {50, 1.0f}, {350, -2.0f}, {550, 4.0f}};
    for (int i = 0; i < 4; ++i) {
        int t = -1;
        IVariant v;
        e.GetKeyFrameInfo(i, t, v);
        EXPECT_EQ(t, keys[i].time) << i;
        EXPECT_EQ(v.toFloat32(), keys[i].value) << i;
    }
    int t = -1;
    IVariant v;
    e.GetKeyFrameInfo(9, t, v);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(v.type(), IVariant::kFloat32);
    float lo = 0, hi = 0;
    EXPECT_TRUE(e.ComputeMinMax(lo, hi));
    EXPECT_EQ(lo, -2.0f);
    EXPECT_EQ(hi, 4.0f);
}

TEST_F(PropEvents, IndexingPropertiesAreSetOnceNotInterpolated) {
    auto* actor = new MGroup("switcher");
    m_file.InsertChild(actor, -1);
    pintestnodes::addPin(*actor, "ActiveIndex", &g_PropDef_ActiveIndex, 0);
    TLEvent_PropInterp e(INodeRef(actor), 0);
    e.AddProp(pintestnodes::U("ActiveIndex"), &g_PropDef_ActiveIndex, IVariant(1));
    EXPECT_TRUE(e.Execute(nullptr));
    EXPECT_FALSE(e.IsActiveInterpolation());
    // The pin's node is a plain group: no child to ask, so the value is not interpolated either.
    EXPECT_EQ(e.GetIntegral(500).toInt32(), 0);

    TLEvent_PropInterp plain = make(0, 0.0f, 1.0f, 100);
    EXPECT_TRUE(plain.Execute(nullptr));
    EXPECT_TRUE(plain.IsActiveInterpolation());
}

TEST_F(PropEvents, BezierSegmentsAgreeWithBernstein) {
    TLEvent_PropInterp e = make(0, 3.0f, 4.0f, 400);
    auto& seg = e.Curves()[0];
    seg.m_mode = TLEvent_PropInterp::kBezier;
    seg.m_ctrl1 = tPoint<float>(50.0f, 1.0f);
    seg.m_ctrl2 = tPoint<float>(-50.0f, 0.25f);
    e.UpdateBezier();
    const std::vector<int> locals = {1, 37, 100, 200, 333, 399};
    std::vector<std::string> args = {
        "/usr/bin/python3",
        testsupport::dataPath("AppFramework/Framework/bezier_segment_reference.py"),
        "0",
        "3",
        "50",
        "4",
        "350",
        "4.25",
        "400",
        "4"};
    for (int local : locals)
        args.push_back(std::to_string(local / 400.0));
    std::istringstream reference(testsupport::runProgram(args));
    const auto& samples = seg.m_curve.Samples();
    ASSERT_EQ(samples.size(), 26u);
    for (const BezPoint& s : samples) {
        double x = 0, yv = 0;
        reference >> x >> yv;
        EXPECT_NEAR(s.pos.x, x, 1e-3);
        EXPECT_NEAR(s.pos.y, yv, 1e-5);
    }
    for (int local : locals) {
        double expected = 0;
        reference >> expected;
        EXPECT_NEAR(e.IntegrateBezier(0, local, 400, seg.m_from, seg.m_to).toFloat32(), expected, 1e-5)
            << local;
        EXPECT_NEAR(at(e, local), expected, 1e-5) << local;
    }
    ASSERT_FALSE(reference.fail());
    // The ends are the segment's values.
    EXPECT_EQ(at(e, 0), 3.0f);
    EXPECT_EQ(at(e, 400), 4.0f);
}

// Random interpolation events for the comparisons of a frame with the general evaluation: values of every
// kind (mostly floats), segments of every mode (mostly linear) and length, eases and next keys.
class RandomInterps {
public:
    explicit RandomInterps(unsigned seed) : m_rng(seed) {}
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    // A value of kind 0 (int32), 1 (double) or 2 (float).
    IVariant value(int kind) {
        const float f = static_cast<float>(pick(-4000, 4000)) / 7.0f;
        switch (kind) {
        case 0:
            return IVariant(static_cast<int32_t>(f));
        case 1:
            return IVariant(static_cast<double>(f) / 3.0);
        default:
            return IVariant(f);
        }
    }
    // A float, but one time in `oneIn` + 1 another kind.
    int kind(int oneIn) { return pick(0, oneIn) == 0 ? pick(0, 1) : 2; }
    // One to three segments (`linearInTen` of ten linear, some without length), an intro and an outro one
    // time in `easeOneIn` + 1 each, a next key one time in five.
    void shape(TLEvent_PropInterp& e, int start, int linearInTen, int easeOneIn) {
        e.Curves().resize(static_cast<size_t>(pick(1, 3)));
        for (TLEvent_PropInterp::BezCurveInfo& c : e.Curves()) {
            c.m_mode = pick(0, 9) < linearInTen ? TLEvent_PropInterp::kLinear : pick(0, 3);
            c.m_duration = pick(0, 9) == 0 ? pick(-50, 0) : pick(1, 700);
            c.m_from = value(kind(easeOneIn));
            c.m_to = value(kind(easeOneIn));
            c.m_ctrl1 = tPoint<float>(static_cast<float>(pick(0, 100)), static_cast<float>(pick(-5, 5)));
            c.m_ctrl2 = tPoint<float>(static_cast<float>(pick(-100, 0)), static_cast<float>(pick(-5, 5)));
        }
        if (pick(0, easeOneIn) == 0)
            e.SetIntro(pick(-10, 300), value(2), value(2), static_cast<AnimationEquations>(pick(1, 41)));
        if (pick(0, easeOneIn) == 0) {
            const int outroStart = pick(0, 900);
            e.SetOutro(outroStart, outroStart + pick(-10, 300), value(2), value(2),
                       static_cast<AnimationEquations>(pick(1, 41)));
        }
        if (pick(0, 4) == 0)
            e.SetNextKeyTime(start + pick(0, 1500));
    }

private:
    std::mt19937 m_rng;
};

// The same kind of value, floats and doubles to the bit.
bool sameValue(const IVariant& a, const IVariant& b) {
    if (a.type() != b.type())
        return false;
    if (a.type() == IVariant::kFloat32)
        return std::bit_cast<uint32_t>(a.toFloat32()) == std::bit_cast<uint32_t>(b.toFloat32());
    if (a.type() == IVariant::kDouble)
        return std::bit_cast<uint64_t>(a.toDouble()) == std::bit_cast<uint64_t>(b.toDouble());
    return a == b;
}

// A frame sets what GetIntegral gives for the same time (the general evaluation), to the bit and with the
// same kind of value, and leaves the event running or stopped alike: many random events of every segment
// mode, with and without intro, outro and next key, float and other value kinds, at times before, inside
// and past their span.
TEST_F(PropEvents, FramesSetWhatTheIntegralGives) {
    RandomInterps random(20261215);
    auto pick = [&](int lo, int hi) { return random.pick(lo, hi); };
    int inner = 0;
    for (int round = 0; round < 4000; ++round) {
        const int start = pick(-200, 800);
        // Mostly float properties and values (the common case), sometimes other kinds.
        const int firstKind = random.kind(5);
        TLEvent_PropInterp e(INodeRef(m_node), start);
        e.AddProp(nullptr, &g_PropDef_Angle, random.value(firstKind));
        e.EditToProps()[0].value = random.value(firstKind);
        random.shape(e, start, 6, 3);
        if (pick(0, 1) == 0)
            e.UpdateBezier();
        ASSERT_TRUE(e.Execute(nullptr));
        for (int frame = 0; frame < 6; ++frame) {
            const int time = start + pick(-100, 2000);
            TLEvent_PropInterp reference(e);
            reference.SetNextKeyTime(e.GetNextKeyTime()); // (a copy starts without a next key)
            const int setsBefore = m_node->m_sets;
            e.ExecuteAtTime(time);
            if (m_node->m_sets == setsBefore) {
                // No value set: the event had not started, or its next key had come.
                EXPECT_TRUE(time < start || (e.GetNextKeyTime() != -1 && time > e.EndTime())) << round;
                EXPECT_FALSE(e.IsActiveInterpolation()) << round;
                continue;
            }
            if (time < start || time > reference.EndTime())
                reference.EnabledInterpolation(false);
            const IVariant expected = reference.GetIntegral(time);
            ASSERT_EQ(e.GetCurrentProps().size(), 1u);
            EXPECT_TRUE(sameValue(e.GetCurrentProps().front().value, expected))
                << round << " at " << time << ": " << e.GetCurrentProps().front().value.toString() << " vs "
                << expected.toString();
            EXPECT_TRUE(sameValue(m_node->m_angle, expected)) << round;
            EXPECT_EQ(e.IsActiveInterpolation(), reference.IsActiveInterpolation())
                << round << " at " << time;
            inner += e.GetCurrentProps().front().value.type() == IVariant::kFloat32 && time > start &&
                     time < reference.EndTime();
        }
    }
    // The common case (a float inside a span) was among them, many times.
    EXPECT_GT(inner, 2000);
}

// A group that refuses the location axes in its Set (as a screen component does) and one that counts its
// moves: classes derived from the group, whose frames take the general way.
class AxisRefusingGroup : public MGroup {
public:
    using MGroup::MGroup;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override {
        if (it != end && (it->info == &g_PropDef_GroupLocationX || it->info == &g_PropDef_GroupLocationY))
            return 0;
        return MGroup::Set(it, end);
    }
};

class MoveCountingGroup : public MGroup {
public:
    using MGroup::MGroup;
    bool SetGLocation(float x, float y) override {
        ++m_moves;
        return MGroup::SetGLocation(x, y);
    }
    int m_moves = 0;
};

// A frame of an interpolation of a group's location axis leaves the group as the general way does (the
// value GetIntegral gives, sent through the node's SetPropValues to a twin of the same class): the same
// location to the bit, the same count of scene changes (bounds and property notifications), the same
// scratch entry. Plain groups (the direct way), a class that refuses the axes, one that counts its moves,
// and a timeline; float and other values, every segment mode, eases and next keys, times around the span.
TEST(PropEventsGroupAxes, FramesMoveTheGroupAsSetWould) {
    ISceneGraphFactory factory;
    FileBase file("Scene");
    RandomInterps random(20261216);
    auto pick = [&](int lo, int hi) { return random.pick(lo, hi); };
    auto makeNode = [](int cls) -> MGroup* {
        switch (cls) {
        case 1:
            return new AxisRefusingGroup("actor");
        case 2:
            return new MoveCountingGroup("actor");
        case 3:
            return new ITimeline2("actor");
        default:
            return new MGroup("actor");
        }
    };
    auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    int direct = 0;
    for (int round = 0; round < 3000; ++round) {
        const int cls = pick(0, 9) < 6 ? 0 : pick(1, 3);
        // The event's node and its twin, each below a group of its own (the bounds notice climbs alike).
        auto* parentA = new MGroup("a");
        auto* parentB = new MGroup("b");
        file.InsertChild(parentA, -1);
        file.InsertChild(parentB, -1);
        MGroup* node = makeNode(cls);
        MGroup* twin = makeNode(cls);
        parentA->InsertChild(node, -1);
        parentB->InsertChild(twin, -1);
        const float x0 = static_cast<float>(pick(-50, 50));
        const float y0 = static_cast<float>(pick(-50, 50));
        node->SetGLocation(x0, y0);
        twin->SetGLocation(x0, y0);

        const _data_member_info* axis =
            pick(0, 1) == 0 ? &g_PropDef_GroupLocationX : &g_PropDef_GroupLocationY;
        const int start = pick(-200, 800);
        const int firstKind = random.kind(5);
        TLEvent_PropInterp e(INodeRef(node), start);
        e.AddProp(nullptr, axis, random.value(firstKind));
        e.EditToProps()[0].value = random.value(firstKind);
        random.shape(e, start, 7, 5);
        ASSERT_TRUE(e.Execute(nullptr));
        IPropertyList startKey = e.GetProps();
        twin->SetPropValues(startKey);
        for (int frame = 0; frame < 6; ++frame) {
            const int time = start + pick(-100, 2000);
            TLEvent_PropInterp reference(e);
            reference.SetNextKeyTime(e.GetNextKeyTime()); // (a copy starts without a next key)
            const bool sets = time >= start && (e.GetNextKeyTime() == -1 || time <= e.EndTime());
            const uint64_t changesBefore = ISceneGNode::SceneChangeCount();
            e.ExecuteAtTime(time);
            const uint64_t changes = ISceneGNode::SceneChangeCount() - changesBefore;
            if (sets) {
                if (time < start || time > reference.EndTime())
                    reference.EnabledInterpolation(false);
                const IVariant expected = reference.GetIntegral(time);
                ASSERT_EQ(e.GetCurrentProps().size(), 1u);
                EXPECT_EQ(e.GetCurrentProps().front().info, axis);
                EXPECT_TRUE(sameValue(e.GetCurrentProps().front().value, expected))
                    << round << " at " << time << ": " << e.GetCurrentProps().front().value.toString()
                    << " vs " << expected.toString();
                IPropertyList sent{IProperty(nullptr, axis, expected)};
                const uint64_t twinBefore = ISceneGNode::SceneChangeCount();
                twin->SetPropValues(sent);
                EXPECT_EQ(changes, ISceneGNode::SceneChangeCount() - twinBefore) << round << " at " << time;
                direct += cls == 0 && expected.type() == IVariant::kFloat32 && time > start &&
                          time < reference.EndTime();
            } else {
                EXPECT_EQ(changes, 0u) << round;
            }
            EXPECT_EQ(bits(node->GetGLocation().x), bits(twin->GetGLocation().x)) << round << " at " << time;
            EXPECT_EQ(bits(node->GetGLocation().y), bits(twin->GetGLocation().y)) << round << " at " << time;
            if (cls == 2)
                EXPECT_EQ(static_cast<MoveCountingGroup*>(node)->m_moves,
                          static_cast<MoveCountingGroup*>(twin)->m_moves)
                    << round;
        }
        if (cls == 1) { // refused: never moved
            EXPECT_EQ(node->GetGLocation().x, x0);
            EXPECT_EQ(node->GetGLocation().y, y0);
        }
        file.RemoveAndDeleteChild(parentA);
        file.RemoveAndDeleteChild(parentB);
    }
    // The direct way (a float of a plain group inside a span) was among them, many times.
    EXPECT_GT(direct, 1500);
}

} // namespace propeventstest
