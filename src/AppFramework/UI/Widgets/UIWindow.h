// QX::UIWindow: a screen component that acts as a framed window inside a scene (node type 21). It fills its
// background, clips its children, finds its client area and camera by name, answers the frame commands its
// title bar, edges and buttons send ("DlgMove", "DlgResizeTL", "DlgMinimize", "DlgClose", ...), follows the
// pointer while it is moved or resized, and may be minimised, maximised to the screen, restored and closed.
#pragma once

#include <cstdint>

#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"

namespace QX {

class UIWindow : public UIScreenComponent {
public:
    enum WindowState : int32_t { kIdle = 0, kMoving = 1, kClosed = 2, kResizing = 3 };
    enum SizeState : int32_t { kNormal = 0, kMinimized = 1, kMaximized = 2 };
    enum Edge : int32_t { kEdgeNone = 0, kEdgeLeftOrTop = 1, kEdgeRightOrBottom = 2 };
    // The smallest size a resize leaves.
    static constexpr float kMinResizeWidth = 30.0f;
    static constexpr float kMinResizeHeight = 50.0f;

    explicit UIWindow(const char* name = "UIWindow");
    // Takes the close mode, size state, saved rect and background colour; idle, no cached nodes.
    UIWindow(const UIWindow& other);
    UIWindow& operator=(const UIWindow&) = delete;
    ~UIWindow() override = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new UIWindow()); }
    ISceneGNode* Clone() const override;

    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    bool DrawTraversal(IDrawContext& ctx) override;
    void onActiveTraversal(bool active) override;
    bool HandleEvent(IEvent* event) override;
    void Dump(int indent) override;
    bool Validate() override;
    void Visit(IVisitor& visitor) override;
    void OnChildNotification(ChildNotification& n) override;
    bool hasVisualToDraw() override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool OnCommand(ICommandSGRoutedRequest& request) override;
    using UIScreenComponent::Get;
    using UIScreenComponent::Set;

    // Window operations and the hooks of derived windows.
    virtual bool Create(float w, float h);
    virtual bool Destroy() { return Close(); }
    virtual bool ShowModal() { return true; }
    virtual bool ShowModeless() { return true; }
    virtual bool Close();
    virtual bool OnInit() { return true; }
    virtual bool OnClose() { return true; }
    virtual bool OnCancel() { return true; }
    virtual void OnMinimize() {}
    virtual void OnRestore() {}

    void Maximize();
    void RestoreSize();
    MGroup* GetClientNode();
    ISceneGNode* GetCameraNode();
    void ReplaceClientNode(MGroup* group);
    // True when the command was a frame command.
    bool handleFrameCommands(ICommandSGRoutedRequest& request);

    WindowState GetWindowState() const { return m_windowState; }
    SizeState GetSizeState() const { return m_sizeState; }
    int32_t GetCloseMode() const { return m_closeMode; }
    void SetCloseMode(int32_t mode) { m_closeMode = mode; }
    const tRect<float>& GetSavedRect() const { return m_savedRect; }
    bool GetBodyDrag() const { return m_bodyDrag != 0; }
    void SetBodyDrag(bool on) { m_bodyDrag = on ? 1 : 0; }
    const IRGB& GetBackgroundColor() const { return m_bgColor; }
    void SetBackgroundColor(const IRGB& color);
    bool IsBackgroundAuthoringOnly() const { return m_bgAuthoringOnly; }
    void SetBackgroundAuthoringOnly(bool on) { m_bgAuthoringOnly = on; }
    bool GetBringToTop() const { return (m_componentFlags & kNoBringToTop) == 0; }
    void SetBringToTop(bool on);
    // The layering bits of the subclass word: 1 keeps the window at the bottom, 2 on top.
    int GetLayeringFlags() const { return m_subclassWord & 0x3; }

protected:
    void lookUpClientNode();
    void startMoving();
    void startResizing(Edge horizontal, Edge vertical);
    void bringToTop();
    void doResize(const IEvent& e);
    void saveRectWhileNormal();

    WindowState m_windowState = kIdle;
    int32_t m_closeMode = 0;
    SizeState m_sizeState = kMaximized;
    MGroup* m_clientNode = nullptr;
    ISceneGNode* m_cameraNode = nullptr;
    uint8_t m_bodyDrag = 0;
    int32_t m_lastX = 0;
    int32_t m_lastY = 0;
    tRect<float> m_savedRect;
    bool m_hasSavedRect = false; // whether a rect was saved since construction
    IRGB m_bgColor{0xCC, 0xCC, 0xCC, 0xFF};
    bool m_bgAuthoringOnly = true;
    Edge m_resizeH = kEdgeNone;
    Edge m_resizeV = kEdgeNone;
};

} // namespace QX
