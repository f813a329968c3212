// UIScrollingForm: a screen component (node type 23) that shows its children, the content, through a
// movable and zoomable window. Its own rectangle is the viewport; the viewing area is the part of the content
// on view and starts at the scroll point; the children are drawn and hit-tested through a view transform that
// maps the scroll point to the viewport's corner. It can keep the viewer inside the content, follow content
// that shrinks, scroll with the wheel, be dragged and flung, start at a named position, and drive and obey
// scroll bars. Scenes show their stage through one, named "ClientArea".
#pragma once

#include <array>
#include <cstdint>

#include "AppFramework/Framework/Behaviours/DelegateNames.h"
#include "AppFramework/UI/Scrolling/InertialScrolling.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"

class UIScrollbar;

class UIScrollingForm : public UIScreenComponent {
public:
    enum ScrollTo_t : int32_t {
        TopLeft = 0,
        TopRight = 1,
        BottomLeft = 2,
        BottomRight = 3,
        TopCenter = 4,
        Center = 5,
        StageOrigin = 6
    };
    // Bits of the node's class flag word.
    static constexpr uint16_t kAutoScrollToContent = 0x0001;
    static constexpr uint16_t kKeepViewerWithinContent = 0x0002;

    explicit UIScrollingForm(const char* name = "ScrollingViewport");
    // Copies every field but the scroll bar links (null) and the inertial scroller (fresh).
    UIScrollingForm(const UIScrollingForm& other);
    UIScrollingForm& operator=(const UIScrollingForm&) = delete;
    ~UIScrollingForm() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new UIScrollingForm()); }
    ISceneGNode* Clone() const override;

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void UpdateTraversal(const IUpdateContext& ctx) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    bool HandleEvent(IEvent* event) override;
    void OnReadMapBasedMembers(const VDictionary& members) override;
    void OnWriteMapBasedMembers(VDictionary& members) override;
    void Fixup(FileBase* file) override;
    void Dump(int) override {}
    bool Validate() override;
    bool hasVisualToDraw() override { return true; }
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    void OnBoundsChanged() override;
    ITransform2d GetTransformMatrix() const override;
    bool OnFocusChange(bool) override { return false; }
    void OnSizeChanged() override;
    bool OnCommand(ICommandSGRoutedRequest& request) override;
    void OnChildNotification(ChildNotification& n) override;
    using UIScreenComponent::Get;
    using UIScreenComponent::Set;

    // Scrolling. Points that are not finite are ignored.
    void ScrollTo(const tPoint<float>& point);
    void ScrollBy(const tPoint<float>& offset);
    void ScrollTo(ScrollTo_t position);
    // The scroll point or content area, brought up to date first.
    tPoint<float> GetScrollPoint();
    tRect<float> GetContentArea();
    const tRect<float>& GetViewingArea() const { return m_viewing; }
    const tRect<float>& GetViewportRect() const { return m_viewport; }
    const ITransform2d& GetViewTransform() const { return m_viewTransform; }

    // Settings.
    void SetAutoScrollToKeepContentInView(bool on);
    bool GetAutoScrollToKeepContentInView() const { return (m_subclassWord & kAutoScrollToContent) != 0; }
    void SetKeepViewerWithinContent(bool on);
    bool GetKeepViewerWithinContent() const { return (m_subclassWord & kKeepViewerWithinContent) != 0; }
    void SetInitialScrollLocation(ScrollTo_t position);
    ScrollTo_t GetInitialScrollLocation() const { return m_initialScroll; }
    void UseInertialScrolling(bool on);
    bool UsesInertialScrolling() const { return m_inertialOn; }
    void SetScrollerConstraint(int32_t constraint);
    int32_t GetScrollerConstraint() const { return m_constraint; }
    void SetBorders(const tRect<float>& borders);
    const tRect<float>& GetBorders() const { return m_borders; }
    // A zoom that is not a finite number above 0 is refused.
    void SetZoom(float zoom);
    float GetZoom() const { return m_zoom; }
    void RotateViewport(float degrees);
    float GetRotation() const { return m_rotation; }
    void SetScrolledMethod(const QXString<char>& name);
    const QXString<char>& GetScrolledMethod() const { return m_names[0]; }
    bool IsInitialScrollDone() const { return m_initialScrollDone; }
    const std::array<float, 2>& GetStoredPair() const { return m_storedPair; }

    UIScrollbar* GetVerticalScrollbar() const { return m_vbar; }
    UIScrollbar* GetHorizontalScrollbar() const { return m_hbar; }
    InertialScrolling& GetInertialScroller() { return m_inertial; }

    // The steps of scrolling.
    void updateContentArea();
    void setViewingArea(const tRect<float>& area);
    void updateScrollbarsRange();

private:
    static const std::array<DelegateNameInfo, 1>& MethodTable();
    void rebuildViewTransform();
    void markForeignCamerasUnsaveable();
    void setFlag(uint16_t bit, bool on, const _data_member_info* info);
    tPoint<float> namedPosition(ScrollTo_t position);
    bool scrollCommand(ICommandSGRoutedRequest& request);
    bool activationCommand(ICommandSGRoutedRequest& request);
    tPoint<float> scrollPoint() const { return tPoint<float>(m_viewing.left, m_viewing.top); }

    tRect<float> m_content;
    tRect<float> m_viewing;
    tRect<float> m_viewport;
    ITransform2d m_viewTransform;
    float m_rotation = 0.0f;
    float m_zoom = 1.0f;
    std::array<float, 2> m_storedPair{1.0f, 1.0f};
    UIScrollbar* m_hbar = nullptr;
    UIScrollbar* m_vbar = nullptr;
    tRect<float> m_borders;
    InertialScrolling m_inertial;
    int32_t m_constraint = 1;
    ScrollTo_t m_initialScroll = TopLeft;
    bool m_initialScrollDone = false;
    bool m_contentDirty = true;
    bool m_inertialOn = true;
    DelegateNames<1> m_names{MethodTable()};
};
