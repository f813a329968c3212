// The automation server's script code: "execute" and the main thread's run of its text, the internal
// requests ("recordClass", "runSdf", "clickWithReturn") and the wait of a click for the address it opens.
//
// Script text takes one of a few forms (a class's method, a method of the desktop scene, a field path; see
// WebDriverCommands::ScriptForm); text of no such form, a class the scripts do not have, a method the scene
// or an object does not have and a field path that names nothing are refused (17) with the reason, never
// answered as a success without a value. A class found missing is not looked up again while the desktop
// scene stays: each look-up searches the stores, the course server's among them, on the main thread.
#include <memory>

#include "AppFramework/Communication/Automation/WebDriverCommands.h"
#include "AppFramework/Communication/Automation/WebDriverReplies.h"
#include "Interp/Api/ScriptObjects.h"
#include "Supervisor/Api/LoginSupervisor.h"
#include "Supervisor/Api/SupervisorCalls.h"
#include "Utils/Files/AtomicFileWriter.h"
#include "Utils/Files/IDir.h"
#include "Utils/System/OS.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/IException.h"

namespace wdc = webdrivercommands;

namespace {

using Text = QXString<char>;

// The main thread's answer to an execute: {"outcome": "value", "value": result} or {"outcome": "failed",
// "message": why}. An address a script reports (reportAddress) answers as a plain text.
IVariant scriptAnswer(const IVariant& value) {
    VDictionary answer;
    answer["outcome"] = IVariant("value");
    answer["value"] = value;
    return IVariant(answer);
}

IVariant scriptFailure(const Text& message) {
    VDictionary answer;
    answer["outcome"] = IVariant("failed");
    answer["message"] = IVariant(message);
    return IVariant(answer);
}

} // namespace

bool WebDriverCommands::handleExecute(WebDriver& driver, WebDriverPeer* connection, const Text& session,
                                      HttpRequest& request) {
    using Read = wdc::ParsedBody::Read;
    const wdc::ParsedBody body(request.body);
    if (wdc::refusedBody(driver, connection, session, body))
        return true;
    Text script;
    if (const Read read = body.string("script", script); read != Read::kOk) {
        wdc::replyMember(driver, connection, session, read, "script", "string");
        return true;
    }
    if (const json_value* args = body.member("args"); args != nullptr && args->type != json_array) {
        wdc::replyBadBody(driver, connection, session, "The body's member \"args\" is no array.");
        return true;
    }
    IVariant result = driver.postAndWait(driver.m_executekex, IVariant(script));
    if (result.type() == IVariant::kDictionary) {
        const CountedPointer<VDictionary> answer = result.toVDictionary();
        if (wdc::fieldOf(*answer, "outcome").toString() == "failed") {
            driver.sendErrorReply(connection, session, WebDriver::kScriptFailed,
                                  wdc::fieldOf(*answer, "message").toString());
            return true;
        }
        if (wdc::fieldOf(*answer, "outcome").toString() == "value")
            result = wdc::fieldOf(*answer, "value");
    }
    const bool noResult = result.isNull();
    json_value* root = wdc::object();
    wdc::push(root, "status", json_integer_new(noResult && wdc::containsCaseBlind(script, "return") ? 7 : 0));
    wdc::push(root, "value", wdc::str(noResult ? Text() : result.toString()));
    wdc::push(root, "sessionId", wdc::str(session));
    wdc::reply(driver, connection, root, "200 OK");
    return true;
}

bool WebDriverCommands::handleInternalRequest(WebDriver& driver, const QXString<char>* method,
                                              const std::vector<IVariant>& params) {
    IAutomationMgr& automation = IAutomationMgr::installed();
    if (method == driver.m_recordClass)
        return params.size() >= 2 &&
               automation.SetRecordClassName(params[0].toString(), params[1].toString());
    if (method == driver.m_runSdf)
        return params.size() >= 3 && runSdf(params[0].toString(), params[1].toString(), params[2].toString());
    if (method == driver.m_clickWithReturn) {
        if (params.empty())
            return false;
        const uint32_t controlId = automation.FindControlIDByName(params[0].toString());
        bool hasButton = false;
        {
            QX::MutexLock hold(automation.GetMutex());
            hasButton = controlId != 0 && automation.FindButton(controlId) != nullptr;
        }
        if (hasButton)
            IThreadMessage::Post(WebDriver::GetMsgClass(), driver.m_click, IVariant(controlId));
        return hasButton;
    }
    return false;
}

