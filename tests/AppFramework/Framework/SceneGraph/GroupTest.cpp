// The group node: children and their cap, order of traversals, activation and task counting, properties and
// the group record across format versions.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"

namespace grouptest {

// Gives the child names in child order, so one comparison checks both membership and position.
std::vector<std::string> names(const MGroup& g) {
    std::vector<std::string> out;
    for (ISceneGNode* c : g.GetChildren())
        out.push_back(*c->GetName());
    return out;
}

using Names = std::vector<std::string>;

// Appends children named "0" to n-1; index -1 means the end. The group takes over the new nodes.
void fill(MGroup& g, int n) {
    for (int i = 0; i < n; ++i)
        g.InsertChild(new ISceneGNode(std::to_string(i).c_str()), -1);
}

// Follows one group through its cap and another through reordering and removal. An index of -1 or
// one past the end means the last place, for inserting, moving and removing alike.
TEST(GroupChildren, CapInsertReorderRemove) {
    MGroup g("G");
    fill(g, 3);
    g.InsertChild(new ISceneGNode("end"), 99);
    g.InsertChild(new ISceneGNode("first"), 0);
    EXPECT_EQ(names(g), (Names{"first", "0", "1", "2", "end"}));
    // Lowering the cap below the current five children drops the three at the front and keeps the
    // last two.
    g.SetMaxChildren(2);
    EXPECT_EQ(names(g), (Names{"2", "end"}));
    g.InsertChild(new ISceneGNode("new"), -1);
    EXPECT_EQ(names(g), (Names{"end", "new"})) << "full: the first child goes";
    // Even with a cap of 0 the incoming child gets in: the two old ones go and the new one stays.
    g.SetMaxChildren(0);
    g.InsertChild(new ISceneGNode("only"), -1);
    EXPECT_EQ(names(g), (Names{"only"}));

    MGroup r("R");
    fill(r, 4);
    ISceneGNode* one = r.GetNthChild(1);
    EXPECT_TRUE(r.Reorder(one, -1));
    EXPECT_EQ(names(r), (Names{"0", "2", "3", "1"}));
    // Moving to 0 gives 1, 0, 2, 3; moving to 99 then puts the same node back at the end. The
    // check after both calls therefore sees the earlier order again.
    EXPECT_TRUE(r.Reorder(one, 0));
    EXPECT_TRUE(r.Reorder(one, 99));
    EXPECT_EQ(names(r), (Names{"0", "2", "3", "1"}));
    r.onActiveTraversal(false);
    ISceneGNode* zero = r.GetNthChild(0);
    EXPECT_TRUE(r.Reorder(zero, 0)) << "already there";
    ISceneGNode* last = r.GetNthChild(-1);
    // Index 99 takes the last child, "1". With false the node is detached but not deleted, so the
    // caller must delete it.
    EXPECT_TRUE(r.RemoveChild(99, false));
    EXPECT_EQ(last->GetParent(), nullptr);
    delete last;
    // With "1" gone, -1 now means "3". The pointer has to be fetched before the removal, as
    // nothing in the group leads to it afterwards.
    ISceneGNode* before = r.GetNthChild(-1);
    EXPECT_TRUE(r.RemoveChild(-1, false));
    delete before;
    EXPECT_EQ(names(r), (Names{"0", "2"}));
    EXPECT_FALSE(r.InsertChild(r.GetNthChild(0), -1)) << "already a child";
    // A group inside itself would make tree walks endless, so the insert is refused.
    EXPECT_FALSE(r.InsertChild(&r, -1));
}

// The tree is g with "0", "1" and "Sub", and "Deep" inside "Sub". Depth limits are tried on
// "Deep", which sits two levels down.
TEST(GroupChildren, LookupsAndSearches) {
    MGroup g("G");
    fill(g, 2);
    auto* sub = new MGroup("Sub");
    g.InsertChild(sub, -1);
    auto* deep = new ISceneGNode("Deep");
    sub->InsertChild(deep, -1);
    // Starts at a value that no lookup here gives, to prove that the index is written on success
    // and on failure.
    int index = 5;
    EXPECT_EQ(g.GetChildNamed(UniqueString::Get("Sub"), &index), sub);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(g.GetChildNamed(UniqueString::Get("None"), &index), nullptr);
    EXPECT_EQ(index, -1);
    // -1 stands for the last child, but other negative indexes are not counted from the end.
    EXPECT_EQ(g.GetNthChild(-2), nullptr);
    // A depth of -1 searches without limit, while 1 stops at the direct children. The same holds
    // for SearchForDescendant.
    EXPECT_TRUE(g.IsNodeAChildOf(deep, -1, false));
    EXPECT_FALSE(g.IsNodeAChildOf(deep, 1, false));
    EXPECT_EQ(g.SearchForDescendant(-1, UniqueString::Get("Deep")), deep);
    EXPECT_EQ(g.SearchForDescendant(1, UniqueString::Get("Deep")), nullptr);
    sub->SetInputEnabled(false);
    // The last argument leaves out branches whose input is disabled, so "Deep" is hidden by its
    // parent and not by its own state.
    EXPECT_EQ(g.SearchForDescendant(-1, UniqueString::Get("Deep"), nullptr, false, true), nullptr);
    const std::string cls = "MGroup";
    // With no name given, the class name alone decides, and the first match is "Sub".
    EXPECT_EQ(g.SearchForDescendant(-1, nullptr, UniqueString::Get(cls.c_str()), false, false), sub);
    // A text value is looked up as a child's name and a number is taken as the index. With three
    // children 3 is out of range and gives -1.
    EXPECT_EQ(g.getChildIndex(IProperty(nullptr, nullptr, IVariant("Sub"))), 2);
    EXPECT_EQ(g.getChildIndex(IProperty(nullptr, nullptr, IVariant(1))), 1);
    EXPECT_EQ(g.getChildIndex(IProperty(nullptr, nullptr, IVariant(3))), -1);
    EXPECT_FALSE(sub->InsertChild(&g, -1)) << "an ancestor never becomes a child";
}

// A leaf that writes the traversals reaching it to a shared log, so tests can check the order of
// visits. Activation is passed on to the base class to keep the node's state right; deactivation
// is passed on too but not logged.
class Recorder : public ISceneGNode {
public:
    Recorder(const char* name, std::vector<std::string>& log) : ISceneGNode(name), m_log(log) {}
    bool DrawTraversal(IDrawContext&) override {
        m_log.push_back(std::string("draw ") + *GetName());
        return true;
    }
    bool HitDetectTraversal(const IHitDetectContext&, IHitDetectReturnData& out) override {
        m_log.push_back(std::string("hit ") + *GetName());
        // Written even on a miss, so a later node that does hit must overwrite it. The test relies
        // on this to see that the result ends up as the node that reported the hit.
        out.m_hit = this;
        return m_hits;
    }
    void onActiveTraversal(bool active) override {
        if (active)
            m_log.push_back(std::string("activate ") + *GetName());
        ISceneGNode::onActiveTraversal(active);
    }
    // Held by reference: the log has to outlive the node. Tests declare it before the group, which
    // is destroyed first.
    std::vector<std::string>& m_log;
    bool m_hits = false;
};

// The least a draw context needs here: a clip rectangle that can be set and read back. The mask is
// ignored, as the recorders draw nothing.
class Commune : public IArtistCommune {
public:
    Commune() : IArtistCommune(kPix32, nullptr) {}
    const tRect<int>& GetClipRect() const override { return m_clip; }
    bool SetClipRect(const tRect<int>& r) override {
        m_clip = r;
        return true;
    }
    void SetClipMask(const IMaskState&) override {}
    tRect<int> m_clip{0, 0, 100, 100};
};

// Later children are drawn over earlier ones, so the hit test asks them in the opposite order and
// the topmost one gets the first chance.
TEST(GroupTraversals, DrawFirstToLastHitLastToFirst) {
    std::vector<std::string> log;
    MGroup g("G");
    g.SetUseBoundingVolume(false);
    auto* a = new Recorder("a", log);
    auto* b = new Recorder("b", log);
    g.InsertChild(a, -1);
    g.InsertChild(b, -1);
    Commune commune;
    IDrawContext ctx(&commune, nullptr, tRect<int>(0, 0, 100, 100));
    EXPECT_TRUE(g.DrawTraversal(ctx));
    // Node b is asked first and misses, so the search goes on to a, which hits.
    a->m_hits = true;
    IHitDetectReturnData out;
    EXPECT_TRUE(g.HitDetectTraversal(IHitDetectContext{}, out));
    EXPECT_EQ(out.m_hit, a);
    EXPECT_EQ(log, (std::vector<std::string>{"draw a", "draw b", "hit b", "hit a"}));
    log.clear();
    IHitDetectContext excluding;
    // Node a would still hit, but an excluded node is not even asked: the log holds b alone.
    excluding.m_excluded = a;
    g.HitDetectTraversal(excluding, out);
    EXPECT_EQ(log, (std::vector<std::string>{"hit b"}));
    g.SetVisible(false);
    EXPECT_FALSE(g.DrawTraversal(ctx));
}

// Children are activated first to last by default, and last to first once the top-down property is
// false.
TEST(GroupTraversals, ActivationOrder) {
    std::vector<std::string> log;
    MGroup top("Top");
    top.InsertChild(new Recorder("a", log), -1);
    top.InsertChild(new Recorder("b", log), -1);
    top.onActiveTraversal(true);
    EXPECT_EQ(log, (std::vector<std::string>{"activate a", "activate b"}));
    // The group goes inactive before the order is changed, so that the next activation is a full
    // one that visits both children again.
    top.onActiveTraversal(false);
    log.clear();
    IPropertyList off;
    off.emplace_back(nullptr, &g_PropDef_GroupActivateTopDown, IVariant(false));
    top.SetPropValues(off);
    top.onActiveTraversal(true);
    EXPECT_EQ(log, (std::vector<std::string>{"activate b", "activate a"}));
    log.clear();
    // The group is still active, so the new child is activated on insertion; its siblings are not
    // activated a second time.
    top.InsertChild(new Recorder("late", log), -1);
    EXPECT_EQ(log, (std::vector<std::string>{"activate late"})) << "a child inserted into an active group";
}

// A timed child: its task starts when it is activated and finishes when told.
class Timed : public ISceneGNode {
public:
    // Added to the flags with |= so the base class's own bits stay. The flag makes the node report
    // its end to its parent.
    Timed() : ISceneGNode("timed") { m_subclassWord |= kSendsOnFinished; }
    void onActiveTraversal(bool active) override {
        // The base class goes first, so the node is already active when it announces its task.
        ISceneGNode::onActiveTraversal(active);
        if (active) {
            ChildNotification n(this, ChildNotification::kTaskUnderWay);
            SendChildNotification(n);
        }
    }
    void finish() { initiateTaskFinishedNotification(kTaskFinishedReason_Completed, QXString<char>()); }
};

// Counts the finished notices that reach this group, then lets MGroup do its own task counting on
// them.
class FinishWatcher : public MGroup {
public:
    using MGroup::MGroup;
    void OnChildNotification(ChildNotification& n) override {
        if (n.m_code == ChildNotification::kTaskFinished)
            ++m_finished;
        MGroup::OnChildNotification(n);
    }
    int m_finished = 0;
};

// A group reports that it has finished when none of its children has a task left. An empty group
// does so at once, a busy one has to wait for its timed child.
TEST(GroupTasks, FinishedWhenTheLastTaskEnds) {
    FinishWatcher parent("Parent");
    auto* empty = new MGroup("Empty");
    parent.InsertChild(empty, -1);
    parent.SetSubclassWord(0); // the parent itself reports nothing upwards
    // Calls the base class's version on purpose: the parent becomes active without passing
    // activation on, so the child can be activated by hand on the next line.
    parent.ISceneGNode::onActiveTraversal(true);
    empty->onActiveTraversal(true);
    EXPECT_EQ(parent.m_finished, 1) << "no tasks: finished at the end of its own activation";

    auto* busy = new MGroup("Busy");
    auto* timed = new Timed();
    busy->InsertChild(timed, -1);
    parent.InsertChild(busy, -1); // the parent is active: activates busy and its timed child
    // Still 1: the timed child announced its task during activation, which holds back the busy
    // group's own notice.
    EXPECT_EQ(parent.m_finished, 1);
    IPropertyList out;
    busy->Get(&g_PropDef_Finished, out, ISceneGNode::kValueAsHeld);
    EXPECT_TRUE(out[0].value.toBool()) << "a task is under way";
    // The notice goes to the busy group first. Its count of open tasks falls to 0, and it then
    // reports its own end, which is the second one the parent counts.
    timed->finish();
    EXPECT_EQ(parent.m_finished, 2);
    EXPECT_EQ(busy->GetSyncFinishedCnt(), 0u);
}

// Sets several properties in one list, reads some back, then replaces the children through a
// property.
TEST(GroupProperties, LocationChildrenAndDelegates) {
    MGroup g("G");
    fill(g, 3);
    IPropertyList values;
    values.emplace_back(nullptr, &g_PropDef_GroupLocation, IVariant(2.5f));
    // The point's second number travels in a continuation entry, which must come directly after
    // the point's own entry.
    values.emplace_back(nullptr, &g_PropDef_Cont, IVariant(-4.0f));
    values.emplace_back(nullptr, &g_PropDef_OnMessageDelegate, IVariant("onMsg"));
    values.emplace_back(nullptr, &g_PropDef_OnCommandDelegate, IVariant("onCmd"));
    // Comes after the point in the list and overwrites its y: -4 becomes 7, while x stays 2.5.
    values.emplace_back(nullptr, &g_PropDef_GroupLocationY, IVariant(7.0f));
    EXPECT_TRUE(g.SetPropValues(values));
    EXPECT_EQ(g.GetGLocation(), tPoint<float>(2.5f, 7.0f));
    EXPECT_EQ(std::string(g.GetOnCommandDelegate()), "onCmd");
    IPropertyList out;
    EXPECT_EQ(g.Get(&g_PropDef_NumChildren, out, ISceneGNode::kValueAsHeld), 1u);
    EXPECT_EQ(out[0].value.toInt32(), 3);
    out.clear();
    ASSERT_EQ(g.Get(&g_PropDef_ChildrenNodes, out, ISceneGNode::kValueAsHeld), 1u);
    // Setting the children: the listed nodes in the listed order, the old ones deleted.
    MGroup other("Other");
    auto* x = new ISceneGNode("x");
    auto* y = new ISceneGNode("y");
    // Node x starts out with another parent and y with none, to cover both ways a listed node can
    // arrive. Taking x over has to detach it from the other group, or two groups would own it.
    other.InsertChild(x, -1);
    auto* loose = y;
    IPropertyList set;
    set.emplace_back(nullptr, &g_PropDef_ChildrenNodes,
                     IVariant(IVariant::VArray{NodeProps::NodeValue(loose), NodeProps::NodeValue(x)}));
    EXPECT_TRUE(g.SetPropValues(set));
    EXPECT_EQ(names(g), (Names{"y", "x"}));
    EXPECT_EQ(other.GetNumChildren(), 0);
    VDictionary dict;
    // The dictionary form names a point's parts separately, as in "GroupLocation.X". The cap was
    // not set here, so it shows the default of 1000.
    g.Get(dict, true);
    EXPECT_EQ(dict.at(QXString<char>("MaxChildren")).toInt32(), 1000);
    EXPECT_EQ(dict.count(QXString<char>("GroupLocation.X")), 1u);
}

// Each case sets x and then y from one list, calling Set once per entry.
TEST(GroupProperties, AnAxisTakesAnyNumber) {
    // A float takes the short way; other kinds of number are converted on the other one. Either way the
    // entry is used up and the next one is read.
    const struct {
        IVariant x, y;
        tPoint<float> expected;
    } cases[] = {
        {IVariant(1.5f), IVariant(-2.25f), {1.5f, -2.25f}},
        {IVariant(3), IVariant(4.5), {3.0f, 4.5f}},
        {IVariant(6.0f), IVariant(int16_t(-7)), {6.0f, -7.0f}},
        {IVariant(true), IVariant(8.0f), {1.0f, 8.0f}},
    };
    for (const auto& c : cases) {
        MGroup g("G");
        IPropertyList values;
        values.emplace_back(nullptr, &g_PropDef_GroupLocationX, c.x);
        values.emplace_back(nullptr, &g_PropDef_GroupLocationY, c.y);
        auto it = values.begin();
        auto end = values.end();
        EXPECT_EQ(g.Set(it, end), 1u);
        // Were the iterator not moved on, the second Set would read x again; were it moved too
        // far, y would be skipped.
        EXPECT_EQ(it, values.begin() + 1);
        EXPECT_EQ(g.Set(it, end), 1u);
        EXPECT_EQ(it, end);
        EXPECT_EQ(g.GetGLocation(), c.expected) << c.x.toDouble() << ", " << c.y.toDouble();
    }
}

// Covers whole points, a point followed by a spare entry, and a point with its second half absent.
TEST(GroupProperties, APointTakesTwoEntriesOrNothing) {
    // The point (what a connection from a point output sets): its two entries are used up and converted as
    // numbers; a run cut short after the first entry is not read past and changes nothing.
    const struct {
        std::vector<IVariant> entries;
        unsigned used;
        tPoint<float> expected;
    } cases[] = {
        {{IVariant(1.5f), IVariant(-2.25f)}, 2, {1.5f, -2.25f}},
        {{IVariant(3), IVariant(4.5)}, 2, {3.0f, 4.5f}},
        {{IVariant(6.0f), IVariant(-7.0f), IVariant(9.0f)}, 2, {6.0f, -7.0f}},
        {{IVariant(8.0f)}, 0, {10.0f, 20.0f}},
    };
    for (const auto& c : cases) {
        MGroup g("G");
        // A start other than zero makes an untouched location visible: the one-entry case must
        // still give (10, 20).
        g.SetGLocation(10.0f, 20.0f);
        IPropertyList values;
        // The first entry names the point and the rest are continuations, as a list writer would
        // lay them out.
        for (size_t i = 0; i < c.entries.size(); ++i)
            values.emplace_back(nullptr, i == 0 ? &g_PropDef_GroupLocation : &g_PropDef_Cont, c.entries[i]);
        auto it = values.begin();
        auto end = values.end();
        // Of the three entries in the third case two are used, which leaves the iterator on the
        // 9.0. With a lone entry nothing is used and the iterator stays at the beginning.
        EXPECT_EQ(g.Set(it, end), c.used) << c.entries.size() << " entries";
        EXPECT_EQ(it, values.begin() + c.used);
        EXPECT_EQ(g.GetGLocation(), c.expected) << c.entries[0].toDouble();
    }
}

TEST(GroupCopies, CloneLeavesTextCursorsOut) {
    // Children of type 64 are the ones a group's clone leaves out. This class can be cloned, so
    // its absence from the copy is the group's decision and not a failed copy.
    class Cursor : public ISceneGNode {
    public:
        Cursor() : ISceneGNode("cursor") {}
        tSceneNodeType GetType() const override { return 64; }
        ISceneGNode* Clone() const override { return new Cursor(); }
    };
    MGroup g("G");
    g.InsertChild(new Cursor(), -1);
    // An ordinary child beside the cursor, to show that the rest is still copied.
    g.InsertChild(new MGroup("kept"), -1);
    g.SetGLocation(1, 2);
    std::unique_ptr<ISceneGNode> copy(g.Clone());
    EXPECT_EQ(names(*copy->GetGroupInterface()), Names{"kept"});
    EXPECT_EQ(copy->GetGroupInterface()->GetGLocation(), tPoint<float>(1, 2));
}

// Builds group records by hand for a chosen format version and reads them back, so that each
// version's set of fields can be tested without stored files.
class GroupRecord : public ::testing::Test {
protected:
    // Gives the whole record, id and name index included, ready to be passed to read().
    ByteString written(MGroup& g) {
        MemStorage out(true);
        g.Write(out);
        return out.m_buffer;
    }
    // The group record as a file of `version` stores it, listing `children` saved groups 10, 11, ...
    ByteString record(uint32_t version, bool location, int children, uint16_t subclassWord = 0x6080) {
        MemStorage out(true);
        // These fields are in the record at each version: id, name index, and two 16-bit words of
        // which the first is the subclass word.
        out << uint32_t(1) << uint32_t(0) << subclassWord << uint16_t(0x0004);
        if (version >= 0x90015)
            out << int32_t(0);
        if (version >= 0x90040)
            out << std::map<QXString<char>, IVariant>();
        // The flag byte says whether the two location numbers follow: 3 with a location, 1
        // without.
        out << static_cast<uint8_t>(location ? 3 : 1);
        if (location)
            out << 0.0f << 5.0f;
        // Signed count, then a byte and an id for each child. Three children would get the ids 10,
        // 11 and 12.
        out << int32_t(children);
        for (int i = 0; i < children; ++i)
            out << static_cast<uint8_t>(5) << uint32_t(10 + i);
        if (version > 0x90012)
            out << int32_t(3);
        return out.m_buffer;
    }
    // Uses the fixture's file, whose version is changed by each call. Groups read earlier stay in
    // it as children.
    MGroup* read(const ByteString& bytes, uint32_t version) { return read(bytes, version, m_file); }
    MGroup* read(const ByteString& bytes, uint32_t version, FileBase& file) {
        // Has to be set before Read, which takes from the file the version that decides which
        // fields to expect.
        file.SetFormatVersion(version);
        auto* g = new MGroup();
        // From here on the file owns the group, so the pointer returned is borrowed and lasts as
        // long as that file.
        file.InsertChild(g, -1);
        MemStorage in(bytes, false);
        uint32_t id, name;
        in >> id >> name;
        g->Read(&file, in);
        // A field read or skipped at the wrong version would leave bytes over, even if the values
        // checked by the test looked right.
        EXPECT_EQ(in.Tell(), in.Size());
        return g;
    }

