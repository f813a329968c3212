// The class registry and the node factory: every described class against the published class list, lookups of
// property records by id and name, and node creation from prototypes.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace classregistrytest {


// One "class" line of the published list. Category, parent and children stay as text: a parent of
// "-" means none, and children is either "none" or a key into PublishedClasses::lists.
struct PublishedClass {
    int type;
    std::string category, parent, children;
};

// The expected side of the comparisons: classes by name, child type lists by name, and type names
// by id. The tests hold the linked tables against these.
struct PublishedClasses {
    std::map<std::string, PublishedClass> classes;
    std::map<std::string, std::vector<int>> lists;
    std::map<int, std::string> typeNames;
};

// Parses the data file on the first call and shares the result with later ones. A file that can't
// be opened leaves the maps empty, which the size checks in the tests then report as well.
const PublishedClasses& published() {
    static const PublishedClasses p = [] {
        PublishedClasses r;
        std::ifstream file(testsupport::dataPath("AppFramework/Framework/node_classes.txt"));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't be used
        // in a function that returns one.
        EXPECT_TRUE(file.good());
        std::string line;
        // The first word of a line selects its form: "class", "children" or "typename". Lines
        // starting with another word are skipped.
        while (std::getline(file, line)) {
            std::istringstream in(line);
            std::string kind;
            in >> kind;
            if (kind == "class") {
                PublishedClass c;
                // The columns after "class" are type, name, category, parent, children and props;
                // props is read but not kept.
                std::string name, props;
                in >> c.type >> name >> c.category >> c.parent >> c.children >> props;
                r.classes[name] = c;
            } else if (kind == "children") {
                std::string name;
                in >> name;
                int id;
                // Reads ids until the line runs out. An entry is made with the first id, so a list
                // published without ids would have no key, and looking it up with at() would
                // throw.
                while (in >> id)
                    r.lists[name].push_back(id);
            } else if (kind == "typename") {
                int id;
                std::string name;
                in >> id;
                // Skips the blank after the id, then takes the rest of the line, so a type name
                // may contain spaces.
                std::getline(in >> std::ws, name);
                r.typeNames[id] = name;
            }
        }
        return r;
    }();
    return p;
}

// Copies a type list up to its end marker, which is left out. A null list also gives an empty
// vector, so a test that must tell null from empty has to look at the pointer itself.
std::vector<int> listOf(const int32_t* list) {
    std::vector<int> out;
    for (const int32_t* t = list; t != nullptr && *t != kEndOfTypeList; ++t)
        out.push_back(*t);
    return out;
}

// Each test constructs its own factory, so the classes are registered before its body runs.
class ClassRegistry : public ::testing::Test {
protected:
    ISceneGraphFactory m_factory; // registers the linked classes
};

TEST_F(ClassRegistry, EveryClassMatchesThePublishedList) {
    const PublishedClasses& p = published();
    // The loop below walks the linked classes and looks each up in the file. The two equal counts
    // cover the other direction, a published class that has no description in the code.
    ASSERT_EQ(p.classes.size(), 61u);
    ASSERT_EQ(NodeClasses::kDescribedClassCount, 61u);
    for (ISceneGNodeClassDescription* d : NodeClasses::g_all) {
        auto it = p.classes.find(d->m_name);
        // Stops the test on an unknown name, since the iterator is dereferenced next.
        ASSERT_NE(it, p.classes.end()) << d->m_name;
        const PublishedClass& c = it->second;
        EXPECT_EQ(static_cast<int>(d->m_typeID), c.type) << d->m_name;
        EXPECT_EQ(std::to_string(d->m_category), c.category) << d->m_name;
        // A class without a parent is written as "-" in the file, so the null pointer is turned
        // into the same text before comparing.
        EXPECT_EQ(d->m_pParent != nullptr ? std::string(d->m_pParent->m_name) : "-", c.parent) << d->m_name;
        // "none" demands a null pointer, not merely a list without entries; listOf would return an
        // empty vector for both.
        if (c.children == "none")
            EXPECT_EQ(d->m_validChildren, nullptr) << d->m_name;
        else
            EXPECT_EQ(listOf(d->m_validChildren), p.lists.at(c.children)) << d->m_name;
        // The lookup must return this very description object, not an equal one.
        EXPECT_EQ(MetaClassMgr.GetClassDescription(d->m_name), d) << d->m_name;
    }
}

