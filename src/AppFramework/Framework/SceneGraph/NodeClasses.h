// The class descriptions of the node classes: one per class, with its registered parent, category, type id,
// valid children and property list. The classes built in this library carry theirs as their ClassInfo;
// the descriptions of classes that other parts of the program build are here, without a create function,
// until that code installs one (IClassDescription::SetCreateFunction) at start-up.
#pragma once

#include "AppFramework/Framework/SceneGraph/IClassDescription.h"

// Lists of valid children, ended by kEndOfTypeList.
extern const int32_t garValidChildrenGroup[];
extern const int32_t garValidChildrenControl[];
extern const int32_t garValidChildrenLayout[];
extern const int32_t garValidChildrenSC[];
extern const int32_t garValidChildrenView[];
extern const int32_t garValidChildrenUI[];
extern const int32_t garValidChildrenBehaviors[];
extern const int32_t garValidChildrenScene[];
extern const int32_t garValidChildrenTimeline[];
extern const int32_t garValidChildrenTimeline2[];
extern const int32_t garValidChildrenProtoNode[];
extern const int32_t garValidChildrenAssetBag[];
extern const int32_t garValidChildrenSyncPtGroup[];

namespace NodeClasses {
extern ISceneGNodeClassDescription IDataTable;
extern ISceneGNodeClassDescription IAssetBag;
extern ISceneGNodeClassDescription ISyncPtGroup;
extern ISceneGNodeClassDescription ISequence;
extern ISceneGNodeClassDescription IScript;
extern ISceneGNodeClassDescription IVisualImage;
extern ISceneGNodeClassDescription UIScreenComponent;
extern ISceneGNodeClassDescription IPaletteNode;
extern ISceneGNodeClassDescription IVisualLine2d;
extern ISceneGNodeClassDescription ISimpleShape2d;
extern ISceneGNodeClassDescription IVisualPolygon2d;
extern ISceneGNodeClassDescription UIButtonBehavior;
extern ISceneGNodeClassDescription IAudioTrack2;
extern ISceneGNodeClassDescription UIWindow;
extern ISceneGNodeClassDescription IScene;
extern ISceneGNodeClassDescription UIScrollingForm;
extern ISceneGNodeClassDescription ICamera;
extern ISceneGNodeClassDescription UIScrollbar;
extern ISceneGNodeClassDescription UIListBox;
extern ISceneGNodeClassDescription INodeReference;
extern ISceneGNodeClassDescription UISingleLineEdit;
extern ISceneGNodeClassDescription UIMultiLineEdit;
extern ISceneGNodeClassDescription UIDialogBehavior;
extern ISceneGNodeClassDescription AShapeNode;
extern ISceneGNodeClassDescription AVisual;
extern ISceneGNodeClassDescription AVisualRect;
extern ISceneGNodeClassDescription IVisualText;
extern ISceneGNodeClassDescription ABehaviorNode;
extern ISceneGNodeClassDescription IJointNode;
extern ISceneGNodeClassDescription UIRadioButtonBehavior;
extern ISceneGNodeClassDescription IPause;
extern ISceneGNodeClassDescription ITimeline;
extern ISceneGNodeClassDescription IBehaviorDrag;
extern ISceneGNodeClassDescription IBehaviorDrop;
extern ISceneGNodeClassDescription IActorTransitions;
extern ISceneGNodeClassDescription UITextCursor;
extern ISceneGNodeClassDescription IMethod;
extern ISceneGNodeClassDescription AFactoryNode;
extern ISceneGNodeClassDescription IFactoryPath2dNode;
extern ISceneGNodeClassDescription ICanvasNode;
extern ISceneGNodeClassDescription IFactoryNumericNode;
extern ISceneGNodeClassDescription ILayoutFrame;
extern ISceneGNodeClassDescription IPinConnectionsNode;
extern ISceneGNodeClassDescription IPropSetterNode;
extern ISceneGNodeClassDescription IProtoNode;
extern ISceneGNodeClassDescription IProtoRef;
extern ISceneGNodeClassDescription IVisualPen;
extern ISceneGNodeClassDescription IFactoryPropertyNode;
extern ISceneGNodeClassDescription IDataFileNode;
extern ISceneGNodeClassDescription IListenerNode;
extern ISceneGNodeClassDescription ITimeline2;
extern ISceneGNodeClassDescription IAudioTrackGroup;
extern ISceneGNodeClassDescription IDataGridNode;
extern ISceneGNodeClassDescription ICustomShape2d;
extern ISceneGNodeClassDescription IShape3d;
extern ISceneGNodeClassDescription IVisualRegPolygon2d;
// The number of classes described.
constexpr unsigned kDescribedClassCount = 61;
// Every description, in the order of the table (type id order).
extern ISceneGNodeClassDescription* const g_all[kDescribedClassCount];
} // namespace NodeClasses
