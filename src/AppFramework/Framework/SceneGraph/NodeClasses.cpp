/*
 * Defines the run-time descriptions of the scene graph's node classes, the child lists they point
 * to, and the lookup from a type id to its display name. The type id ties these parts together: it
 * indexes the name table, fills the child lists and is the sixth constructor argument of a
 * description. Each description also points to its registered parent, which forms a hierarchy kept
 * separately from C++ inheritance. The descriptions are constructed during static initialisation
 * and linked for later registration; for most of them the stored create function is an instance of
 * createNode. A new class needs its definition, its g_all entry and kDescribedClassCount changed
 * together.
 */
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"

#include "AppFramework/Framework/Behaviours/ABehaviorNode.h"
#include "AppFramework/Framework/Behaviours/IListenerNode.h"
#include "AppFramework/Framework/Behaviours/IMethod.h"
#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/Files/IDataFileNode.h"
#include "AppFramework/Framework/Files/IProtoRef.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Resources/IScript.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IDataTable.h"
#include "AppFramework/Framework/SceneGraph/INodeReference.h"
#include "AppFramework/Framework/SceneGraph/IPinConnectionsNode.h"
#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Shapes/AShapeNode.h"
#include "AppFramework/Framework/Shapes/ICustomShape2d.h"
#include "AppFramework/Framework/Shapes/ISimpleShape2d.h"
#include "AppFramework/Framework/Shapes/IVisualLine2d.h"
#include "AppFramework/Framework/Shapes/IVisualPen.h"
#include "AppFramework/Framework/Shapes/IVisualPolygon2d.h"
#include "AppFramework/Framework/Shapes/IVisualRegPolygon2d.h"
#include "AppFramework/Framework/Timelines/AFactoryNode.h"
#include "AppFramework/Framework/Timelines/IActorTransitions.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/IAudioTrackGroup.h"
#include "AppFramework/Framework/Timelines/IFactoryPath2dNode.h"
#include "AppFramework/Framework/Timelines/ISequence.h"
#include "AppFramework/Framework/Timelines/ISyncPtGroup.h"
#include "AppFramework/Framework/Timelines/ITimeline.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "AppFramework/Framework/Visuals/AVisualRect.h"
#include "AppFramework/Framework/Visuals/ICamera.h"
#include "AppFramework/Framework/Visuals/ICanvasNode.h"
#include "AppFramework/Framework/Visuals/IJointNode.h"
#include "AppFramework/Framework/Visuals/ILayoutFrame.h"
#include "AppFramework/Framework/Visuals/IPaletteNode.h"
#include "AppFramework/Framework/Visuals/IShape3d.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"

