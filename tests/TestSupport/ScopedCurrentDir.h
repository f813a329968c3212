// Makes a folder the process's working directory for the length of a test and goes back to the previous one
// afterwards, also when an assertion ends the test early.
#pragma once

#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testsupport {

class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::string& path)
        : m_saved(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (m_saved < 0 || chdir(path.c_str()) != 0)
            ADD_FAILURE() << "cannot make " << path << " the working directory";
    }
    ~ScopedCurrentDir() {
        if (m_saved >= 0) {
            if (fchdir(m_saved) != 0)
                ADD_FAILURE() << "cannot go back to the previous working directory";
            close(m_saved);
        }
    }
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    int m_saved;
};

} // namespace testsupport
