// The layouts call a child that is exactly a screen component by name (its getters and the quick returns of
// its setters inlined) and any other child through its size-and-move interface. Checked on two copies of
// random scenes, one of screen components and one of a derived class that changes nothing (so every call
// goes through the interface), under random flow, tiler and grid runs: every child's rectangles, location,
// bounds and kept state, each run's used rectangle and the number of changes announced must agree.
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/UI/Layouts/UILayout.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"

namespace layoutdirectcallstest {

// Behaves as a screen component; a class of its own, so the layouts reach it through the interface.
class ThroughInterface : public UIScreenComponent {
public:
    // Passes the same "C" to the base constructor as the plain components get, so the two scenes
    // differ in class alone.
    ThroughInterface() : UIScreenComponent("C") {}
};

// One random scene, rebuilt identically from its seed. The derived flag only picks the class to
// construct and no random draw depends on it, so Scene(s, false) and Scene(s, true) consume the
// same numbers and match child for child. A draw made for one flavour only would shift everything
// after it and void the comparison.
struct Scene {
    Scene(unsigned seed, bool derived) {
        std::mt19937 rng(seed);
        file.InsertChild(frame, -1);
        file.SetContentNode(frame);
        // Zero children is a possible draw, so empty groups are laid out too.
        const int n = std::uniform_int_distribution<int>(0, 40)(rng);
        for (int i = 0; i < n; ++i)
            frame->InsertChild(makeChild(rng, derived), -1);
        file.onActiveTraversal(true);
    }
    static float coord(std::mt19937& rng) { return float(std::uniform_int_distribution<int>(-40, 300)(rng)); }
    // A component with a random rectangle. Widths run from 0 to 80 and heights from 0 to 60, so
    // rectangles without area occur as well.
    static UIScreenComponent* component(std::mt19937& rng, bool derived) {
        UIScreenComponent* c = derived ? new ThroughInterface() : new UIScreenComponent("C");
        const float l = coord(rng), t = coord(rng);
        c->SetSizeTo(MSizeMove::kSizeToOwnRect);
        c->SetWorldRect(tRect<float>(l, t, l + float(std::uniform_int_distribution<int>(0, 80)(rng)),
                                     t + float(std::uniform_int_distribution<int>(0, 60)(rng))),
                        true);
        return c;
    }
    static ISceneGNode* makeChild(std::mt19937& rng, bool derived) {
        // Kinds 1 to 8 each vary one property or add a child; 9, 10 and 11 match no branch, so
        // about a quarter of the children remain plain components.
        const int kind = std::uniform_int_distribution<int>(0, 11)(rng);
        if (kind == 0) { // a plain group holding a component
            // The group is an MGroup in both scenes; only the component inside it changes class.
            auto* g = new MGroup("G");
            g->SetGLocation(coord(rng), coord(rng));
            g->InsertChild(component(rng, derived), -1);
            return g;
        }
        UIScreenComponent* c = component(rng, derived);
        if (kind == 1)
            c->SetSizeTo(MSizeMove::kSizeToContent);
        else if (kind == 2)
            c->SetSizeTo(MSizeMove::kSizeToActor);
        else if (kind == 3)
            c->SetDimensionLocked(MSizeMove::DimsLocked_t(std::uniform_int_distribution<int>(1, 3)(rng)));
        else if (kind == 4)
            c->SetPositionLocked(MSizeMove::PosLocked_t(std::uniform_int_distribution<int>(1, 3)(rng)));
        else if (kind == 5)
            c->SetFlippingFlags(unsigned(std::uniform_int_distribution<int>(1, 3)(rng)));
        else if (kind == 6)
            c->SetVisible(false);
        else if (kind == 7) {
            // Kind 6 is hidden but keeps its input, while kind 7 loses both, so a layout that
            // treats these two states differently is exercised on each.
            c->SetVisible(false);
            c->SetInputEnabled(false);
        }
        if (kind == 1 || kind == 8) // children to size to, or to carry along
            c->InsertChild(component(rng, derived), -1);
        return c;
    }

