// The contexts that carry state down the scene's walks: the update context (the scene clock), the draw
// context (a scope on the artist commune whose clip rectangle and mask are restored when it ends) and the
// world-bounds context (the transform to world coordinates, the camera, the force flag, excluded nodes and
// the bounds that groups merge) with the one that siblings share; and FlipRect, with which visual nodes
// mirror their world rectangle.
#pragma once

#include <cstdint>
#include <set>
#include <typeinfo>

#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/Utils/tRect.h"

class FileBase;
class ICamera;
class ISceneGNode;
class MSizeMove;

// The context of the post-load traversal; it carries nothing yet.
class IInitContext {
public:
    IInitContext() = default;
};

class IUpdateContext {
public:
    // The scene's clock: its time of day and last advance in milliseconds; both 0 without a scene.
    explicit IUpdateContext(FileBase* scene = nullptr);
    void SetScene(FileBase* scene);

    int32_t m_time = 0;
    uint32_t m_elapsed = 0;
    FileBase* m_scene = nullptr;
};

class IDrawContext {
public:
    // Sets `clip` on the commune and restores it when the context ends.
    IDrawContext(IArtistCommune* commune, ICamera* camera, const tRect<int>& clip);
    // A copy that restores the commune's current clip rectangle when it ends.
    IDrawContext(const IDrawContext& other);
    IDrawContext& operator=(const IDrawContext&) = delete;
    ~IDrawContext();

    bool SetClipRect(const tRect<int>& rect) { return m_commune->SetClipRect(rect); }
    void SetClipMask(const IMaskState& mask) { m_commune->SetClipMask(mask); }
    tRect<int> GetClipRect() const { return m_commune->GetClipRect(); }

    ICamera* m_camera;
    IArtistCommune* m_commune;
    uint32_t m_flipFlags = 0; // bit 0 mirrors horizontally, bit 1 vertically
    int32_t m_originX = 0;
    int32_t m_originY = 0;
    bool m_alphaWrite = true;
    IMaskState m_maskState;
    tRect<int> m_savedClip;
};

class IWorldBoundsTraversalContext {
public:
    IWorldBoundsTraversalContext() = default;
    IWorldBoundsTraversalContext(const IWorldBoundsTraversalContext&) = default;
    IWorldBoundsTraversalContext& operator=(const IWorldBoundsTraversalContext&) = default;

    // Whether the node has a size-and-location part that is excluded.
    bool IsNodeExcluded(ISceneGNode* node) const;
    void AddExcludedNodes(const std::set<MSizeMove*>& nodes) {
        m_excluded.insert(nodes.begin(), nodes.end());
    }

    ITransform2d m_transform;
    ICamera* m_camera = nullptr;
    bool m_force = false;
    std::set<MSizeMove*> m_excluded;
    tRect<float> m_worldBounds;
    tRect<int> m_canvasBounds;
};

// The bounds context that the children of one group share, kept by a caller that brings one child after
// another up to date (a layout's run, ISceneGNode::RunWorldBoundsTraversal with it): computed for the first
// child and used again for its siblings while no node has changed since (ISceneGNode::SceneChangeCount), the
// rule by which a repeat bounds pass is left out. A file base, the window, its client node, the window's
// parent and a scene's content node have an ancestry of their own and always get their own context.
class SiblingBoundsContext {
public:
    SiblingBoundsContext() = default;
    SiblingBoundsContext(const SiblingBoundsContext&) = delete;
    SiblingBoundsContext& operator=(const SiblingBoundsContext&) = delete;

    // Whether `node`, a child of `parent`, may take the context as its own with `changes` the scene's change
    // count, for a node of a class that is not a file base: the checks before the class question.
    bool SharedBy(const ISceneGNode* node, const ISceneGNode* parent, uint64_t changes) const {
        return m_valid && m_parent == parent && parent != nullptr && m_changes == changes &&
               node != m_ownAncestry[0] && node != m_ownAncestry[1] && node != m_ownAncestry[2] &&
               node != m_ownAncestry[3];
    }
    // The shared transform (valid when SharedBy answers true).
    const ITransform2d& Transform() const { return m_transform; }

private:
    friend class ISceneGNode;
    bool m_valid = false;
    uint64_t m_changes = 0;
    const ISceneGNode* m_parent = nullptr;
    // Window's parent, window, client node and content node, when the node has a window to be shown in.
    const ISceneGNode* m_ownAncestry[4] = {};
    ITransform2d m_transform;
    ICamera* m_camera = nullptr;
    // The class of the last node found not to be a file base (a class answer: IsFileBase() depends on the
    // class alone), so that its siblings of that class are not asked again.
    const std::type_info* m_notFileBaseClass = nullptr;
};

// The hit test: the canvas point looked for and one node that is never hit.
struct IHitDetectContext {
    enum : uint32_t { kBoxTest = 0x1 }; // bounds-only picking
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_value = 0; // handed through to the result
    ICamera* m_camera = nullptr;
    uint32_t m_flags = 0;
    ISceneGNode* m_excluded = nullptr;
    ISceneGNode* m_actor = nullptr; // the screen component being searched, when there is one
};

// What a hit test found.
struct IHitDetectReturnData {
    ISceneGNode* m_hit = nullptr;   // the node hit: a visual, or a screen component hit on its own box
    ISceneGNode* m_actor = nullptr; // the screen component hit or holding the visual hit
    int32_t m_value = 0;
};

// Bit 0 negates left and right, bit 1 top and bottom; then each pair is put in order.
void FlipRect(tRect<float>& rect, unsigned int flags);
