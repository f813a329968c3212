// The fixture of the widget bindings' tests: the scene bindings' fixture with the widget host classes and
// the test scripts that call them (javac-compiled, tests/data/Interp/java/sample), a call that runs a script
// method, and one that must fail with the native-failure text.
#pragma once

#include <string>
#include <vector>

#include "Interp/SceneBindingFixture.h"
#include "TestSupport/CapturingLogger.h"

namespace interptest {

class WidgetScripts : public BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        for (const char* cls :
             {"com.orrindal.ListBox", "com.orrindal.FontStyle", "com.orrindal.FactoryPath2d",
              "com.orrindal.FactoryNumeric", "com.orrindal.Connection", "com.orrindal.ButtonBehavior",
              "com.orrindal.DropBehavior", "com.orrindal.RadioButtonBehavior", "com.orrindal.DragBehavior",
              "sample.ListScript", "sample.FactoryScript", "sample.BehaviorScript"})
            m_store.addClass(cls);
    }
    IVariant run(const char* cls, const char* method, const std::vector<IVariant>& args) {
        return m_machine.InvokeStaticMethod(nm(cls), nm(method), args, true);
    }
    // A script call that must fail with the native-failure text: its result is null and the failure logged.
    bool failsWith8192(const char* cls, const char* method, const std::vector<IVariant>& args) {
        CapturedLog captured;
        return run(cls, method, args).isNull() && !captured.linesWith("Native method failed").empty();
    }
    IVariant hv(const ISceneGNode* node) { return IVariant(int(h(node))); }
};

} // namespace interptest
