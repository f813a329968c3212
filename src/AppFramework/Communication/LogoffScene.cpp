/*
 * Drives a log-off as a state machine that the scene's own updates step forward, so the slow work
 * is spread over several frames. UpdateTraversal runs the step of the current m_state; the two
 * waiting states are left either by HandleThreadMessage, when the awaited message comes, or by
 * checkWait, when time runs out. All three write m_state, so a step that can trigger a message
 * sets its waiting state before it starts the work. The search for the first scene runs on a
 * worker and reports back only through a posted message.
 */
#include "AppFramework/Communication/LogoffScene.h"

#include <atomic>

#include "AppFramework/Communication/Api/UserLogin.h"
#include "AppFramework/Communication/IUserLoggedIn.h"
#include "AppFramework/Framework/App/IAppFramework.h"
#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Shapes/ISimpleShape2d.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/GRAPHICS/Paint/IPenAttributes.h"
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"

#define LOGOFF_LOG(level, function, text) QX_LOG(level, "RT", "LogoffScene", function, text)

namespace {

// Type numbers handed to the node factory. create() casts the nodes to ISimpleShape2d and
// IVisualText, so a number that yields another class leaves that part out of the scene.
constexpr int kPanelType = 16;
constexpr int kTextType = 39;

// In milliseconds; checkWait uses it once for state 2 (20000) and doubled for state 4 (40000).
std::atomic<int64_t> g_stepLimitMs{20000};

// Looks the runtime up afresh on each call and gives null when there is none, so callers test the
// result before use.
IAppFramework* application() {
    IRuntime* runtime = theRuntime;
    return runtime != nullptr ? runtime->GetApp() : nullptr;
}

// Runs one step; an exception is logged at warning and the sequence goes on.
template <class Step> void guarded(const char* what, Step step) {
    // Nothing thrown by the step gets past here, so the state change that follows a guarded call
    // in UpdateTraversal is still reached.
    try {
        step();
    } catch (const IException& e) {
        LOGOFF_LOG(AppLog::kWarning, "UpdateTraversal", "Caught " << e << " while " << what << ".");
    } catch (const std::exception& e) {
        LOGOFF_LOG(AppLog::kWarning, "UpdateTraversal", "Caught '" << e.what() << "' while " << what << ".");
    } catch (...) {
        LOGOFF_LOG(AppLog::kWarning, "UpdateTraversal", "Caught unknown exception while " << what << ".");
    }
}

} // namespace

// The content is built before the handler is registered, so messages are taken only by a finished
// scene.
LogoffScene::LogoffScene() : IScene("Logoff") {
    create();
    m_msgHandler.RegisterFor(IUserLoggedIn::GetAdminMsgClass());
}

LogoffScene::~LogoffScene() {
    m_msgHandler.UnregisterFor(IUserLoggedIn::GetAdminMsgClass());
}

ISceneGraph* LogoffScene::make() {
    return new LogoffScene();
}

ISceneGNode* LogoffScene::makeNode(int type, const char* name) {
    // The scene graph manager's factory comes first; the installed host's factory stands in when
    // there is no manager or it has none. A null node is passed on, and the dynamic_cast in
    // create() then skips that part.
    ISceneGraphFactory* factory = GetSGMgr() != nullptr ? GetSGMgr()->GetFactory() : nullptr;
    if (factory == nullptr)
        factory = &NodeRuntimeHost::installed().GetNodeFactory();
    ISceneGNode* node = factory->CreateNode(tSceneNodeType(type), name);
    if (node == nullptr)
        LOGOFF_LOG(AppLog::kError, "create", "Node type " << type << " is not available");
    return node;
}

