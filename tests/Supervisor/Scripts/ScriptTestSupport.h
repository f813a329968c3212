// A script machine for tests: records every call; each method answers its own name as a string.
#pragma once

#include <string>
#include <vector>

#include "Interp/Api/ScriptObjects.h"
#include "Utils/Values/IException.h"

namespace scripttest {

// Construction installs the object as the global script machine, and destruction sets that pointer
// to null without restoring an earlier one, so two of these must not overlap.
class RecordingScripts : public ScriptObjects {
public:
    RecordingScripts() { ScriptObjects::install(this); }
    ~RecordingScripts() override { ScriptObjects::install(nullptr); }

    int NewObj(const QXString<char>* className, bool, const IVariant&) override {
        // References count up from 1 and are not reused after a release, so a log entry names
        // exactly one object.
        calls.push_back("new " + std::string(*className) + " " + std::to_string(++m_next));
        return m_next;
    }
    IVariant InvokeMethod(int ref, const QXString<char>* method, const std::vector<IVariant>& args,
                          bool) override {
        std::string list;
        // Joins the arguments as texts: 1 and "a" become "1,a".
        for (const IVariant& a : args)
            list += (list.empty() ? "" : ",") + std::string(a.toString());
        calls.push_back("invoke " + std::to_string(ref) + " " + std::string(*method) + " (" + list + ")");
        methods.push_back(*method);
        // Comes after the logging, so a failed call is still found in calls and methods.
        if (failInvoke)
            throw IException(IException::kScript, "script failed");
        return IVariant(*method);
    }
    void UnregisterObjref(int ref) override { calls.push_back("release " + std::to_string(ref)); }

    std::vector<std::string> calls;
    std::vector<std::string> methods;
    bool failInvoke = false;

private:
    int m_next = 0;
};

} // namespace scripttest
