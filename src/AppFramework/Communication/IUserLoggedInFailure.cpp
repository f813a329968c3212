// What the scenes' scripts are told of a login that did not succeed, beside its outcome: the cause in words a
// learner and a teacher understand and can act on, with the server's address where the server is involved.
// loginFailureWords holds every text.
#include <string>

#include "AppFramework/Communication/IUserLoggedIn.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "NetClient/IAdmin.h"
#include "Res/Manager/AssetStoreReport.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/VDictionary.h"

namespace {

struct LoginFailureWords {
    const char* cause;
    std::string text;
};

LoginFailureWords loginFailureWords(int outcome, int answer, int postLogin, bool sharing) {
    Endpoint ns;
    NetApp::getNSLocation(ns);
    // Short: a login scene shows the text on one line.
    const std::string server =
        "the server" +
        (ns.host.empty() ? std::string() : " " + std::string(ns.host) + ":" + std::to_string(ns.port));
    // A file of this computer found damaged (the lessons' routing, a pack) while the server that would mend
    // it is not reachable: that is why the login could not go on, whatever the outcome's own words would say.
    const bool damaged =
        !AssetStoreReport::damagedText().empty() && AssetStoreReport::searchPath().networkIsTheCause();
    if (damaged && (outcome == IUserLoggedIn::kNetFailure || outcome == IUserLoggedIn::kNoRouting ||
                    outcome == IUserLoggedIn::kLoadFailed || outcome == IUserLoggedIn::kNoEvaluator ||
                    outcome == IUserLoggedIn::kUnexpected))
        return {"damaged",
                "A file of this computer is damaged, and " + server + " that mends it is not reachable."};
    switch (outcome) {
    case IUserLoggedIn::kAuthFailure:
        return {"password", "That name and password do not match. Try again."};
    case IUserLoggedIn::kDupLogin:
        return {"elsewhere", "You are logged in on another computer. Log out there first."};
    case IUserLoggedIn::kNoEntryPoints:
        return {"noLessons", "The course server has no lessons for you yet. Ask your teacher."};
    case IUserLoggedIn::kNetFailure:
        if (postLogin == IUserLoggedIn::kNetFailure)
            return {"notCached",
                    "Your lessons are not on this computer yet, and " + server + " is not reachable."};
        if (sharing)
            return {"sharedAccount",
                    "The shared account cannot be checked: " + server + " is not reachable."};
        return {"noServer", "You have not logged in here before, and " + server + " is not reachable."};
    case IUserLoggedIn::kNoRouting:
        return {"oldLessons",
                "The lessons on this computer are out of date; " + server + " is not reachable."};
    case IUserLoggedIn::kDisabled:
        return {"disabled", "This account is switched off. Ask your teacher."};
    case IUserLoggedIn::kNoClass:
        return {"noClass", "You are in no class yet. Ask your teacher."};
    case IUserLoggedIn::kRestricted:
        return {"restricted", "You may not log in on this computer now. Ask your teacher."};
    case IUserLoggedIn::kInvalidToken:
        return {"expiredLink", "The sign-on link has expired. Log in with your name and password."};
    case IUserLoggedIn::kSsoConfig:
        return {"noSignOn", "Sign-on links are not set up here. Log in with your name and password."};
    // The server accepted the learner, but her lessons could not be set up; the login was undone, so a new
    // try starts clean. The routing of her lessons came neither from the server nor from this computer's
    // copy (missing, damaged, or a download that failed): the server has to be there for it.
    case IUserLoggedIn::kLoadFailed:
        return {"notLoaded",
                "Your lessons could not be loaded. Check that " + server + " is running, then log in again."};
    case IUserLoggedIn::kShuttingDown:
        return {"closing", "The program is closing. Start it again to log in."};
    case IUserLoggedIn::kNoEvaluator:
        return {"notStarted",
                "Your lessons could not be started. Log in again; if that fails too, restart the "
                "program."};
    default:
        if (postLogin >= 0)
            return {"notStarted",
                    "Your lessons could not be started. Log in again; if that fails too, restart "
                    "the program."};
        if (answer > IAdmin::ssoConfig)
            return {"unknownAnswer", "T" + server.substr(1) +
                                         " answered in a way this program does not know: it may need a newer "
                                         "program. Ask whoever looks after the server."};
        return {"failed", "The login could not be finished. Check that " + server +
                              " is running, then try "
                              "again."};
    }
}

} // namespace

void IUserLoggedIn::postLoginFailure(int outcome, int answer, int postLogin, bool sharing) {
    const LoginFailureWords words = loginFailureWords(outcome, answer, postLogin, sharing);
    QX_LOG(AppLog::kNote, "Login", "IUserLoggedIn", "postLoginFailure",
           "The login did not succeed (outcome " << outcome << ", " << words.cause
                                                 << "): " << words.text.c_str());
    CountedPointer<VDictionary> failure(new VDictionary);
    (*failure)["Outcome"] = IVariant(static_cast<int32_t>(outcome));
    (*failure)["Cause"] = IVariant(words.cause);
    (*failure)["Text"] = IVariant(words.text.c_str());
    IThreadMessage::Post(GetAdminMsgClass(), UniqueString::Get("LoginFailure"), IVariant(failure));
}