// clang-format off
const int32_t garValidChildrenGroup[] = {37, 10, 39, 14, 15, 16, 86, 17, 18, 87, 57, 78, 88, 7, 6, 9, 65, 63, 74, 43, 44, 45, 46, 75, 47, 48, 21, 42, 13, 12, 5, 56, 58, 73, 83, 4, 24, 40, 49, 50, 51, 31, 32, 52, 23, 35, 53, 27, 29, 20, 54, 84, 68, 2, 85, 66, 67, 69, 70, 71, 72, 77, kEndOfTypeList};
// Holds the same ids in the same order as garValidChildrenGroup, but as a separate array, so a
// child type meant for every kind of group has to be added to each copy. The ids are indices into
// the name table below: 37 is "Visual", 10 is "VisualImage", 77 is "ProtoRef". The header declares
// these arrays without a bound, so other files cannot take their size and depend on the end marker
// staying last.
const int32_t garValidChildrenControl[] = {37, 10, 39, 14, 15, 16, 86, 17, 18, 87, 57, 78, 88, 7, 6, 9, 65, 63, 74, 43, 44, 45, 46, 75, 47, 48, 21, 42, 13, 12, 5, 56, 58, 73, 83, 4, 24, 40, 49, 50, 51, 31, 32, 52, 23, 35, 53, 27, 29, 20, 54, 84, 68, 2, 85, 66, 67, 69, 70, 71, 72, 77, kEndOfTypeList};
// Another copy of the garValidChildrenGroup ids, used by ILayoutFrame. A const array at namespace
// scope would normally be local to its file; the extern declarations in the included header are
// what make these lists visible to other files.
const int32_t garValidChildrenLayout[] = {37, 10, 39, 14, 15, 16, 86, 17, 18, 87, 57, 78, 88, 7, 6, 9, 65, 63, 74, 43, 44, 45, 46, 75, 47, 48, 21, 42, 13, 12, 5, 56, 58, 73, 83, 4, 24, 40, 49, 50, 51, 31, 32, 52, 23, 35, 53, 27, 29, 20, 54, 84, 68, 2, 85, 66, 67, 69, 70, 71, 72, 77, kEndOfTypeList};
// The garValidChildrenGroup ids plus six more after 88: 41, 19, 61, 62, 34 and 82, which are the
// behaviour types and the listener. That is why a UIButtonBehavior (19) is listed as a child of a
// UIWindow but not of a plain MGroup.
const int32_t garValidChildrenSC[] = {37, 10, 39, 14, 15, 16, 86, 17, 18, 87, 57, 78, 88, 41, 19, 61, 62, 34, 82, 7, 6, 9, 65, 63, 74, 43, 44, 45, 46, 75, 47, 48, 21, 42, 13, 12, 5, 56, 58, 73, 83, 4, 24, 40, 49, 50, 51, 31, 32, 52, 23, 35, 53, 27, 29, 20, 54, 84, 68, 2, 85, 66, 67, 69, 70, 71, 72, 77, kEndOfTypeList};
const int32_t garValidChildrenView[] = {37, 10, 39, 14, 15, 16, 86, 17, 18, 87, 57, 78, 88, 41, 19, 61, 62, 34, 82, 7, 6, 9, 65, 63, 74, 43, 44, 45, 46, 75, 47, 48, 21, 42, 13, 12, 5, 56, 58, 73, 83, 4, 24, 40, 49, 50, 51, 31, 32, 52, 23, 35, 53, 27, 29, 20, 54, 84, 68, 2, 85, 66, 67, 69, 70, 71, 72, 77, kEndOfTypeList};
const int32_t garValidChildrenUI[] = {37, 10, 39, 14, 15, 16, 86, 17, 18, 87, 57, 78, 88, 41, 19, 61, 62, 34, 82, 7, 6, 9, 65, 63, 74, 43, 44, 45, 46, 75, 47, 48, 21, 42, 13, 12, 5, 56, 58, 73, 83, 4, 24, 40, 49, 50, 51, 31, 32, 52, 23, 35, 53, 27, 29, 20, 54, 84, 68, 2, 85, 66, 67, 69, 70, 71, 72, 77, kEndOfTypeList};
// Repeats garValidChildrenSC id for id, as do the View and UI lists, so these four arrays need the
// same edit when a behaviour type is added. IBehaviorDrop is the one description here that points
// to this copy.
const int32_t garValidChildrenBehaviors[] = {37, 10, 39, 14, 15, 16, 86, 17, 18, 87, 57, 78, 88, 41, 19, 61, 62, 34, 82, 7, 6, 9, 65, 63, 74, 43, 44, 45, 46, 75, 47, 48, 21, 42, 13, 12, 5, 56, 58, 73, 83, 4, 24, 40, 49, 50, 51, 31, 32, 52, 23, 35, 53, 27, 29, 20, 54, 84, 68, 2, 85, 66, 67, 69, 70, 71, 72, 77, kEndOfTypeList};
// Much narrower than the group lists, and without the plain visual types. An image (10) is not
// listed directly under a scene, but a group (5) is, and the group's own list contains 10.
const int32_t garValidChildrenScene[] = {12, 48, 21, 5, 56, 58, 73, 83, 4, 40, 49, 50, 51, 31, 32, 52, 23, 35, 53, 27, 29, 7, kEndOfTypeList};
const int32_t garValidChildrenTimeline[] = {5, 6, 57, 20, kEndOfTypeList};
// The garValidChildrenTimeline ids plus 4, so a sync point group is listed under an ITimeline2 but
// not under an ITimeline. In both lists 5 is a group, 6 a sequence, 57 a pause and 20 the type id
// of IAudioTrack2.
const int32_t garValidChildrenTimeline2[] = {5, 6, 57, 20, 4, kEndOfTypeList};
const int32_t garValidChildrenProtoNode[] = {5, kEndOfTypeList};
// This is the only list that contains 76, the type id of IProtoNode. Together with
// garValidChildrenProtoNode it gives a fixed nesting: asset bag, then proto node, then group (5),
// whose own list is wide again.
const int32_t garValidChildrenAssetBag[] = {5, 76, kEndOfTypeList};
// Only IPinConnectionsNode (74) is listed here, although ISyncPtGroup has MGroup as its registered
// parent and MGroup lists dozens of types.
const int32_t garValidChildrenSyncPtGroup[] = {74, kEndOfTypeList};

