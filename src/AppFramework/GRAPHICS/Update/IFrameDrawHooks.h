// IFrameDrawHooks: the two calls through which the update strategies draw a frame's scene without knowing the
// scene graph: clipping a draw context to a rectangle and drawing the frame's root node with it. The scene
// graph installs its implementation at start-up; until then the null hooks clip nothing and draw nothing.
#pragma once

#include "AppFramework/Utils/tRect.h"

class IDrawContext;
class ISceneGNode;

class IFrameDrawHooks {
public:
    virtual ~IFrameDrawHooks() = default;
    // The context's SetClipRect: true when drawing may go ahead.
    virtual bool SetClipRect(IDrawContext& context, const tRect<int>& rect) = 0;
    // The root's DrawTraversal with the context.
    virtual void DrawTraversal(ISceneGNode& root, IDrawContext& context) = 0;

    // Installs the hooks (not owned; they must outlive every frame); null installs the null hooks.
    static void Install(IFrameDrawHooks* hooks) noexcept;
    static IFrameDrawHooks& Get() noexcept;
};