void LogoffScene::create() {
    // Without a manager one is made here and given this scene. That happens while the constructor
    // is still running, but the members are already initialised, as create() is called from the
    // constructor's body.
    if (GetSGMgr() == nullptr) {
        ISGMgr::ms_pRT = theRuntime;
        if (ISGMgr* manager = NodeRuntimeHost::installed().GetNodeFactory().CreateSGMgr())
            manager->ReplaceScene(this);
    }
    if (GetResourceState() < 1)
        InitNewScene();
    SetSaveable(false, false);
    SetDesiredStageSize(Dimensions<int>{1024, 768});
    // Without a content group the scene stays bare and m_message null; the log-off steps still
    // run, since updateMessage tests for that.
    MGroup* content = GetContentGroup();
    if (content == nullptr)
        return;

    if (auto* panel = dynamic_cast<ISimpleShape2d*>(makeNode(kPanelType, ""))) {
        panel->SetGeometryType(ISimpleShape2d::kGeoRoundedRect);
        panel->SetWorldRect(tRect<float>(-230.0f, -110.0f, 230.0f, 110.0f), true);
        panel->SetCornerRadius(10.0f);
        IBrushAttributes fill;
        fill.m_color = IRGB(0xFF, 0xFF, 0xFF, 0xFF);
        fill.m_antiAlias = true;
        fill.m_useGradient = false;
        fill.m_gradientColor1 = IRGB(0, 0, 0, 0xFF);
        fill.m_gradientLoc1X = -100.0f;
        fill.m_gradientLoc1Y = 0.0f;
        fill.m_gradientColor2 = IRGB(0xFF, 0xFF, 0xFF, 0xFF);
        fill.m_gradientLoc2X = 100.0f;
        fill.m_gradientLoc2Y = 0.0f;
        panel->SetFillAttributes(fill);
        IPenAttributes frame;
        frame.m_color = IRGB(0, 0, 0, 0xFF);
        frame.m_width = 2;
        panel->SetFrameAttributes(frame);
        content->InsertChild(panel, -1);
    }
    if (auto* text = dynamic_cast<IVisualText*>(makeNode(kTextType, "message"))) {
        IFontDesc font = text->GetFontDesc();
        font.m_pointSize = 22;
        text->SetFontDesc(font);
        text->SetText(QXString<char>("Logging Off..."));
        text->SetLocation(tPoint<float>(0.0f, 0.0f), true);
        text->SetInputEnabled(false);
        content->InsertChild(text, -1);
        m_message = text;
    }
}

void LogoffScene::onActiveTraversal(bool active) {
    IScene::onActiveTraversal(active);
}

void LogoffScene::UpdateTraversal(const IUpdateContext& ctx) {
    IScene::UpdateTraversal(ctx);
    IRuntime* runtime = theRuntime;
    // At most one case runs per update. State 0 therefore only clears the scenes and sets the
    // text, and the call that may block for long waits for the next update.
    switch (m_state) {
    case 0:
        if (runtime != nullptr)
            runtime->RemoveAllNonDesktopScenes();
        m_state = 1;
        updateMessage("Logging Off...");
        break;
    case 1:
        // Set before LogUserOut, because "Logoff" may be handled while that call runs and move the
        // state to 3. Setting 2 afterwards would overwrite the 3, and the scene would sit out the
        // whole limit.
        m_state = 2;
        m_waitingSince = std::chrono::steady_clock::now();
        guarded("logging the user off", [] {
            if (IAppFramework* app = application())
                app->LogUserOut();
        });
        // The log-off itself may have taken long (the learner's data saved, records uploaded): the wait for
        // the server's log-off counts from its end.
        if (m_state == 2)
            m_waitingSince = std::chrono::steady_clock::now();
        break;
    // Only the time limit is looked at here; an awaited message changes the state in
    // HandleThreadMessage.
    case 2:
    case 4:
        checkWait();
        break;
    case 3:
        guarded("restarting the script machine", [runtime] {
            if (runtime != nullptr) {
                runtime->KillInterpreter();
                runtime->StartInterpreter();
            }
        });
        // State and clock are set before the search is submitted: a quick worker's "DownloadLogin"
        // moves the state to 5, which a later assignment of 4 would undo.
        m_state = 4;
        m_waitingSince = std::chrono::steady_clock::now();
        downloadFirstScene(true);
        updateMessage("Getting initial scene...");
        break;
    case 5:
        guarded("showing the login screen", [] {
            auto* login = dynamic_cast<IUserLoggedIn*>(&UserLogin::installed());
            if (login != nullptr && login->GetUserConfigData().m_autoLogin && !OS::IsIOS())
                OS_ExitApp();
            if (IAppFramework* app = application())
                app->ShowLoginScreen(true, false);
        });
        // Reached even if showing the screen threw. State 6 has no case of its own, so later
        // updates do nothing more.
        m_state = 6;
        updateMessage("Running initial scene...");
        break;
    default:
        break;
    }
}

