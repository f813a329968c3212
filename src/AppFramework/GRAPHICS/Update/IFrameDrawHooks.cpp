/*
 * Keeps one process-wide pointer to the hooks, which is never null because a do-nothing object
 * stands in.
 */
#include "AppFramework/GRAPHICS/Update/IFrameDrawHooks.h"

#include <atomic>

namespace {

class NullFrameDrawHooks : public IFrameDrawHooks {
public:
    bool SetClipRect(IDrawContext&, const tRect<int>&) override { return false; }
    void DrawTraversal(ISceneGNode&, IDrawContext&) override {}
};

NullFrameDrawHooks sNullFrameDrawHooks;
std::atomic<IFrameDrawHooks*> sFrameDrawHooks{&sNullFrameDrawHooks};

} // namespace

void IFrameDrawHooks::Install(IFrameDrawHooks* hooks) noexcept {
    // Pairs with the acquire in Get: a thread that sees the new pointer also sees the writes made
    // before Install.
    sFrameDrawHooks.store(hooks != nullptr ? hooks : &sNullFrameDrawHooks, std::memory_order_release);
}

IFrameDrawHooks& IFrameDrawHooks::Get() noexcept {
    return *sFrameDrawHooks.load(std::memory_order_acquire);
}
