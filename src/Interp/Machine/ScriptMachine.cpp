#include "Interp/Machine/ScriptMachine.h"

#include "Interp/Machine/Interpreter.h"

ScriptMachine::ScriptMachine() : m_interpreter(std::make_unique<Interpreter>()) {
    ScriptObjects::install(m_interpreter.get());
}

ScriptMachine::ScriptMachine(IRuntime& runtime) : ScriptMachine() {
    m_interpreter->InitInterpreter(&runtime);
}

ScriptMachine::~ScriptMachine() {
    if (&ScriptObjects::installed() == m_interpreter.get())
        ScriptObjects::install(nullptr);
    // The interpreter's destruction runs the finalizers and frees every object; a Kill first would load the
    // root classes again from stores the runtime's shutdown has already closed.
}