TEST_F(ClassRegistry, ValidChildrenListsEndAt89AndNeverHoldIt) {
    // The keys are the list names used in the data file, so each array is compared with the
    // published list of the same name.
    const std::map<std::string, const int32_t*> lists = {{"Group", garValidChildrenGroup},
                                                         {"Control", garValidChildrenControl},
                                                         {"Layout", garValidChildrenLayout},
                                                         {"SC", garValidChildrenSC},
                                                         {"View", garValidChildrenView},
                                                         {"UI", garValidChildrenUI},
                                                         {"Behaviors", garValidChildrenBehaviors},
                                                         {"Scene", garValidChildrenScene},
                                                         {"Timeline", garValidChildrenTimeline},
                                                         {"Timeline2", garValidChildrenTimeline2},
                                                         {"ProtoNode", garValidChildrenProtoNode},
                                                         {"AssetBag", garValidChildrenAssetBag},
                                                         {"SyncPtGroup", garValidChildrenSyncPtGroup}};
    for (const auto& [name, list] : lists) {
        const std::vector<int> ids = listOf(list);
        EXPECT_EQ(ids, published().lists.at(name)) << name;
        // 89 serves as the end marker, so real type ids run from 1 to 88.
        for (int id : ids)
            EXPECT_TRUE(id >= 1 && id <= 88) << name << " holds " << id;
    }
    // Fixed sizes catch a change made to the array and the data file alike, which the comparison
    // above would let through.
    EXPECT_EQ(listOf(garValidChildrenGroup).size(), 62u);
    EXPECT_EQ(listOf(garValidChildrenSC).size(), 68u);
}

TEST_F(ClassRegistry, TypeIdsAndNames) {
    EXPECT_EQ(MetaClassMgr.GetClassDescription(88), &NodeClasses::IVisualRegPolygon2d);
    EXPECT_EQ(MetaClassMgr.GetClassDescription(89), nullptr);
    // 11 lies inside the valid range but has no class, and answers null just like 89, which lies
    // outside it.
    EXPECT_EQ(MetaClassMgr.GetClassDescription(11), nullptr);
    EXPECT_EQ(MetaClassMgr.GetClassDescription(5), &MGroup::ClassInfo);
    // Three classes share 37; the one constructed first keeps the id.
    ASSERT_NE(MetaClassMgr.GetClassDescription(37), nullptr);
    EXPECT_STREQ(MetaClassMgr.GetClassDescription(37)->m_name, "AShapeNode");
    // Registering again gives the same tables.
    MetaClassMgr.ProcessAutoLinkedClasses();
    EXPECT_STREQ(MetaClassMgr.GetClassDescription(37)->m_name, "AShapeNode");
    for (const auto& [id, name] : published().typeNames)
        EXPECT_EQ(ISceneGNode::NodeTypeToString(id), name) << id;
    EXPECT_EQ(published().typeNames.size(), 89u);
    // The end marker is not a type and has no name of its own.
    EXPECT_STREQ(ISceneGNode::NodeTypeToString(89), "Unknown");
}

// The check works by class rather than by node: a node asks the list of its own class, and a
// description can be asked directly through AllowsChild.
TEST_F(ClassRegistry, CanParentChildOfTypeFollowsTheLists) {
    MGroup group;
    FileBase file;
    EXPECT_TRUE(group.CanParentChildOfType(5));
    EXPECT_FALSE(group.CanParentChildOfType(82)) << "behaviours only go below screen components";
    EXPECT_TRUE(NodeClasses::UIScreenComponent.AllowsChild(82));
    // A missing list means no children are allowed, not that there is no restriction.
    EXPECT_FALSE(ISceneGNode().CanParentChildOfType(5)) << "a class without a list accepts nothing";
    // The search has to stop at the end marker before comparing it; otherwise 89 would look like a
    // permitted type.
    EXPECT_FALSE(group.CanParentChildOfType(89));
}

