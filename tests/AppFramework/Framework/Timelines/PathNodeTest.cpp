// The path factory node: walking a path into connected pins (location, angle, key index and location), the
// relative loop, commands at path points, timing edits while walking, "PathData" replacing the path mid-walk,
// deactivation with finish-on-abort, and records of every format branch read from fixtures.
#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/PinTestNodes.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/AFactoryNode.h"
#include "AppFramework/Framework/Timelines/IFactoryPath2dNode.h"
#include "AppFramework/Framework/Timelines/TimelineNodeRecords.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace pathnodetest {

using pintestnodes::ValueNode;

// A scene that records the commands routed to it and the task notifications of its children.
class CommandScene : public IScene {
public:
    // The name is copied into a string of its own, so the list stays valid after the request is
    // gone.
    bool OnCommand(ICommandSGRoutedRequest& request) override {
        commands.push_back(std::string(request.GetCommandName()));
        return true;
    }
    // Property changes arrive while a node walks and would swamp the list. Without them, a test
    // can compare the task codes as one exact sequence.
    void OnChildNotification(ChildNotification& n) override {
        if (n.m_code != ChildNotification::kPropertiesChanged)
            codes.push_back(n.m_code);
    }
    std::vector<std::string> commands;
    std::vector<uint32_t> codes;
};

IGeoPath2d line(float x0, float y0, float x1, float y1) {
    IGeoPath2d path;
    path.AddMoveTo(x0, y0);
    path.AddLineTo(x1, y1);
    return path;
}

// Puts a walker and a target with a "Pos" pin side by side in one scene. A test sets the path,
// then a connection or a command, then activates the node and drives it with frame().
class PathNode : public ::testing::Test {
protected:
    PathNode() {
        m_scene.InsertChild(m_target, -1);
        pintestnodes::addPin(*m_target, "Pos", &g_PropDef_Location);
        m_scene.InsertChild(m_node, -1);
    }
    void setPath(const IGeoPath2d& path, float duration, AFactory::AtEndAction_t action) {
        m_node->GetPathFactory().SetDuration(duration);
        m_node->GetPathFactory().SetPath(path);
        m_node->GetPathFactory().SetEndAction(action);
    }
    // Links the walker's own "Location" output, named by the empty path, to the sibling's pin.
    // Besides carrying the value, the link gives the node a reason to walk, so most tests here
    // need it or a command.
    void connect() {
        IPinConnectionLinkList list;
        auto* entry = new IPinConnectionLink();
        entry->SetOutput("", "Location");
        entry->SetInput("../target", "Pos");
        list.Add(entry);
        m_node->SetInitialConnections(list, false);
    }
    // The argument is the scene's time, not a step: frame(500) after frame(0) moves the walk on by
    // 500 ms.
    void frame(int simulationMs) {
        IUpdateContext ctx;
        ctx.m_time = simulationMs;
        m_node->UpdateTraversal(ctx);
    }
    // Counts how often one code has been heard since the list was last cleared.
    int count(uint32_t code) const {
        int n = 0;
        for (uint32_t c : m_scene.codes)
            n += c == code ? 1 : 0;
        return n;
    }

    // Members are built in this order, so the factory and the scene exist before the nodes are
    // created and inserted.
    ISceneGraphFactory m_factory;
    CommandScene m_scene;
    ValueNode* m_target = new ValueNode("target");
    IFactoryPath2dNode* m_node = new IFactoryPath2dNode("walker");
};

TEST_F(PathNode, WithoutConnectionOrCommandNothingMoves) {
    setPath(line(0, 0, 100, 0), 2.0f, AFactory::AtEndStop);
    m_node->onActiveTraversal(true);
    // The frames cover 5 seconds, more than twice the path's duration, so a walk that had started
    // would have finished by now.
    for (int t = 0; t <= 5000; t += 100)
        frame(t);
    EXPECT_EQ(m_node->GetLocation().x, 0.0f);
    EXPECT_FALSE(m_node->IsFinished());
}

