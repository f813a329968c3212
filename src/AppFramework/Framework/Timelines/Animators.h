// Animators: the numeric animations of a scene's nodes, driven by the scene clock's time in seconds. An
// animator that reports itself finished, or that is aborted, is told so and removed. The list owns them.
#pragma once

#include <memory>
#include <vector>

class ISceneGNode;

class Animator {
public:
    virtual ~Animator() = default;
    // Advances to `seconds` of scene time; true when the animation has finished.
    virtual bool Update(float seconds) = 0;
    // Told once, when the animator leaves the list: finished normally or aborted.
    virtual void OnFinished(bool aborted) { (void)aborted; }
    // Whether the animation changes that node.
    virtual bool RefersTo(const ISceneGNode* node) const = 0;
};

class Animators {
public:
    Animators() = default;
    Animators(const Animators&) = delete;
    Animators& operator=(const Animators&) = delete;
    ~Animators() { AbortAll(false); }

    // Takes the animator (null is ignored).
    void Add(Animator* animator);
    // Removes every animator, telling each it was aborted when `notify`.
    void AbortAll(bool notify);
    // Advances every animator; finished ones are told and removed.
    void Update(float seconds);
    // Removes (aborted, without telling) the animators that change `node`, which is going away.
    void RemoveReferencesToNode(const ISceneGNode* node);
    size_t size() const { return m_animators.size(); }

private:
    std::vector<std::unique_ptr<Animator>> m_animators;
};
