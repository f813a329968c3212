// Makes the test world's pieces (TestSupport/World) report what fails to GoogleTest: a test that includes a
// header of those pieces through TestSupport gets its failures as test failures.
#pragma once

#include <gtest/gtest.h>

#include "TestSupport/World/Processes.h"

namespace testsupport {

inline const bool g_worldReportsToGTest = [] {
    setFailureReport([](const std::string& message) { ADD_FAILURE() << message; });
    return true;
}();

} // namespace testsupport