TEST_F(PathNode, WalksIntoTheConnectedPin) {
    struct Case {
        float x1, y1;
        tPoint<float> half;
        float angle;
    };
    // Half is the place after one of the two seconds. The second line runs towards negative y, and
    // the arctangent of (-100, 0) is -90 degrees, so angles are given in degrees.
    const Case cases[] = {{100, 0, {50, 0}, 0.0f}, {0, -100, {0, -50}, -90.0f}};
    for (const Case& c : cases) {
        setPath(line(0, 0, c.x1, c.y1), 2.0f, AFactory::AtEndStop);
        connect();
        // The finish is counted per case, so the codes of the case before must go first.
        m_scene.codes.clear();
        m_node->onActiveTraversal(true);
        // The first frame after activation fixes the start of the walk. A walk timed from zero
        // would be over at 40 seconds, but here 41 seconds is one second in, the middle of the
        // path.
        frame(40'000);
        frame(41'000);
        EXPECT_FLOAT_EQ(m_node->GetLocation().x, c.half.x);
        EXPECT_FLOAT_EQ(m_node->GetLocation().y, c.half.y);
        EXPECT_FLOAT_EQ(m_target->m_location[0], c.half.x) << "carried by the pin";
        EXPECT_FLOAT_EQ(m_target->m_location[1], c.half.y);
        EXPECT_FLOAT_EQ(m_node->GetAngle(), c.angle);
        EXPECT_EQ(m_node->GetKeyIndex(), 0);
        EXPECT_FALSE(m_node->IsFinished());
        frame(42'000);
        EXPECT_FLOAT_EQ(m_node->GetLocation().x, c.x1);
        EXPECT_FLOAT_EQ(m_node->GetLocation().y, c.y1);
        EXPECT_EQ(m_node->GetKeyIndex(), 0) << "segment 1 - 1";
        EXPECT_FLOAT_EQ(m_node->GetKeyLocation().x, c.x1);
        EXPECT_FLOAT_EQ(m_node->GetKeyLocation().y, c.y1);
        EXPECT_TRUE(m_node->IsFinished());
        EXPECT_EQ(count(ChildNotification::kTaskFinished), 1);
        // Deactivating ends this walk, so the next case can set its path on an idle node and start
        // afresh.
        m_node->onActiveTraversal(false);
    }
}

TEST_F(PathNode, RelativeLoopsMoveOnBySpan) {
    // The path starts away from (0,0), so relative and absolute output differ.
    setPath(line(10, 10, 110, 10), 1.0f, AFactory::AtEndLoop);
    m_node->SetOutputRelative(true);
    connect();
    m_node->onActiveTraversal(true);
    frame(0);
    for (int t = 100; t <= 1500; t += 100)
        frame(t);
    // One whole pass adds the span of 100, and half of the second adds 50, which makes 150. In y
    // the path does not leave its start, so the output is 0 and not 10.
    EXPECT_NEAR(m_node->GetLocation().x, 150.0f, 1e-3);
    EXPECT_NEAR(m_node->GetLocation().y, 0.0f, 1e-3);
    EXPECT_FALSE(m_node->IsFinished());
}

TEST_F(PathNode, CommandAtEveryPathPointPassed) {
    IGeoPath2d path;
    path.AddMoveTo(0, 0);
    path.AddLineTo(100, 0);
    path.AddLineTo(100, 100);
    setPath(path, 2.0f, AFactory::AtEndStop);
    // No connection is made here: the command alone is enough to make the node walk.
    m_node->SetCommand(UniqueString::Get("Step"));
    m_node->onActiveTraversal(true);
    EXPECT_EQ(m_scene.commands, (std::vector<std::string>{"Step"})) << "the opening move, on activation";
    frame(0);
    // Both lines are 100 long and share 2 seconds, one each. At 500 ms the walk is between points
    // and sends nothing.
    frame(500);
    EXPECT_EQ(m_scene.commands.size(), 1u);
    // At 1100 ms the corner at 1 second has been passed, and at 2100 ms the end at 2 seconds, so
    // each of these frames adds one command.
    frame(1100);
    EXPECT_EQ(m_scene.commands.size(), 2u);
    frame(2100);
    EXPECT_EQ(m_scene.commands.size(), 3u);
    EXPECT_TRUE(m_node->IsFinished());
}

TEST_F(PathNode, DurationChangedWhileWalking) {
    setPath(line(0, 0, 100, 0), 2.0f, AFactory::AtEndStop);
    connect();
    m_node->onActiveTraversal(true);
    frame(0);
    frame(500);
    ASSERT_FLOAT_EQ(m_node->GetLocation().x, 25.0f);
    IPropertyList values{IProperty(nullptr, &g_PropDef_DurationSecs, IVariant(4.0f))};
    // Set takes both iterators by reference and may move the first, so they have to be variables
    // and not temporary values.
    auto it = values.begin();
    auto end = values.end();
    m_node->Set(it, end);
    frame(1000);
    // The time walked so far is kept and placed on the new timing: 1 of 4 seconds is 25. Had the
    // walk gone on from its old place at the new speed, it would stand at 37.5.
    EXPECT_FLOAT_EQ(m_node->GetLocation().x, 25.0f) << "one second on the new timing";
    EXPECT_EQ(m_node->GetTotalTime(), 4000u);
}

TEST_F(PathNode, EmptyStoppingPathFinishesOnActivation) {
    // Nothing to walk and no time to spend: the node finishes during activation, before any frame,
    // and must report it exactly once.
    setPath(IGeoPath2d(), 0.0f, AFactory::AtEndStop);
    connect();
    m_node->onActiveTraversal(true);
    EXPECT_TRUE(m_node->IsFinished());
    EXPECT_EQ(count(ChildNotification::kTaskFinished), 1);
}

TEST_F(PathNode, ALoopOfNoLengthTakesOnePassPerFrame) {
    setPath(line(0, 0, 100, 0), 0.0f, AFactory::AtEndLoop);
    m_node->SetCommand(UniqueString::Get("Lap"));
    m_node->onActiveTraversal(true);
    // Activation can send commands of its own, so the counts below start after it.
    const size_t atStart = m_scene.commands.size();
    frame(0);
    frame(16);
    const size_t perFrame = m_scene.commands.size() - atStart;
    frame(10'000);
    // The first two frames set the measure. The third lies almost 10 seconds later and may add
    // about as many commands again. If the laps grew with the time passed, a loop of zero duration
    // would have no end.
    EXPECT_LE(m_scene.commands.size() - atStart, 2 * perFrame + 2) << "a long frame is no longer walk";
    EXPECT_FALSE(m_node->IsFinished());
    EXPECT_FLOAT_EQ(m_node->GetLocation().x, 100.0f);
}

TEST_F(PathNode, DeactivationWithFinishOnAbort) {
    setPath(line(0, 0, 100, 0), 2.0f, AFactory::AtEndStop);
    connect();
    // Set before activation, so the flag is in force when the walk is broken off.
    IPropertyList values{IProperty(nullptr, &g_PropDef_FinishOnAbort, IVariant(true))};
    auto it = values.begin();
    auto end = values.end();
    m_node->Set(it, end);
    m_node->onActiveTraversal(true);
    frame(0);
    frame(500);
    // The walk is a quarter done, at x = 25. Breaking it off with this flag jumps to the end of
    // the path and reports the abort first and the finish after it.
    m_node->onActiveTraversal(false);
    EXPECT_EQ(m_scene.codes,
              (std::vector<uint32_t>{ChildNotification::kTaskUnderWay, ChildNotification::kTaskAborted,
                                     ChildNotification::kTaskFinished}));
    EXPECT_FLOAT_EQ(m_node->GetLocation().x, 100.0f);
    EXPECT_TRUE(m_node->IsFinished());
}

TEST_F(PathNode, PathDataMidWalkGivesTheUninterruptedWalk) {
    IGeoPath2d path;
    // The lines are 100 and 300 long, so the reference's 4 seconds split into 1 and 3.
    path.AddMoveTo(0, 0);
    path.AddLineTo(100, 0);
    path.AddLineTo(100, 300);
    // The reference: a second node walking the new path from the start.
    auto* reference = new IFactoryPath2dNode("reference");
    m_scene.InsertChild(reference, -1);
    reference->GetPathFactory().SetDuration(4.0f);
    reference->GetPathFactory().SetPath(path);
    reference->SetCommand(UniqueString::Get("x"));
    std::vector<float> durations;
    reference->GetPathFactory().GetInterpolator().GetSegmentDurations(durations);

    // The walker starts on another path with another speed: after 600 ms it is at x = 30, the
    // reference at x = 60. What follows can agree only if the new path takes over the time already
    // walked.
    setPath(line(0, 0, 50, 0), 1.0f, AFactory::AtEndStop);
    m_node->SetCommand(UniqueString::Get("x"));
    m_node->onActiveTraversal(true);
    reference->onActiveTraversal(true);
    IUpdateContext ctx;
    // Both nodes get the same context, so their clocks cannot drift apart.
    for (int t : {0, 300, 600}) {
        ctx.m_time = t;
        m_node->UpdateTraversal(ctx);
        reference->UpdateTraversal(ctx);
    }
    MemStorage bytes(true);
    reference->WritePathData(bytes);
    IPropertyList values{IProperty(nullptr, &g_PropDef_PathData, IVariant(bytes.m_buffer))};
    auto it = values.begin();
    auto end = values.end();
    m_node->Set(it, end);
    // The times fall on both lines: 900 ms gives (90,0), 1700 ms gives (100,70), 2600 ms gives
    // (100,160) and 3900 ms gives (100,290).
    for (int t : {900, 1700, 2600, 3900}) {
        ctx.m_time = t;
        m_node->UpdateTraversal(ctx);
        reference->UpdateTraversal(ctx);
        // Positions may differ by a rounding error, since the two walks reached this time in
        // different steps. The key index must be equal.
        EXPECT_NEAR(m_node->GetLocation().x, reference->GetLocation().x, 1e-3) << t;
        EXPECT_NEAR(m_node->GetLocation().y, reference->GetLocation().y, 1e-3) << t;
        EXPECT_EQ(m_node->GetKeyIndex(), reference->GetKeyIndex()) << t;
        EXPECT_FLOAT_EQ(m_node->GetAngle(), reference->GetAngle()) << t;
    }

    // An empty path is followed by a count of a million with no data behind it. Set must throw
    // when the count does not fit the path or the bytes.
    MemStorage lying(true);
    IGeoPath2d().Write(lying);
    lying << 1'000'000u;
    IPropertyList bad{IProperty(nullptr, &g_PropDef_PathData, IVariant(lying.m_buffer))};
    auto badIt = bad.begin();
    auto badEnd = bad.end();
    EXPECT_THROW(m_node->Set(badIt, badEnd), IException);
}

// A group that is not of the group class itself: its location is set through Set and its entries.
class EntriesGroup : public MGroup {
public:
    explicit EntriesGroup(const char* name) : MGroup(name) {}
};

// A group whose Set sees every write (a subclass may treat the location otherwise: it must be asked).
class CountingGroup : public MGroup {
public:
    explicit CountingGroup(const char* name) : MGroup(name) {}
    // Counts the call and hands it on unchanged, so this group ends at the same place as the
    // others.
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override {
        ++sets;
        return MGroup::Set(it, end);
    }
    int sets = 0;
};

// Packs both floats into one number, x in the upper half. Comparing bits tells 0 from -0 and lets
// equal NaNs match, which a float comparison does not. The widening to 64 bits must come before
// the shift.
uint64_t bits(const tPoint<float>& p) {
    return uint64_t{std::bit_cast<uint32_t>(p.x)} << 32 | std::bit_cast<uint32_t>(p.y);
}

// Random walks send the location and the last path point's location through plain connections into groups
// of the group class (the short way, without entries), into a subclass and into a group that counts its Set
// calls (the entries' way), and through scaled and offset connections (whose values the entries' way
// changes): every target ends each frame where the entries' way puts it, bit for bit.
TEST(PathNodePoints, PlainConnectionsSetWhatTheEntriesSet) {
    ISceneGraphFactory factory;
    // The fixed seed makes a failing round come back in the next run.
    std::mt19937 rng(54);
    std::uniform_real_distribution<float> coordinate(-300.0f, 300.0f);
    std::uniform_int_distribution<int> step(1, 400);
    for (int round = 0; round < 20; ++round) {
        FileBase root("Scene");
        struct Target {
            const char* name;
            const char* output;
            MGroup* group;
            float scale, offset;
        };
        // Kept under its own type as well, because the table below holds plain group pointers and
        // the loop needs the count.
        auto* counting = new CountingGroup("counting");
        // The name serves as the node's name and as the connection's target path, so it must be
        // unique within the scene. Scale and offset apply to both coordinates.
        const Target targets[] = {
            {"group", "Location", new MGroup("group"), 1.0f, 0.0f},
            {"entries", "Location", new EntriesGroup("entries"), 1.0f, 0.0f},
            {"counting", "Location", counting, 1.0f, 0.0f},
            {"keyGroup", "KeyLocation", new MGroup("keyGroup"), 1.0f, 0.0f},
            {"keyEntries", "KeyLocation", new EntriesGroup("keyEntries"), 1.0f, 0.0f},
            {"scaled", "Location", new MGroup("scaled"), 2.0f, 0.0f},
            {"offset", "Location", new MGroup("offset"), 1.0f, 0.5f},
        };
        IPinConnectionLinkList list;
        for (const Target& t : targets) {
            // The group and its pin are in the scene before the connection that names them is
            // handed to the walker.
            root.InsertChild(t.group, -1);
            pintestnodes::addPin(*t.group, "Pos", &g_PropDef_GroupLocation);
            auto* entry = new IPinConnectionLink();
            entry->SetOutput("", t.output);
            entry->SetInput(std::string("../") + t.name, "Pos");
            entry->m_scaleBy = t.scale;
            entry->m_offsetBy = t.offset;
            list.Add(entry);
        }
        auto* walker = new IFactoryPath2dNode("walker");
        root.InsertChild(walker, -1);
        IGeoPath2d path;
        // Three random curves make a closed loop of 2 seconds. Thirty frames of up to 400 ms
        // usually pass the end several times, so wraps are covered too.
        path.AddMoveTo(coordinate(rng), coordinate(rng));
        for (int i = 0; i < 3; ++i)
            path.AddCCurveTo(coordinate(rng), coordinate(rng), coordinate(rng), coordinate(rng),
                             coordinate(rng), coordinate(rng));
        walker->GetPathFactory().SetDuration(2.0f);
        walker->GetPathFactory().SetPath(path);
        walker->GetPathFactory().SetEndAction(AFactory::AtEndLoop);
        walker->SetInitialConnections(list, false);
        root.onActiveTraversal(true);
        // A link that failed to resolve would leave its group unmoved for an unrelated reason, so
        // all seven must be there before anything is compared.
        ASSERT_EQ(walker->GetPinPackage()->GetConnections().size(), std::size(targets));
        IUpdateContext ctx;
        ctx.m_time = 0;
        for (int frame = 0; frame < 30; ++frame) {
            ctx.m_time += step(rng);
            const int setsBefore = counting->sets;
            const tPoint<float> before = walker->GetLocation();
            walker->UpdateTraversal(ctx);
            const tPoint<float> location = walker->GetLocation(), key = walker->GetKeyLocation();
            for (const Target& t : targets) {
                const tPoint<float> sent = std::string(t.output) == "Location" ? location : key;
                // The value arrives as scale times value plus offset: x = 10 gives 20 through the
                // doubled link and 10.5 through the shifted one.
                const tPoint<float> want(t.scale * sent.x + t.offset, t.scale * sent.y + t.offset);
                EXPECT_EQ(bits(t.group->GetGLocation()), bits(want))
                    << t.name << " round " << round << " frame " << frame;
            }
            // Asked only when the location moved: an unchanged value need not be sent again.
            if (bits(location) != bits(before))
                EXPECT_GT(counting->sets, setsBefore) << "the subclass's Set is asked";
        }
        // The short answer is Get's answer where it gives one, and none elsewhere.
        for (const _data_member_info* info : {&g_PropDef_LocationOut, &g_PropDef_PathPointLocationOut,
                                              &g_PropDef_XOut, &g_PropDef_AngleOut, &g_PropDef_Finished}) {
            // Get serves as the reference. A point comes back as two values, x and y, and any
            // other output as one.
            IPropertyList out;
            walker->Get(info, out, ISceneGNode::kValueAsHeld);
            // The start value is a place of no meaning, so an answer of true that leaves the point
            // unset would show up in the comparison.
            tPoint<float> point(-1.0f, -1.0f);
            if (walker->GetPointValue(info, point)) {
                ASSERT_EQ(out.size(), 2u);
                EXPECT_EQ(bits(point),
                          bits(tPoint<float>(out[0].value.toFloat32(), out[1].value.toFloat32())));
            } else {
                EXPECT_EQ(out.size(), 1u) << "declined only where Get gives no point";
            }
        }
        // The walker is stopped while the whole tree still exists, before the root goes out of
        // scope.
        root.onActiveTraversal(false);
    }
}

// A group that hears its walker's changes (a class of its own, so that they reach it) and notes, with each
// change list, the walker's outputs as they stand when it hears it.
class WatchingGroup : public MGroup {
public:
    using MGroup::MGroup;
    struct Outputs {
        tPoint<float> location, key;
        float angle = 0.0f;
        int32_t keyIndex = 0;
    };
    // Takes the four outputs together by value, so the copy stays as it was while the walk moves
    // on.
    static Outputs outputsOf(const IFactoryPath2dNode& walker) {
        return {walker.GetLocation(), walker.GetKeyLocation(), walker.GetAngle(), walker.GetKeyIndex()};
    }
    // One frame can pass several points. The outputs are therefore copied at the moment of each
    // report, since after the frame only the last state could be read. The notification then goes
    // on to the base class.
    void OnChildNotification(ChildNotification& n) override {
        if (n.m_code == ChildNotification::kPropertiesChanged && n.m_node == walker)
            heard.push_back({n.m_props, outputsOf(*walker)});
        MGroup::OnChildNotification(n);
    }
    struct Heard {
        std::vector<const _data_member_info*> props;
        Outputs outputs;
    };
    // The test fills this in once the walker is inserted; it marks whose changes are recorded.
    IFactoryPath2dNode* walker = nullptr;
    std::vector<Heard> heard;
};

// Walks of random lines (some level or upright, some back over their own points) and curves, absolute and
// relative, in frames that pass one point or many: every point passed reports the outputs that changed from
// the last report, in the outputs' order (location, x, y, angle, path point index, its location, x, y), and
// one scene change per list (two per single-property change: the finish).
TEST(PathNodeChanges, EachPointReportsTheOutputsThatChanged) {
    ISceneGraphFactory factory;
    std::mt19937 rng(5440);
    std::uniform_int_distribution<int> coordinate(-3, 3); // few values: coordinates often repeat
    std::uniform_int_distribution<int> step(1, 1500);
    size_t longest = 0; // the longest list heard: the walks include points where every output changes
    for (int round = 0; round < 60; ++round) {
        FileBase root("Scene");
        auto* parent = new WatchingGroup("parent");
        root.InsertChild(parent, -1);
        parent->SetGLocation(static_cast<float>(coordinate(rng)), 0.5f);
        auto* walker = new IFactoryPath2dNode("walker");
        parent->InsertChild(walker, -1);
        parent->walker = walker;
        IGeoPath2d path;
        path.AddMoveTo(static_cast<float>(coordinate(rng)), static_cast<float>(coordinate(rng)));
        // Targets are multiples of 10 from -30 to 30. About one segment in three is a curve, and
        // repeated coordinates give level, upright and even empty lines.
        for (int i = 0; i < 4; ++i) {
            const float x = static_cast<float>(coordinate(rng)) * 10.0f;
            const float y = static_cast<float>(coordinate(rng)) * 10.0f;
            if (rng() % 3 == 0)
                path.AddCCurveTo(y, x, 5.0f, -x, x, y);
            else
                path.AddLineTo(x, y);
        }
        // A pass takes 1 to 3 seconds and a frame up to 1.5, so a frame may stay within a segment,
        // cross several points or wrap.
        walker->GetPathFactory().SetDuration(1.0f + static_cast<float>(rng() % 3));
        walker->GetPathFactory().SetPath(path);
        walker->GetPathFactory().SetEndAction(rng() % 2 == 0 ? AFactory::AtEndLoop : AFactory::AtEndStop);
        walker->SetOutputRelative(rng() % 2 == 0);
        walker->SetCommand(UniqueString::Get("walk")); // a walker without connections walks for a command
        // (the finish is not reported to the parent as a task: the parent's own answer would count too)
        IPropertyList quiet{IProperty(nullptr, &g_PropDef_SendOnFinished, IVariant(false))};
        auto quietIt = quiet.begin();
        auto quietEnd = quiet.end();
        walker->Set(quietIt, quietEnd);
        root.onActiveTraversal(true);
        IUpdateContext ctx;
        ctx.m_time = 0;
        for (int frame = 0; frame < 12; ++frame) {
            ctx.m_time += step(rng);
            // Reports from activation and earlier frames are dropped, and the outputs are noted
            // just before the update as the base for the first comparison.
            parent->heard.clear();
            WatchingGroup::Outputs last = WatchingGroup::outputsOf(*walker);
            // The counter is shared by all nodes and keeps growing, so only the difference across
            // this one update means anything.
            const uint64_t changesBefore = ISceneGNode::SceneChangeCount();
            walker->UpdateTraversal(ctx);
            uint64_t changes = 0;
            for (const WatchingGroup::Heard& h : parent->heard) {
                // A list with one entry can also be a plain output change, such as the angle
                // alone, so the property is checked too. The finish leaves the last outputs as
                // they are.
                if (h.props.size() == 1 &&
                    (h.props[0] == &g_PropDef_Completed || h.props[0] == &g_PropDef_Finished)) {
                    changes += 2;
                    continue;
                }
                const WatchingGroup::Outputs& now = h.outputs;
                // The expected list is rebuilt from two states. A step along a level line that
                // keeps its angle gives the location and x. The key entries join when a path point
                // was passed and its place differs.
                std::vector<const _data_member_info*> want;
                if (now.location.x != last.location.x || now.location.y != last.location.y)
                    want.push_back(&g_PropDef_LocationOut);
                if (now.location.x != last.location.x)
                    want.push_back(&g_PropDef_XOut);
                if (now.location.y != last.location.y)
                    want.push_back(&g_PropDef_YOut);
                if (now.angle != last.angle)
                    want.push_back(&g_PropDef_AngleOut);
                if (now.keyIndex != last.keyIndex)
                    want.push_back(&g_PropDef_PathPointIndex);
                if (now.key.x != last.key.x || now.key.y != last.key.y)
                    want.push_back(&g_PropDef_PathPointLocationOut);
                if (now.key.x != last.key.x)
                    want.push_back(&g_PropDef_PathPointKey_X);
                if (now.key.y != last.key.y)
                    want.push_back(&g_PropDef_PathPointKey_Y);
                // Comparing the lists as vectors checks the order as well as the contents.
                EXPECT_EQ(h.props, want) << "round " << round << " frame " << frame;
                EXPECT_FALSE(want.empty()) << "a point that changed nothing reports nothing";
                longest = std::max(longest, want.size());
                // The next report is measured against this one and not against the start of the
                // frame, so a value that changes and changes back within a frame is expected
                // twice.
                last = now;
                changes += 1;
            }
            // A change to the scene that no report announced, or a report that changed nothing,
            // makes the two counts differ.
            EXPECT_EQ(ISceneGNode::SceneChangeCount() - changesBefore, changes)
                << "round " << round << " frame " << frame;
            // If an output moved after the last report, or without one, the state now differs from
            // the last state heard.
            const WatchingGroup::Outputs after = WatchingGroup::outputsOf(*walker);
            EXPECT_EQ(bits(after.location), bits(last.location)) << "every change was reported";
            EXPECT_EQ(bits(after.key), bits(last.key));
            EXPECT_EQ(after.keyIndex, last.keyIndex);
            EXPECT_EQ(std::bit_cast<uint32_t>(after.angle), std::bit_cast<uint32_t>(last.angle));
        }
        root.onActiveTraversal(false);
    }
    // Without this, the run could pass while the longest list was never put to the test. Changes
    // to the random choices above may have to keep such a point in.
    EXPECT_EQ(longest, 8u) << "no walk passed a point that changes all eight outputs";
}

// Records written by the independent script.
class PathRecord : public timelinetest::TimelineNodeRecords {
protected:
    // The strings are the name table the fixtures refer to, so their order matters: the commands
    // "A" and "B" in the checks below come from it.
    IFactoryPath2dNode* read(const std::string& fixture, uint32_t version) {
        return readRecord(fixture, version, new IFactoryPath2dNode(), {"G Hero", "Anims", "A", "B"});
    }
};

TEST_F(PathRecord, Branches) {
    IFactoryPath2dNode* current = read("path_current.bin", 0x90044);
    EXPECT_TRUE(current->IsOutputRelative());
    EXPECT_EQ(current->GetCommand(), UniqueString::Get("A"));
    EXPECT_EQ(current->GetTimeScale(), 0.5f);
    EXPECT_EQ(current->GetPathFactory().GetEndAction(), AFactory::AtEndLoop);
    MemStorage out(true);
    current->Write(out);
    // This comparison has to come before the next read, while path_current.bin is still the last
    // fixture loaded.
    EXPECT_EQ(std::string(out.m_buffer.begin(), out.m_buffer.end()), m_bytes) << "written back byte for byte";

    // The time scale here is 1, where the newer record gave 0.5: a record of this version leaves
    // the node at normal speed.
    IFactoryPath2dNode* older = read("path_90023.bin", 0x90023);
    EXPECT_EQ(older->GetCommand(), UniqueString::Get("B"));
    EXPECT_EQ(older->GetTimeScale(), 1.0f);

    // The oldest record yields no command either, and the node must report that as null and not as
    // an empty name.
    IFactoryPath2dNode* oldest = read("path_80004.bin", 0x80004);
    EXPECT_EQ(oldest->GetCommand(), nullptr);
    EXPECT_EQ(oldest->GetTimeScale(), 1.0f);
}

} // namespace pathnodetest
