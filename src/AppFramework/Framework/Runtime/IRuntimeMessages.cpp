// Thread messages, routed commands and tools: work done on other threads reports back through the
// process's message queue, drained once per frame on the main thread. Every message is offered to the scripts
// of the running scenes, then the runtime acts on the classes it knows. Messages are posted only by this
// process's own threads; nothing that arrives from the network unauthenticated may post "ISceneFramework" or
// "Runtime" messages, since they call script methods and pause the runtime.
#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/IExtensionMgr.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AudioEngineMix/Source/core/IAudioEngine.h"
#include "Interp/Api/ScriptHandles.h"
#include "Net/Transport/ConnectionManager.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/ILogMgr.h"
#include "Utils/Values/VDictionary.h"

namespace {

// Names are interned, so the tests in handleThreadMessage compare addresses, not text. A message's
// class and command must come from the same UniqueString table; equal text held elsewhere would
// not match.
const QXString<char>* name(const char* text) {
    return UniqueString::Get(text);
}

// The dictionary a message carries, or an empty one.
CountedPointer<VDictionary> parameters(const IThreadMessage& message) {
    CountedPointer<VDictionary> dictionary;
    if (message.argument().type() == IVariant::kDictionary)
        dictionary = message.argument().toVDictionary();
    // This also covers a variant of dictionary type that holds no dictionary, so callers can
    // dereference the result without a test.
    if (!dictionary)
        dictionary = CountedPointer<VDictionary>(new VDictionary());
    return dictionary;
}

// A missing key gives a null variant, which callers can tell from a real value with isNull().
IVariant lookup(const VDictionary& dictionary, const char* key) {
    auto found = dictionary.find(QXString<char>(key));
    return found != dictionary.end() ? found->second : IVariant();
}

} // namespace

