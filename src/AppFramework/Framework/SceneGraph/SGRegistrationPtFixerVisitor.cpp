/*
 * Moves the origin of screen components while leaving their contents where they appear.
 * Visit_ISceneGNode sorts groups by class category: a screen component works out its new origin in
 * Visit_UIScreenComponent, and other groups pass the visitor on to their children. The distance
 * the origin moves is kept in m_offset while the component's children are visited, and the leaf
 * visits subtract it from their own positions. m_offset is saved and restored around each
 * component, so nested components do not disturb the siblings that follow them. Most leaf visits
 * end in sendPropertyChange; the point-list shapes receive the offset and update themselves.
 */
#include "AppFramework/Framework/SceneGraph/SGRegistrationPtFixerVisitor.h"

#include <vector>

#include "AppFramework/Framework/Behaviours/IMethod.h"
#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Mixins/MJoint.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IClassDescription.h"
#include "AppFramework/Framework/SceneGraph/ISGSelection.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/SGCommands.h"
#include "AppFramework/Framework/Shapes/ICustomShape2d.h"
#include "AppFramework/Framework/Shapes/ISimpleShape2d.h"
#include "AppFramework/Framework/Shapes/IVisualLine2d.h"
#include "AppFramework/Framework/Shapes/IVisualPolygon2d.h"
#include "AppFramework/Framework/Shapes/IVisualRegPolygon2d.h"
#include "AppFramework/Framework/Timelines/IFactoryPath2dNode.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Framework/Visuals/AVisual.h"
#include "AppFramework/Framework/Visuals/ICamera.h"
#include "AppFramework/Framework/Visuals/ICanvasNode.h"
#include "AppFramework/Framework/Visuals/IJointNode.h"
#include "AppFramework/Framework/Visuals/ILayoutFrame.h"
#include "AppFramework/Framework/Visuals/IPaletteNode.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "Utils/Storage/MemStorage.h"

namespace {

// The joint interface of screen components and joint nodes.
constexpr tSGInterfaceID kJointInterface = 4;

bool isScreenComponentCategory(uint32_t category) {
    return category == 0 || category == 6 || category == 9;
}

// One property change request on `node`, filled by `fill`: through the command manager of the node's scene
// graph when it has one (so the change can be undone), else run at once.
template <class Fill> void sendPropertyChange(ISceneGNode& node, Fill fill) {
    const ISGSelection selection(&node, false);
    // dynamic_cast turns a null owner, or one that is not a scene graph, into null, so both cases
    // end in the direct path below.
    auto* scene = dynamic_cast<ISceneGraph*>(node.GetSceneOrAssetBag());
    ISGMgr* manager = scene != nullptr ? scene->GetSGMgr() : nullptr;
    if (manager != nullptr) {
        ISGPropertyChangeRequestCmd* cmd = manager->CreateSGPropertyChangeRequestCommand(selection);
        fill(*cmd);
        // The command comes from the manager and is handed back to it here; this function does not
        // delete it. The command on the direct path lives on the stack and ends with the call.
        manager->Execute(cmd);
        return;
    }
    ISGPropertyChangeRequestCmd cmd(selection, node.GetSceneOrAssetBag());
    fill(cmd);
    cmd.Execute();
}

void sendLocation(ISceneGNode& node, const _data_member_info* info, float x, float y) {
    sendPropertyChange(node, [&](ISGPropertyChangeRequestCmd& cmd) { cmd.AddPropFloat32(info, x, y); });
}

} // namespace

// A node without a group interface is left alone, so the visits that only forward here (cameras,
// palettes, methods, pauses and the rest) have an effect only on nodes that are groups.
void SGRegistrationPtFixerVisitor::Visit_ISceneGNode(ISceneGNode& node) {
    MGroup* group = node.GetGroupInterface();
    if (group == nullptr)
        return;
    // The name pointer can be null, so it is tested before it is compared.
    if (node.GetName() != nullptr && *node.GetName() == "DefaultView")
        return;
    if (isScreenComponentCategory(group->GetClassInfoV().m_category))
        Visit_UIScreenComponent(*group);
    else
        Visit_MGroup(*group);
}

