/*
 * Builds and runs a scene for system dialogs, a waiting graphic, a pause graphic and a custom
 * cursor, each under a switch node of its own. In the waiting, pause and mouse switches child 0 is
 * an "off" node and child 1 the graphic, so showing and hiding just change the active index, and
 * replacing a graphic first clears the switch down to child 0. The dialog switch has no off node
 * and works as a stack with its last child active. The constructor sets all this up through
 * create().
 */
#include "AppFramework/Framework/Runtime/SystemOverlayScene.h"

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/ISGSelection.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Shapes/ISimpleShape2d.h"
#include "AppFramework/Framework/Visuals/ICanvasNode.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Image/PixelFormat.h"
#include "AppFramework/GRAPHICS/Paint/IPenAttributes.h"
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "AppFramework/UI/Api/ViewerWidgets.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"

namespace {

// These numbers go to the node factory as tSceneNodeType values. kScreenComponentInterface is an
// interface id for GetInterface and a separate thing from kTypeScreenComponent, though both are
// 12.
constexpr int kTypeGroup = 5;
constexpr int kTypeSwitch = 7;
constexpr int kTypeScreenComponent = 12;
constexpr int kTypeRectShape = 16;
constexpr int kTypeText = 39;
constexpr int kTypePause = 57;
constexpr int kTypeCanvas = 68;
constexpr int kScreenComponentInterface = 12;

// The rectangle that covers a stage of w by h plus one unit on every side, centred on the origin.
tRect<float> coverRect(const Dimensions<int>& stage) {
    // The halves are taken in float, so odd sizes keep their fraction: a stage of 801 by 600 gives
    // (-401.5, -301, 401.5, 301).
    const float halfW = float(stage.width) / 2.0f + 1.0f;
    const float halfH = float(stage.height) / 2.0f + 1.0f;
    return tRect<float>(-halfW, -halfH, halfW, halfH);
}

} // namespace

SystemOverlayScene::SystemOverlayScene() : IScene("systemOverlay") {
    create();
}

SystemOverlayScene::~SystemOverlayScene() = default;

// Uses the factory of the scene's own manager and falls back on the node host's. A type the
// factory cannot make is logged and gives null, so callers have to test the result; some of them
// then try a simpler type.
ISceneGNode* SystemOverlayScene::makeNode(int type, const char* name) {
    ISceneGraphFactory* factory = GetSGMgr() != nullptr ? GetSGMgr()->GetFactory() : nullptr;
    if (factory == nullptr)
        factory = &NodeRuntimeHost::installed().GetNodeFactory();
    ISceneGNode* node = factory->CreateNode(tSceneNodeType(type), name);
    if (node == nullptr)
        QX_LOG(AppLog::kError, "AppFramework", "SystemOverlayScene", "makeNode",
               "Node type " << type << " is not available; '" << name << "' left out");
    return node;
}

// On null the matching member stays null as well, and the methods that use that switch return
// early.
ISwitchNode* SystemOverlayScene::makeSwitch(const char* name) {
    auto* group = dynamic_cast<ISwitchNode*>(makeNode(kTypeSwitch, name));
    if (group == nullptr)
        return nullptr;
    group->SetSaveable(false, false);
    return group;
}

// Appends the node as the last child, which the callers rely on: a graphic added right after the
// off node lands at index 1. Null arguments are ignored, so results of makeSwitch can be passed in
// untested.
void SystemOverlayScene::addByCommand(ISceneGNode* node, MGroup* group) {
    if (node == nullptr || group == nullptr)
        return;
    if (ISGMgr* manager = GetSGMgr()) {
        ISGSelection selection;
        selection.Add(node);
        manager->Execute(manager->CreateAddCommand(selection, group, group->GetNumChildren(), false));
    } else {
        group->InsertChild(node, group->GetNumChildren());
    }
}