bool LogoffScene::HandleThreadMessage(const CountedPointer<IThreadMessage>& message) {
    if (!message || message->className() != IUserLoggedIn::GetAdminMsgClass())
        return false;
    // A message that comes after its wait ran out is taken and changes nothing: its step was done.
    if (message->messageName() == IUserLoggedIn::GetMsgCommandLogoff()) {
        // From 0, 1 or 2 the state goes straight to 3; in state 4, for example, it stays 4 and the
        // message still counts as handled.
        if (m_state <= 2)
            m_state = 3;
        return true;
    }
    if (message->messageName() != nullptr && *message->messageName() == "DownloadLogin") {
        // The posted result is not read: state 5 follows whether the login scene was found or not.
        if (m_state <= 4)
            m_state = 5;
        return true;
    }
    return false;
}

void LogoffScene::checkWait() {
    // Read anew on each update, so a changed limit also applies to a wait already under way.
    const std::chrono::milliseconds limit = m_state == 2 ? stepLimit() : stepLimit() * 2;
    if (std::chrono::steady_clock::now() - m_waitingSince < limit)
        return;
    LOGOFF_LOG(AppLog::kWarning, "UpdateTraversal",
               (m_state == 2 ? "The server's log-off" : "The search for the first scene")
                   << " did not end within " << static_cast<long long>(limit.count())
                   << " ms; the log-off goes on without it.");
    // The same next state the message would have set. Only states 2 and 4 call this, so "not 2"
    // means 4.
    m_state = m_state == 2 ? 3 : 5;
}

std::chrono::milliseconds LogoffScene::stepLimit() {
    return std::chrono::milliseconds(g_stepLimitMs.load());
}

void LogoffScene::setStepLimit(std::chrono::milliseconds limit) {
    g_stepLimitMs.store(limit.count());
}

void LogoffScene::updateMessage(const char* text) {
    if (m_message != nullptr)
        m_message->SetText(QXString<char>(text));
    LOGOFF_LOG(AppLog::kDebug, "updateMessage", text);
}

// Static, so the worker's call with false needs no scene object and can finish after the scene is
// gone.
void LogoffScene::downloadFirstScene(bool inBackground) {
    if (inBackground) {
        ThreadManager::GetThreadPolicy()->submit(new IBackgroundWork(
            new FuncHandleGA1(&LogoffScene::downloadFirstScene, false), "LogoffScene::downloadFirstScene"));
        return;
    }
    // Stays false without an application or after an exception; the post below is reached in each
    // case, so state 4 need not run out its limit.
    bool found = false;
    try {
        if (IAppFramework* app = application())
            found = app->FindLoginScene();
    } catch (const IException& e) {
        LOGOFF_LOG(AppLog::kWarning, "downloadFirstScene",
                   "Caught " << e << " while looking for the login scene.");
    } catch (...) {
        LOGOFF_LOG(AppLog::kWarning, "downloadFirstScene",
                   "Caught unknown exception while looking for the login scene.");
    }
    IThreadMessage::Post("IAdmin", "DownloadLogin", IVariant(found));
}
