#include "AppFramework/Framework/Timelines/Animators.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "AppFramework/Framework/SceneGraph/IActionRequest.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IVariant.h"

const QXString<char>* Animator::GetActionRequestName() {
    return UniqueString::Get("_animator_finished");
}

NumericAnimator::NumericAnimator(int id, ISceneGNode* target, const QXString<char>* pinName, float start,
                                 float end, float duration, float delay, ISceneGNode* owner,
                                 Animation::AnimationEquations equation)
    : m_target(target), m_pinName(pinName), m_delay(delay), m_id(id),
      m_owner(owner != nullptr ? owner : target) {
    m_factory.SetDuration(duration);
    m_factory.SetStartEndVals(start, end);
    m_factory.SetNumericFn(equation);
    // Groups recognise the animators' requests by this name.
    IActionRequest::SetAnimatorRequestName(GetActionRequestName());
}

bool NumericAnimator::Update(float now) {
    if (m_startTime == 0.0f)
        m_startTime = now;
    if (now < m_startTime + m_delay)
        return false;
    bool wrapped = false;
    m_factory.Evaluate(now - m_startTime - m_delay, nullptr, wrapped);
    if (m_target != nullptr)
        m_target->SetPinValue(m_pinName, IVariant(m_factory.GetValue()), m_pinWrite);
    return m_factory.IsFinished();
}

void NumericAnimator::OnFinished(bool aborted, bool jumpToEnd) {
    if (m_target == nullptr)
        return;
    ISceneGNode* target = m_target;
    if (aborted && jumpToEnd) {
        bool wrapped = false;
        m_factory.Evaluate(m_factory.GetDuration(), nullptr, wrapped);
        target->SetPinValue(m_pinName, IVariant(m_factory.GetValue()));
    }
    if (m_id != 0 && m_owner != nullptr) {
        IActionRequest request;
        request.m_node = target;
        request.m_current = m_owner;
        request.m_name = *GetActionRequestName();
        request.m_value1 = m_id;
        request.m_value2 = aborted ? 1 : 0;
        request.m_passUp = true;
        m_owner->OnActionRequest(request);
    }
    m_target = nullptr;
}

bool NumericAnimator::DoesReferenceNode(const ISceneGNode* node) {
    return node != nullptr && (node == m_target || (m_target != nullptr && node == m_owner));
}

template <class Tell> void Animators::endAll(Tell tell) {
    // Records leave the list before their animator is told, so an exception leaves nothing half-removed: the
    // records not told yet go back in front of those added meanwhile, which end after them.
    while (!m_records.empty()) {
        std::vector<AnimatorRecord> taken;
        taken.swap(m_records);
        for (size_t i = 0; i < taken.size(); ++i) {
            std::unique_ptr<Animator> owned(taken[i].m_animator);
            if (owned == nullptr || taken[i].m_done)
                continue;
            try {
                tell(*owned);
            } catch (...) {
                m_records.insert(m_records.begin(), taken.begin() + std::ptrdiff_t(i) + 1, taken.end());
                throw;
            }
        }
    }
}

Animators::~Animators() {
    // As AbortAll(true), but an animator that throws while ending is logged and the others still end.
    endAll([](Animator& animator) {
        try {
            animator.OnFinished(!animator.IsFinished(), false);
        } catch (const std::exception& e) {
            QX_LOG(3, "RT", "Animators", "~Animators", "An animator failed while ending: " << e.what());
        } catch (...) {
            QX_LOG(3, "RT", "Animators", "~Animators", "An animator failed while ending");
        }
    });
}

void Animators::Add(Animator* animator) {
    if (animator != nullptr)
        m_records.push_back({animator, false});
}

void Animators::Update(float now) {
    // The records are walked by index: a finish handler may add animators (they are reached in this pass),
    // kill some or end them all. An ended animator leaves an empty record, removed when the outermost pass
    // ends (an Update reached from a handler leaves the records in place for the pass that called it).
    struct Depth {
        explicit Depth(Animators& list) : m_list(list) { ++m_list.m_updateDepth; }
        ~Depth() {
            if (--m_list.m_updateDepth == 0)
                m_list.m_records.erase(
                    std::remove_if(m_list.m_records.begin(), m_list.m_records.end(),
                                   [](const AnimatorRecord& r) { return r.m_animator == nullptr; }),
                    m_list.m_records.end());
        }
        Animators& m_list;
    } depth(*this);
    constexpr size_t kAhead = 4; // the animators lie apart in memory: their loads start a few ahead
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (i + kAhead < m_records.size())
            __builtin_prefetch(m_records[i + kAhead].m_animator);
        Animator* animator = m_records[i].m_animator;
        if (animator == nullptr)
            continue;
        if (!m_records[i].m_done && animator->Update(now)) {
            if (i >= m_records.size() || m_records[i].m_animator != animator)
                continue; // the list was emptied meanwhile
            m_records[i].m_done = true;
            animator->OnFinished(false, false);
        }
        if (i < m_records.size() && m_records[i].m_animator == animator && m_records[i].m_done) {
            m_records[i].m_animator = nullptr;
            delete animator;
        }
    }
}

template <class Match> bool Animators::killMatching(Match match, bool jumpToEnd) {
    bool matched = false;
    // By index: an animator that ends may add others.
    for (size_t i = 0; i < m_records.size(); ++i) {
        Animator* animator = m_records[i].m_animator;
        if (m_records[i].m_done || animator == nullptr || !match(*animator))
            continue;
        matched = true;
        m_records[i].m_done = true;
        animator->OnFinished(!animator->IsFinished(), jumpToEnd);
    }
    return matched;
}

bool Animators::KillAnimatorsWithId(int id, bool jumpToEnd) {
    return killMatching([id](Animator& a) { return a.GetID() == id; }, jumpToEnd);
}

bool Animators::KillAnimatorsWithOwner(ISceneGNode* owner, bool jumpToEnd) {
    return killMatching([owner](Animator& a) { return a.GetOwnerNode() == owner; }, jumpToEnd);
}

bool Animators::KillAnimatorsWithOwnerAndId(ISceneGNode* owner, int id, bool jumpToEnd) {
    return killMatching([owner, id](Animator& a) { return a.GetID() == id && a.GetOwnerNode() == owner; },
                        jumpToEnd);
}

void Animators::RemoveReferencesToNode(const ISceneGNode* node) {
    killMatching([node](Animator& a) { return a.DoesReferenceNode(node); }, false);
}

void Animators::AbortAll(bool finish) {
    endAll([finish](Animator& animator) {
        if (finish)
            animator.OnFinished(!animator.IsFinished(), false);
    });
}