// With a manager the removal is a command; without one the node is taken from its parent and
// deleted here. Either way the caller must not use the node afterwards. Without a manager, a node
// that has no parent is left as it is.
void SystemOverlayScene::removeByCommand(ISceneGNode* node) {
    if (node == nullptr)
        return;
    if (ISGMgr* manager = GetSGMgr()) {
        ISGSelection selection;
        selection.Add(node);
        manager->Execute(manager->CreateRemoveCommand(selection));
    } else if (MGroup* parent = node->GetParent()) {
        parent->RemoveChild(parent->GetChildsIndex(node), true);
        delete node;
    }
}

void SystemOverlayScene::clearSwitch(ISwitchNode* group) {
    if (group == nullptr)
        return;
    // Removes from the back until just child 0 is left, so a switch with 3 children takes 2
    // rounds. Callers make child 0 active first, so the active index does not point at a node
    // being removed.
    while (group->GetNumChildren() > 1)
        removeByCommand(group->GetChildren().back());
}

void SystemOverlayScene::create() {
    // Comes first because makeNode and addByCommand ask for the manager from here on, and without
    // one they turn to the host's factory and to direct insertion.
    if (GetSGMgr() == nullptr) {
        ISGMgr::ms_pRT = theRuntime;
        ISGMgr* manager = NodeRuntimeHost::installed().GetNodeFactory().CreateSGMgr();
        if (manager != nullptr)
            manager->ReplaceScene(this);
    }
    // A scene in a resource state below 1 is initialised before its viewer and content group are
    // asked for.
    if (GetResourceState() < 1)
        InitNewScene();
    // The overlay's window keeps above the other scenes' windows (layering bit 2 of its persistent flags).
    if (ISceneGNode* viewer = GetMainViewer())
        viewer->SetSubclassWord(uint16_t(viewer->GetSubclassWord() | 0x0002));
    SetSaveable(false, false);
    MGroup* content = GetContentGroup();
    if (content == nullptr)
        return;

    // This switch gets no off node, so its child count is the number of open dialogs.
    m_pDialogGroup = makeSwitch("Dialog");
    addByCommand(m_pDialogGroup, content);

    // Has to run while the switch is still empty, since the rest of the class takes child 0 to
    // mean that nothing is shown.
    auto makeOff = [this](ISwitchNode* group) {
        if (group == nullptr)
            return;
        if (ISceneGNode* off = makeNode(kTypePause, "off")) {
            off->SetSaveable(false, false);
            addByCommand(off, group);
        }
    };
    m_pWaitingSwitch = makeSwitch("Waiting");
    addByCommand(m_pWaitingSwitch, content);
    makeOff(m_pWaitingSwitch);
    // InstallWaitingGraphic puts a clone into the switch, so the node built here still belongs to
    // this code and is deleted.
    if (ISceneGNode* waiting = buildDefaultWaitingGraphic()) {
        InstallWaitingGraphic(waiting);
        delete waiting;
    }

    m_pPauseSwitch = makeSwitch("PauseGraphic");
    makeOff(m_pPauseSwitch);
    // Unlike the waiting graphic this one is inserted itself and not cloned, so it must not be
    // deleted here.
    if (ISceneGNode* pause = buildDefaultPauseGraphic(GetStageSize())) {
        addByCommand(pause, m_pPauseSwitch);
        m_bDefaultPauseGraphic = true;
    }
    addByCommand(m_pPauseSwitch, content);

    m_pMouseSwitch = makeSwitch("Mouse");
    // The cursor graphic sits at the pointer; if it took input, it could catch clicks meant for
    // the nodes beneath it.
    if (m_pMouseSwitch != nullptr)
        m_pMouseSwitch->SetInputEnabled(false);
    makeOff(m_pMouseSwitch);
    addByCommand(m_pMouseSwitch, content);
    // Selects the off node in the three graphic switches. The dialog switch is empty at this point
    // and is passed over.
    for (ISwitchNode* group : {m_pDialogGroup, m_pWaitingSwitch, m_pPauseSwitch, m_pMouseSwitch})
        if (group != nullptr && group->GetNumChildren() > 0)
            group->SetActiveChildIndex(0, true);
}

