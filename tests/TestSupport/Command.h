// Runs a reference tool for a test and captures what it prints.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/wait.h>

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

// Path of a fixture under tests/data.
inline std::string dataPath(const std::string& relative) {
    return std::string(ORRINDAL_TEST_DATA) + "/" + relative;
}

} // namespace testsupport
