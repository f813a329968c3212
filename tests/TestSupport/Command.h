// Runs a command line through /bin/sh for a test and captures what it prints. Tests run reference programs
// with RunProgram.h (an argument vector, no shell) instead.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/wait.h>

#include "TestSupport/RunProgram.h"

namespace testsupport {

// Quotes one argument for /bin/sh.
inline std::string shellQuote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Runs `command` through /bin/sh and returns its standard output; throws when it cannot start or exits with a
// status other than 0, so a broken reference never passes silently.
inline std::string captureOutput(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run: " + command);
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("command failed: " + command);
    return output;
}

} // namespace testsupport
