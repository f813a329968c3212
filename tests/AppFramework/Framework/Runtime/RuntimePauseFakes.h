// Fakes of the pause, message and overlay tests: a script machine that records each call with its
// arguments and answers chosen methods, a listener of the runtime's pause tokens, and a runtime whose boxes
// and focus changes are recorded.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "AppFramework/Framework/Runtime/RuntimeFakes.h"

namespace pausefakes {

using runtimefakes::interned;

// Records "<object>:<method>(<int arguments>)"; methods named in m_answers return their value.
class ArgumentMachine : public runtimefakes::RecordingMachine {
public:
    IVariant InvokeMethod(int object, const QXString<char>* method, const std::vector<IVariant>& arguments,
                          bool) override {
        std::string line = std::to_string(object) + ":" + method->c_str() + "(";
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (i > 0)
                line += ",";
            const IVariant& a = arguments[i];
            line += a.type() == IVariant::kPointer ? std::string("ptr") : a.toString().c_str();
        }
        line += ")";
        m_calls.push_back(line);
        auto found = m_answers.find(method->c_str());
        return found != m_answers.end() ? found->second : IVariant();
    }
    IVariant InvokeMethod(int object, const QXString<char>* method, const QXString<char>* text,
                          IVariant value, bool) override {
        m_calls.push_back(std::to_string(object) + ":" + method->c_str() + "(\"" + text->c_str() + "\"," +
                          value.toString().c_str() + ")");
        return IVariant();
    }
    int createAPNotificationData(int channels, const std::vector<float>& samples, void*) override {
        if (m_refuseData)
            return 0;
        m_data.push_back(std::to_string(channels) + ":" + std::to_string(samples.size()));
        return 100 + int(m_data.size());
    }
    std::vector<std::string> callsTo(const std::string& method) const {
        std::vector<std::string> found;
        for (const std::string& call : m_calls)
            if (call.find(":" + method + "(") != std::string::npos)
                found.push_back(call);
        return found;
    }

    std::map<std::string, IVariant> m_answers;
    std::vector<std::string> m_data;
    bool m_refuseData = false;
};

class TokenListener : public ANotifyMethod {
public:
    explicit TokenListener(IRuntime& runtime) : m_runtime(runtime) {
        for (const INotificationReason* token : tokens())
            runtime.AddListener(*token, this, false);
    }
    ~TokenListener() override {
        for (const INotificationReason* token : tokens())
            m_runtime.RemoveListener(*token, this);
    }
    void OnNotify(INotificationMsg& message) override { m_tokens.push_back(message.reason().text().c_str()); }
    static std::vector<const INotificationReason*> tokens() {
        return {&IRuntime::GetRTPausedNotificationToken(), &IRuntime::GetRTResumedNotificationToken(),
                &IRuntime::GetRTSceneVersionMismatchToken()};
    }
    IRuntime& m_runtime;
    std::vector<std::string> m_tokens;
};

class PauseRuntime : public runtimefakes::TestRuntime {
public:
    ISceneGNode* GetFocusActorForRefocus() const override { return m_focus; }
    void RestoreFocus(ISceneGNode* actor) override { m_refocused.push_back(actor); }
    void ShowScriptError(const QXString<char>& text) override { m_scriptErrors.push_back(text.c_str()); }
    ISceneGNode* m_focus = nullptr;
    std::vector<ISceneGNode*> m_refocused;
    std::vector<std::string> m_scriptErrors;
};

// A loaded scene that runs (activated, with a script object) and reports system notifications to its script
// as "onSys".
inline IScene* runningScene(IRuntime& runtime, const char* name) {
    IScene* scene = runtimefakes::makeLoadedScene(runtime, name);
    scene->SetDelegateName(IScene::kOnSystemNotification, QXString<char>("onSys"));
    return scene;
}

} // namespace pausefakes