    // Declared before the file, so it is built first and destroyed after the file and the nodes in
    // it.
    ISceneGraphFactory m_factory;
    FileBase m_file{"Scene"};
};

// Pairs of versions on either side of a change: 0x90012 and 0x90013 for the child cap, 0x9000C and
// 0x9000D for the legacy handler flag.
TEST_F(GroupRecord, LocationAndMaxChildrenByVersion) {
    MGroup* g = read(record(0x90013, true, 2), 0x90013);
    EXPECT_EQ(g->GetGLocation(), tPoint<float>(0, 5));
    EXPECT_EQ(g->GetMaxChildren(), 3);
    EXPECT_EQ(g->GetNumChildren(), 2);
    // The record has no cap at this version, so the default of 1000 holds; without location
    // numbers the point stays at zero.
    MGroup* old = read(record(0x90012, false, 1), 0x90012);
    EXPECT_EQ(old->GetMaxChildren(), 1000);
    EXPECT_EQ(old->GetGLocation(), tPoint<float>(0, 0));
    // Both records carry the same subclass word, 0x6080. The flag is cleared when the file is
    // 0x9000C and kept from 0x9000D, so the version alone makes the difference.
    MGroup* legacy = read(record(0x9000C, false, 0), 0x9000C);
    EXPECT_EQ(legacy->GetSubclassWord() & MGroup::kLegacyHandlers, 0);
    MGroup* kept = read(record(0x9000D, false, 0), 0x9000D);
    EXPECT_NE(kept->GetSubclassWord() & MGroup::kLegacyHandlers, 0);
}

TEST_F(GroupRecord, EverySavedChildIsKept) {
    // More children than the cap in force while reading (3 in the record's last field, 1000 before it).
    MGroup* g = read(record(0x90044, false, 5), 0x90044);
    EXPECT_EQ(g->GetNumChildren(), 5);
    EXPECT_EQ(g->GetMaxChildren(), 3);
    // The sixth child brings the usual trimming: the oldest go until three are left.
    g->InsertChild(new ISceneGNode("later"), -1);
    EXPECT_EQ(g->GetNumChildren(), 3) << "the cap applies to later inserts";
}

// Reads a group, writes it at the current version, reads that and writes it again. Comparing the
// two outputs also covers fields that have no getter.
TEST_F(GroupRecord, RoundTripAndFixup) {
    MGroup* g = read(record(0x90044, true, 2), 0x90044);
    // The file was left at the version of the record just read. Writing needs the current one, as
    // the bytes are read back as current below.
    m_file.SetFormatVersion(NodeProps::kCurrentFormatVersion);
    // The children are made known to the file before the group is written, since the record lists
    // them by id.
    for (ISceneGNode* child : g->GetChildren())
        child->RegisterWithFileBase(&m_file);
    const ByteString first = written(*g);
    // A second file keeps the reread group apart from the nodes and ids already in the first.
    FileBase other("Scene");
    MGroup* again = read(first, NodeProps::kCurrentFormatVersion, other);
    ASSERT_EQ(again->GetNumChildren(), 2);
    EXPECT_EQ(written(*again), first);

    // Files of 0x9003F and older name their handlers by the method prefix.
    MGroup* legacy = read(record(0x9003F, false, 0), 0x9003F);
    legacy->SetResID(1, &m_file);
    // The handler names are filled in here and not by Read, so a group has to go through Fixup
    // before they are asked for.
    legacy->Fixup(&m_file);
    EXPECT_EQ(std::string(legacy->GetOnMessageDelegate()), "MBOnMessage");
    EXPECT_EQ(std::string(legacy->GetOnCommandDelegate()), "MBOnCommand");
    EXPECT_EQ(std::string(legacy->GetOnFinishedDelegate()), "MBOnFinished");
    // 0x4080 is the default 0x6080 without the bit 0x2000, the legacy handler flag. The message
    // handler then stays unnamed, while the command handler is still named.
    MGroup* modern = read(record(0x9003F, false, 0, 0x4080), 0x9003F);
    modern->SetResID(1, &m_file);
    modern->Fixup(&m_file);
    EXPECT_EQ(std::string(modern->GetOnMessageDelegate()), "") << "without the legacy flag";
    EXPECT_EQ(std::string(modern->GetOnCommandDelegate()), "MBOnCommand");
}

// The world bounds carried back into the group's outer space: unchanged under a translation, through the
// inverse under an axis-aligned scale or a quarter turn, unchanged when the transform has no inverse.
TEST(GroupBounds, LocalBoundingRectThroughTheInverse) {
    // Takes the offset first, then the angle in degrees, then the two scales.
    auto transform = [](float x, float y, float angle, float sx, float sy) {
        ITransform2d xf;
        xf.SetViaParameters(x, y, angle, sx, sy);
        return xf;
    };
    // The corners of `r` under `xf`'s inverse, boxed: what an axis-preserving transform should give.
    auto inverseBox = [](const tRect<float>& r, const ITransform2d& xf) {
        ITransform2d inv;
        EXPECT_TRUE(inv.InverseOf(xf));
        // Starts inside out, with left far beyond right, so the first corner replaces all four
        // sides.
        tRect<float> out(1e9f, 1e9f, -1e9f, -1e9f);
        for (tPoint<float> p : {tPoint<float>(r.left, r.top), tPoint<float>(r.right, r.top),
                                tPoint<float>(r.left, r.bottom), tPoint<float>(r.right, r.bottom)}) {
            inv.Transform(p);
            out = tRect<float>(std::min(out.left, p.x), std::min(out.top, p.y), std::max(out.right, p.x),
                               std::max(out.bottom, p.y));
        }
        // Only the linear part counts: take the inverse's translation out again.
        return tRect<float>(out.left - inv.tx, out.top - inv.ty, out.right - inv.tx, out.bottom - inv.ty);
    };
    struct Case {
        const char* what;
        ITransform2d xf;
        tRect<float> rect;
        bool throughInverse;
    };
    // By hand: the scale of 2 halves the sides to 5 by 5. The uneven scale divides x by 4 and
    // doubles y, giving (-2, 4, 2, 12). The quarter turn makes a 10 by 20 box 20 wide and 10 high.
    // A scale of 0 on x cannot be undone.
    const Case cases[] = {
        {"identity", ITransform2d(), tRect<float>(1, 2, 11, 22), false},
        {"translation", transform(5, 7, 0, 1, 1), tRect<float>(1, 2, 11, 22), false},
        {"scale", transform(5, 5, 0, 2, 2), tRect<float>(0, 0, 10, 10), true},
        {"uneven scale", transform(0, 0, 0, 4, 0.5f), tRect<float>(-8, 2, 8, 6), true},
        {"quarter turn", transform(3, 4, 90, 1, 1), tRect<float>(0, 0, 10, 20), true},
        {"no inverse", transform(0, 0, 0, 0, 1), tRect<float>(1, 2, 3, 4), false},
    };
    for (const Case& c : cases) {
        const tRect<float> got = MGroup::calcLocalBoundingRect(c.rect, c.xf);
        // The helper expects an inverse to exist, so it must not be called for the case that has
        // none.
        const tRect<float> want = c.throughInverse ? inverseBox(c.rect, c.xf) : c.rect;
        EXPECT_NEAR(got.left, want.left, 1e-3) << c.what;
        EXPECT_NEAR(got.top, want.top, 1e-3) << c.what;
        EXPECT_NEAR(got.right, want.right, 1e-3) << c.what;
        EXPECT_NEAR(got.bottom, want.bottom, 1e-3) << c.what;
    }
    // A check with fixed numbers, independent of the helper above: 10 / 2 is 5, and the offset of
    // 5 plays no part.
    EXPECT_EQ(MGroup::calcLocalBoundingRect(tRect<float>(0, 0, 10, 10), transform(5, 5, 0, 2, 2)),
              tRect<float>(0, 0, 5, 5));

    // A group without a parent: its world bounds as they are.
    MGroup g("G");
    // Sets the world bounds directly, so no bounds pass is needed first.
    g.overrideBoundsW(tRect<float>(3, 4, 30, 40));
    EXPECT_EQ(g.GetLocalBoundingVolume(), tRect<float>(3, 4, 30, 40));
}

// A group that counts the bounds changes that reach it and the times it is asked whether it needs a bounds
// pass (a class may answer otherwise than its flags: `m_needs`).
class BoundsCountingGroup : public MGroup {
public:
    using MGroup::MGroup;
    void OnBoundsChanged() override {
        ++m_changes;
        MGroup::OnBoundsChanged();
    }
    bool NeedsBoundsTraversal() const override {
        ++m_asked;
        return m_needs;
    }
    // Makes the base class's changed mark readable by the test.
    bool BoundsChangedSinceLastPass() const { return m_bBoundsChanged; }
    int m_changes = 0;
    bool m_needs = true;
    // Mutable because the question is asked through a const method.
    mutable int m_asked = 0;
};

// A bounds change climbs from a group to its parent while the group needs a bounds pass, and stops at the
// top: every group on the way is marked changed. A chain top <- middle <- leaf, the leaf moved.
TEST(GroupBounds, ChangesClimbWhileTheGroupNeedsABoundsPass) {
    struct Case {
        bool leafNeeds, middleNeeds;
        int middleChanges, topChanges;
    };
    const Case cases[] = {
        {true, true, 1, 1},
        {true, false, 1, 0},
        {false, true, 0, 0},
        {false, false, 0, 0},
    };
    for (const Case& c : cases) {
        BoundsCountingGroup top("top");
        auto* middle = new BoundsCountingGroup("middle");
        auto* leaf = new BoundsCountingGroup("leaf");
        top.InsertChild(middle, -1);
        middle->InsertChild(leaf, -1);
        // The answers are set after the chain is built, and the counters are cleared after that,
        // so notices caused by the inserts are not counted.
        leaf->m_needs = c.leafNeeds;
        middle->m_needs = c.middleNeeds;
        top.m_changes = middle->m_changes = leaf->m_changes = 0;
        top.m_asked = 0;
        // The count is shared by all nodes and keeps running, so only the difference across the
        // move means anything.
        const uint64_t before = ISceneGNode::SceneChangeCount();
        EXPECT_TRUE(leaf->SetGLocation(3.0f, 4.0f));
        EXPECT_EQ(leaf->m_changes, 1);
        // The leaf's own answer decides whether the middle hears of the change, and the middle's
        // whether the top does. A leaf that answers no stops it at once, whatever the middle would
        // say.
        EXPECT_EQ(middle->m_changes, c.middleChanges) << c.leafNeeds << c.middleNeeds;
        EXPECT_EQ(top.m_changes, c.topChanges) << c.leafNeeds << c.middleNeeds;
        // The mark is set on the leaf even when the change climbs no further.
        EXPECT_TRUE(leaf->BoundsChangedSinceLastPass());
        // One count per group reached, and one for the location's property change.
        EXPECT_EQ(ISceneGNode::SceneChangeCount() - before,
                  static_cast<uint64_t>(1 + c.middleChanges + c.topChanges + 1));
        // The top has no parent to tell: it is not asked.
        EXPECT_EQ(top.m_asked, 0);
    }
}

} // namespace grouptest