    // Both members are initialised before the constructor body runs, which lets the body insert
    // frame into file at once.
    FileBase file{"Scene"};
    MGroup* frame = new MGroup("Frame");
};

// Compares the direct children pairwise by index. Components nested in a group or in another
// component count only through what their parent reports.
void expectSame(Scene& a, Scene& b, unsigned seed, int run) {
    const std::vector<ISceneGNode*>& ca = a.frame->GetChildren();
    const std::vector<ISceneGNode*>& cb = b.frame->GetChildren();
    // Equal sizes are required before the loop, since one index is used on both vectors. A failed
    // ASSERT leaves only this helper; the calling test goes on with its next run.
    ASSERT_EQ(ca.size(), cb.size());
    for (size_t i = 0; i < ca.size(); ++i) {
        MGroup* ga = ca[i]->GetGroupInterface();
        MGroup* gb = cb[i]->GetGroupInterface();
        EXPECT_EQ(ga->GetWorldBounds(), gb->GetWorldBounds())
            << "seed " << seed << " run " << run << " " << i;
        EXPECT_EQ(ga->GetGLocation(), gb->GetGLocation()) << "seed " << seed << " run " << run << " " << i;
        // Each child gets a fresh context, so no transform carries over from the previous child.
        // The answers of KeepsBoundsUnder are compared because equal bounds alone would not show
        // that one child still holds its bounds as valid while its twin does not.
        IWorldBoundsTraversalContext xa, xb;
        ca[i]->calcBoundsContext(xa);
        cb[i]->calcBoundsContext(xb);
        EXPECT_EQ(ca[i]->KeepsBoundsUnder(xa.m_transform), cb[i]->KeepsBoundsUnder(xb.m_transform))
            << "seed " << seed << " run " << run << " " << i;
        auto* ua = dynamic_cast<UIScreenComponent*>(ca[i]);
        auto* ub = dynamic_cast<UIScreenComponent*>(cb[i]);
        // Either both are components or neither is. After this check, testing ua alone is enough
        // to skip plain groups.
        ASSERT_EQ(ua == nullptr, ub == nullptr);
        if (ua == nullptr)
            continue;
        tRect<float> ra, rb;
        ua->GetRect(ra);
        ub->GetRect(rb);
        EXPECT_EQ(ra, rb) << "seed " << seed << " run " << run << " " << i;
        EXPECT_EQ(ua->GetFinalizedWorldRect(), ub->GetFinalizedWorldRect())
            << "seed " << seed << " run " << run << " " << i;
        tPoint<float> pa, pb;
        ua->GetLocation(pa);
        ub->GetLocation(pb);
        EXPECT_EQ(pa, pb) << "seed " << seed << " run " << run << " " << i;
    }
}

// Each pair of scenes lives through six runs, so every run after the first starts from the places
// and kept state the previous one left. A difference can therefore also surface in a later run.
TEST(LayoutDirectCalls, ScreenComponentsArePlacedAsThroughTheInterface) {
    for (unsigned seed = 1; seed <= 120; ++seed) {
        Scene a(seed, false), b(seed, true);
        // The run parameters come from a generator of their own, so they do not depend on how many
        // numbers building the scene consumed.
        std::mt19937 rng(seed * 104729u);
        for (int run = 0; run < 6; ++run) {
            // Ids 2, 3 and 5 are the flow, the tiler and the grid; a drawn index of 2, for
            // example, selects the grid.
            const int algo = std::vector<int>{2, 3, 5}[size_t(std::uniform_int_distribution<int>(0, 2)(rng))];
            // Covers every combination of the low six alignment bits.
            const unsigned flags = unsigned(std::uniform_int_distribution<int>(0, 63)(rng));
            const float rowPad = float(std::uniform_int_distribution<int>(0, 6)(rng));
            const float colPad = float(std::uniform_int_distribution<int>(0, 6)(rng));
            const int rows = std::uniform_int_distribution<int>(0, 7)(rng);
            const int columns = std::uniform_int_distribution<int>(0, 7)(rng);
            const float l = Scene::coord(rng), t = Scene::coord(rng);
            // The extents may be 0, so areas with no room at all are part of the test.
            const tRect<float> area(l, t, l + float(std::uniform_int_distribution<int>(0, 500)(rng)),
                                    t + float(std::uniform_int_distribution<int>(0, 400)(rng)));
            tRect<float> used[2];
            uint64_t changes[2] = {};
            int k = 0;
            // No random number is drawn inside this loop, so both scenes are laid out with
            // identical parameters. Index 0 holds the results of the plain components, index 1
            // those of the derived class.
            for (Scene* s : {&a, &b}) {
                std::unique_ptr<ALayout> layout(UILayout::Make(algo, s->frame));
                layout->SetAlignmentFlags(flags);
                layout->SetPadding(rowPad, colPad);
                layout->SetNumRows(rows);
                layout->SetNumColumns(columns);
                layout->SetInserts(tRect<float>(2, 3, 4, 1));
                layout->SetLayoutArea(area);
                // The count is static, shared by all nodes, so it is read after the setters and
                // again right after the run. The difference then belongs to this one RecalcLayout
                // on this one scene.
                const uint64_t before = ISceneGNode::SceneChangeCount();
                layout->RecalcLayout(0);
                changes[k] = ISceneGNode::SceneChangeCount() - before;
                // k advances here, so changes[k] has to be stored before this line.
                used[k++] = layout->GetContentExtent();
            }
            EXPECT_EQ(used[0], used[1]) << "seed " << seed << " run " << run << " algo " << algo;
            EXPECT_EQ(changes[0], changes[1]) << "seed " << seed << " run " << run << " algo " << algo;
            expectSame(a, b, seed, run);
        }
    }
}

} // namespace layoutdirectcallstest
