// The scene clock (nested pauses, time passed while paused not counted, reset, wrapping reference times) and
// the animator list (finished and aborted animators told once and removed, additions during an update kept,
// animators of a deleted node dropped).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Timelines/Animators.h"
#include "AppFramework/Framework/Timelines/ISimulationTime.h"

namespace sceneclocktest {

TEST(SceneClock, AdvancesOnlyWhilePlaying) {
    ISimulationTime clock;
    EXPECT_TRUE(clock.IsPlaying());
    clock.Update(1000); // the first update only takes its reference
    EXPECT_EQ(clock.GetCurrentMS(), 0);
    clock.Update(1040);
    EXPECT_EQ(clock.GetCurrentMS(), 40);
    EXPECT_EQ(clock.GetElapsedMS(), 40u);

    clock.Pause();
    clock.Pause();
    clock.Update(1100);
    clock.Resume(1);
    EXPECT_TRUE(clock.IsPaused()) << "pauses nest";
    clock.Update(1200);
    clock.Resume(1);
    EXPECT_TRUE(clock.IsPlaying());
    clock.Update(1210);
    EXPECT_EQ(clock.GetCurrentMS(), 50) << "time passed while paused does not count";
    clock.Resume(5);
    EXPECT_EQ(clock.GetPauseCount(), 0) << "resuming more than paused stops at 0";

    clock.Reset();
    EXPECT_EQ(clock.GetCurrentMS(), 0);
    clock.Update(5000);
    EXPECT_EQ(clock.GetCurrentMS(), 0) << "after a reset the next update only takes its reference";
    clock.Update(5016);
    EXPECT_EQ(clock.GetCurrentMS(), 16);

    ISimulationTime wrapping;
    wrapping.Update(INT32_MAX - 5);
    wrapping.Update(INT32_MIN + 4);
    EXPECT_EQ(wrapping.GetCurrentMS(), 10) << "a reference time that wraps still advances by what passed";
}

struct AnimatorLog {
    std::vector<std::string> lines;
};

class RecordingAnimator : public Animator {
public:
    RecordingAnimator(AnimatorLog& log, std::string name, float finishAt, const ISceneGNode* target = nullptr)
        : m_log(log), m_name(std::move(name)), m_finishAt(finishAt), m_target(target) {}
    ~RecordingAnimator() override { m_log.lines.push_back(m_name + " gone"); }
    bool Update(float seconds) override {
        m_log.lines.push_back(m_name + " at " + std::to_string(int(seconds * 1000)));
        if (m_spawn != nullptr) {
            m_list->Add(m_spawn);
            m_spawn = nullptr;
        }
        return seconds >= m_finishAt;
    }
    void OnFinished(bool aborted) override {
        m_log.lines.push_back(m_name + (aborted ? " aborted" : " done"));
    }
    bool RefersTo(const ISceneGNode* node) const override { return node == m_target; }

    Animator* m_spawn = nullptr;
    Animators* m_list = nullptr;

private:
    AnimatorLog& m_log;
    std::string m_name;
    float m_finishAt;
    const ISceneGNode* m_target;
};

TEST(SceneAnimators, FinishAbortAndDeletedNodes) {
    AnimatorLog log;
    MGroup node("Moved");
    {
        Animators list;
        auto* a = new RecordingAnimator(log, "a", 0.5f);
        auto* b = new RecordingAnimator(log, "b", 10.0f, &node);
        a->m_spawn = new RecordingAnimator(log, "c", 10.0f);
        a->m_list = &list;
        list.Add(a);
        list.Add(b);
        list.Add(nullptr);
        list.Update(0.25f);
        EXPECT_EQ(list.size(), 3u) << "an animator added during the update is kept";
        list.Update(0.5f);
        EXPECT_EQ(list.size(), 2u);
        list.RemoveReferencesToNode(&node);
        EXPECT_EQ(list.size(), 1u);
        list.AbortAll(true);
        EXPECT_EQ(list.size(), 0u);
        list.Add(new RecordingAnimator(log, "d", 1.0f));
    }
    const std::vector<std::string> expected = {"a at 250",  "b at 250", "a at 500", "a done",
                                               "b at 500",  "c at 500", "a gone",   "b gone",
                                               "c aborted", "c gone",   "d gone"};
    EXPECT_EQ(log.lines, expected);
}

} // namespace sceneclocktest