TEST_F(ClassRegistry, PropertyLookupsByIdAndName) {
    // Lookups take an interned name, so the plain text goes through UniqueString first.
    auto byName = [](const char* name) {
        return IClassDescription::GetPropertyInfo(UniqueString::Get(name));
    };
    ASSERT_NE(byName("GroupLocation.X"), nullptr);
    EXPECT_EQ(byName("GroupLocation.X")->id, 212u);
    // A dotted name is followed member by member and ends at the shared record itself: "Rect.Left"
    // takes one step below Rect, "Pen.ColorComponents.RGB.Red" three below Pen.
    EXPECT_EQ(byName("Rect.Left"), &g_PropDef_RectLeft);
    EXPECT_EQ(byName("Pen.ColorComponents.RGB.Red"), &g_PropDef_ColorRed);
    // An unknown first part and an unknown member both give null; the part of the path that did
    // match is not returned.
    EXPECT_EQ(byName("Nothing.X"), nullptr);
    EXPECT_EQ(byName("Rect.Nothing"), nullptr);
    // A shared name answers the record registered first. Registration starts with the class described last
    // (type 88), whose first "X" is the location's and whose first "Width" is the dimensions'.
    EXPECT_EQ(byName("X"), &g_PropDef_LocationX);
    EXPECT_EQ(byName("Width"), &g_PropDef_DimsW);
    EXPECT_EQ(byName("Trigger"), &g_PropDef_TriggerOut) << "Trigger (14) is never registered";
    EXPECT_EQ(byName("Audio"), &g_PropDef_ActiveAudioIndex);
    // Within one table.
    EXPECT_EQ(
        IClassDescription::GetPropertyInfo(g_arPropSubTypes_GroupNode, UniqueString::Get("GroupLocation.Y")),
        &g_PropDef_GroupLocationY);
    // A table lookup stays within that table: Rect is known globally, as "Rect.Left" above shows,
    // but the group table doesn't have it.
    EXPECT_EQ(IClassDescription::GetPropertyInfo(g_arPropSubTypes_GroupNode, UniqueString::Get("Rect")),
              nullptr);
    // A property is not its own member. Only direct members count: RGB lies directly below the
    // RGB/HSL record, while Red is one level further down.
    EXPECT_FALSE(g_PropDef_Visible.IsSubProperty(&g_PropDef_Visible));
    EXPECT_TRUE(g_PropDef_ColorRgbHsl.IsSubProperty(&g_PropDef_ColorRgb));
    EXPECT_FALSE(g_PropDef_ColorRgbHsl.IsSubProperty(&g_PropDef_ColorRed)) << "nested members do not count";
    // Ids have gaps: the highest is 463, but only 417 are registered, so the highest id must not
    // be used as a count.
    EXPECT_EQ(IClassDescription::GetMaxPropID(), 463);
}

// Registration reaches a record through the tables of the described classes. These 34 records
// exist in the full array, yet no lookup by id finds them.
TEST_F(ClassRegistry, RecordsNoClassReachesStayUnregistered) {
    const unsigned unreachable[] = {12,  14,  16,  37,  64,  67,  71,  81,  95,  96,  97,  106,
                                    110, 111, 115, 156, 161, 168, 175, 182, 253, 263, 286, 308,
                                    309, 310, 319, 320, 336, 357, 358, 359, 366, 448};
    for (unsigned id : unreachable) {
        EXPECT_EQ(IClassDescription::GetPropertyInfoById(id), nullptr) << id;
        // Shows that the record is there, so the null above comes from registration and not from
        // an empty slot.
        EXPECT_NE(NodeProps::g_arPropInfos[id], nullptr) << id;
    }
    unsigned registered = 0;
    for (unsigned id = 0; id < IClassDescription::kMaxPropIds; ++id)
        registered += IClassDescription::GetPropertyInfoById(id) != nullptr;
    // 451 records less the 34 listed above gives 417. A record newly reached by a class raises
    // this number and must leave the list.
    EXPECT_EQ(registered, 451u - 34u);
    EXPECT_EQ(IClassDescription::GetPropertyInfoById(500), nullptr);
    // The largest unsigned value also gets a plain null, so a lookup needs no range check by its
    // caller.
    EXPECT_EQ(IClassDescription::GetPropertyInfoById(0xFFFFFFFF), nullptr);
}

