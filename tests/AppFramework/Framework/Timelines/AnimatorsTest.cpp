// Numeric animators on real node pins: the frames of a run with and without delay, finish requests, kills by
// id and owner, deleted targets and owners, silent discards, and the destructor surviving a throwing
// animator.
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../SceneGraph/PinTestNodes.h"
#include "AppFramework/Framework/SceneGraph/IActionRequest.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/Animators.h"
#include "TestSupport/LogCapture.h"

namespace animatorstest {

using pintestnodes::U;

// A node whose Angle property the animators drive; it logs every value set and every request it gets.
class DrivenNode : public pintestnodes::ValueNode {
public:
    // The log is held by reference and must outlive the node, so the tests declare it first.
    DrivenNode(const char* name, std::vector<std::string>& log) : ValueNode(name), m_log(log) {
        pintestnodes::addPin(*this, "Angle", &g_PropDef_Angle);
    }
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override {
        // Logged before the base call, which receives the iterator by reference and may advance
        // it. The property is recognised by the address of its definition.
        if (it != end && it->info == &g_PropDef_Angle) {
            std::ostringstream text;
            text << *GetName() << " = " << it->value.toFloat32();
            m_log.push_back(text.str());
        }
        return ValueNode::Set(it, end);
    }
    void OnActionRequest(IActionRequest& request) override {
        std::ostringstream text;
        // In the expected texts the first value is the animator's id, and the second is 0 for a
        // run that reached its end and 1 for one that was ended early.
        text << *GetName() << " told " << request.m_name << " " << request.m_value1 << " " << request.m_value2
             << " about " << *request.m_node->GetName();
        m_log.push_back(text.str());
    }

private:
    std::vector<std::string>& m_log;
};

// Runs linearly from 0 to 10 in 2 s, so the value is 5 times the seconds since the start. Without
// an owner, the finish request goes to the target itself.
NumericAnimator* animator(int id, DrivenNode& target, float delay, DrivenNode* owner = nullptr) {
    return new NumericAnimator(id, &target, U("Angle"), 0.0f, 10.0f, 2.0f, delay, owner,
                               Animation::AnimationEquations::Linear);
}

TEST(Animators, FramesOfARun) {
    struct Case {
        const char* name;
        int id;
        float delay;
        std::vector<float> frames;
        std::vector<std::string> expected;
    };
    // Without delay the first frame at 5 s is the start: 6 s gives 5, 7 s gives 10 and the
    // request, and 8 s adds nothing. With a delay of 1 s the run counts from 6 s, so 7 s gives 5
    // and 8 s gives 10. A first frame at time 0 does not count as a start, so 0 is set again at 1
    // s.
    const std::vector<Case> cases = {
        {"no delay",
         3,
         0.0f,
         {5.0f, 6.0f, 7.0f, 8.0f},
         {"a = 0", "a = 5", "a = 10", "a told _animator_finished 3 0 about a"}},
        {"a delay of 1 s",
         3,
         1.0f,
         {5.0f, 5.5f, 6.0f, 7.0f, 8.0f, 9.0f},
         {"a = 0", "a = 5", "a = 10", "a told _animator_finished 3 0 about a"}},
        {"id 0 sends no request", 0, 0.0f, {5.0f, 7.0f}, {"a = 0", "a = 10"}},
        {"a start at time 0 waits for the next frame",
         3,
         0.0f,
         {0.0f, 1.0f, 2.0f, 3.0f},
         {"a = 0", "a = 0", "a = 5", "a = 10", "a told _animator_finished 3 0 about a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        DrivenNode node("a", log);
        Animators list;
        list.Add(animator(c.id, node, c.delay));
        for (float now : c.frames)
            list.Update(now);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(list.size(), 0u) << "removed in the update that finished it";
    }
}

TEST(Animators, KillsByIdOwnerAndBoth) {
    std::vector<std::string> log;
    DrivenNode a("a", log);
    DrivenNode b("b", log);
    DrivenNode boss("boss", log);
    Animators list;
    list.Add(animator(7, a, 0.0f));
    list.Add(animator(8, b, 0.0f, &boss));
    list.Add(animator(9, b, 0.0f, &boss));
    list.Update(1.0f);
    // One second into the run all three animators stand at 5, so a jump to the end value is
    // visible in the log.
    list.Update(2.0f);
    log.clear();

    EXPECT_TRUE(list.KillAnimatorsWithId(7, true));
    // Passing true jumps to the end value first, then sends the request with 1 for an early end.
    EXPECT_EQ(log, (std::vector<std::string>{"a = 10", "a told _animator_finished 7 1 about a"}));
    EXPECT_FALSE(list.KillAnimatorsWithId(7, true)) << "a killed animator is not killed twice";
    log.clear();
    // Owner and id must both match: animator 7 exists in the list's history, but boss never owned
    // it.
    EXPECT_FALSE(list.KillAnimatorsWithOwnerAndId(&boss, 7, false));
    EXPECT_TRUE(list.KillAnimatorsWithOwnerAndId(&boss, 9, false));
    EXPECT_EQ(log, (std::vector<std::string>{"boss told _animator_finished 9 1 about b"}))
        << "without a jump the pin keeps its value";
    log.clear();
    list.Update(2.5f);
    // A single "b = 7.5" (1.5 s times 5) shows that only animator 8 still drives b; 9 would have
    // logged a second one.
    EXPECT_EQ(log, (std::vector<std::string>{"b = 7.5"})) << "killed animators are no longer updated";
    EXPECT_EQ(list.size(), 1u);
    log.clear();
    EXPECT_TRUE(list.KillAnimatorsWithOwner(&boss, false));
    // Node a was only ever a target, and being a target does not make it an owner.
    EXPECT_FALSE(list.KillAnimatorsWithOwner(&a, false));
    list.Update(3.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"boss told _animator_finished 8 1 about b"}));
    EXPECT_EQ(list.size(), 0u);
}

TEST(Animators, DeletedTargetsOwnersAndDiscards) {
    std::vector<std::string> log;
    DrivenNode target("t", log);
    DrivenNode owner("o", log);
    {
        Animators list;
        list.Add(animator(4, target, 0.0f, &owner));
        // Has no owner, so node o is both its target and the receiver of its request.
        list.Add(animator(5, owner, 0.0f));
        list.Update(1.0f);
        log.clear();
        // The owner goes: both animators that report to it end while it still exists, and nothing reaches it
        // afterwards.
        list.RemoveReferencesToNode(&owner);
        // The requests come in the order of adding, and no "o = 10" appears, so the animators end
        // without a jump.
        EXPECT_EQ(log, (std::vector<std::string>{"o told _animator_finished 4 1 about t",
                                                 "o told _animator_finished 5 1 about o"}));
        log.clear();
        list.Update(1.5f);
        // Both animators have already ended, so removing the target finds nothing to report.
        list.RemoveReferencesToNode(&target);
        EXPECT_TRUE(log.empty());
        list.Add(animator(6, target, 0.0f, &owner));
        list.Update(2.0f);
        log.clear();
        list.AbortAll(false);
        // Two animators carry id 6, one discarded above and one left for the destructor. The
        // single line expected below therefore belongs to this one, which ends without ever being
        // updated.
        list.Add(animator(6, target, 0.0f, &owner));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"o told _animator_finished 6 1 about t"}))
        << "a discard is silent; the list's destruction ends what is left";
}

