// One frame of 1,000 path factory nodes walking looping cubic paths into connected pins, against the bare
// interpolator steps (IGeoPath2dInterpolator::Advance) over the same paths, in the same run. Goal: within 4x.
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinConnection.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/IFactoryPath2dNode.h"
#include "Support/BenchRatios.h"
#include "Utils/Text/UniqueString.h"

namespace {

constexpr int kPathNodeCount = 1000;

IGeoPath2d pathBenchCurve(int i) {
    const float s = static_cast<float>(i % 17);
    IGeoPath2d path;
    path.AddMoveTo(s, 0.0f);
    path.AddCCurveTo(100.0f + s, 0.0f, 30.0f, 80.0f + s, 70.0f, -80.0f);
    path.AddCCurveTo(200.0f, 50.0f + s, 150.0f, 10.0f, 180.0f + s, 90.0f);
    return path;
}

void pathBenchSetUp(IFactoryPath2d& factory, int i) {
    factory.SetDuration(3.0f + static_cast<float>(i % 5));
    factory.SetPath(pathBenchCurve(i));
    factory.SetEndAction(AFactory::AtEndLoop);
}

void BM_PathNodesFrameThousand(benchmark::State& state) {
    static ISceneGraphFactory factory;
    FileBase root("Scene");                  // connections name their nodes by paths inside a file
    root.SetMaxChildren(2 * kPathNodeCount); // a group past its cap deletes its first children
    const QXString<char>* pin = UniqueString::Get("Pos");
    std::vector<IFactoryPath2dNode*> walkers;
    for (int i = 0; i < kPathNodeCount; ++i) {
        QXString<char> targetName("t");
        targetName += std::to_string(i).c_str();
        auto* target = new MGroup(targetName.c_str());
        root.InsertChild(target, -1);
        IPinPackage* package = target->GetPinPackage();
        package->Add(IPin(package, &g_PropDef_GroupLocation, pin, IPin::kInput, nullptr, nullptr));
        QXString<char> walkerName("w");
        walkerName += std::to_string(i).c_str();
        auto* walker = new IFactoryPath2dNode(walkerName.c_str()); // names unique, as node paths need
        root.InsertChild(walker, -1);
        pathBenchSetUp(walker->GetPathFactory(), i);
        IPinConnectionLinkList list;
        auto* entry = new IPinConnectionLink();
        entry->SetOutput("", "Location");
        entry->SetInput("../" + targetName, "Pos");
        list.Add(entry);
        walker->SetInitialConnections(list, false);
        walkers.push_back(walker);
    }
    root.onActiveTraversal(true);
    IUpdateContext ctx;
    ctx.m_time = 0;
    for (IFactoryPath2dNode* walker : walkers)
        walker->UpdateTraversal(ctx);
    // Every walker must drive its own target: a connection names its source node by its path, so walkers
    // sharing a name would all connect from the first of them and the others would idle.
    for (IFactoryPath2dNode* walker : walkers)
        if (walker->GetPinPackage()->GetConnections().size() != 1) {
            state.SkipWithError("a path node is not connected to its own target");
            return;
        }
    for (auto _ : state) {
        ctx.m_time += 16;
        for (IFactoryPath2dNode* walker : walkers)
            walker->UpdateTraversal(ctx);
    }
}

void BM_BareInterpolatorsThousand(benchmark::State& state) {
    std::vector<std::unique_ptr<IFactoryPath2d>> factories;
    for (int i = 0; i < kPathNodeCount; ++i) {
        factories.push_back(std::make_unique<IFactoryPath2d>());
        pathBenchSetUp(*factories.back(), i);
    }
    std::vector<IGeoPath2dInterpolator::EvaluatedPoint> points;
    for (auto _ : state) {
        for (auto& f : factories) {
            points.clear();
            f->GetInterpolator().Advance(0.016f, points);
        }
        benchmark::DoNotOptimize(points.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_PathNodesFrameThousand);
BENCHMARK(BM_BareInterpolatorsThousand);
const benchratio::Pair pathNodesBenchPair("BM_PathNodesFrameThousand", "BM_BareInterpolatorsThousand");

} // namespace
