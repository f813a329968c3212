// Runs a reference program (found on PATH) with an argument vector, without a shell, and returns what it
// wrote to standard output. The test fails when the program cannot start or exits with a non-zero status.
// Also the paths of the fixtures under tests/data that such programs read or run.
#pragma once

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport/TempFiles.h"
#include "TestSupport/World/Processes.h"

extern char** environ;

namespace testsupport {

// The source tree: ORRINDAL_SOURCE_DIR when set (CTest sets it), otherwise found from the test program's place
// in a build tree (CMakeCache.txt names the source folder), so nothing about the checkout is compiled in.
inline std::string sourceDir() {
    if (const char* set = getenv("ORRINDAL_SOURCE_DIR"); set != nullptr && *set != '\0')
        return set;
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (size_t slash; (slash = dir.find_last_of('/')) != std::string::npos;) {
        dir.resize(slash); // the next folder up
        std::ifstream cache(dir + "/CMakeCache.txt");
        for (std::string line; std::getline(cache, line);)
            if (line.rfind(key, 0) == 0)
                return line.substr(key.size());
    }
    ADD_FAILURE() << "cannot find the source tree: set ORRINDAL_SOURCE_DIR";
    return ".";
}

// Path of a fixture under tests/data.
inline std::string dataPath(const std::string& relative) {
    return sourceDir() + "/tests/data/" + relative;
}

// Writes `content` to a new file of a unique name in the test's temporary folder and returns its path (tests
// run in parallel processes, so fixed names would collide). The file is removed when the test process exits.
inline std::string writeTempFile(const std::string& content) {
    std::string path = testing::TempDir() + "orrXXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) {
        ADD_FAILURE() << "mkstemp failed";
        return path;
    }
    removeAtExit(path);
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ADD_FAILURE() << "write failed";
            break;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    return path;
}

// Runs the program and puts what it wrote to standard output in `out`; its exit status, or -1 when it could not
// start or did not exit normally. For programs whose failure a test expects or waits out.
inline int runProgramStatus(const std::vector<std::string>& args, std::string& out) {
    return runCommand(args, out);
}

inline std::string runProgram(const std::vector<std::string>& args) {
    std::string out;
    const int status = runProgramStatus(args, out);
    EXPECT_EQ(status, 0) << (args.empty() ? std::string("(no program)") : args[0])
                         << (status == -1 ? " could not start or did not exit" : " failed");
    return out;
}

// The processors this process may run on, as nproc counts them: a CPU affinity mask lowers the count. nproc
// also honours OMP_NUM_THREADS and OMP_THREAD_LIMIT, which are no business of ours, so they are unset for it.
inline unsigned long processorsForThisProcess() {
    return std::stoul(runProgram({"env", "-u", "OMP_NUM_THREADS", "-u", "OMP_THREAD_LIMIT", "nproc"}));
}

} // namespace testsupport
