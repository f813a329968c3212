// Where a test finds the programs of the build tree it was built in.
#pragma once

#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace testsupport {

// The build tree of the running test program (the folder that holds bin/).
inline std::string buildTree() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    for (size_t slash; (slash = dir.find_last_of('/')) != std::string::npos;) {
        dir.resize(slash);
        if (access((dir + "/CMakeCache.txt").c_str(), F_OK) == 0)
            return dir;
    }
    ADD_FAILURE() << "the test program is in no build tree";
    return ".";
}

// A program of that tree (<tree>/bin/<name>), as `orrindal` or `orrindal-course-server`.
inline std::string builtProgram(const std::string& name) {
    return buildTree() + "/bin/" + name;
}

} // namespace testsupport
