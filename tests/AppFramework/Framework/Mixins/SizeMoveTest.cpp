// The size-and-move mix-in: its properties through a host, rectangle scaling, change lists and the dynamic
// bounds set of the enclosing actor.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Mixins/SizeMoveHost.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"

namespace sizemovetest {

// Drives the size-and-move mix-in through a minimal host and checks both what it returns and what
// it changes in the host. Property values travel as runs: the first entry names the property and
// g_PropDef_Cont entries carry its further components, so the helpers here read and build such
// runs. The remaining tests call the mix-in's static functions for scaling, change lists and
// dynamic bounds. Those for dynamic bounds need a small tree, because the set of registered
// members belongs to an actor above the host.
std::vector<float> getFloats(TestSizeMoveHost& host, const _data_member_info& info) {
    IPropertyList list;
    const unsigned int n = host.MSizeMove::Get(&info, list);
    EXPECT_EQ(n, list.size());
    std::vector<float> values;
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].info, i == 0 ? &info : &g_PropDef_Cont);
        values.push_back(list[i].value.toFloat32());
    }
    return values;
}

// The run is taken by value because Set works on iterators into it. The iterator's final position
// is checked here and the returned count by the caller, so the two cannot drift apart unnoticed.
unsigned int setRun(TestSizeMoveHost& host, std::vector<IProperty> run, size_t expectedUsed) {
    auto it = run.begin();
    // The qualified name calls the mix-in's own Set, since the host also has the one of the node.
    const unsigned int n = host.MSizeMove::Set(it, run.end());
    EXPECT_EQ(static_cast<size_t>(it - run.begin()), expectedUsed);
    return n;
}

IProperty entry(const _data_member_info& info, const IVariant& value) {
    return IProperty(nullptr, &info, value);
}

TEST(SizeMove, AnswersItsProperties) {
    using V = std::vector<float>;
    TestSizeMoveHost host;
    // The location differs from the rectangle's corner on purpose, so an answer taken from the
    // wrong one shows up. Dimensions follow from the rectangle: 110 - 10 = 100 and 70 - 20 = 50.
    host.m_location = {3, 4};
    host.m_rect = {10, 20, 110, 70};
    host.m_insets = {1, 2, 3, 4};
    host.m_posLocked = MSizeMove::kPosLockY;
    host.m_sizeTo = MSizeMove::kSizeToActor;
    EXPECT_EQ(getFloats(host, g_PropDef_Rect), (V{10, 20, 110, 70}));
    EXPECT_EQ(getFloats(host, g_PropDef_RectBottom), V{70});
    EXPECT_EQ(getFloats(host, g_PropDef_Insets), (V{1, 2, 3, 4}));
    EXPECT_EQ(getFloats(host, g_PropDef_InsetLeft), V{1});
    EXPECT_EQ(getFloats(host, g_PropDef_Location), (V{3, 4}));
    EXPECT_EQ(getFloats(host, g_PropDef_LocationY), V{4});
    EXPECT_EQ(getFloats(host, g_PropDef_Dimensions), (V{100, 50}));
    EXPECT_EQ(getFloats(host, g_PropDef_DimsH), V{50});
    EXPECT_EQ(getFloats(host, g_PropDef_FinalizedWorldRect), (V{10, 20, 110, 70}));
    // Locks and sizing options are answered as the number of their enum value.
    EXPECT_EQ(getFloats(host, g_PropDef_LockPosition), V{2});
    EXPECT_EQ(getFloats(host, g_PropDef_SizeTo), V{2});
    EXPECT_EQ(getFloats(host, g_PropDef_Visible), V{});
}