TEST(Animators, DestructorLogsAnAnimatorThatThrows) {
    class Throwing : public Animator {
    public:
        explicit Throwing(int& ended) : m_ended(ended) {}
        bool Update(float) override { return false; }
        bool IsFinished() override { return false; }
        void OnFinished(bool, bool) override {
            // Counted before the throw, so the test sees every call, including those that fail.
            ++m_ended;
            throw std::runtime_error("owner refused");
        }
        bool DoesReferenceNode(const ISceneGNode*) override { return false; }
        int GetID() const override { return 1; }
        ISceneGNode* GetOwnerNode() const override { return nullptr; }

    private:
        int& m_ended;
    };
    // Created before the list, so it is already capturing when the list's destructor runs.
    testsupport::LogCapture capture;
    int ended = 0;
    {
        // The scope triggers the destructor. Destructors are noexcept by default, so an exception
        // leaving it would end the program instead of failing the test.
        Animators list;
        list.Add(new Throwing(ended));
        list.Add(new Throwing(ended));
    }
    EXPECT_EQ(ended, 2) << "every animator is told, even after one threw";
    EXPECT_FALSE(capture.matching("owner refused").empty());
}

TEST(Animators, SceneDeletingTheOwnerEndsItsAnimators) {
    std::vector<std::string> log;
    IScene scene;
    DrivenNode target("t", log);
    // Allocated on the heap because the scene deletes it; the target stays on the stack.
    auto* owner = new DrivenNode("o", log);
    scene.AddAnimator(animator(2, target, 0.0f, owner));
    scene.GetAnimatorList().Update(1.0f);
    log.clear();
    scene.DeleteNode(owner);
    // Checked before processDeletedNodes(): the request has to arrive during DeleteNode, while the
    // owner can still receive it.
    EXPECT_EQ(log, (std::vector<std::string>{"o told _animator_finished 2 1 about t"}));
    scene.processDeletedNodes();
    // A further update after the deletion shows that no animator still holds the owner's pointer.
    scene.GetAnimatorList().Update(2.0f);
    EXPECT_EQ(log.size(), 1u) << "nothing reaches the deleted owner";
    EXPECT_EQ(scene.GetAnimatorList().size(), 0u);
}

} // namespace animatorstest
