// A fresh directory of a unique name in the test's temporary folder, removed with everything in it when the
// test ends (test cases run in parallel processes, so fixed names would collide). One kept for the whole
// process (made with new, or a static) is removed when the process exits.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport/TempFiles.h"

namespace testsupport {

class ScopedTempDir {
public:
    ScopedTempDir() {
        std::string pattern = testing::TempDir() + "orrdirXXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        m_path = pattern;
        removeAtExit(m_path);
    }
    ~ScopedTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
        forgetAtExit(m_path);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::string& path() const { return m_path; }
    // The path of `relative` inside the directory.
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
};

} // namespace testsupport