// The built-in graphics.

ISceneGNode* SystemOverlayScene::buildDefaultPauseGraphic(const Dimensions<int>& stage) {
    // Builds a component, or a plain group where that type is not available, that holds one canvas
    // with a background rectangle and then the text. sizeDefaultPauseGraphic finds these by
    // position, so the canvas must stay the group's first child and the rectangle the canvas's
    // first. The caller has to add the returned graphic to a parent.
    ISceneGNode* graphic = makeNode(kTypeScreenComponent, "pause");
    if (graphic == nullptr)
        graphic = makeNode(kTypeGroup, "pause");
    auto* group = dynamic_cast<MGroup*>(graphic);
    if (group == nullptr) {
        delete graphic;
        return nullptr;
    }
    ViewerWidgets::installed().SetAlphaTrans(graphic, 180);
    auto* canvas = dynamic_cast<ICanvasNode*>(makeNode(kTypeCanvas, "canvas"));
    if (canvas != nullptr) {
        group->InsertChild(canvas, 0);
        if (auto* rect = dynamic_cast<ISimpleShape2d*>(makeNode(kTypeRectShape, "background"))) {
            IBrushAttributes brush;
            brush.m_color = IRGB(0x14, 0x14, 0x14, 0xFF);
            rect->SetFillAttributes(brush);
            canvas->InsertChild(rect, canvas->GetNumChildren());
        }
        if (auto* text = dynamic_cast<IVisualText*>(makeNode(kTypeText, "pause"))) {
            IFontDesc font(QXString<char>("Arial"), 100, 0, 0, 0.0f, 0);
            IFontStyle style(IRGB(0x33, 0x66, 0xFF, 0xFF), IRGB(0, 0, 0, 0), true, 0, 0, 0);
            text->SetFontDesc(font);
            text->SetFontStyle(style);
            text->SetText(QXString<char>("Paused"));
            canvas->InsertChild(text, canvas->GetNumChildren());
        }
    }
    // Sizing needs the children in place, so it comes after they are inserted; without a canvas it
    // does nothing.
    sizeDefaultPauseGraphic(graphic, stage);
    graphic->SetSaveable(false, true);
    return graphic;
}

void SystemOverlayScene::sizeDefaultPauseGraphic(ISceneGNode* graphic, const Dimensions<int>& stage) {
    // A null graphic is accepted: the cast gives null and the method returns. OnSystemNotification
    // relies on this when the switch holds no graphic.
    auto* group = dynamic_cast<MGroup*>(graphic);
    if (group == nullptr || group->GetNumChildren() == 0)
        return;
    auto* canvas = dynamic_cast<ICanvasNode*>(group->GetChildren().front());
    if (canvas == nullptr)
        return;
    canvas->SetCanvasProps(stage.width, stage.height, false, kPix32, SurfaceType_t(1),
                           VideoMemoryLocation_t(2), nullptr, 0);
    // For a desktop of 1024 by 768 the rectangle becomes (-513, -385, 513, 385), one unit beyond
    // the canvas on every side.
    if (canvas->GetNumChildren() > 0)
        if (auto* rect = dynamic_cast<ISimpleShape2d*>(canvas->GetChildren().front()))
            rect->SetWorldRect(coverRect(stage), true);
}