namespace {

// Gives every node class a create function with one common signature, so a description can store
// it without knowing the class. Each use instantiates it for one T, which must be a complete,
// non-abstract type with an accessible default constructor; hence the long list of includes above.
// The object comes from new, and the caller receives the only pointer to it that this function
// holds.
template <class T> void* createNode() {
    // The conversion to ISceneGNode* has to come before the one to void*. If T has several bases,
    // its ISceneGNode part may lie at a different address from the object itself, and a void*
    // carries no type with which to correct that later. Code that receives the result must
    // therefore cast it back to ISceneGNode* first, not straight to T*.
    return static_cast<ISceneGNode*>(new T());
}

} // namespace

// Names of the node type ids.
static const char* const g_arNodeTypeToString[kSceneNodeTypeCount] = {
    "Unknown", "Invalid Type", "DataTable", "AssetBag", "SyncPtGroup", "Group",
    "Sequence", "Switch", "ClassNode", "Script", "VisualImage", "UIGroup",
    "Actor", "Palette", "VisualPoint2d", "VisualLine2d", "SimpleShape2d", "VisualEllipse2d",
    "VisualPolygon2d", "BehaviorButton", "WaveAudio", "Dialog", "Scene", "Scroller",
    "Camera", "BehaviorSlider", "UISlider", "UIScrollbar", "VisualPhoto", "UIListBox",
    "NodeReference", "UISingleLineEdit", "UIMultiLineEdit", "VisualPanel", "DialogBehavior", "UIFrame",
    "SGNode", "Visual", "VisualVector3d", "VisualText", "UIPanel", "Behavior",
    "SFX", "LineAttributes", "FillAttributes", "FontAttributes", "ImageAttributes", "Joint",
    "View2d", "UILabel", "UIPhoto", "UIButton", "UIToolbar", "UINotebook",
    "MIDI", "Desktop", "BehaviorRadioButton", "Pause", "Timeline", "Project",
    "SceneGraph", "BehaviorDrag", "BehaviorDrop", "ActorTransitions", "UITextCursor", "Method",
    "Factory", "FactoryPath2d", "Canvas", "FactoryNumeric", "FactoryRandom", "FactoryTable",
    "FactoryAngle", "LayoutFrame", "PinConnections", "PropSetter", "ProtoNode", "ProtoRef",
    "VisualPen", "FactoryProperty", "FileBase", "DataFile", "Listener", "Timeline2",
    "AudioTrack", "DataGrid", "CustomShape2d", "Shape3d", "VisualRegPolygon2d",
};

// Uses the type id directly as an index, so the order of the names above must match the ids used
// by the descriptions: 22 yields "Scene", the id given to IScene. The result points to a string
// literal, which stays valid for the whole run and must not be freed or modified. Classes that
// share an id also share a name, so 37 yields "Visual" for AVisual, AVisualRect and AShapeNode
// alike.
const char* ISceneGNode::NodeTypeToString(tSceneNodeType type) {
    // Both ends are checked, because an enum value read from data or cast from an integer may lie
    // outside the table. A value of -1, or one equal to kSceneNodeTypeCount, gives entry 0,
    // "Unknown"; the value 1 is in range and gives "Invalid Type".
    return type >= 0 && type < kSceneNodeTypeCount ? g_arNodeTypeToString[type] : g_arNodeTypeToString[0];
}