TEST_F(ClassRegistry, CreateNodeClonesPrototypes) {
    // The caller owns each node. Two requests of the same type and name give two separate nodes.
    std::unique_ptr<ISceneGNode> a(m_factory.CreateNode(5, "Grp"));
    std::unique_ptr<ISceneGNode> b(m_factory.CreateNode(5, "Grp"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->GetType(), 5);
    EXPECT_NE(a->GetGroupInterface(), nullptr);
    EXPECT_EQ(std::string(*a->GetName()), "Grp");
    std::unique_ptr<ISceneGNode> unnamed(m_factory.CreateNode(80, nullptr));
    ASSERT_NE(unnamed, nullptr);
    EXPECT_TRUE(unnamed->IsFileBase());
    // A null name is replaced by "Node", so a created node can be asked for its name without a
    // null check.
    EXPECT_EQ(std::string(*unnamed->GetName()), "Node");
    // A new node belongs to no scene yet: its id is 0 and it has no parent.
    EXPECT_EQ(unnamed->GetResID(), 0u);
    EXPECT_EQ(unnamed->GetParent(), nullptr);
}

TEST_F(ClassRegistry, CreateNodeRefusesOrDeclines) {
    // 0 and 89 are the values just outside the valid range of 1 to 88; the other two lie far from
    // it.
    for (int type : {0, 89, -1, 1000}) {
        try {
            delete m_factory.CreateNode(type, nullptr);
            // Reached only when nothing was thrown. The delete before it frees a node that was
            // wrongly accepted.
            ADD_FAILURE() << type << " was accepted";
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), 5120) << type;
            EXPECT_EQ(std::string(e.message()), "ISceneGraphFactory::CreateNode() passed invalid node type");
        }
    }
    // A type inside the range that can't be made gives null instead of an exception, so callers
    // have to handle both outcomes.
    EXPECT_EQ(m_factory.CreateNode(11, nullptr), nullptr) << "no class";
    EXPECT_EQ(m_factory.CreateNode(1, "x"), nullptr) << "no class";
    EXPECT_EQ(m_factory.CreateNode(36, nullptr), nullptr) << "no create function";
    // No prototype was recorded for 36: installing one returns nothing previous.
    EXPECT_EQ(m_factory.ChangePrototype(new ISceneGNode("proto")), nullptr);
    std::unique_ptr<ISceneGNode> plain(m_factory.CreateNode(36, nullptr));
    // Even with a prototype installed the result is null, because a node is made by cloning the
    // prototype.
    EXPECT_EQ(plain, nullptr) << "a plain node has no copy of its own";
}

TEST_F(ClassRegistry, ChangePrototypeMakesLaterNodesCopies) {
    // The default prototype is made on first use. Without this call there would be nothing for
    // ChangePrototype to return below, as with type 36 in the test above.
    delete m_factory.CreateNode(5, nullptr); // the default prototype now exists
    auto* prepared = new MGroup("Prepared");
    prepared->SetVisible(false);
    prepared->InsertChild(new ISceneGNode("kid"), -1);
    prepared->InsertChild(new MGroup("sub"), -1);
    // Ownership crosses over here: `prepared` now belongs to the factory and must not be deleted
    // by the test, while the replaced prototype becomes the test's to free.
    std::unique_ptr<ISceneGNode> previous(m_factory.ChangePrototype(prepared));
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(previous->GetType(), 5);
    std::unique_ptr<ISceneGNode> made(m_factory.CreateNode(5, "Copy"));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made.get(), prepared);
    EXPECT_FALSE(made->IsVisible());
    // The requested name wins over the prototype's "Prepared", while other state such as
    // visibility is carried over.
    EXPECT_EQ(std::string(*made->GetName()), "Copy");
    MGroup* group = made->GetGroupInterface();
    ASSERT_EQ(group->GetNumChildren(), 1) << "ISceneGNode has no Clone of its own; only the group is copied";
    EXPECT_EQ(std::string(*group->GetNthChild(0)->GetName()), "sub");
    // The copied child must point to the new group, not back to the prototype it was cloned from.
    EXPECT_EQ(group->GetNthChild(0)->GetParent(), group);
}

} // namespace classregistrytest
