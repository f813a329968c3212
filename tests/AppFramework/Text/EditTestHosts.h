// Test doubles the edit tests share: a script host that notes the names of the methods the edits call, and a
// listener that counts the Tab and full-edit notifications.
#pragma once

#include <string>
#include <vector>

#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/UI/Widgets/IEditControl.h"
#include "Utils/Threads/MNotificationSender.h"

namespace edittest {

// Notes the names of the script methods the edits call.
class CallNameHost : public NodeRuntimeHost {
public:
    bool HasMethod(const QXString<char>*, const FileBase*) override { return true; }
    IVariant InvokeMethod(const QXString<char>* name, const FileBase*, const char*, IVariant, bool) override {
        return record(name);
    }
    IVariant InvokeMethod(const QXString<char>* name, const FileBase*, const std::vector<IVariant>&,
                          bool) override {
        return record(name);
    }
    void NodeInputDisabled(ISceneGNode*) override {}
    bool IsKeyPressed(int32_t) override { return false; }
    IVariant record(const QXString<char>* name) {
        calls.push_back(name != nullptr ? std::string(*name) : std::string());
        return IVariant();
    }
    std::vector<std::string> calls;
};

// Counts the Tab key and the refused-for-size notifications of an edit.
class KeyNoteListener : public ANotifyMethod {
public:
    void OnNotify(INotificationMsg& m) override {
        if (m.reason() == IEditControl::TabKeyReason())
            ++tabs;
        else if (m.reason() == IEditControl::MaxSizeKeyReason())
            ++refusals;
    }
    int tabs = 0;
    int refusals = 0;
};

} // namespace edittest
