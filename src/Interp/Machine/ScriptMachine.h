// ScriptMachine: the runtime's script machine for as long as the runtime lives. It constructs the interpreter
// and installs it as the script machine that every lower layer calls (ScriptObjects::installed), started at
// once bound to the runtime or left stopped for the runtime's start-up to start (IRuntime::Init, after the
// stores that hold the machine's classes are set up); at the end it puts the null machine back and destroys
// the interpreter (its finalizers run, every object goes).
#pragma once

#include <memory>

class Interpreter;
class IRuntime;

class ScriptMachine {
public:
    // Installed and started, bound to the runtime.
    explicit ScriptMachine(IRuntime& runtime);
    // Installed and stopped: the runtime's start-up starts it (IRuntime::StartInterpreter).
    ScriptMachine();
    ~ScriptMachine();
    ScriptMachine(const ScriptMachine&) = delete;
    ScriptMachine& operator=(const ScriptMachine&) = delete;

    Interpreter& interpreter() { return *m_interpreter; }

private:
    std::unique_ptr<Interpreter> m_interpreter;
};
