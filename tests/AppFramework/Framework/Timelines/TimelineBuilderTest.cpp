// The event timeline's builder: the controller paths of a node (compound sub-properties in order, the
// fallback to unflagged pins, a node behind a global reference, the default path), the new audio-track group
// with its silent first child, and the events it appends (a take chosen by name, Bezier curve styles).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/PinTestNodes.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/IAudioTrackGroup.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Framework/Timelines/Timeline2Builder.h"
#include "Utils/Text/UniqueString.h"

namespace timelinebuildertest {

using pintestnodes::addPin;
using pintestnodes::U;

// Plain strings let gtest compare whole lists and print readable differences.
std::vector<std::string> texts(const std::vector<QXString<char>>& paths) {
    return std::vector<std::string>(paths.begin(), paths.end());
}

// Holds a small scene with Ball below the timeline TL, since the builder writes its paths from the
// timeline down to the node. A test adds pins before it asks for paths, as the paths come from
// them.
class Builder : public testing::Test {
protected:
    void SetUp() override {
        m_scene.InsertChild(m_timeline, -1);
        m_timeline->InsertChild(m_ball, -1);
    }
    ISceneGraphFactory m_factory;
    ISceneGraph m_scene{"Scene"};
    ITimeline2* m_timeline = new ITimeline2("TL");
    MGroup* m_ball = new MGroup("Ball");
};

TEST_F(Builder, CompoundPinGivesItsPathThenOneForEachSubProperty) {
    // 0x81 includes bit seven, the flag that selects a pin for the controller paths; the next test
    // covers pins without it.
    addPin(*m_ball, "Location", &g_PropDef_Location, 0x81);
    Timeline2Builder builder(m_timeline);
    // Location is compound, so the single pin yields three paths: the property itself, then its X
    // and Y parts. The vector comparison fixes this order too.
    EXPECT_EQ(
        texts(builder.BuildControllerPaths(m_ball, "")),
        (std::vector<std::string>{"@Ball:Ball:Ball:Location:Location", "@Ball:Ball:Ball:Location:Location.X",
                                  "@Ball:Ball:Ball:Location:Location.Y"}));
    const size_t before = m_timeline->Controllers().size();
    // The result counts the paths, here 3, and the timeline's own controller list must stay as
    // long as it was.
    EXPECT_EQ(builder.AddPackagedNodeToTimeline(m_ball, 0, "", 0), 3);
    EXPECT_EQ(m_timeline->Controllers().size(), before);
}

TEST_F(Builder, WithoutBitSevenTheUnfilteredInputPinsCount) {
    addPin(*m_ball, "Angle", &g_PropDef_Angle, IPin::kInput);
    addPin(*m_ball, "Size", &g_PropDef_Scale, IPin::kOutput);
    Timeline2Builder builder(m_timeline);
    const std::vector<std::string> paths = texts(builder.BuildControllerPaths(m_ball, ""));
    // The group's own input pins come first, then the added one; the output-only pin is left out.
    ASSERT_FALSE(paths.empty());
    // Comparing just the last path keeps the test independent of how many input pins a group
    // brings along.
    EXPECT_EQ(paths.back(), "@Ball:Ball:Ball:Angle:Angle");
    for (const std::string& path : paths)
        EXPECT_EQ(path.find("Size"), std::string::npos) << path;
    // A null node is accepted and counts as zero paths.
    EXPECT_EQ(builder.AddPackagedNodeToTimeline(nullptr, 0, "", 0), 0);
}

TEST_F(Builder, GlobalReferenceNamesTheNodeAndWhatItsPinsReach) {
    auto* arm = new MGroup("Arm");
    m_ball->InsertChild(arm, -1);
    addPin(*arm, "Angle", &g_PropDef_Angle, 0x81);
    // This pin leads to the child "Arm" instead of naming a value, so the path continues with a
    // second "@" section for that node and ends with the Angle pin found there.
    addPin(*m_ball, "Arm", &g_PropDef_ThisNode, 0x81, "Arm");
    // The reference has to exist before the paths are built. It puts "G Hero" where the plain path
    // would have "Ball", and nodes reached from there extend it, as in "G Hero.Arm".
    ASSERT_TRUE(m_scene.GetGlobalReferences().AddReference(U("Hero"), m_ball, nullptr, 0));
    Timeline2Builder builder(m_timeline);
    EXPECT_EQ(texts(builder.BuildControllerPaths(m_ball, "")),
              (std::vector<std::string>{"@Ball:G Hero:Ball@Arm:G Hero.Arm:Arm:Angle:Angle"}));
}

TEST_F(Builder, EmptyPathFallsBackToTheDefault) {
    addPin(*m_timeline, "Angle", &g_PropDef_Angle, 0x81);
    Timeline2Builder builder(m_timeline);
    // The node is the timeline itself, so its path from the timeline is empty and the second
    // argument fills that field. In the tests above the argument is empty because a real path
    // exists.
    EXPECT_EQ(texts(builder.BuildControllerPaths(m_timeline, "Default")),
              (std::vector<std::string>{"@TL:Default:TL:Angle:Angle"}));
}

TEST_F(Builder, NewAudioTrackIsAGroupWithTheSilenceFirst) {
    Timeline2Builder none(nullptr);
    EXPECT_EQ(none.AddNewAudioTrack("Line"), nullptr);
    Timeline2Builder builder(m_timeline);
    ISceneGNode* node = builder.AddNewAudioTrack("Line");
    auto* group = dynamic_cast<IAudioTrackGroup*>(node);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(*group->GetName(), "Line");
    // The new group comes back without a parent, so placing it is left to the caller, as is done
    // further down.
    EXPECT_EQ(group->GetParent(), nullptr);
    ASSERT_EQ(group->GetNumChildren(), 1);
    EXPECT_EQ(group->GetNthChild(0)->GetType(), 57);
    EXPECT_EQ(group->GetNthChild(0)->GetName(), IAudioTrackGroup::GetSilenceName());
    // Although the group itself is not attached, the call has made sure that the timeline has its
    // audio root.
    EXPECT_NE(m_timeline->GetChildNamed(U("_Audio Tracks")), nullptr);

    // A change event without a value takes the name of the group's last child: the take.
    group->InsertChild(new IAudioTrack2("Take"), -1);
    // The group goes below the audio root that AddNewAudioTrack provided. It now holds the silence
    // at index 0 and "Take" at index 1, so the last child differs from the first.
    m_timeline->GetAudioRootNode()->GetGroupInterface()->InsertChild(group, -1);
    TLEventController controller(m_timeline);
    controller.SetNode(group);
    controller.SetProperty(U("Audio"), &g_PropDef_ActiveAudioIndex);
    TLEvent_PropChange* event = builder.AppendPropChgEvent(&controller, 250, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->GetStartTime(), 250);
    // The event stores the child's name as its value, not its index, although the property is an
    // index.
    ASSERT_EQ(event->GetProps().size(), 1u);
    EXPECT_EQ(event->GetProps()[0].value.toString(), "Take");
    // A node without children: nothing appended.
    TLEventController empty(m_timeline);
    // Ball has no children and so offers no name to use as the value.
    empty.SetNode(m_ball);
    empty.SetProperty(U("Audio"), &g_PropDef_ActiveAudioIndex);
    EXPECT_EQ(builder.AppendPropChgEvent(&empty, 0, nullptr), nullptr);
}

TEST_F(Builder, InterpolationCurveStylesSetTheControlPoints) {
    Timeline2Builder builder(m_timeline);
    TLEventController controller(m_timeline);
    controller.SetNode(m_ball);
    controller.SetProperty(U("Angle"), &g_PropDef_Angle);
    struct Case {
        int style;
        float x1, y1, x2, y2;
    };
    // The expected control points are offsets, as the negative x shows: in a segment running from
    // 0 to 1000, -500 cannot be a time. 500 is half the duration and 50 is half the value range of
    // 100, not half of the 80 between the two end values 10 and 90.
    const Case cases[] = {{4, 500, 0, -500, 0}, {11, 0, 0, 0, 0}, {2, 0, -50, 0, -50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        Timeline2Builder::InterpData data;
        data.m_segmentMode = 2;
        data.m_curveStyle = c.style;
        // An intro ending at 0 and an outro that starts and ends at 1000 take no time, which
        // leaves the whole 1000 ms to the segment checked below.
        data.m_introEnd = 0;
        data.m_outroStart = 1000;
        data.m_outroEnd = 1000;
        data.m_minValue = 0;
        data.m_maxValue = 100;
        data.m_introTo = IVariant(10.0f);
        data.m_outroFrom = IVariant(90.0f);
        TLEvent_PropInterp* event = builder.AppendPropInterpEvent(&controller, 0, data);
        ASSERT_NE(event, nullptr);
        ASSERT_FALSE(event->Curves().empty());
        const auto& segment = event->Curves()[0];
        EXPECT_EQ(segment.m_duration, 1000);
        EXPECT_EQ(segment.m_ctrl1.x, c.x1);
        EXPECT_EQ(segment.m_ctrl1.y, c.y1);
        EXPECT_EQ(segment.m_ctrl2.x, c.x2);
        EXPECT_EQ(segment.m_ctrl2.y, c.y2);
        EXPECT_EQ(event->GetMinValue(), 0.0f);
        EXPECT_EQ(event->GetMaxValue(), 100.0f);
    }
}

} // namespace timelinebuildertest
