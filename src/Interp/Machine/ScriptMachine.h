// ScriptMachine: the runtime's script machine for as long as the runtime lives. It constructs the interpreter,
// starts it bound to the runtime and installs it as the script machine that every lower layer calls
// (ScriptObjects::installed); at the end it stops the interpreter and puts the null machine back.
#pragma once

#include <memory>

class Interpreter;
class IRuntime;

class ScriptMachine {
public:
    explicit ScriptMachine(IRuntime& runtime);
    ~ScriptMachine();
    ScriptMachine(const ScriptMachine&) = delete;
    ScriptMachine& operator=(const ScriptMachine&) = delete;

    Interpreter& interpreter() { return *m_interpreter; }

private:
    std::unique_ptr<Interpreter> m_interpreter;
};