void SGRegistrationPtFixerVisitor::Visit_IMethod(IMethod& node) {
    Visit_ISceneGNode(node);
}

void SGRegistrationPtFixerVisitor::Visit_IPaletteNode(IPaletteNode& node) {
    Visit_ISceneGNode(node);
}

void SGRegistrationPtFixerVisitor::Visit_AVisual(AVisual& node) {
    Visit_ISceneGNode(node);
}

void SGRegistrationPtFixerVisitor::Visit_ICamera(ICamera& node) {
    Visit_ISceneGNode(node);
}

void SGRegistrationPtFixerVisitor::Visit_IPause(IPause& node) {
    Visit_ISceneGNode(node);
}

void SGRegistrationPtFixerVisitor::Visit_UIWindow(MGroup& window) {
    Visit_ISceneGNode(window);
}

void SGRegistrationPtFixerVisitor::Visit_MGroup(MGroup& group) {
    // By index: a child's change request may not add or remove siblings, but the count is read each time.
    for (int i = 0; i < group.GetNumChildren(); ++i)
        group.GetChildren()[size_t(i)]->Visit(*this);
    // Raised after the loop, when the children's changes have already been sent, and once for the
    // group rather than once for each child.
    group.OnBoundsChanged();
}

void SGRegistrationPtFixerVisitor::Visit_ISwitchNode(ISwitchNode& node) {
    Visit_MGroup(node);
}

void SGRegistrationPtFixerVisitor::Visit_ISequence(ISequence& node) {
    Visit_MGroup(node);
}

// The offset is the new origin less the present translation. With a translation of (100, 50) and a
// bounds centre of (130, 70) it is (30, 20): a child image at (10, 5) goes to (-20, -15) and the
// component goes to (130, 70), so the image stays at the same place in an unrotated, unscaled
// component. The children are visited before the component's own change is sent.
void SGRegistrationPtFixerVisitor::Visit_UIScreenComponent(MGroup& component) {
    const tPoint<float> parentOffset = m_offset;
    // Held by value and read before any child is visited, so the changes sent below cannot alter
    // the figures the offset is built from.
    const ITransform2d xf = component.GetTransformMatrix();
    const tPoint<float> translation(xf.tx, xf.ty);

    bool hasTarget = false;
    tPoint<float> target;
    if (m_registerTo != kBoundsCentre) {
        void* part = nullptr;
        if (component.GetInterface(kJointInterface, &part) == 0 && part != nullptr) {
            const auto& pivot = static_cast<MJoint*>(part)->GetJointPivot();
            target = tPoint<float>(pivot.x, pivot.y);
            hasTarget = true;
        }
    } else {
        const tRect<float> bounds = component.GetLocalBoundingVolume();
        // Only bounds with neither width nor height give no target. A vertical line, with zero
        // width but some height, still has a usable centre.
        if (bounds.Width() != 0.0f || bounds.Height() != 0.0f) {
            target = tPoint<float>((bounds.left + bounds.right) * 0.5f, (bounds.top + bounds.bottom) * 0.5f);
            hasTarget = true;
        }
    }

    // When the origin is already at the target, no request is sent for the component and its
    // children are visited with a zero offset.
    const bool moves = hasTarget && (target.x != translation.x || target.y != translation.y);
    m_offset =
        moves ? tPoint<float>(target.x - translation.x, target.y - translation.y) : tPoint<float>(0, 0);

    for (int i = 0; i < component.GetNumChildren(); ++i)
        component.GetChildren()[size_t(i)]->Visit(*this);
    component.OnBoundsChanged();

    if (moves) {
        const tPoint<float> location =
            m_registerTo != kBoundsCentre
                ? target
                : tPoint<float>(target.x - parentOffset.x, target.y - parentOffset.y);
        // Pivot and location travel in one request, so a single undo takes back both.
        sendPropertyChange(component, [&](ISGPropertyChangeRequestCmd& cmd) {
            cmd.AddPropFloat32(&g_PropDef_PivotPt, 0.0f, 0.0f);
            cmd.AddPropFloat32(&g_PropDef_Location, location.x, location.y);
        });
    }
    // The caller may still have siblings of this component to visit, and they need the offset that
    // was in force before it.
    m_offset = parentOffset;
}