// The result says whether a script call returned a non-null value. What the runtime itself does
// with a message, such as pausing, does not change it. A null message gives false.
bool IRuntime::handleThreadMessage(const CountedPointer<IThreadMessage>& message) {
    if (!message)
        return false;
    const IThreadMessage& msg = *message;
    const QXString<char>* msgClass = msg.className();
    const QXString<char>* command = msg.messageName();

    // The scene offer: "<class><command>" on every running scene's script.
    bool answered = false;
    {
        // Class and command are joined without a separator: class "Super" with command
        // "DownloadBegin" calls the script method "SuperDownloadBegin". A null part adds nothing
        // to the name.
        QXString<char> method = msgClass != nullptr ? *msgClass : QXString<char>();
        if (command != nullptr)
            method += *command;
        const QXString<char>* interned = UniqueString::Get(method);
        // The script is handed the address of the message's value, not the value itself, so that
        // address must be lent for as long as the calls last.
        const IVariant argument(IPtr(const_cast<IVariant*>(&msg.argument())));
        // Scripts read the value through the Variant natives during their call only: it belongs to the
        // message.
        const ScriptHandles::Lent lent(&msg.argument(), ScriptHandles::kVariant);
        // The loop walks a copy of the list, because a called script may start or end scenes and
        // so change m_activeScenes. Shutdown is tested again for each scene, since a script may
        // also begin it. An answer does not stop the loop: the remaining scenes still get the
        // offer.
        for (ISceneGraph* scene : std::vector<ISceneGraph*>(m_activeScenes)) {
            if (m_bShuttingDown || scene->GetScriptObject() == 0)
                continue;
            if (!InvokeMethod(interned, scene, std::vector<IVariant>{argument}, true).isNull())
                answered = true;
        }
    }

    if (msgClass == name("AssetGroup"))
        return answered;

    // Calls a method chosen by the message on the running scenes that bear the given name. With
    // InvokeMethod "Refresh", Scene "Lobby" and Parms [1, 2], each active scene named "Lobby" gets
    // Refresh(1, 2). Parms that are not an array mean a call without arguments.
    if (msgClass == name("ISceneFramework")) {
        const CountedPointer<VDictionary> parms = parameters(msg);
        const QXString<char>* method = UniqueString::Get(lookup(*parms, "InvokeMethod").toString());
        // Interned so that it can be compared by address with what GetName() returns below.
        const QXString<char>* sceneName = UniqueString::Get(lookup(*parms, "Scene").toString());
        std::vector<IVariant> args;
        const IVariant list = lookup(*parms, "Parms");
        if (list.type() == IVariant::kArray)
            args = list.toVArray();
        for (ISceneGraph* scene : std::vector<ISceneGraph*>(m_activeScenes)) {
            if (m_bShuttingDown || scene->GetName() != sceneName)
                continue;
            if (!InvokeMethod(method, scene, args, true).isNull())
                answered = true;
        }
        return answered;
    }

    if (msgClass == name("Super")) {
        if (command == name("ResumeCurrentActivity")) {
            // The preempted scenes form a stack: the one preempted last is resumed first. It
            // leaves the stack before it is queued, so a second message resumes the one beneath
            // it, and an empty stack makes the message do nothing.
            if (!m_preemptedScenes.empty()) {
                ISceneGraph* scene = m_preemptedScenes.back();
                m_preemptedScenes.pop_back();
                AddSceneToReadyToRunList(SubmitSceneRequest{scene, kRequestResumePreempted});
            }
        } else if (command == name("DownloadBegin")) {
            BeginLengthyOperation();
        } else if (command == name("DownloadAborted") || command == name("DownloadRangeComplete")) {
            EndLengthyOperation();
        } else if (command == name("DownloadProgress")) {
            const CountedPointer<VDictionary> parms = parameters(msg);
            const IVariant total = lookup(*parms, "Total");
            const IVariant current = lookup(*parms, "Current");
            // The download is finished once both numbers agree: Total 500 with Current 200 changes
            // nothing, 500 with 500 ends the operation. The null test keeps a message without a
            // Total from passing for a finished download.
            if (!total.isNull() && total.toInt64() == current.toInt64())
                EndLengthyOperation();
        } else if (command == name("ActivityReady")) {
            EndLengthyOperation();
        }
        return answered;
    }

    if (msgClass == name("IAdmin") && command == name("Logoff")) {
        LOG_REL(0, "Runtime: onLogoff...");
        deletePreemptedScenes(0);
        LOG_REL(0, "ConnectionManager: Resetting connection failure list...");
        // The manager may not exist at logoff, in which case there is no list to reset.
        if (ConnectionManager* connections = ConnectionManager::instance())
            connections->resetFailureList();
        return answered;
    }

    if (msgClass == name("Login")) {
        // A login can change the rights behind the answer that isUserUs caches, so this runs for
        // each Login message, before and regardless of the percent value.
        ForgetUserIsUs();
        const IVariant percent = lookup(*parameters(msg), "percent");
        if (!percent.isNull()) {
            // Progress up to 10 begins the lengthy operation and exactly 100 ends it; a value in
            // between, such as 55, has no effect.
            const int value = percent.toInt32();
            if (value <= 10)
                BeginLengthyOperation();
            else if (value == 100)
                EndLengthyOperation();
        }
        return answered;
    }

    if (msgClass == name("Runtime")) {
        if (command == name("BeginLengthyOp")) {
            BeginLengthyOperation();
        } else if (command == name("EndLengthyOp")) {
            EndLengthyOperation();
        } else if (command == name("VersionMismatch")) {
            if (!m_bVersionMismatchHandled) {
                // Set before the listeners are told, so that a further mismatch message is ignored
                // while the flag stands, even one caused by a listener.
                m_bVersionMismatchHandled = true;
                if (msg.argument().type() == IVariant::kDictionary) {
                    const CountedPointer<VDictionary> parms = parameters(msg);
                    QX_LOG(AppLog::kInfo, "RT", "IRuntime", "handleThreadMessage",
                           "Handling " << lookup(*parms, "message").toString() << ", at priority "
                                       << lookup(*parms, "priority").toInt32());
                    INotificationMsg notification(GetRTSceneVersionMismatchToken(), *this);
                    NotifyListeners(notification);
                }
            }
        } else if (command == name("PlayState")) {
            const QXString<char> state = lookup(*parameters(msg), "PlayState").toString();
            if (state == "Pause") {
                // Pause levels nest, so the state is tested first. Without the test, two "Pause"
                // messages would raise the count to 2 and a single "Resume" would leave the
                // runtime paused.
                if (!IsPaused())
                    Pause(true);
            } else if (state == "Resume") {
                if (IsPaused())
                    Resume();
            } else {
                QX_LOG(AppLog::kInfo, "RT", "IRuntime", "handleThreadMessage",
                       " Invalid Runtime Command: " << state);
            }
        } else if (command == name("AudioCmd")) {
            const CountedPointer<VDictionary> parms = parameters(msg);
            const QXString<char> audioCommand = lookup(*parms, "AudioCmd").toString();
            if (audioCommand == "SetMasterVolume") {
                // Without an engine the command is dropped; the volume is not kept here for a
                // later engine.
                if (m_pAudioEngine != nullptr)
                    m_pAudioEngine->SetMasterVolume(lookup(*parms, "AudioVolume").toFloat32());
            } else {
                QX_LOG(AppLog::kInfo, "RT", "IRuntime", "handleThreadMessage",
                       " Invalid Runtime Audio Command: " << audioCommand);
            }
        }
        return answered;
    }
    return answered;
}

