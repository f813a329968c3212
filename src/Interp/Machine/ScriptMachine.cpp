#include "Interp/Machine/ScriptMachine.h"

#include "Interp/Machine/Interpreter.h"

ScriptMachine::ScriptMachine(IRuntime& runtime) : m_interpreter(std::make_unique<Interpreter>()) {
    m_interpreter->InitInterpreter(&runtime);
    ScriptObjects::install(m_interpreter.get());
}

ScriptMachine::~ScriptMachine() {
    if (&ScriptObjects::installed() == m_interpreter.get())
        ScriptObjects::install(nullptr);
    m_interpreter->Kill();
}