TEST(SizeMove, SetsItsProperties) {
    TestSizeMoveHost host;
    host.m_rect = {10, 20, 110, 70};
    // RectTop alone moves the top edge and sets the world rectangle once.
    EXPECT_EQ(setRun(host, {entry(g_PropDef_RectTop, 5.0f)}, 1), 1u);
    EXPECT_EQ(host.m_rect, tRect<float>(10, 5, 110, 70));
    EXPECT_EQ(host.m_rectSets, 1);
    EXPECT_EQ(setRun(host,
                     {entry(g_PropDef_Rect, 0.0f), entry(g_PropDef_Cont, 1.0f), entry(g_PropDef_Cont, 2.0f),
                      entry(g_PropDef_Cont, 3.0f)},
                     4),
              4u);
    EXPECT_EQ(host.m_rect, tRect<float>(0, 1, 2, 3));
    EXPECT_EQ(setRun(host, {entry(g_PropDef_Rect, 0.0f), entry(g_PropDef_Cont, 1.0f)}, 0), 0u)
        << "a run cut short uses nothing";
    // Two calls so far: one for the top edge and one for the full rectangle. The short run must
    // not have reached the host.
    EXPECT_EQ(host.m_rectSets, 2);

    EXPECT_EQ(setRun(host, {entry(g_PropDef_InsetBottom, 9.0f)}, 1), 1u);
    EXPECT_EQ(host.m_insets.bottom, 9.0f);
    EXPECT_EQ(setRun(host, {entry(g_PropDef_Location, 5.0f), entry(g_PropDef_Cont, 6.0f)}, 2), 2u);
    // A single component is merged with the host's current location, so y keeps the 6 set by the
    // line before.
    EXPECT_EQ(setRun(host, {entry(g_PropDef_LocationX, 8.0f)}, 1), 1u);
    EXPECT_EQ(host.m_location, tPoint<float>(8, 6));
    EXPECT_EQ(setRun(host, {entry(g_PropDef_Location, 5.0f)}, 0), 0u);

    // Dimensions go through 32-bit integers: a fractional width does not survive.
    host.m_rect = {0, 0, 10, 10};
    // 12.75 is cut to 12, not rounded to 13. Below, a height of 7.9 likewise becomes 7 while the
    // width stays 12.
    EXPECT_EQ(setRun(host, {entry(g_PropDef_Dimensions, 12.75f), entry(g_PropDef_Cont, 4.0)}, 2), 2u);
    EXPECT_EQ(host.m_rect, tRect<float>(0, 0, 12, 4));
    EXPECT_EQ(setRun(host, {entry(g_PropDef_DimsH, 7.9)}, 1), 1u);
    EXPECT_EQ(host.m_rect, tRect<float>(0, 0, 12, 7));
    // One size call per run, even when the run carries both width and height.
    EXPECT_EQ(host.m_sizeSets, 2);

    EXPECT_EQ(setRun(host, {entry(g_PropDef_LockDimensions, 3)}, 1), 1u);
    EXPECT_EQ(host.m_dimsLocked, MSizeMove::kDimsLockBoth);
    EXPECT_EQ(setRun(host, {entry(g_PropDef_SizeTo, 1)}, 1), 1u);
    EXPECT_EQ(host.m_sizeTo, MSizeMove::kSizeToContent);
    EXPECT_EQ(setRun(host, {entry(g_PropDef_FinalizedWorldRect, 1.0f)}, 0), 0u) << "not settable";
    EXPECT_EQ(setRun(host, {entry(g_PropDef_Visible, true)}, 0), 0u);
}

TEST(SizeMove, ScalesBoundsAgainstATransformedSize) {
    // Each side is multiplied by itself over the given size. With the aspect kept, the smaller
    // factor applies to both: 100 / 200 = 0.5 and 50 / 50 = 1 give 50 x 25. A divisor that is zero
    // or negative is left out, so in the last row the width stays 100 and the height becomes 50 *
    // 50 / 25 = 100.
    const struct {
        float width, height;
        bool keepAspect;
        tRect<float> expected;
    } cases[] = {
        {200, 50, false, {5, 5, 55, 55}}, // 100 x 50 shown as 200 x 50: 50 x 50
        {200, 50, true, {5, 5, 55, 30}},  // both factors 0.5
        {0, 100, false, {5, 5, 105, 30}}, // a zero divisor keeps the width
        {-4, 25, true, {5, 5, 105, 105}}, // no common factor without both divisors
    };
    for (const auto& c : cases) {
        // The rectangle is 100 x 50. Its left and top must stay at 5, so only the far edges differ
        // between the cases.
        tRect<float> rect(5, 5, 105, 55);
        MSizeMove::ScaleNodeBounds(rect, c.width, c.height, c.keepAspect);
        EXPECT_EQ(rect, c.expected) << c.width << " x " << c.height << " " << c.keepAspect;
    }
}