// Tries three sources in turn: a clone of the login scene's node, an empty screen component and a
// plain group. The result has no parent and belongs to the caller; it is null if all three fail.
ISceneGNode* SystemOverlayScene::buildDefaultWaitingGraphic() {
    ISceneGNode* graphic = nullptr;
    IRuntime* runtime = theRuntime;
    ISceneGraph* login = runtime != nullptr ? runtime->FindScene(UniqueString::Get(kWaitingSceneProject),
                                                                 UniqueString::Get(kWaitingSceneName))
                                            : nullptr;
    // A scene below resource state 6 counts as not loaded. A null runtime also ends up here,
    // because `login` is then null.
    if (login == nullptr || login->GetResourceState() < 6) {
        // A program whose login scene is another one (or not loaded yet) has the built-in graphic: no fault.
        QX_LOG(AppLog::kInfo, "AppFramework", "SystemOverlayScene", "create",
               "The waiting graphic is the built-in one: the scene "
                   << kWaitingSceneProject << "." << kWaitingSceneName << " is not loaded");
    } else if (ISceneGNode* node = login->GetGlobalReference(UniqueString::Get("DefaultOverlay"))) {
        // The login scene keeps its own node. If the clone fails, `graphic` stays null and the
        // fallbacks below take over.
        graphic = node->Clone();
    } else {
        // A login scene need not bring a waiting graphic of its own: the built-in one is no fault either.
        QX_LOG(AppLog::kInfo, "AppFramework", "SystemOverlayScene", "create",
               "The waiting graphic is the built-in one: the scene "
                   << kWaitingSceneProject << "." << kWaitingSceneName << " has no node " << kWaitingNodePath);
    }
    if (graphic == nullptr)
        graphic = makeNode(kTypeScreenComponent, "defaultWaiting");
    if (graphic == nullptr)
        graphic = makeNode(kTypeGroup, "defaultWaiting");
    if (graphic != nullptr)
        graphic->SetInputEnabled(false);
    return graphic;
}

// Dialogs.

ISceneGNode* SystemOverlayScene::ShowSystemDialog(const ISceneGNode* dialog, ISceneGNode* commandHandler) {
    // The dialog shown is a clone, so the caller keeps the node it passed in and gets the clone
    // back to work with. Null means that nothing was opened.
    if (dialog == nullptr || m_pDialogGroup == nullptr)
        return nullptr;
    ISceneGNode* clone = dialog->Clone();
    if (clone == nullptr)
        return nullptr;
    // The handler is held through a node reference and looked up again for each command, because
    // it may be gone before the dialog closes. A handler without a file base gets no reference,
    // and commands are then not passed on to it.
    DialogOwner entry{clone, nullptr};
    if (commandHandler != nullptr && commandHandler->GetFileBase() != nullptr) {
        entry.owner = std::make_unique<INodeRef>();
        entry.owner->SetNode(commandHandler, nullptr);
    }
    m_dialogOwners.push_back(std::move(entry));
    addByCommand(clone, m_pDialogGroup);
    // The new dialog is the last child: with two already open it gets index 2 and covers for them
    // until it is destroyed.
    m_pDialogGroup->SetActiveChildIndex(m_pDialogGroup->GetNumChildren() - 1, true);
    // Called after the insertion, since the clone has no path above it before that.
    clone->ActivatePathAbove();
    return clone;
}

// Closes the top dialog and returns how many remain; 0 also comes back when none was open.
int SystemOverlayScene::DestroySystemDialog() {
    if (!IsSystemDialogShown())
        return 0;
    ISceneGNode* top = m_pDialogGroup->GetChildren().back();
    // Erased together with the dialog so that no entry keeps the address of a removed node, which
    // a later dialog might be given again.
    std::erase_if(m_dialogOwners, [top](const DialogOwner& entry) { return entry.dialog == top; });
    removeByCommand(top);
    const int left = m_pDialogGroup->GetNumChildren();
    // Closing the last of 3 dialogs leaves 2, and the one at index 1 becomes active again.
    if (left > 0)
        m_pDialogGroup->SetActiveChildIndex(left - 1, true);
    return left;
}

bool SystemOverlayScene::IsSystemDialogShown() const {
    return m_pDialogGroup != nullptr && m_pDialogGroup->GetNumChildren() > 0;
}

