// The scene search over every node of scenes.ini: filters, hit order and identity, a deferred graph, a
// decision's rules, paths, and the reload of the learner's Supervisor.
#include <gtest/gtest.h>

#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IDecisionNode.h"
#include "Supervisor/Predict/PredictTestSupport.h"
#include "Supervisor/Predict/RoutingTraverser.h"

namespace traversertest {

using namespace predicttest;
using Strings = std::vector<std::string>;

// The tests share one pattern: build the curriculum, fill a SearchContext, run the static
// traverser and compare its hits as strings. The helpers keep the order of the context's own
// containers, so an expected list checks order as well as content.
class Traverser : public PredictFixture {
protected:
    // The learner of scenes.ini, with the decision's and its rules' assets and the topic deferred (oid 93,
    // its real definition waiting in the loader's cache).
    CountedPointer<CSupervisor> curriculum() {
        CountedPointer<CSupervisor> s = learner(5, "Supervisor/Predict/scenes.ini");
        // The casts to the decision and the graph are used without a null check, so scenes.ini
        // must keep a decision named Pick and a graph named Top.
        auto* pick = dynamic_cast<IDecisionNode*>(node(*s, "Pick").get());
        pick->AddAsset(IAssetDescKeySubset("Proj.PickMath", KeyAssetFile::kSceneRuntime));
        const char* ruleAssets[] = {"Proj.OneMath", "Proj.TwoMath", "Proj.ThreeMath"};
        int i = 0;
        // One asset goes to each rule in rule order. The array holds three names and the index is
        // not bounded, so a fourth rule in scenes.ini needs a fourth name here.
        for (const auto& set : pick->Algorithm()->resultSets())
            set->result()->AddAsset(IAssetDescKeySubset(ruleAssets[i++], KeyAssetFile::kSceneRuntime));
        auto* top = dynamic_cast<IActivityGraph*>(node(*s, "Top").get());
        // The real definition is taken before the stub replaces it, as the node gives only its
        // current one.
        CountedPointer<IActivityGraphDefinition> real = top->definition();
        CountedPointer<IActivityGraphDefinition> stub(new IActivityGraphDefinition("AG", "Top", "", 93));
        stub->setDeferred(true);
        top->definition(stub);
        // The cache key must equal the stub's oid, 93, for the traverser to find the real
        // definition in place of the stub.
        IActivityGraphDefinitionFactory::cacheIt(93, real);
        return s;
    }
    static Strings scenes(const RoutingTraverser::SearchContext& ctx) {
        Strings out;
        for (const auto& hit : ctx.m_sceneHits)
            out.push_back(std::string(hit.m_scene) + "@" + std::string(hit.m_path));
        return out;
    }
    // Gives hits as "bag/key@path", for example "Art.Pics/Cat@Sub".
    static Strings bags(const RoutingTraverser::SearchContext& ctx) {
        Strings out;
        for (const auto& hit : ctx.m_bagHits)
            out.push_back(std::string(hit.m_bag) + "/" + std::string(hit.m_key) + "@" +
                          std::string(hit.m_path));
        return out;
    }
};

// The expected order ignores case too: intro_math stands before Math1, although a plain byte
// comparison would put 'M' ahead of 'i'.
TEST_F(Traverser, AFilterKeepsTheNamesContainingItInAnyCase) {
    CountedPointer<CSupervisor> s = curriculum();
    RoutingTraverser::SearchContext ctx;
    ctx.m_filter = "MATH";
    ASSERT_TRUE(RoutingTraverser::TraverseForSceneActions(ctx, {}));
    // Math1 by two activities' scene actions: two hits; by their definitions' assets: one (the graph's path).
    EXPECT_EQ(scenes(ctx), (Strings{"Proj.intro_math@Sub", "Proj.intro_math@Sub.M2", "Proj.Math1@Sub",
                                    "Proj.Math1@Sub.M1", "Proj.Math1@Sub.M3", "Proj.OneMath@Sub",
                                    "Proj.PickMath@Sub", "Proj.ThreeMath@Sub", "Proj.TwoMath@Sub"}));
    // The filter also covers bag references: Art.Pics/Cat, found when no filter is set, does not
    // contain "math".
    EXPECT_EQ(bags(ctx), Strings{});
    EXPECT_EQ(ctx.m_loadedDeferred, (std::set<uint32_t>{93})) << "the deferred topic was loaded";
}

TEST_F(Traverser, WithoutAFilterEveryReferenceIsCollectedOnce) {
    CountedPointer<CSupervisor> s = curriculum();
    RoutingTraverser::SearchContext ctx;
    ASSERT_TRUE(RoutingTraverser::TraverseForSceneActions(ctx, {}));
    const Strings all = scenes(ctx);
    // Intro and INTRO on one path are one hit, the first inserted (the definition lists INTRO first).
    EXPECT_EQ(std::count(all.begin(), all.end(), "Proj.INTRO@Sub.Top"), 1);
    // The path is part of a hit's identity: the spelling Intro is dropped on Sub.Top but kept on
    // Sub.Top.T1, where nothing was inserted before it.
    EXPECT_EQ(std::count(all.begin(), all.end(), "Proj.Intro@Sub.Top"), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), "Proj.Intro@Sub.Top.T1"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "Proj.Shared@Sub"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "Proj.Reading@Sub.R"), 1);
    EXPECT_EQ(bags(ctx), (Strings{"Art.Pics/Cat@Sub", "Art.Pics/Cat@Sub.M1"}));
}

TEST_F(Traverser, PathsWalkTheirStartsFollowersAndAnUnresolvablePathKeepsTheHits) {
    CountedPointer<CSupervisor> s = curriculum();
    RoutingTraverser::SearchContext ctx;
    ctx.m_filter = "INTRO";
    ASSERT_TRUE(RoutingTraverser::TraverseForSceneActions(ctx, {"Sub.Deep"}));
    const Strings found = scenes(ctx);
    // The same scene is at Sub.Top in the walk of the whole curriculum; here the prefix Sub is
    // missing because the path's walk does not inherit it.
    EXPECT_EQ(std::count(found.begin(), found.end(), "Proj.INTRO@Top"), 1) << "the path's walk starts empty";
    RoutingTraverser::SearchContext failing;
    EXPECT_FALSE(RoutingTraverser::TraverseForSceneActions(failing, {"Sub.Nowhere"}));
    // A false result does not mean an empty context: hits collected before the path failed stay in
    // it.
    EXPECT_FALSE(failing.m_sceneHits.empty());
}

TEST_F(Traverser, SetupReloadsTheLearnersSupervisor) {
    CountedPointer<CSupervisor> first = learner(5, "Supervisor/Predict/scenes.ini");
    ASSERT_TRUE(RoutingTraverser::SetupSupervisor());
    CountedPointer<CSupervisor> fresh = CSupervisor::instance();
    // `first` is still held here, so the new Supervisor cannot reuse its address and the
    // comparison is reliable.
    EXPECT_NE(fresh.get(), first.get());
    EXPECT_TRUE(fresh->GetSchedule());
    // Both references are dropped so that the test itself keeps no Supervisor alive during the
    // logged-out attempt.
    first = nullptr;
    fresh = nullptr;
    session.loggedIn = false;
    EXPECT_FALSE(RoutingTraverser::SetupSupervisor());
    session.loggedIn = true;
}

} // namespace traversertest
