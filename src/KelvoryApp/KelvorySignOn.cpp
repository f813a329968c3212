// Kelvory: a sign-on link ("orrindal://doSSO?token=...") handed to the program while it runs. The start-up
// sequencer posts its token as the thread message "IAdmin"/"SSOLogin" (AppSequencerURL.cpp), which the
// runtime offers to the running scenes' scripts as IAdminSSOLogin. A login scene whose script takes that
// method signs the learner in itself (IUserLogin.loginUserSSO); with any other the program does, as start-up
// does with the token of a link it was started with: the single sign-on, then the curriculum's first
// activity. A link the server refuses (a token used before or unknown) leaves the learner at the login scene
// with a box that says so.
#include "AppFramework/Communication/IUserLoggedIn.h"
#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Interp/Api/ScriptObjects.h"
#include "KelvoryApp/Kelvory.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"

#define SIGNON_LOG(level, function, text) QX_LOG(level, "App", "Kelvory", function, text)

namespace {

// Whether the script of a running scene has the method: the runtime offers each thread message to the
// script of every running scene as "<class><command>".
bool aSceneScriptTakes(IRuntime* runtime, const char* method) {
    if (runtime == nullptr || !ScriptObjects::isInstalled())
        return false;
    const QXString<char>* name = UniqueString::Get(method);
    for (ISceneGraph* scene : runtime->GetActiveScenes())
        if (scene != nullptr && scene->GetScriptObject() != 0 &&
            ScriptObjects::installed().HasMethod(scene->GetScriptObject(), name))
            return true;
    return false;
}

} // namespace

bool Kelvory::isRefusedSignOnLink(int outcome) {
    return outcome == IUserLoggedIn::kInvalidToken || outcome == IUserLoggedIn::kSsoConfig;
}

void Kelvory::showSignOnLinkRefused(int outcome) {
    const char* text =
        outcome == IUserLoggedIn::kSsoConfig
            ? "The course server does not sign learners in with links.\n\nLog in with your name and password."
            : "This sign-on link has expired: it was used before, or the course server does not know it.\n\n"
              "Log in with your name and password, or ask for a new link.";
    OS_MessageBox("Sign-on link", text, 0);
}

void Kelvory::forgetSignOnLinkToken() {
    if (!m_signOnLinkTokenKept)
        return;
    m_signOnLinkTokenKept = false;
    // The copy start-up keeps for the login code: a login the link started holds the token in its own record
    // by now, and a link nobody took would otherwise sign its learner in at the next login (and make the
    // log-off end the program, as a configuration that signs a learner in automatically does).
    if (QX::ConfigChain* chain = m_config.getConfigFile()) {
        chain->erase("UserConfig", "SSOToken", true);
        chain->erase("UserConfig", "SSOToken", false);
    }
}

void Kelvory::onSignOnLink(const CountedPointer<IThreadMessage>& message) {
    if (!message || message->messageName() != UniqueString::Get("SSOLogin"))
        return;
    // Forgotten at the next frame, once the scenes' scripts have had the message.
    m_signOnLinkTokenKept = true;
    // The class's handlers come before the runtime's offer to the scripts: a login scene that takes the
    // link is left to do so.
    if (aSceneScriptTakes(m_pRuntime.get(), "IAdminSSOLogin")) {
        SIGNON_LOG(AppLog::kInfo, "onSignOnLink",
                   "The login scene signs the learner in with the sign-on link.");
        return;
    }
    if (!m_login || m_login->IsLoggedIn() || m_login->IsLoginBusy() || m_awaitingRememberedLogin) {
        SIGNON_LOG(
            AppLog::kNote, "onSignOnLink",
            "A sign-on link came while a login is under way or a learner is signed in: it is not used.");
        if (m_login)
            OS_MessageBox("Sign-on link",
                          "A login is under way on this computer, so the sign-on link was not used.\n\n"
                          "Open the link again once the login has finished and the learner has logged off.",
                          0);
        return;
    }
    const QXString<char> token =
        message->argument().isNull() ? QXString<char>() : message->argument().toString();
    if (token.empty()) {
        SIGNON_LOG(AppLog::kWarning, "onSignOnLink", "A sign-on link without a token signs nobody in.");
        showSignOnLinkRefused(IUserLoggedIn::kInvalidToken);
        return;
    }
    SIGNON_LOG(AppLog::kInfo, "onSignOnLink", "Signing the learner in with the sign-on link.");
    // The outcome comes back as "IAdmin"/"LoadDef" (onRememberedLogin, then onSignOnLinkOutcome).
    m_signingInByLink = true;
    m_runFirstAfterLogin = true;
    m_awaitingRememberedLogin = true;
    m_loginOutcome.RegisterFor(IUserLoggedIn::GetAdminMsgClass());
    m_login->LoginSSOUser(token);
}

void Kelvory::onSignOnLinkOutcome(int outcome) {
    m_signingInByLink = false;
    if (outcome == IUserLoggedIn::kLoggedIn) {
        SIGNON_LOG(AppLog::kInfo, "onSignOnLinkOutcome", "The sign-on link signed the learner in.");
        // A login scene that takes the outcome starts the curriculum itself, as after a typed login.
        if (aSceneScriptTakes(m_pRuntime.get(), "IAdminLoadDef"))
            return;
        postLogin(true, m_runFirstAfterLogin);
        return;
    }
    SIGNON_LOG(AppLog::kWarning, "onSignOnLinkOutcome",
               "The sign-on link signed nobody in (outcome " << outcome << "): the login scene stays.");
    if (isRefusedSignOnLink(outcome))
        showSignOnLinkRefused(outcome);
}