bool SystemOverlayScene::OnCommand(ICommandSGRoutedRequest& request) {
    // The base class gets the command first; just what it does not handle goes on to the handler
    // of the top dialog. Handlers of dialogs lower in the stack are not asked.
    if (IScene::OnCommand(request))
        return true;
    if (!IsSystemDialogShown())
        return false;
    ISceneGNode* top = m_pDialogGroup->GetChildren().back();
    for (const DialogOwner& entry : m_dialogOwners) {
        if (entry.dialog != top || entry.owner == nullptr)
            continue;
        // Null means the handler no longer exists, and the command is then dropped here.
        ISceneGNode* owner = entry.owner->GetNode();
        if (owner == nullptr)
            break;
        if (auto* scene = dynamic_cast<ISceneGraph*>(owner)) {
            scene->OnCommand(request);
        } else {
            // A handler that is not a scene gets the command only if it offers the screen
            // component interface.
            void* component = nullptr;
            if (owner->GetInterface(kScreenComponentInterface, &component) != 0 && component != nullptr)
                ViewerWidgets::installed().ComponentOnCommand(owner, request);
        }
        break;
    }
    // Returned even after the handler was given the command, so the caller goes on treating it as
    // not handled here.
    return false;
}

// Pause graphic.

void SystemOverlayScene::ShowPause(bool show) {
    // Hiding needs no graphic, but showing does: with just the off node in the switch, index 1
    // would name no child, so the request is ignored.
    if (m_pPauseSwitch != nullptr && (!show || m_pPauseSwitch->GetNumChildren() > 1))
        m_pPauseSwitch->SetActiveChildIndex(show ? 1 : 0, true);
}

bool SystemOverlayScene::IsPauseShown() const {
    return m_pPauseSwitch != nullptr && m_pPauseSwitch->GetActiveIndex() == 1;
}

ISceneGNode* SystemOverlayScene::GetPauseGraphic() const {
    return m_pPauseSwitch != nullptr && m_pPauseSwitch->GetNumChildren() > 1
               ? m_pPauseSwitch->GetChildren()[1]
               : nullptr;
}

bool SystemOverlayScene::InstallPauseGraphic(const ISceneGNode* graphic, bool useDefault) {
    // The result is true on every path, also when no graphic was put in; GetPauseGraphic tells
    // whether there is one.
    if (m_pPauseSwitch == nullptr)
        return true;
    // Remembered before the switch is turned off, so that a graphic replaced during a pause is
    // shown again at the end.
    const bool shown = IsPauseShown();
    m_pPauseSwitch->SetActiveChildIndex(0, true);
    clearSwitch(m_pPauseSwitch);
    m_bDefaultPauseGraphic = false;
    ISceneGNode* made = graphic != nullptr ? graphic->Clone() : nullptr;
    if (made == nullptr) {
        // The built-in graphic stands in only for a null `graphic` with `useDefault` set. If a
        // given graphic cannot be cloned, or null comes without `useDefault`, the switch is left
        // with its off node alone.
        if (graphic != nullptr || !useDefault)
            return true;
        made =
            buildDefaultPauseGraphic(theRuntime != nullptr ? theRuntime->GetDesktopSize() : GetStageSize());
        if (made == nullptr)
            return true;
        // Lets OnSystemNotification resize this graphic with the desktop; a graphic supplied by a
        // caller keeps its own size.
        m_bDefaultPauseGraphic = true;
    }
    made->SetVisible(true);
    made->SetInputEnabled(true);
    addByCommand(made, m_pPauseSwitch);
    if (shown)
        m_pPauseSwitch->SetActiveChildIndex(1, true);
    return true;
}

void SystemOverlayScene::OnSystemNotification(int reason, const Dimensions<int>& desktop) {
    IScene::OnSystemNotification(reason);
    if (reason == IRuntime::kSysDesktopSizeChanged && m_bDefaultPauseGraphic)
        sizeDefaultPauseGraphic(GetPauseGraphic(), desktop);
}

// Waiting graphic.

bool SystemOverlayScene::InstallWaitingGraphic(const ISceneGNode* graphic) {
    if (m_pWaitingSwitch == nullptr)
        return false;
    const bool shown = IsWaitingGraphicShown();
    m_pWaitingSwitch->SetActiveChildIndex(0, true);
    clearSwitch(m_pWaitingSwitch);
    ISceneGNode* made = graphic != nullptr ? graphic->Clone() : nullptr;
    // A null graphic thus removes the present one and returns false, leaving the off node active.
    if (made == nullptr)
        return false;
    made->SetVisible(true);
    addByCommand(made, m_pWaitingSwitch);
    ShowWaitingGraphic(shown);
    return true;
}

