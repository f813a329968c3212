// The application's own URLs ("orrindal://doSSO?token=..."): parsing, the safe form of their log lines, and
// acting on them; and the URL kept from launch until the instance check of start-up.
#include <mutex>

#include "KelvoryApp/AppSequencer.h"
#include "KelvoryApp/OpenURL.h"
#include "NetClient/IAdmin.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Text/HexDigit.h"

namespace {

// "%XY" becomes the byte XY; a '%' not followed by two hexadecimal digits, and "%00", stay as they are.
QXString<char> percentDecode(const std::string& text) {
    QXString<char> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '%' && i + 2 < text.size() ? hexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexDigitValue(text[i + 2]) : -1;
        if (low >= 0 && (high | low) != 0) {
            out.push_back(char(high * 16 + low));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::mutex g_openedMutex;

} // namespace

QXString<char> g_openedFromUrlString;

bool AppSequencer::parseURL(const QXString<char>& url, QXString<char>& command, VDictionary& parameters) {
    command.clear();
    parameters.clear();
    const std::string text(url.c_str());
    size_t at = text.find_first_not_of(":/");
    if (at == std::string::npos)
        return false;
    size_t end = text.find_first_of(":/", at);
    if (end == std::string::npos)
        end = text.size();
    if (!QXString<char>(text.substr(at, end - at)).equalsNoCase("orrindal"))
        return false;
    // The separators after the scheme, then any '/' or '?' before the command.
    at = text.find_first_not_of(":/?", end);
    if (at == std::string::npos)
        return false;
    end = text.find_first_of("/?", at);
    if (end == std::string::npos)
        end = text.size();
    command = QXString<char>(text.substr(at, end - at));
    at = text.find_first_not_of("/?", end);
    while (at != std::string::npos && at < text.size()) {
        end = text.find('&', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string parameter = text.substr(at, end - at);
        if (!parameter.empty()) {
            const size_t equals = parameter.find('=');
            const QXString<char> key(parameter.substr(0, equals));
            const QXString<char> value =
                equals == std::string::npos ? QXString<char>() : percentDecode(parameter.substr(equals + 1));
            parameters[key] = value.empty() ? IVariant() : IVariant(value);
        }
        at = end + 1;
    }
    return !command.empty();
}

QXString<char> AppSequencer::redactURL(const QXString<char>& url) {
    std::string text(url.c_str());
    static const std::string kKey = "token=";
    for (size_t at = 0; at < text.size(); ++at) {
        if (at > 0 && text[at - 1] != '?' && text[at - 1] != '&' && text[at - 1] != '/')
            continue;
        if (text.size() - at < kKey.size() ||
            QXString<char>(text.substr(at, kKey.size())).compareTo(kKey) != 0)
            continue;
        const size_t from = at + kKey.size();
        size_t to = text.find('&', from);
        if (to == std::string::npos)
            to = text.size();
        text.replace(from, to - from, "<redacted>");
    }
    return QXString<char>(text);
}

bool AppSequencer::isUserLoggedIn() {
    IAdmin* admin = IAdmin::instance();
    return admin != nullptr && admin->isLoggedIn();
}

void AppSequencer::postSSOLogin(const QXString<char>& token) {
    IThreadMessage::Post("IAdmin", "SSOLogin", IVariant(token));
    QX_LOG(AppLog::kDebug, "", "AppSequencer", "HandleOpenURL", "Posted IAdmin SSOLogin");
}

void AppSequencer::showSignOnLinkRefused() {
    OS_MessageBox("Sign-on link",
                  "A learner is logged in on this computer, so the sign-on link was not used.\n\n"
                  "Log off first, then open the link again.",
                  0);
}

void AppSequencer::HandleOpenURL(const QXString<char>& url, bool postLogin) {
    if (url.size() > kMaxURLLength) {
        QX_LOG(AppLog::kDebug, "", "AppSequencer", "HandleOpenURL",
               "Ignoring a URL of " << uint64_t(url.size()) << " bytes");
        return;
    }
    QXString<char> command;
    VDictionary parameters;
    if (!parseURL(url, command, parameters)) {
        QX_LOG(AppLog::kDebug, "", "AppSequencer", "HandleOpenURL",
               "Failed to parse strURL = " << redactURL(url));
        return;
    }
    QX_LOG(AppLog::kDebug, "", "AppSequencer", "HandleOpenURL",
           "Parsed strURL = " << redactURL(url) << ", and checking for strCmd = " << command);
    if (!command.equalsNoCase("doSSO")) {
        QX_LOG(AppLog::kDebug, "", "AppSequencer", "HandleOpenURL", "Unknown strCmd = " << command);
        return;
    }
    // A link is never used while a learner is logged in: it would sign another learner in over her session
    // (kept until her log-off, it would sign someone in as she leaves the computer). It is refused where it
    // can be seen.
    if (isUserLoggedIn()) {
        QX_LOG(AppLog::kNote, "", "AppSequencer", "HandleOpenURL",
               "A sign-on link came while a learner is logged in: it is not used (" << redactURL(url) << ")");
        showSignOnLinkRefused();
        return;
    }
    QX_LOG(AppLog::kDebug, "", "AppSequencer", "HandleOpenURL",
           "Handling Open URL for strURL = " << redactURL(url));
    const auto found = parameters.find(QXString<char>("token"));
    const QXString<char> token =
        found == parameters.end() || found->second.isNull() ? QXString<char>() : found->second.toString();
    // The in-memory member only: a sign-on token is never written to the user's configuration file.
    m_configChain.insert("UserConfig", "SSOToken", IVariant(token), false);
    if (postLogin)
        postSSOLogin(token);
}

void OS_SetOpenedFromURL(const QXString<char>& url) {
    std::lock_guard<std::mutex> hold(g_openedMutex);
    g_openedFromUrlString = url;
}

QXString<char> OS_TakeOpenedFromURL() {
    std::lock_guard<std::mutex> hold(g_openedMutex);
    QXString<char> url = g_openedFromUrlString;
    g_openedFromUrlString.clear();
    return url;
}

void OS_TryOpenURLOnStart(AppSequencer& sequencer) {
    const QXString<char> url = OS_TakeOpenedFromURL();
    if (url.empty())
        return;
    // Tokens in it are hidden: the log may be sent for support.
    QX_LOG(AppLog::kInfo, "", "AppSequencer", "OpenURL",
           "Started with the URL " << AppSequencer::redactURL(url));
    sequencer.HandleOpenURL(url, false);
}

void OS_ReceiveURL(AppSequencer* sequencer, const QXString<char>& url) {
    if (url.empty() || url.size() > AppSequencer::kMaxURLLength)
        return;
    OS_SetOpenedFromURL(url);
    // Before the instance check of start-up the configuration chain is not complete: the URL waits there.
    if (sequencer == nullptr || sequencer->currentStage() <= AppSequencer::kStageApplication)
        return;
    sequencer->HandleOpenURL(OS_TakeOpenedFromURL(), true);
}