// The descriptions, constructed in this order; each links itself at the front of the waiting list, so that
// registration meets them in the opposite order and, of classes sharing a type id, the first one here keeps
// the id.
ISceneGNodeClassDescription NodeClasses::IDataTable("IDataTable", &ISceneGNode::ClassInfo, sizeof(::IDataTable), &createNode<::IDataTable>, 12, 2, nullptr, g_arPropSubTypes_IDataTable);
// The leading :: is needed in these definitions. After the qualified name NodeClasses::IAssetBag,
// the initialiser is looked up inside that namespace, where IAssetBag is the description object
// and not the node class. A plain sizeof(IAssetBag) would still compile, but would give the size
// of the description.
ISceneGNodeClassDescription NodeClasses::IAssetBag("IAssetBag", &FileBase::ClassInfo, sizeof(::IAssetBag), &createNode<::IAssetBag>, 7, 3, garValidChildrenAssetBag, g_arPropSubTypes_IAssetBag);
// The parent, MGroup::ClassInfo, is defined on the next line and so is not yet constructed when
// its address is passed here. Taking the address is valid, but the constructor cannot count on
// reading anything from the parent; whatever depends on the parent's contents has to wait until
// all the descriptions exist.
ISceneGNodeClassDescription NodeClasses::ISyncPtGroup("ISyncPtGroup", &MGroup::ClassInfo, sizeof(::ISyncPtGroup), &createNode<::ISyncPtGroup>, 3, 4, garValidChildrenSyncPtGroup, g_arPropSubTypes_ISyncPtGroup);
// As a static member of the class it describes, this initialiser is looked up in the scope of
// MGroup, so the plain name already means the class and no :: is needed. The same holds for the
// other ClassInfo definitions.
ISceneGNodeClassDescription MGroup::ClassInfo("MGroup", &ISceneGNode::ClassInfo, sizeof(MGroup), &createNode<MGroup>, 11, 5, garValidChildrenGroup, g_arPropSubTypes_GroupNode);
ISceneGNodeClassDescription NodeClasses::ISequence("ISequence", &ISwitchNode::ClassInfo, sizeof(::ISequence), &createNode<::ISequence>, 3, 6, garValidChildrenControl, g_arPropSubTypes_SequenceNode);
ISceneGNodeClassDescription ISwitchNode::ClassInfo("ISwitchNode", &MGroup::ClassInfo, sizeof(ISwitchNode), &createNode<ISwitchNode>, 3, 7, garValidChildrenControl, g_arPropSubTypes_SwitchNode);
ISceneGNodeClassDescription IClassNode::ClassInfo("IClassNode", &MGroup::ClassInfo, sizeof(IClassNode), &createNode<IClassNode>, 11, 8, garValidChildrenGroup, g_arPropSubTypes_ClassNode);
ISceneGNodeClassDescription NodeClasses::IScript("IScript", &ISceneGNode::ClassInfo, sizeof(::IScript), &createNode<::IScript>, 17, 9, nullptr, g_arPropSubTypes_IScript);
ISceneGNodeClassDescription NodeClasses::IVisualImage("IVisualImage", &NodeClasses::AVisualRect, sizeof(::IVisualImage), &createNode<::IVisualImage>, 4, 10, nullptr, g_arPropSubTypes_VisualImageNode);
// The registered parent of the UI controls below, from UIWindow to UITextCursor. Size 0 and a null
// create function mark a class built elsewhere, so code that creates nodes from descriptions must
// expect a null function until one is installed. Its type id, 12, has the display name "Actor".
ISceneGNodeClassDescription NodeClasses::UIScreenComponent("UIScreenComponent", &IClassNode::ClassInfo, 0, nullptr, 0, 12, garValidChildrenSC, g_arPropSubTypes_ActorNode);
ISceneGNodeClassDescription NodeClasses::IPaletteNode("IPaletteNode", &ISceneGNode::ClassInfo, sizeof(::IPaletteNode), &createNode<::IPaletteNode>, 2, 13, nullptr, g_arPropSubTypes_IPaletteNode);
ISceneGNodeClassDescription NodeClasses::IVisualLine2d("IVisualLine2d", &NodeClasses::AVisualRect, sizeof(::IVisualLine2d), &createNode<::IVisualLine2d>, 4, 15, nullptr, g_arPropSubTypes_VisualLine2dNode);
ISceneGNodeClassDescription NodeClasses::ISimpleShape2d("ISimpleShape2d", &NodeClasses::AShapeNode, sizeof(::ISimpleShape2d), &createNode<::ISimpleShape2d>, 4, 16, nullptr, g_arPropSubTypes_SimpleShape2dMap);
ISceneGNodeClassDescription NodeClasses::IVisualPolygon2d("IVisualPolygon2d", &NodeClasses::AShapeNode, sizeof(::IVisualPolygon2d), &createNode<::IVisualPolygon2d>, 4, 18, nullptr, g_arPropSubTypes_VisualPoly2dNode);
ISceneGNodeClassDescription NodeClasses::UIButtonBehavior("UIButtonBehavior", &NodeClasses::ABehaviorNode, 0, nullptr, 5, 19, nullptr, g_arPropSubTypes_UIButtonBehavior);
// Class names and display names do not always agree: this class has id 20, shown as "WaveAudio",
// while "AudioTrack" is id 84 and belongs to IAudioTrackGroup.
ISceneGNodeClassDescription NodeClasses::IAudioTrack2("IAudioTrack2", &ISceneGNode::ClassInfo, sizeof(::IAudioTrack2), &createNode<::IAudioTrack2>, 10, 20, nullptr, g_arPropSubTypes_IAudioTrack2);
// The registered name includes the QX:: qualifier, unlike the other names here, so it differs from
// the identifier of the description.
ISceneGNodeClassDescription NodeClasses::UIWindow("QX::UIWindow", &NodeClasses::UIScreenComponent, 0, nullptr, 6, 21, garValidChildrenSC, g_arPropSubTypes_UIWindow);
// Type id 22 appears in none of the child lists in this file, and neither do 3 (IAssetBag) and 80
// (FileBase), so no list here offers these file types as children of another node.
ISceneGNodeClassDescription NodeClasses::IScene("IScene", &FileBase::ClassInfo, sizeof(::IScene), &createNode<::IScene>, 7, 22, garValidChildrenScene, g_arPropSubTypes_SceneNode);
ISceneGNodeClassDescription NodeClasses::UIScrollingForm("UIScrollingForm", &NodeClasses::UIScreenComponent, 0, nullptr, 0, 23, garValidChildrenView, g_arPropSubTypes_UIScrollingForm);
ISceneGNodeClassDescription NodeClasses::ICamera("ICamera", &ISceneGNode::ClassInfo, sizeof(::ICamera), &createNode<::ICamera>, 12, 24, nullptr, g_arPropSubTypes_ICamera);
ISceneGNodeClassDescription NodeClasses::UIScrollbar("UIScrollbar", &NodeClasses::UIScreenComponent, 0, nullptr, 0, 27, garValidChildrenUI, g_arPropSubTypes_UIScrollbar);
ISceneGNodeClassDescription NodeClasses::UIListBox("UIListBox", &NodeClasses::UIScreenComponent, 0, nullptr, 0, 29, garValidChildrenUI, g_arPropSubTypes_UIListBox);
ISceneGNodeClassDescription NodeClasses::INodeReference("INodeReference", &ISceneGNode::ClassInfo, sizeof(::INodeReference), &createNode<::INodeReference>, 12, 30, nullptr, g_arPropSubTypes_INodeReference);
ISceneGNodeClassDescription NodeClasses::UISingleLineEdit("UISingleLineEdit", &NodeClasses::UIScreenComponent, 0, nullptr, 0, 31, garValidChildrenUI, g_arPropSubTypes_UISingleLineEdit);
ISceneGNodeClassDescription NodeClasses::UIMultiLineEdit("UIMultiLineEdit", &NodeClasses::UIScreenComponent, 0, nullptr, 0, 32, garValidChildrenUI, g_arPropSubTypes_UIMultiLineEdit);
ISceneGNodeClassDescription NodeClasses::UIDialogBehavior("UIDialogBehavior", &NodeClasses::ABehaviorNode, 0, nullptr, 5, 34, nullptr, g_arPropSubTypes_UIDialogBehavior);
// The root of most parent chains: it has no registered parent. It has a real size but no create
// function, and neither a child list nor a property list.
ISceneGNodeClassDescription ISceneGNode::ClassInfo("ISceneGNode", nullptr, sizeof(ISceneGNode), nullptr, 12, 36, nullptr, nullptr);
// Three descriptions in a row carry type id 37. This one is defined first and so is the one that
// keeps the id, although it is the most derived: its parent is AVisualRect, whose parent is
// AVisual. Reordering these lines would change which class the id 37 leads to.
ISceneGNodeClassDescription NodeClasses::AShapeNode("AShapeNode", &NodeClasses::AVisualRect, sizeof(::AShapeNode), &createNode<::AShapeNode>, 4, 37, nullptr, g_arPropSubTypes_AShapeNodeMap);
// A second root. The registered chain of a visual class ends here and does not reach
// ISceneGNode::ClassInfo: IVisualImage leads to AVisualRect, then AVisual, then null. The objects
// themselves do convert to ISceneGNode, as createNode requires, so a test that walks the
// registered parents can give a different answer from the C++ type.
ISceneGNodeClassDescription NodeClasses::AVisual("AVisual", nullptr, 0, nullptr, 4, 37, nullptr, nullptr);
ISceneGNodeClassDescription NodeClasses::AVisualRect("AVisualRect", &NodeClasses::AVisual, sizeof(::AVisualRect), &createNode<::AVisualRect>, 4, 37, nullptr, g_arPropSubTypes_AVisualRect2dNode);
ISceneGNodeClassDescription NodeClasses::IVisualText("IVisualText", &NodeClasses::AVisualRect, sizeof(::IVisualText), &createNode<::IVisualText>, 4, 39, nullptr, g_arPropSubTypes_VisualTextNode);
ISceneGNodeClassDescription NodeClasses::ABehaviorNode("ABehaviorNode", &ISceneGNode::ClassInfo, sizeof(::ABehaviorNode), &createNode<::ABehaviorNode>, 5, 41, nullptr, g_arPropSubTypes_ABehaviorNode);
ISceneGNodeClassDescription NodeClasses::IJointNode("IJointNode", &MGroup::ClassInfo, sizeof(::IJointNode), &createNode<::IJointNode>, 1, 47, garValidChildrenGroup, g_arPropSubTypes_JointNode);
// Registered under MGroup and not under ABehaviorNode, unlike UIButtonBehavior and
// UIDialogBehavior. Its id, 56, is accordingly in the ordinary group lists, while 19 and 34 are
// found only in the wider lists used by the UI classes and IBehaviorDrop.
ISceneGNodeClassDescription NodeClasses::UIRadioButtonBehavior("UIRadioButtonBehavior", &MGroup::ClassInfo, 0, nullptr, 11, 56, garValidChildrenGroup, g_arPropSubTypes_UIRadioButtonBehavior);
ISceneGNodeClassDescription NodeClasses::IPause("IPause", &ISceneGNode::ClassInfo, sizeof(::IPause), &createNode<::IPause>, 12, 57, nullptr, g_arPropSubTypes_IPause);
// Each description names its own child list, and it need not resemble the parent's. The parent
// here is MGroup, yet the list has four ids.
ISceneGNodeClassDescription NodeClasses::ITimeline("ITimeline", &MGroup::ClassInfo, sizeof(::ITimeline), &createNode<::ITimeline>, 3, 58, garValidChildrenTimeline, g_arPropSubTypes_ITimeline);
ISceneGNodeClassDescription NodeClasses::IBehaviorDrag("IBehaviorDrag", &ISceneGNode::ClassInfo, 0, nullptr, 5, 61, nullptr, g_arPropSubTypes_IBehaviorDragNode);
// Takes a child list, whereas IBehaviorDrag passes null. Both have ISceneGNode as registered
// parent, so a walk up from either does not meet ABehaviorNode.
ISceneGNodeClassDescription NodeClasses::IBehaviorDrop("IBehaviorDrop", &ISceneGNode::ClassInfo, 0, nullptr, 5, 62, garValidChildrenBehaviors, g_arPropSubTypes_IBehaviorDropNode);
ISceneGNodeClassDescription NodeClasses::IActorTransitions("IActorTransitions", &ISceneGNode::ClassInfo, sizeof(::IActorTransitions), &createNode<::IActorTransitions>, 3, 63, nullptr, g_arPropSubTypes_IActorTransitions);
ISceneGNodeClassDescription NodeClasses::UITextCursor("UITextCursor", &NodeClasses::UIScreenComponent, 0, nullptr, 0, 64, garValidChildrenSC, g_arPropSubTypes_UITextCursor);
ISceneGNodeClassDescription NodeClasses::IMethod("IMethod", &ISceneGNode::ClassInfo, sizeof(::IMethod), &createNode<::IMethod>, 17, 65, nullptr, g_arPropSubTypes_IMethod);
ISceneGNodeClassDescription NodeClasses::AFactoryNode("AFactoryNode", &ISceneGNode::ClassInfo, sizeof(::AFactoryNode), &createNode<::AFactoryNode>, 13, 66, nullptr, g_arPropSubTypes_FactoryNode);
// The registered parent is ISceneGNode, not AFactoryNode; the same goes for the numeric and
// property factories. What the four factory descriptions share is category 13, so that value, and
// not the parent chain, groups them.
ISceneGNodeClassDescription NodeClasses::IFactoryPath2dNode("IFactoryPath2dNode", &ISceneGNode::ClassInfo, sizeof(::IFactoryPath2dNode), &createNode<::IFactoryPath2dNode>, 13, 67, nullptr, g_arPropSubTypes_FactoryPath2dNode);
// The category is set for each class separately and does not follow the parent: MGroup is in
// category 11, while this class is in 4 along with the visual classes.
ISceneGNodeClassDescription NodeClasses::ICanvasNode("ICanvasNode", &MGroup::ClassInfo, sizeof(::ICanvasNode), &createNode<::ICanvasNode>, 4, 68, garValidChildrenGroup, g_arPropSubTypes_ICanvasNode);
ISceneGNodeClassDescription NodeClasses::IFactoryNumericNode("IFactoryNumericNode", &ISceneGNode::ClassInfo, sizeof(::IFactoryNumericNode), &createNode<::IFactoryNumericNode>, 13, 69, nullptr, g_arPropSubTypes_FactoryNumericNode);
// The one description here with a create function of the class's own in place of createNode.
// CreateObject has to fit the same function pointer type, and since users of a description cannot
// tell the two apart, its result is treated in the same way as that of createNode.
ISceneGNodeClassDescription NodeClasses::ILayoutFrame("ILayoutFrame", &MGroup::ClassInfo, sizeof(::ILayoutFrame), &::ILayoutFrame::CreateObject, 15, 73, garValidChildrenLayout, g_arPropSubTypes_ILayoutFrame);
ISceneGNodeClassDescription NodeClasses::IPinConnectionsNode("IPinConnectionsNode", &ISceneGNode::ClassInfo, sizeof(::IPinConnectionsNode), &createNode<::IPinConnectionsNode>, 12, 74, nullptr, g_arPropSubTypes_PinConnectionsNode);
ISceneGNodeClassDescription NodeClasses::IPropSetterNode("IPropSetterNode", &ISceneGNode::ClassInfo, sizeof(::IPropSetterNode), &createNode<::IPropSetterNode>, 2, 75, nullptr, g_arPropSubTypes_PropSetterNode);
ISceneGNodeClassDescription NodeClasses::IProtoNode("IProtoNode", &ISwitchNode::ClassInfo, sizeof(::IProtoNode), &createNode<::IProtoNode>, 3, 76, garValidChildrenProtoNode, g_arPropSubTypes_IProtoNode);
// Passes a null child list even though its parent, MGroup, has one, so being registered under
// MGroup does not mean that a description carries a list.
ISceneGNodeClassDescription NodeClasses::IProtoRef("IProtoRef", &MGroup::ClassInfo, sizeof(::IProtoRef), &createNode<::IProtoRef>, 11, 77, nullptr, g_arPropSubTypes_IProtoRef);
// The deepest of the visual chains: IVisualPolygon2d, AShapeNode, AVisualRect, AVisual.
ISceneGNodeClassDescription NodeClasses::IVisualPen("IVisualPen", &NodeClasses::IVisualPolygon2d, sizeof(::IVisualPen), &createNode<::IVisualPen>, 4, 78, nullptr, g_arPropSubTypes_VisualPenNode);
ISceneGNodeClassDescription NodeClasses::IFactoryPropertyNode("IFactoryPropertyNode", &ISceneGNode::ClassInfo, sizeof(::IFactoryPropertyNode), &createNode<::IFactoryPropertyNode>, 13, 79, nullptr, g_arPropSubTypes_FactoryPropertyNode);
// Registered parent of IAssetBag and IScene, which are defined far above it. IDataFileNode, on the
// next line, is registered directly under ISceneGNode instead and has a different category.
ISceneGNodeClassDescription FileBase::ClassInfo("FileBase", &IClassNode::ClassInfo, sizeof(FileBase), &createNode<FileBase>, 7, 80, garValidChildrenGroup, g_arPropSubTypes_FileBase);
ISceneGNodeClassDescription NodeClasses::IDataFileNode("IDataFileNode", &ISceneGNode::ClassInfo, sizeof(::IDataFileNode), &createNode<::IDataFileNode>, 12, 81, nullptr, g_arPropSubTypes_IDataFileNode);
ISceneGNodeClassDescription NodeClasses::IListenerNode("IListenerNode", &ISceneGNode::ClassInfo, sizeof(::IListenerNode), &createNode<::IListenerNode>, 5, 82, nullptr, g_arPropSubTypes_IListenerNode);
ISceneGNodeClassDescription NodeClasses::ITimeline2("ITimeline2", &MGroup::ClassInfo, sizeof(::ITimeline2), &createNode<::ITimeline2>, 3, 83, garValidChildrenTimeline2, g_arPropSubTypes_ITimeline2);
ISceneGNodeClassDescription NodeClasses::IAudioTrackGroup("IAudioTrackGroup", &ISwitchNode::ClassInfo, sizeof(::IAudioTrackGroup), &createNode<::IAudioTrackGroup>, 10, 84, garValidChildrenControl, g_arPropSubTypes_AudioTrackGroup);
ISceneGNodeClassDescription NodeClasses::IDataGridNode("IDataGridNode", &ISceneGNode::ClassInfo, sizeof(::IDataGridNode), &createNode<::IDataGridNode>, 16, 85, nullptr, g_arPropSubTypes_IDataGridNode);
ISceneGNodeClassDescription NodeClasses::ICustomShape2d("ICustomShape2d", &NodeClasses::AShapeNode, sizeof(::ICustomShape2d), &createNode<::ICustomShape2d>, 4, 86, nullptr, g_arPropSubTypes_CustomShape2dMap);
// Registered directly under AVisual, so unlike the 2d shapes it does not have AVisualRect or
// AShapeNode in its chain.
ISceneGNodeClassDescription NodeClasses::IShape3d("IShape3d", &NodeClasses::AVisual, sizeof(::IShape3d), &createNode<::IShape3d>, 4, 87, nullptr, g_arPropSubTypes_Shape3dMap);
ISceneGNodeClassDescription NodeClasses::IVisualRegPolygon2d("IVisualRegPolygon2d", &NodeClasses::AShapeNode, sizeof(::IVisualRegPolygon2d), &createNode<::IVisualRegPolygon2d>, 4, 88, nullptr, g_arPropSubTypes_VisualRegPoly2dNode);

