/*
 * Supplies the default bodies of the visitor operations, so that a concrete visitor has to write
 * only Visit_General and the operations it cares about. Most defaults hand the node's address
 * straight to Visit_General; a few hand the node to a broader operation first, such as
 * Visit_IAudioTrackGroup to Visit_ISwitchNode. The calls between operations are virtual, so
 * overriding a broader operation also catches the classes whose default leads to it. The defaults
 * keep no state and do not descend into children. The includes bring in the full class
 * definitions, without which the conversions to a base class would not compile.
 */
#include "AppFramework/Framework/SceneGraph/IVisitor.h"

#include "AppFramework/Framework/Behaviours/ABehaviorNode.h"
#include "AppFramework/Framework/Behaviours/IListenerNode.h"
#include "AppFramework/Framework/Behaviours/IMethod.h"
#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/Files/IDataFileNode.h"
#include "AppFramework/Framework/Files/IProtoRef.h"
#include "AppFramework/Framework/Resources/IScript.h"
#include "AppFramework/Framework/SceneGraph/IDataTable.h"
#include "AppFramework/Framework/SceneGraph/IPinConnectionsNode.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Shapes/ICustomShape2d.h"
#include "AppFramework/Framework/Shapes/ISimpleShape2d.h"
#include "AppFramework/Framework/Shapes/IVisualLine2d.h"
#include "AppFramework/Framework/Shapes/IVisualPolygon2d.h"
#include "AppFramework/Framework/Shapes/IVisualRegPolygon2d.h"
#include "AppFramework/Framework/Timelines/AFactoryNode.h"
#include "AppFramework/Framework/Timelines/IActorTransitions.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/IAudioTrackGroup.h"
#include "AppFramework/Framework/Timelines/IFactoryPath2dNode.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Framework/Timelines/ITimeline.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "AppFramework/Framework/Visuals/AVisual.h"
#include "AppFramework/Framework/Visuals/ICamera.h"
#include "AppFramework/Framework/Visuals/ICanvasNode.h"
#include "AppFramework/Framework/Visuals/IJointNode.h"
#include "AppFramework/Framework/Visuals/ILayoutFrame.h"
#include "AppFramework/Framework/Visuals/IPaletteNode.h"
#include "AppFramework/Framework/Visuals/IShape3d.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"

void IVisitor::Visit_ISceneGNode(ISceneGNode& node) {
    Visit_General(&node);
}

// The Visit_UI operations below end up here through Visit_UIScreenComponent, so an override of
// this one receives widgets as well as plain groups, unless a narrower operation is overridden
// too.
void IVisitor::Visit_MGroup(MGroup& group) {
    Visit_General(&group);
}

// Skips Visit_MGroup although a switch derives from MGroup: a visitor that overrides only
// Visit_MGroup gets its switches in Visit_General. Handling both kinds alike takes two overrides.
void IVisitor::Visit_ISwitchNode(ISwitchNode& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IScript(IScript& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IPinConnectionsNode(IPinConnectionsNode& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IAssetBag(IAssetBag& bag) {
    Visit_General(&bag);
}

void IVisitor::Visit_IProtoRef(IProtoRef& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IProtoNode(IProtoNode& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IDataTable(IDataTable& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IDataGridNode(IDataGridNode& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IDataFileNode(IDataFileNode& node) {
    Visit_General(&node);
}

void IVisitor::Visit_AVisual(AVisual& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IJointNode(IJointNode& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IPaletteNode(IPaletteNode& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IVisualImage(IVisualImage& node) {
    Visit_General(&node);
}

void IVisitor::Visit_ICanvasNode(ICanvasNode& node) {
    Visit_General(&node);
}

void IVisitor::Visit_ILayoutFrame(ILayoutFrame& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IVisualText(IVisualText& node) {
    Visit_General(&node);
}

void IVisitor::Visit_ISequence(ISequence& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IPause(IPause& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IActorTransitions(IActorTransitions& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IFactoryNumericNode(IFactoryNumericNode& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IFactoryPath2dNode(IFactoryPath2dNode& node) {
    Visit_General(&node);
}

void IVisitor::Visit_ICamera(ICamera& node) {
    Visit_General(&node);
}

// Takes the extra step through Visit_AVisual, so an override of that operation also receives 3D
// shapes. Visit_IVisualImage, Visit_ICanvasNode and the 2D shapes do not take this step and would
// not arrive there.
void IVisitor::Visit_IShape3d(IShape3d& node) {
    Visit_AVisual(node);
}

void IVisitor::Visit_ISimpleShape2d(ISimpleShape2d& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IVisualLine2d(IVisualLine2d& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IVisualPolygon2d(IVisualPolygon2d& node) {
    Visit_General(&node);
}

void IVisitor::Visit_ICustomShape2d(ICustomShape2d& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IVisualRegPolygon2d(IVisualRegPolygon2d& node) {
    Visit_General(&node);
}

void IVisitor::Visit_ITimeline2(ITimeline2& node) {
    Visit_General(&node);
}

void IVisitor::Visit_ITimeline(ITimeline& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IAudioTrack(IAudioTrackBase& node) {
    Visit_General(&node);
}

// A track group is treated as a switch first: with Visit_ISwitchNode overridden it lands there,
// otherwise it goes on to Visit_General.
void IVisitor::Visit_IAudioTrackGroup(IAudioTrackGroup& node) {
    Visit_ISwitchNode(node);
}

void IVisitor::Visit_IMethod(IMethod& node) {
    Visit_General(&node);
}

void IVisitor::Visit_Behavior(ABehaviorNode& node) {
    Visit_General(&node);
}

void IVisitor::Visit_IListenerNode(IListenerNode& node) {
    Visit_General(&node);
}

// With nothing overridden a caret passes through Visit_UIScreenComponent, Visit_MGroup and
// Visit_General in that order, and the first of them that a visitor overrides gets it.
void IVisitor::Visit_UITextCursor(MGroup& caret) {
    Visit_UIScreenComponent(caret);
}

void IVisitor::Visit_UISingleLineEdit(MGroup& edit) {
    Visit_UIScreenComponent(edit);
}

void IVisitor::Visit_UIMultiLineEdit(MGroup& edit) {
    Visit_UIScreenComponent(edit);
}

// The shared step of the widget operations: one override here covers carets, edits, windows,
// scroll bars, forms and list boxes, and keeps them out of Visit_MGroup.
void IVisitor::Visit_UIScreenComponent(MGroup& component) {
    Visit_MGroup(component);
}

void IVisitor::Visit_UIWindow(MGroup& window) {
    Visit_UIScreenComponent(window);
}

void IVisitor::Visit_UIScrollbar(MGroup& scrollbar) {
    Visit_UIScreenComponent(scrollbar);
}

void IVisitor::Visit_UIScrollingForm(MGroup& form) {
    Visit_UIScreenComponent(form);
}

void IVisitor::Visit_UIListBox(MGroup& list) {
    Visit_UIScreenComponent(list);
}

// Drag and drop behaviours go to Visit_ISceneGNode, not to Visit_Behavior, so a visitor that
// overrides only Visit_Behavior does not receive them there.
void IVisitor::Visit_IBehaviorDrag(ISceneGNode& behavior) {
    Visit_ISceneGNode(behavior);
}

void IVisitor::Visit_IBehaviorDrop(ISceneGNode& behavior) {
    Visit_ISceneGNode(behavior);
}