// The routing definition is written to "cache" of the application's caches under the file name's last
// component, then its section is added to the logged-in learner's schedule as a start node. A name that could
// climb out of that folder is refused.
bool WebDriverCommands::runSdf(const Text& file, const Text& section, const Text& definition) {
    const size_t slash = file.rfind('\\');
    const Text name = slash == Text::npos ? file : Text(file.substr(slash + 1));
    if (name.empty() || name == "." || name.find("..") != Text::npos || name.find('/') != Text::npos ||
        name.find('\0') != Text::npos) {
        QX_LOG(AppLog::kError, wdc::kCategory, wdc::kClass, "runSdf", "Refusing file name: " << name);
        return false;
    }
    Text folder;
    OS_GetSystemAppCacheDir(folder);
    folder += "/cache";
    const Text path = folder + "/" + name;
    if (!IDir::makeDir(folder) || !AtomicFileWriter::replace(path, definition))
        return false;
    const int32_t user = supapi::SupervisorCalls::loggedInOid();
    std::shared_ptr<supapi::LearnerSupervisor> learner = supapi::LoginSupervisor::installed().instance();
    return user >= 0 && learner && learner->addStartFromRoutingFile(path, section, uint32_t(user));
}

bool WebDriverCommands::scriptsHaveClass(const Text& className) {
    ISceneGraph* scene = wdc::desktopScene();
    const int scriptObject = scene != nullptr ? scene->GetScriptObject() : 0;
    const Text sceneName = scene != nullptr && scene->GetName() != nullptr ? *scene->GetName() : Text();
    // Another desktop scene may bring its classes: what was missing is looked up again.
    if (scene != m_missing.scene || scriptObject != m_missing.scriptObject ||
        sceneName != m_missing.sceneName) {
        m_missing = MissingClasses();
        m_missing.scene = scene;
        m_missing.scriptObject = scriptObject;
        m_missing.sceneName = sceneName;
    }
    if (m_missing.names.count(className) != 0)
        return false;
    if (ScriptObjects::installed().HasClass(UniqueString::Get(className)))
        return true;
    m_missing.names.insert(className);
    return false;
}

