// IVisitor: a visitor of scene nodes with one operation per node class. A node's Visit calls the operation of
// its own class; each operation passes the node on to Visit_General unless a visitor overrides it. Visiting
// children is the visitor's business: a group's Visit visits the group only.
//
// The operations of the node classes that other parts of the program build are added with those classes, in
// this order after Visit_MGroup's neighbours: Visit_IAudioTrack, Visit_IMovieNode, Visit_IPaletteNode, ...
// (the visitor's published slot order); each default converts its node to the node base, which needs the
// class's definition, so it cannot be written before the class exists.
#pragma once

class ISceneGNode;
class MGroup;
class ISwitchNode;
class IScript;
class IPinConnectionsNode;
class IAssetBag;
class IProtoRef;
class IProtoNode;
class IDataTable;
class IDataGridNode;
class IDataFileNode;
class AVisual;
class IJointNode;
class IPaletteNode;
class IVisualImage;
class ICanvasNode;
class ILayoutFrame;
class IVisualText;
class ISequence;
class IPause;
class IActorTransitions;
class IFactoryNumericNode;
class IFactoryPath2dNode;
class ICamera;
class IShape3d;
class ISimpleShape2d;
class IVisualLine2d;
class IVisualPolygon2d;
class ICustomShape2d;
class IVisualRegPolygon2d;
class ITimeline2;
class ITimeline;
class IAudioTrackBase;
class IAudioTrackGroup;
class IMethod;
class ABehaviorNode;
class IListenerNode;

class IVisitor {
public:
    virtual ~IVisitor() = default;
    // The catch-all that every visitor provides.
    virtual void Visit_General(ISceneGNode* node) = 0;
    virtual void Visit_ISceneGNode(ISceneGNode& node);
    virtual void Visit_MGroup(MGroup& group);
    virtual void Visit_ISwitchNode(ISwitchNode& node);
    virtual void Visit_IScript(IScript& node);
    virtual void Visit_IPinConnectionsNode(IPinConnectionsNode& node);
    virtual void Visit_IAssetBag(IAssetBag& bag);
    virtual void Visit_IProtoRef(IProtoRef& node);
    virtual void Visit_IProtoNode(IProtoNode& node);
    virtual void Visit_IDataTable(IDataTable& node);
    virtual void Visit_IDataGridNode(IDataGridNode& node);
    virtual void Visit_IDataFileNode(IDataFileNode& node);
    virtual void Visit_AVisual(AVisual& node);
    virtual void Visit_IJointNode(IJointNode& node);
    virtual void Visit_IPaletteNode(IPaletteNode& node);
    virtual void Visit_IVisualImage(IVisualImage& node);
    virtual void Visit_ICanvasNode(ICanvasNode& node);
    virtual void Visit_ILayoutFrame(ILayoutFrame& node);
    virtual void Visit_IVisualText(IVisualText& node);
    virtual void Visit_ISequence(ISequence& node);
    virtual void Visit_IPause(IPause& node);
    virtual void Visit_IActorTransitions(IActorTransitions& node);
    virtual void Visit_IFactoryNumericNode(IFactoryNumericNode& node);
    virtual void Visit_IFactoryPath2dNode(IFactoryPath2dNode& node);
    virtual void Visit_ICamera(ICamera& node);
    virtual void Visit_IShape3d(IShape3d& node);
    virtual void Visit_ISimpleShape2d(ISimpleShape2d& node);
    virtual void Visit_IVisualLine2d(IVisualLine2d& node);
    virtual void Visit_IVisualPolygon2d(IVisualPolygon2d& node);
    virtual void Visit_ICustomShape2d(ICustomShape2d& node);
    virtual void Visit_IVisualRegPolygon2d(IVisualRegPolygon2d& node);
    virtual void Visit_ITimeline2(ITimeline2& node);
    virtual void Visit_ITimeline(ITimeline& node);
    virtual void Visit_IAudioTrack(IAudioTrackBase& node);
    virtual void Visit_IAudioTrackGroup(IAudioTrackGroup& node);
    virtual void Visit_IMethod(IMethod& node);
    virtual void Visit_Behavior(ABehaviorNode& node);
    virtual void Visit_IListenerNode(IListenerNode& node);
    // Screen components and windows live in the widget layer above; they arrive as their group base. Both
    // default to Visit_MGroup (a window to Visit_UIScreenComponent first).
    virtual void Visit_UIScreenComponent(MGroup& component);
    // The text caret and the single-line and multi-line edits; all default to Visit_UIScreenComponent.
    virtual void Visit_UITextCursor(MGroup& caret);
    virtual void Visit_UISingleLineEdit(MGroup& edit);
    virtual void Visit_UIMultiLineEdit(MGroup& edit);
    virtual void Visit_UIWindow(MGroup& window);
    // The scroll bar and the scrolling form; both default to Visit_UIScreenComponent.
    virtual void Visit_UIScrollbar(MGroup& scrollbar);
    virtual void Visit_UIScrollingForm(MGroup& form);
    // The list box; defaults to Visit_UIScreenComponent.
    virtual void Visit_UIListBox(MGroup& list);
    // The drag and drop behaviours of the widget layer arrive as their node base; both default to
    // Visit_ISceneGNode.
    virtual void Visit_IBehaviorDrag(ISceneGNode& behavior);
    virtual void Visit_IBehaviorDrop(ISceneGNode& behavior);
};