std::vector<uint32_t> ids(const std::vector<const _data_member_info*>& infos) {
    std::vector<uint32_t> out;
    for (const _data_member_info* info : infos)
        out.push_back(info->id);
    return out;
}

TEST(SizeMove, ChangeLists) {
    using Ids = std::vector<uint32_t>;
    std::vector<const _data_member_info*> changed;
    // Here the group entry 86 comes before the component that changed.
    MSizeMove::CalcLocationPropChanges({1, 2}, {1, 3}, changed);
    EXPECT_EQ(ids(changed), (Ids{86, 88}));
    changed.clear();
    MSizeMove::CalcLocationPropChanges({1, 2}, {1, 2}, changed);
    EXPECT_TRUE(changed.empty());
    // NaN never equals itself, so x counts as changed although both points are given the same
    // values.
    MSizeMove::CalcLocationPropChanges({NAN, 2}, {NAN, 2}, changed);
    EXPECT_EQ(ids(changed), (Ids{86, 87}));
    changed.clear();
    // Every edge that moved did so by 5 and the size is still 10 x 10, so no size entry is due.
    MSizeMove::CalcRectPropChanges({0, 0, 10, 10}, {5, 0, 15, 10}, changed);
    EXPECT_EQ(ids(changed), Ids{61}) << "a move lists Rect alone";
    changed.clear();
    MSizeMove::CalcRectPropChanges({0, 0, 10, 10}, {0, 0, 11, 10}, changed);
    EXPECT_EQ(ids(changed), (Ids{61, 107, 108}));
    changed.clear();
    // A changed width adds 107 and 108, and the changed height adds 109 after them.
    MSizeMove::CalcRectPropChanges({0, 0, 10, 10}, {0, 0, 11, 12}, changed);
    EXPECT_EQ(ids(changed), (Ids{61, 107, 108, 109}));
}

// An actor: a group that answers interface 12 and keeps the dynamic-bounds set.
class BoundsActor : public MGroup, public MDynamicBoundsActor {
public:
    using MGroup::MGroup;
    int GetInterface(tSGInterfaceID id, void** out) override {
        if (id == 12) {
            *out = this;
            return 0;
        }
        return MGroup::GetInterface(id, out);
    }
    // Handed out by reference, so registering and removing members changes the actor's own set.
    std::set<MSizeMove*>& GetDynamicBoundsMembers() override { return m_members; }
    std::set<MSizeMove*> m_members;
};

TEST(SizeMove, DynamicBoundsFollowActivityAndSizing) {
    BoundsActor actor("Actor");
    auto* inner = new MGroup("Inner");
    auto* host = new TestSizeMoveHost();
    actor.InsertChild(inner, -1);
    // The host sits two levels below the actor, so registration has to look past the plain group
    // in between.
    inner->InsertChild(host, -1);
    host->m_sizesToParent = true;
    host->onActiveTraversal(true);
    MSizeMove::RegisterDynamicBounds(host);
    MSizeMove::RegisterDynamicBounds(host);
    EXPECT_EQ(actor.m_members.size(), 1u) << "registered once";
    EXPECT_EQ(actor.m_members.count(static_cast<MSizeMove*>(host)), 1u);
    // Registering again after a change of state also removes: an inactive host is taken out of the
    // set.
    host->onActiveTraversal(false);
    MSizeMove::RegisterDynamicBounds(host);
    EXPECT_TRUE(actor.m_members.empty());
    // Active again but no longer sized to its parent, so activity alone must not put the host
    // back.
    host->onActiveTraversal(true);
    host->m_sizesToParent = false;
    MSizeMove::RegisterDynamicBounds(host);
    EXPECT_TRUE(actor.m_members.empty());
    // A node without the size-and-move interface and a null pointer are both accepted and ignored.
    ISceneGNode plain;
    MSizeMove::RegisterDynamicBounds(&plain); // no interface 17: nothing
    MSizeMove::RegisterDynamicBounds(nullptr);
}

} // namespace sizemovetest
