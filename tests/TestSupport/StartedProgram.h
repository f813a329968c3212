// A program a test starts and watches as a user would: its argument vector (no shell), its standard output
// and error written to files, its end waited for with a time limit (TestSupport/World/Processes.h). Ended by
// SIGKILL when it outlives the test.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/World/Processes.h"

namespace testsupport {

class StartedProgram {
public:
    // `argv[0]` is the program's path.
    StartedProgram(const std::vector<std::string>& argv, const std::string& out, const std::string& err)
        : m_out(out), m_err(err), m_process(Launch{.command = argv, .output = out, .errors = err}) {}

    bool ok() const { return m_process.started(); }
    pid_t pid() const { return m_process.pid(); }
    // Waits up to `seconds` for the end; whether it ended. status() is then its wait status.
    bool waitForEnd(double seconds) {
        return m_process.waitForEnd(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds)));
    }
    // Waits up to `seconds` for the text in standard error; false also when the program ended first.
    bool waitForError(const std::string& text, double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (err().find(text) != std::string::npos)
                return true;
            if (waitForEnd(0))
                return err().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    int status() const { return m_process.status(); }
    bool exitedWith(int code) const { return m_process.exitedWith(code); }
    std::string out() const { return fileText(m_out); }
    std::string err() const { return fileText(m_err); }

private:
    std::string m_out;
    std::string m_err;
    Process m_process;
};

} // namespace testsupport
