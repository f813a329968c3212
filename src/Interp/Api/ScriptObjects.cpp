#include "Interp/Api/ScriptObjects.h"

#include <atomic>

#include "Utils/Values/IException.h"

namespace {

class NullScriptObjects : public ScriptObjects {
public:
    int NewObj(const QXString<char>* className, bool, const IVariant&) override {
        throw IException(IException::kScript, "No script machine: cannot create an object of " +
                                                  (className ? *className : QXString<char>()));
    }
    IVariant InvokeMethod(int, const QXString<char>* method, const std::vector<IVariant>&, bool) override {
        throw IException(IException::kScript,
                         "No script machine: cannot invoke " + (method ? *method : QXString<char>()));
    }
    // Does nothing instead of throwing, as this object never gives out a reference that could be
    // released.
    void UnregisterObjref(int) override {}
};

NullScriptObjects g_null;
std::atomic<ScriptObjects*> g_installed{nullptr};

} // namespace

void ScriptObjects::install(ScriptObjects* machine) {
    g_installed.store(machine);
}

bool ScriptObjects::isInstalled() {
    return g_installed.load() != nullptr;
}

// Loaded once, so the test and the result use the same pointer.
ScriptObjects& ScriptObjects::installed() {
    ScriptObjects* machine = g_installed.load();
    return machine ? *machine : g_null;
}