// The request is sent even when the offset is zero, in which case it carries the node's present
// location.
void SGRegistrationPtFixerVisitor::Visit_Visual(AVisual& node) {
    tPoint<float> location;
    node.GetLocation(location);
    sendLocation(node, &g_PropDef_Location, location.x - m_offset.x, location.y - m_offset.y);
}

void SGRegistrationPtFixerVisitor::Visit_IVisualImage(IVisualImage& node) {
    Visit_Visual(node);
}

void SGRegistrationPtFixerVisitor::Visit_IVisualText(IVisualText& node) {
    Visit_Visual(node);
}

void SGRegistrationPtFixerVisitor::Visit_IVisualLine2d(IVisualLine2d& node) {
    Visit_Visual(node);
}

void SGRegistrationPtFixerVisitor::Visit_ISimpleShape2d(ISimpleShape2d& node) {
    Visit_Visual(node);
}

// The node receives the raw offset and does its own subtraction; no property request is built
// here. The two shape visits below work the same way.
void SGRegistrationPtFixerVisitor::Visit_IVisualPolygon2d(IVisualPolygon2d& node) {
    node.UpdateRegistrationPoint(m_offset);
}

void SGRegistrationPtFixerVisitor::Visit_IVisualRegPolygon2d(IVisualRegPolygon2d& node) {
    node.UpdateRegistrationPoint(m_offset);
}

void SGRegistrationPtFixerVisitor::Visit_ICustomShape2d(ICustomShape2d& node) {
    node.UpdateRegistrationPoint(m_offset);
}

// The shift is applied to a local path object, and the node receives the result only through the
// property request. The stream holds the path, then the number of segment durations as a 32-bit
// count, then the durations as floats; whatever reads the property depends on that order.
void SGRegistrationPtFixerVisitor::Visit_IFactoryPath2dNode(IFactoryPath2dNode& node) {
    IGeoPath2d path(node.GetPathFactory().GetPath());
    ITransform2d shift;
    shift.tx = -m_offset.x;
    shift.ty = -m_offset.y;
    // tx and ty are written directly, so the flag that marks the transform as a translation has to
    // be set by hand.
    shift.m_flags = ITransform2d::kTranslate;
    path.XformPositions(shift);
    MemStorage stream(true);
    path.Write(stream);
    std::vector<float> durations;
    // Shifting positions does not change timing, so the durations are passed on as they are.
    node.GetPathFactory().GetInterpolator().GetSegmentDurations(durations);
    stream << static_cast<uint32_t>(durations.size());
    for (float d : durations)
        stream << d;
    const ByteString bytes = stream.m_buffer;
    sendPropertyChange(
        node, [&](ISGPropertyChangeRequestCmd& cmd) { cmd.AddProp(&g_PropDef_PathData, IVariant(bytes)); });
}

void SGRegistrationPtFixerVisitor::Visit_IJointNode(IJointNode& node) {
    const auto& t = node.GetJointTranslation();
    sendLocation(node, &g_PropDef_Location, t.x - m_offset.x, t.y - m_offset.y);
}

void SGRegistrationPtFixerVisitor::Visit_ICanvasNode(ICanvasNode& node) {
    const tPoint<float> at = node.GetGLocation();
    sendLocation(node, &g_PropDef_GroupLocation, at.x - m_offset.x, at.y - m_offset.y);
}

// All four edges move by the same amount, so the size is kept: with an offset of (30, 20), a
// rectangle from (0, 0) to (100, 40) becomes (-30, -20) to (70, 20).
void SGRegistrationPtFixerVisitor::Visit_ILayoutFrame(ILayoutFrame& node) {
    tRect<float> r;
    node.GetRect(r);
    sendPropertyChange(node, [&](ISGPropertyChangeRequestCmd& cmd) {
        cmd.AddPropFloat32(&g_PropDef_Rect, r.left - m_offset.x, r.top - m_offset.y, r.right - m_offset.x,
                           r.bottom - m_offset.y);
    });
}
