/*
 * Checks the processor count against what the system's getconf tool reports, on two calls in a
 * row.
 */
#include <string>

#include <gtest/gtest.h>

#include "TestSupport/Command.h"
#include "Utils/OS.h"

namespace {

TEST(OS, ProcessorCountMatchesGetconf) {
    const unsigned long expected = std::stoul(testsupport::captureOutput("getconf _NPROCESSORS_ONLN"));
    EXPECT_EQ(OS::GetNumProcessors(), expected);
    EXPECT_EQ(OS::GetNumProcessors(), expected); // cached
}

} // namespace
