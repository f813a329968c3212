// One frame of 1,000 running event timelines with 10 events each: five linear interpolations of the group
// location (X or Y, float) of real group nodes, and five events that fired at the start (two property
// changes, two markers, a pin connection without links). Reported as a fraction of the 16.7 ms frame budget
// and paired with a bare loop that finds the same due events in plain arrays and computes the same
// interpolated values into a float array.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "AppFramework/Framework/Timelines/TLConnectionEvents.h"
#include "AppFramework/Framework/Timelines/TLPropEvents.h"
#include "Support/BenchRatios.h"

namespace {

constexpr double kTimelinesBudgetNs = 1e9 / 60.0;
constexpr int kTimelines = 1000;
constexpr int kScenes = 10;
constexpr int kEventsEach = 10;
constexpr int kInterpsEach = kEventsEach / 2;
constexpr int kFrameMs = 16;
// Long enough that no interpolation or timeline ends during the run.
constexpr int kSpanMs = 10'000'000;
constexpr int kEndingMs = 2'000'000'000;

// The interpolation `j` of timeline `i`: from, to, and which axis.
float timelinesBenchFrom(int i, int j) {
    return static_cast<float>(i % 17 + j);
}
float timelinesBenchTo(int i, int j) {
    return 1000.0f + static_cast<float>(i % 13) * 10.0f - static_cast<float>(j);
}
bool timelinesBenchIsX(int j) {
    return j % 2 == 0;
}

// The scenes: per timeline, five actor groups (one per interpolation) and the timeline's controllers; 100
// timelines to a scene (a file base's node-reference table grows slowly with thousands of referenced nodes).
class TimelinesBenchScene {
public:
    TimelinesBenchScene() {
        for (int s = 0; s < kScenes; ++s) {
            m_files.push_back(std::make_unique<FileBase>("Scene"));
            auto* root = new MGroup("root");
            m_files.back()->InsertChild(root, -1);
            root->SetMaxChildren(kTimelines / kScenes * (1 + kInterpsEach));
            m_roots.push_back(root);
        }
        for (int i = 0; i < kTimelines; ++i) {
            MGroup* root = m_roots[static_cast<size_t>(i % kScenes)];
            auto* tl = new ITimeline2("tl");
            root->InsertChild(tl, -1);
            IPropertyList end{IProperty(nullptr, &g_PropDef_EndingTime, IVariant(kEndingMs))};
            tl->SetPropValues(end);
            for (int j = 0; j < kInterpsEach; ++j) {
                auto* actor = new MGroup("actor");
                root->InsertChild(actor, -1);
                const _data_member_info* axis =
                    timelinesBenchIsX(j) ? &g_PropDef_GroupLocationX : &g_PropDef_GroupLocationY;
                auto* controller = new TLEventController(tl);
                controller->SetNode(actor);
                controller->SetProperty(nullptr, axis);
                tl->AddController(controller);
                auto* interp = new TLEvent_PropInterp(INodeRef(actor), 0);
                interp->AddProp(nullptr, axis, IVariant(timelinesBenchFrom(i, j)));
                interp->EditToProps()[0].value = IVariant(timelinesBenchTo(i, j));
                interp->Curves()[0].m_duration = kSpanMs;
                interp->UpdateBezier();
                controller->AddEvent(interp);
                // The other five events, all due in the first frame.
                timelineEvent* other = nullptr;
                if (j < 2) {
                    auto* change = new TLEvent_PropChange(INodeRef(actor), 10 * j);
                    change->AddProp(nullptr, timelinesBenchIsX(j) ? &g_PropDef_GroupLocationY
                                                                  : &g_PropDef_GroupLocationX,
                                    IVariant(5.0f));
                    other = change;
                } else if (j < 4) {
                    other = new TLEvent_Marker();
                    other->SetStartTime(10 * j);
                } else {
                    other = new TLEvent_PinConnection(INodeRef(actor), 10 * j);
                }
                controller->AddEvent(other);
                m_actors.push_back(actor);
            }
            m_timelines.push_back(tl);
        }
        for (ITimeline2* tl : m_timelines)
            tl->onActiveTraversal(true);
        frame(0);
        frame(kFrameMs);
    }
    void frame(int ms) {
        IUpdateContext ctx;
        ctx.m_time = ms;
        ctx.m_elapsed = kFrameMs;
        for (ITimeline2* tl : m_timelines)
            tl->UpdateTraversal(ctx);
    }
    // The value the interpolation `j` of timeline `i` set last.
    float actorValue(int i, int j) const {
        IPropertyList out;
        const _data_member_info* axis =
            timelinesBenchIsX(j) ? &g_PropDef_GroupLocationX : &g_PropDef_GroupLocationY;
        m_actors[static_cast<size_t>(i * kInterpsEach + j)]->Get(axis, out, ISceneGNode::kValueAsHeld);
        return out.empty() ? -1.0f : out.front().value.toFloat32();
    }
    size_t runningInterpolations() const {
        size_t n = 0;
        for (ITimeline2* tl : m_timelines)
            for (timelineEvent* e : tl->MasterEvents().events())
                n += e->IsActiveInterpolation() ? 1 : 0;
        return n;
    }

private:
    ISceneGraphFactory m_factory;
    std::vector<std::unique_ptr<FileBase>> m_files;
    std::vector<MGroup*> m_roots;
    std::vector<ITimeline2*> m_timelines;
    std::vector<MGroup*> m_actors;
};

void BM_TimelinesFrameThousand(benchmark::State& state) {
    auto scene = std::make_unique<TimelinesBenchScene>();
    if (scene->runningInterpolations() != static_cast<size_t>(kTimelines * kInterpsEach))
        state.SkipWithError("not every interpolation runs");
    int now = 2 * kFrameMs;
    for (auto _ : state) {
        scene->frame(now);
        now += kFrameMs;
    }
    // The last frame's values are those of the bare computation.
    const int last = now - kFrameMs;
    for (int i = 0; i < kTimelines; i += 97) {
        for (int j = 0; j < kInterpsEach; ++j) {
            const float a = timelinesBenchFrom(i, j);
            const float b = timelinesBenchTo(i, j);
            const float expected = a + static_cast<float>(last) * ((b - a) / static_cast<float>(kSpanMs));
            // (the clock holds seconds as a float: a late frame may read a millisecond off, not a frame)
            const float oneMs = std::fabs(b - a) / static_cast<float>(kSpanMs);
            if (std::fabs(scene->actorValue(i, j) - expected) > 1.5f * oneMs) {
                state.SkipWithError("a timeline set another value than the bare computation");
                return;
            }
        }
    }
}

// The same events in plain arrays: start time, whether it interpolates, from, to, span; each frame finds the
// due events and writes the interpolated values of the running ones into the actors' value array. The
// function starts on a cache line, so that its loop lies the same way in every build: placed by the linker
// alone, the loop took from 6.2 to 9.6 us depending on what else the program held.
[[gnu::aligned(64)]] void BM_TimelinesBareThousand(benchmark::State& state) {
    const size_t n = static_cast<size_t>(kTimelines * kEventsEach);
    std::vector<int> start(n), span(n);
    std::vector<unsigned char> interpolates(n);
    std::vector<float> from(n), to(n), values(n);
    for (int i = 0; i < kTimelines; ++i) {
        for (int j = 0; j < kEventsEach; ++j) {
            const size_t k = static_cast<size_t>(i * kEventsEach + j);
            const bool interp = j < kInterpsEach;
            interpolates[k] = interp ? 1 : 0;
            start[k] = interp ? 0 : 10 * (j - kInterpsEach);
            span[k] = kSpanMs;
            from[k] = interp ? timelinesBenchFrom(i, j) : 5.0f;
            to[k] = interp ? timelinesBenchTo(i, j) : 5.0f;
        }
    }
    int now = 2 * kFrameMs;
    for (auto _ : state) {
        for (size_t k = 0; k < n; ++k) {
            if (start[k] > now || interpolates[k] == 0)
                continue;
            const int t = std::min(now - start[k], span[k]);
            values[k] = from[k] + static_cast<float>(t) * ((to[k] - from[k]) / static_cast<float>(span[k]));
        }
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
        now += kFrameMs;
    }
}

void printTimelinesBudget(const benchratio::Times& times) {
    auto it = times.find("BM_TimelinesFrameThousand");
    if (it != times.end())
        std::printf("BM_TimelinesFrameThousand: %.4g ns per frame, %.5f of the 16.7 ms frame budget (goal: under "
                    "0.12)\n",
                    it->second, it->second / kTimelinesBudgetNs);
}

BENCHMARK(BM_TimelinesFrameThousand);
BENCHMARK(BM_TimelinesBareThousand);
const benchratio::Pair timelinesBenchPair("BM_TimelinesFrameThousand", "BM_TimelinesBareThousand");
const benchratio::Report timelinesBenchReport(&printTimelinesBudget);

} // namespace