IVariant WebDriverCommands::runScriptText(WebDriver& driver, const Text& script, bool& awaitsAddress,
                                          int32_t& status, Text& message) {
    awaitsAddress = false;
    status = WebDriver::kSuccess;
    Text text = script;
    const bool wantReturn = wdc::containsCaseBlind(text, "return ");
    if (wantReturn)
        text = text.substr(text.find(' ') + 1);
    std::vector<IVariant> params;
    if (wdc::containsCaseBlind(text, "runSdf") || wdc::containsCaseBlind(text, "clickWithReturn")) {
        const size_t start = text.find_first_of(")\"");
        const Text parameters = start != Text::npos && start + 1 < text.size()
                                    ? Text(text.substr(start, text.size() - 1 - start))
                                    : Text();
        if (parameters.empty())
            return IVariant();
        parseParmsFromString(parameters, params);
        const bool clickRequest = !wdc::containsCaseBlind(text, "runSdf");
        const bool done =
            handleInternalRequest(driver, clickRequest ? driver.m_clickWithReturn : driver.m_runSdf, params);
        awaitsAddress = done && clickRequest;
        // The result slot was emptied when the request began to wait.
        return IVariant();
    }
    const auto fail = [&](const Text& why) {
        status = WebDriver::kScriptFailed;
        message = why;
        return IVariant();
    };
    ISceneGraph* scene = wdc::desktopScene();
    const int scriptObject = scene != nullptr ? scene->GetScriptObject() : 0;
    ScriptObjects& machine = ScriptObjects::installed();
    switch (scriptFormOf(text)) {
    case ScriptForm::kClassCall: {
        ScriptCall call;
        splitScriptCall(text, call);
        if (!call.parameters.empty())
            parseParmsFromString(call.parameters, params);
        if (call.className == "WebDriver")
            return IVariant(handleInternalRequest(driver, UniqueString::Get(call.method), params));
        const QXString<char>* method = UniqueString::Get(call.method);
        const int target = scriptObject != 0 ? machine.GetFieldReference(unsigned(scriptObject),
                                                                         UniqueString::Get(call.className))
                                             : 0;
        if (target != 0) {
            if (!machine.HasMethod(target, method))
                return fail("The object " + wdc::shown(call.className) + " has no method " +
                            wdc::shown(call.method) + ".");
            return machine.InvokeMethod(target, method, params, wantReturn);
        }
        if (!scriptsHaveClass(call.className))
            return fail("The scripts have no class " + wdc::shown(call.className) + ".");
        return machine.InvokeStaticMethod(UniqueString::Get(call.className), method, params, wantReturn);
    }
    case ScriptForm::kSceneCall: {
        const size_t open = text.find('(');
        const Text name = text.substr(0, open);
        if (scene == nullptr || scriptObject == 0 ||
            !machine.HasMethod(scriptObject, UniqueString::Get(name)))
            return fail("The desktop scene has no method " + wdc::shown(name) + ".");
        if (text.size() > open + 2)
            parseParmsFromString(Text(text.substr(open + 1, text.size() - open - 2)), params);
        return scene->InvokeNodeMethodWithParams(name, params);
    }
    case ScriptForm::kFieldPath: {
        const IVariant value =
            scriptObject != 0 ? machine.GetVariantFieldValue(unsigned(scriptObject), text) : IVariant();
        if (value.isNull())
            return fail("The desktop scene's script has no field " + wdc::shown(text) + ".");
        return IVariant(value.toString());
    }
    default:
        return fail("The server runs a class's method (Class.method(...)), a method of the desktop scene "
                    "(method(...)) or a field path (a.b[2].c), not " +
                    wdc::shown(script) + ".");
    }
}

void WebDriverCommands::runExecuteKex(WebDriver& driver, const IVariant& parameter) {
    // The request that waits for this script's result (0 when none does): every answer below names it.
    const WebDriver::Ticket request = driver.runningRequest();
    IVariant result;
    bool awaitsAddress = false;
    int32_t status = WebDriver::kSuccess;
    Text message;
    try {
        result = runScriptText(driver, parameter.toString(), awaitsAddress, status, message);
    } catch (const IException& e) {
        QX_LOG(AppLog::kError, wdc::kCategory, wdc::kClass, "HandleThreadMessage",
               "Script call failed: " << e.message());
        result = IVariant();
    }
    // A click that is to report the address it opens is answered when a script reports the address
    // (reportAddress from "passURLToWebDriver"); when the click could not even be made, the waiting
    // request is answered now, with nothing.
    if (!awaitsAddress) {
        driver.setReturnAndSignal(
            status == WebDriver::kSuccess ? scriptAnswer(result) : scriptFailure(message), request);
        return;
    }
    driver.awaitAddress(request);
    VDictionary wait;
    wait["request"] = IVariant(request);
    wait["deadline"] = IVariant(OS_GetCurrentTime() + sm_addressWaitMs.load());
    IThreadMessage::Post(WebDriver::GetMsgClass(), wdc::addressWaitToken(), IVariant(wait));
}

void WebDriverCommands::runAddressWait(WebDriver& driver, const IVariant& parameter) {
    const CountedPointer<VDictionary> wait = parameter.toVDictionary();
    const auto request = WebDriver::Ticket(wdc::fieldOf(*wait, "request").toInt64());
    // The address came (and with it the answer), or the server was stopped: the wait is over.
    if (!driver.isWaiting(request))
        return;
    if (OS_GetCurrentTime() >= wdc::fieldOf(*wait, "deadline").toInt64()) {
        QX_LOG(AppLog::kWarning, wdc::kCategory, wdc::kClass, "HandleThreadMessage",
               "No address was reported after the click; the script is answered with no result");
        driver.setReturnAndSignal(IVariant(), request);
        return;
    }
    IThreadMessage::Post(WebDriver::GetMsgClass(), wdc::addressWaitToken(), parameter);
}