// Follows the order of the definitions above, including the ClassInfo members that live in their
// own classes. The entries are plain addresses, so the table can be read before static
// initialisation runs, but the descriptions behind them are usable only once this file's objects
// have been constructed. One entry too many fails to compile, while one too few leaves a null
// pointer at the end, so kDescribedClassCount must change with the list. The pointers are const
// but the descriptions are not, which lets a create function be installed later.
ISceneGNodeClassDescription* const NodeClasses::g_all[NodeClasses::kDescribedClassCount] = {
    &NodeClasses::IDataTable,
    &NodeClasses::IAssetBag,
    &NodeClasses::ISyncPtGroup,
    &MGroup::ClassInfo,
    &NodeClasses::ISequence,
    &ISwitchNode::ClassInfo,
    &IClassNode::ClassInfo,
    &NodeClasses::IScript,
    &NodeClasses::IVisualImage,
    &NodeClasses::UIScreenComponent,
    &NodeClasses::IPaletteNode,
    &NodeClasses::IVisualLine2d,
    &NodeClasses::ISimpleShape2d,
    &NodeClasses::IVisualPolygon2d,
    &NodeClasses::UIButtonBehavior,
    &NodeClasses::IAudioTrack2,
    &NodeClasses::UIWindow,
    &NodeClasses::IScene,
    &NodeClasses::UIScrollingForm,
    &NodeClasses::ICamera,
    &NodeClasses::UIScrollbar,
    &NodeClasses::UIListBox,
    &NodeClasses::INodeReference,
    &NodeClasses::UISingleLineEdit,
    &NodeClasses::UIMultiLineEdit,
    &NodeClasses::UIDialogBehavior,
    &ISceneGNode::ClassInfo,
    &NodeClasses::AShapeNode,
    &NodeClasses::AVisual,
    &NodeClasses::AVisualRect,
    &NodeClasses::IVisualText,
    &NodeClasses::ABehaviorNode,
    &NodeClasses::IJointNode,
    &NodeClasses::UIRadioButtonBehavior,
    &NodeClasses::IPause,
    &NodeClasses::ITimeline,
    &NodeClasses::IBehaviorDrag,
    &NodeClasses::IBehaviorDrop,
    &NodeClasses::IActorTransitions,
    &NodeClasses::UITextCursor,
    &NodeClasses::IMethod,
    &NodeClasses::AFactoryNode,
    &NodeClasses::IFactoryPath2dNode,
    &NodeClasses::ICanvasNode,
    &NodeClasses::IFactoryNumericNode,
    &NodeClasses::ILayoutFrame,
    &NodeClasses::IPinConnectionsNode,
    &NodeClasses::IPropSetterNode,
    &NodeClasses::IProtoNode,
    &NodeClasses::IProtoRef,
    &NodeClasses::IVisualPen,
    &NodeClasses::IFactoryPropertyNode,
    &FileBase::ClassInfo,
    &NodeClasses::IDataFileNode,
    &NodeClasses::IListenerNode,
    &NodeClasses::ITimeline2,
    &NodeClasses::IAudioTrackGroup,
    &NodeClasses::IDataGridNode,
    &NodeClasses::ICustomShape2d,
    &NodeClasses::IShape3d,
    &NodeClasses::IVisualRegPolygon2d,
};
// clang-format on
