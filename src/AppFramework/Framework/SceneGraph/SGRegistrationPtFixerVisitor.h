// SGRegistrationPtFixerVisitor: moves the registration point (the origin) of a screen component, or of every
// screen component in a subtree, without moving anything on screen. The component's location goes to the new
// point and its descendants shift the opposite way. Every change is a property change request sent through
// the scene's command manager (run directly for nodes outside a scene), so listeners and undo see it as an
// edit.
#pragma once

#include <cstdint>

#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Utils/tPoint.h"

class SGRegistrationPtFixerVisitor : public IVisitor {
public:
    // Where a component's registration point goes: 0 the centre of its local bounds, anything else its joint
    // pivot point.
    using RegisterTo_t = uint32_t;
    static constexpr RegisterTo_t kBoundsCentre = 0;
    static constexpr RegisterTo_t kJointPivot = 1;

    explicit SGRegistrationPtFixerVisitor(RegisterTo_t registerTo = kBoundsCentre)
        : m_registerTo(registerTo) {}

    void Visit_General(ISceneGNode*) override {}
    // Groups only, and never the viewer window "DefaultView": screen components and windows (class categories
    // 0, 6 and 9) move their registration point; other groups shift their children.
    void Visit_ISceneGNode(ISceneGNode& node) override;
    void Visit_IPaletteNode(IPaletteNode& node) override;
    void Visit_IMethod(IMethod& node) override;
    void Visit_AVisual(AVisual& node) override;
    void Visit_ICamera(ICamera& node) override;
    void Visit_IPause(IPause& node) override;
    void Visit_UIWindow(MGroup& window) override;
    // Children visited first to last, then the group's bounds refreshed; the group itself stays.
    void Visit_MGroup(MGroup& group) override;
    void Visit_ISwitchNode(ISwitchNode& node) override;
    void Visit_ISequence(ISequence& node) override;
    void Visit_IProtoRef(IProtoRef&) override {}
    void Visit_UIScreenComponent(MGroup& component) override;
    // Nodes placed by a location: the location less the offset.
    void Visit_IVisualImage(IVisualImage& node) override;
    void Visit_IVisualText(IVisualText& node) override;
    void Visit_IVisualLine2d(IVisualLine2d& node) override;
    void Visit_ISimpleShape2d(ISimpleShape2d& node) override;
    // Point-list shapes recentre their points on the new location themselves.
    void Visit_IVisualPolygon2d(IVisualPolygon2d& node) override;
    void Visit_IVisualRegPolygon2d(IVisualRegPolygon2d& node) override;
    void Visit_ICustomShape2d(ICustomShape2d& node) override;
    // The path's positions less the offset, sent with the walker's segment durations as "PathData".
    void Visit_IFactoryPath2dNode(IFactoryPath2dNode& node) override;
    // The joint's translation less the offset; its children move with it and are not visited.
    void Visit_IJointNode(IJointNode& node) override;
    // The canvas node's group location less the offset; its children, drawn in its canvas, move with it.
    void Visit_ICanvasNode(ICanvasNode& node) override;
    // The layout frame's rectangle less the offset; its children, laid out in it, move with it.
    void Visit_ILayoutFrame(ILayoutFrame& node) override;

    void Visit_Visual(AVisual& node);

    const tPoint<float>& GetOffset() const { return m_offset; }

private:
    // The shift of the nodes being visited: each subtracts it from its position.
    tPoint<float> m_offset;
    RegisterTo_t m_registerTo;
};