void SystemOverlayScene::ShowWaitingGraphic(bool show) {
    // Exactly two children are needed, for hiding as well. With the off node alone nothing has to
    // change, as InstallWaitingGraphic has already made index 0 active.
    if (m_pWaitingSwitch != nullptr && m_pWaitingSwitch->GetNumChildren() == 2)
        m_pWaitingSwitch->SetActiveChildIndex(show ? 1 : 0, true);
}

bool SystemOverlayScene::IsWaitingGraphicShown() const {
    return m_pWaitingSwitch != nullptr && m_pWaitingSwitch->GetActiveIndex() == 1;
}

ISceneGNode* SystemOverlayScene::GetWaitingGraphic() const {
    return m_pWaitingSwitch != nullptr && m_pWaitingSwitch->GetNumChildren() > 1
               ? m_pWaitingSwitch->GetChildren()[1]
               : nullptr;
}

// The custom cursor.

bool SystemOverlayScene::InstallCursor(const ISceneGNode* cursor, int type, const tPoint<float>* location) {
    if (m_pMouseSwitch == nullptr)
        return false;
    // Null or any node that is not a screen component removes the installed cursor. False is
    // returned here, as it is for a failed clone, so false means that no new cursor was installed.
    if (cursor == nullptr || cursor->GetType() != kTypeScreenComponent) {
        if (m_pInstalledCursor != nullptr) {
            m_pMouseSwitch->SetActiveChildIndex(0, true);
            clearSwitch(m_pMouseSwitch);
            m_pInstalledCursor = nullptr;
        }
        return false;
    }
    // Cloned before the old cursor is cleared, so a failed clone leaves the old one in use.
    ISceneGNode* clone = cursor->Clone();
    if (clone == nullptr)
        return false;
    clone->ChangeName(QXString<char>("SysCustomMouse"));
    clone->SetInputEnabled(false);
    const int shown = m_pMouseSwitch->GetActiveIndex();
    m_pMouseSwitch->SetActiveChildIndex(0, true);
    clearSwitch(m_pMouseSwitch);
    addByCommand(clone, m_pMouseSwitch);
    if (shown == 1)
        m_pMouseSwitch->SetActiveChildIndex(1, true);
    clone->ActivatePathAbove();
    // Set before the two calls below because both act on m_pInstalledCursor; earlier they would
    // address the cursor that was just removed.
    m_pInstalledCursor = clone;
    SetMouseCursor(type);
    if (location != nullptr)
        SetMouseLocation(*location);
    return true;
}

void SystemOverlayScene::SetMouseCursor(int type) {
    if (m_pInstalledCursor != nullptr)
        m_pInstalledCursor->SetPinValue(UniqueString::Get("Type"), IVariant(type));
}

void SystemOverlayScene::SetMouseLocation(const tPoint<float>& point) {
    if (m_pInstalledCursor == nullptr)
        return;
    ITransform2d transform;
    // The point comes in canvas coordinates, while the cursor is moved by a translation in world
    // coordinates, so it is converted first.
    m_pInstalledCursor->GetCanvasToWorldTransform(transform, false);
    tPoint<float> world;
    transform.Transform(world, point);
    ViewerWidgets::installed().SetJointTranslation(m_pInstalledCursor, world.x, world.y, 0.0f);
}

void SystemOverlayScene::ShowCustomMouse(bool show) {
    if (m_pMouseSwitch == nullptr)
        return;
    // Without an installed cursor a request to show leaves the off node active, yet the switch
    // itself is still made visible below. Hiding both selects the off node and hides the switch.
    if (!show || m_pMouseSwitch->GetNumChildren() > 1)
        m_pMouseSwitch->SetActiveChildIndex(show ? 1 : 0, true);
    m_pMouseSwitch->SetVisible(show);
}
