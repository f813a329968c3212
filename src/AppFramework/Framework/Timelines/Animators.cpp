#include "AppFramework/Framework/Timelines/Animators.h"

void Animators::Add(Animator* animator) {
    if (animator != nullptr)
        m_animators.emplace_back(animator);
}

void Animators::AbortAll(bool notify) {
    std::vector<std::unique_ptr<Animator>> gone;
    gone.swap(m_animators);
    if (notify)
        for (auto& animator : gone)
            animator->OnFinished(true);
}

void Animators::Update(float seconds) {
    // An animator's callbacks may add animators: work on the list as it stood, keep additions.
    std::vector<std::unique_ptr<Animator>> current;
    current.swap(m_animators);
    std::vector<std::unique_ptr<Animator>> kept;
    for (auto& animator : current) {
        if (animator->Update(seconds))
            animator->OnFinished(false);
        else
            kept.push_back(std::move(animator));
    }
    for (auto& added : m_animators)
        kept.push_back(std::move(added));
    m_animators.swap(kept);
}

void Animators::RemoveReferencesToNode(const ISceneGNode* node) {
    std::erase_if(m_animators, [node](const std::unique_ptr<Animator>& a) { return a->RefersTo(node); });
}