// Routed commands and tools.

bool IRuntime::OnCommand(ISceneGraph* /*scene*/, ICommandSGRoutedRequest& request) {
    // Tools are tried first, so a tool named "Sys" would take precedence over the built-in command
    // below.
    if (ifToolCommandThenRun(request))
        return true;
    if (request.GetCommandName().equalsNoCase("Sys")) {
        if (request.m_parameters.equalsNoCase("Pause"))
            Pause(true);
        else if (request.m_parameters.equalsNoCase("Resume"))
            Resume();
    }
    // The "Sys" command is carried out but not reported as consumed: the result is true here only
    // during shutdown.
    return m_bShuttingDown;
}

bool IRuntime::ifToolCommandThenRun(ICommandSGRoutedRequest& request) {
    if (m_bShuttingDown || m_pExtensionMgr == nullptr)
        return false;
    const QXString<char> toolName = request.GetCommandName();
    if (!m_pExtensionMgr->IsToolNamed(toolName))
        return false;
    RunTool(toolName, &request);
    // The request counts as handled because its name belongs to a tool, whether or not RunTool
    // succeeded; RunTool has already reported a failure.
    request.m_handled = true;
    return true;
}

// A tool is created and initialized on first use, then kept in m_tools and reused: later calls go
// straight to OnRun.
bool IRuntime::RunTool(const QXString<char>& toolName, ICommandSGRoutedRequest* request) {
    ITool* tool = isToolRunning(toolName);
    if (tool == nullptr) {
        std::unique_ptr<ITool> made(m_pExtensionMgr != nullptr ? m_pExtensionMgr->CreateExtObj(toolName)
                                                               : nullptr);
        if (!made) {
            RecoverableError("Tool not found: %s", toolName.c_str());
            return false;
        }
        // Until the tool is listed, only the local pointer owns it, so one that fails to
        // initialize is destroyed on return and the next call starts afresh.
        if (!made->OnInit()) {
            RecoverableError("Unable to initialize tool: %s", toolName.c_str());
            return false;
        }
        // The raw pointer is taken before the move empties `made`. It stays valid when m_tools
        // grows, because the vector moves the owning pointers and not the tools.
        tool = made.get();
        m_tools.push_back(std::move(made));
    }
    // A tool whose run fails stays in the list, and the next call runs it again without another
    // OnInit.
    if (!tool->OnRun(request)) {
        RecoverableError("Unable to Run Tool: %s", toolName.c_str());
        return false;
    }
    return true;
}

// The match is on the name the tool itself reports. It must equal the name the tool was created
// under, or each RunTool call would create another instance.
ITool* IRuntime::isToolRunning(const QXString<char>& toolName) const {
    for (const std::unique_ptr<ITool>& tool : m_tools)
        if (tool->GetName() == toolName)
            return tool.get();
    return nullptr;
}

void IRuntime::CloseTools() {
    // Every tool is closed before the first one is destroyed, so OnClose may still reach the other
    // tools.
    for (std::unique_ptr<ITool>& tool : m_tools)
        tool->OnClose();
    m_tools.clear();
}

// Macro recording.

void IRuntime::notifyRecordMacro(RecordState state) {
    // Either permission is enough. The last active scene is left out below, so with fewer than two
    // there is nobody to tell; the size test also keeps end() - 1 valid on an empty list.
    if (!(m_bAllowAutomation || m_bAllowRecordMacro) || m_bShuttingDown || m_activeScenes.size() < 2)
        return;
    static const QXString<char>* const method = UniqueString::Get("OnRecordMacro");
    // With active scenes A, B and C, only A and B are called. The copy also keeps the loop steady
    // if a script changes the list.
    const std::vector<ISceneGraph*> scenes(m_activeScenes.begin(), m_activeScenes.end() - 1);
    for (ISceneGraph* scene : scenes)
        InvokeMethod(method, scene, std::vector<IVariant>{IVariant(int(state))}, true);
}

void IRuntime::ToggleRecord() {
    if (!m_bAllowRecordMacro)
        return;
    IAutomationMgr& automation = IAutomationMgr::installed();
    // The scripts are told the state that is about to begin, so this must precede the toggle:
    // while a macro is being recorded they get kNotRecording. After the toggle the test would give
    // the opposite value.
    notifyRecordMacro(automation.IsRecordingMacro() ? kNotRecording : kRecording);
    automation.ToggleRecord();
}
