// Animators: short-lived animations started on the fly (scripts, drag behaviours, inertial scrolling). A
// numeric animator moves one numeric pin of one node from a start to an end value over a duration, after an
// optional delay, along an easing equation, and may tell its owner node when it ends. Each scene owns one
// Animators list and advances it once per frame with its simulation time in seconds. Main thread only.
#pragma once

#include <cstddef>
#include <vector>

#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Framework/Timelines/AFactory.h"
#include "Utils/Text/QXString.h"

class Animator {
public:
    virtual ~Animator() = default;
    // Advances to the scene time `now` (seconds); true when the animator has finished.
    virtual bool Update(float now) = 0;
    virtual bool IsFinished() = 0;
    // The animator ends, normally or killed; `jumpToEnd` puts a killed animator's value at its end.
    virtual void OnFinished(bool aborted, bool jumpToEnd) = 0;
    // Whether the animator drives or reports to `node` (a node going away ends such animators).
    virtual bool DoesReferenceNode(const ISceneGNode* node) = 0;
    virtual int GetID() const = 0;
    virtual ISceneGNode* GetOwnerNode() const = 0;

    // "_animator_finished": the action request an animator sends its owner when it ends.
    static const QXString<char>* GetActionRequestName();
};

class NumericAnimator : public Animator {
public:
    // The owner is the target when null. An id of 0 sends no request when the animator ends.
    NumericAnimator(int id, ISceneGNode* target, const QXString<char>* pinName, float start, float end,
                    float duration, float delay, ISceneGNode* owner, Animation::AnimationEquations equation);
    NumericAnimator(const NumericAnimator&) = delete;
    NumericAnimator& operator=(const NumericAnimator&) = delete;

    bool Update(float now) override;
    bool IsFinished() override { return m_factory.IsFinished(); }
    void OnFinished(bool aborted, bool jumpToEnd) override;
    // The target, and also the owner: no request may reach an owner that was deleted.
    bool DoesReferenceNode(const ISceneGNode* node) override;
    int GetID() const override { return m_id; }
    ISceneGNode* GetOwnerNode() const override { return m_owner; }
    ISceneGNode* GetTarget() const { return m_target; }

private:
    IFactoryNumeric m_factory;
    ISceneGNode* m_target;
    const QXString<char>* m_pinName;
    float m_startTime = 0.0f;
    float m_delay;
    int m_id;
    ISceneGNode* m_owner;
    // The write of every update, kept from one to the next.
    PinWriteCache m_pinWrite;
};

class Animators {
public:
    Animators() = default;
    Animators(const Animators&) = delete;
    Animators& operator=(const Animators&) = delete;
    // Ends the remaining animators as AbortAll(true) does; an exception from one of them is logged.
    ~Animators();

    // The list owns `animator` (null is ignored).
    void Add(Animator* animator);
    // Advances every animator; those that finish end normally. Ended animators are deleted.
    void Update(float now);
    // End (killed) the animators not yet ended that match; true when one matched. They are deleted at the
    // next Update.
    bool KillAnimatorsWithId(int id, bool jumpToEnd);
    bool KillAnimatorsWithOwner(ISceneGNode* owner, bool jumpToEnd);
    bool KillAnimatorsWithOwnerAndId(ISceneGNode* owner, int id, bool jumpToEnd);
    // Ends (aborted, no jump) the animators that drive `node` or report to it, before it is deleted.
    void RemoveReferencesToNode(const ISceneGNode* node);
    // Deletes every animator; when `finish`, those not yet ended end first (aborted).
    void AbortAll(bool finish);
    size_t size() const { return m_records.size(); }

private:
    struct AnimatorRecord {
        Animator* m_animator; // null once ended and deleted during an Update pass
        bool m_done;
    };
    template <class Match> bool killMatching(Match match, bool jumpToEnd);
    // Takes every record off the list, in order, deleting its animator after `tell(animator)` when it has not
    // ended yet; then those added meanwhile.
    template <class Tell> void endAll(Tell tell);

    // Walked by index (an animator's end may add others, reached in the same pass): a vector, whose indexing
    // costs nothing on the frame path.
    std::vector<AnimatorRecord> m_records;
    int m_updateDepth = 0;
};
