// A fresh directory of a unique name in the test's temporary folder, removed with everything in it when the
// test ends (test cases run in parallel processes, so fixed names would collide).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace testsupport {

class ScopedTempDir {
public:
    ScopedTempDir() {
        std::string pattern = testing::TempDir() + "orrdirXXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        m_path = pattern;
    }
    ~ScopedTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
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
