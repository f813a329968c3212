// Tests that need a network of their own (TestSupport/World/NetNamespace.h): in-process tests that open fixed
// ports or make interfaces, run again as a new process of the test program inside a namespace of their own;
// program tests, whose World enters one (WorldSetup::ownNetwork).
//
//     TEST(NetworkStartup, OpensTheAutomationPort) {
//         ORR_FIXED_PORTS_TEST(testsupport::kAutomationPort, testsupport::kRemoteCommandPort);
//         ... (here in a namespace of its own: loopback up, the fixed ports free)
//     }
//     TEST(Discovery, BetweenTwoNamespaces) {
//         ORR_TEST_IN_OWN_NETWORK("bridge");   // skipped where no namespace can be made
//         ... testsupport::NetLan lan("10.61.0"); lan.addSelf(1, "va"); ...
//     }
//
// A test program with tests of fixed ports names them in its CMakeLists (orr_fixed_port_tests), for the CTest
// entry that runs them where no namespace can be made.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "TestSupport/GTestReport.h"
#include "TestSupport/World/NetNamespace.h"

namespace testsupport {

// "Suite.Case" of the running test.
inline std::string currentTestName() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// The lines of a test's run elsewhere that report what it measured ("[ measured ] ..."), passed on to this
// run's output, where they would be seen had the test run here.
inline void printMeasured(const std::string& output) {
    for (size_t at = output.find("[ measured ]"); at != std::string::npos;
         at = output.find("[ measured ]", at + 1)) {
        if (at == 0 || output[at - 1] == '\n')
            std::cout << output.substr(at, output.find('\n', at) - at) << std::endl;
    }
}

// For an in-process test of fixed ports: false when its body is to run here (in its own namespace's run, or
// without a namespace in the locked CTest entry with the ports free); true when the caller is done, the test
// having run in a namespace of its own (its outcome recorded) or being skipped (`skip` says why).
inline bool fixedPortsElsewhere(const std::vector<FixedPort>& ports, std::string& skip, int seconds = 600) {
    if (!ownNetworkMode().empty())
        return false;
    if (canRunInOwnNetwork()) {
        if (inFixedPortsEntry()) {
            skip = "runs in a network namespace of its own in the sharded entries";
            return true;
        }
        std::string output;
        EXPECT_TRUE(runTestInOwnNetwork(currentTestName(), "fixed-ports", true, seconds, output)) << output;
        printMeasured(output);
        return true;
    }
    skip = whyNotHereWithoutNamespace(ports);
    return !skip.empty();
}

// For a test that needs a namespace of its own for its body: false inside that run; true when the caller is
// done, the test having run there (`prepared`: loopback up and the connections' ports narrowed first) or
// being skipped where none can be made (`skip`).
inline bool ranInOwnNetwork(const std::string& mode, bool prepared, std::string& skip, int seconds = 600) {
    if (!ownNetworkMode().empty())
        return false;
    if (!canRunInOwnNetwork()) {
        skip = "this environment cannot make a network namespace";
        return true;
    }
    std::string output;
    EXPECT_TRUE(runTestInOwnNetwork(currentTestName(), mode, prepared, seconds, output)) << output;
    printMeasured(output);
    return true;
}

// For a program test of fixed ports, whose World asks for a network of its own (WorldSetup::ownNetwork):
// empty when it runs here, else why it is skipped (it runs in a namespace of its own in the sharded entries;
// or none can be made, and this is not the locked entry of the fixed ports, or another program holds one of
// them).
inline std::string whyProgramSkipsFixedPorts(const std::vector<FixedPort>& ports) {
    if (canMakeNetNamespaces())
        return inFixedPortsEntry() ? "runs in a network namespace of its own in the sharded entries" : "";
    return whyNotHereWithoutNamespace(ports);
}

} // namespace testsupport

// The calling test opens these fixed ports in this process (see fixedPortsElsewhere).
#define ORR_FIXED_PORTS_TEST(...)                                                                            \
    if (std::string orr_skip; testsupport::fixedPortsElsewhere({__VA_ARGS__}, orr_skip)) {                   \
        if (!orr_skip.empty())                                                                               \
            GTEST_SKIP() << orr_skip;                                                                        \
        return;                                                                                              \
    }

// The calling test's body runs in a network namespace of its own, prepared (see ranInOwnNetwork).
#define ORR_TEST_IN_OWN_NETWORK(mode)                                                                        \
    if (std::string orr_skip; testsupport::ranInOwnNetwork(mode, true, orr_skip)) {                          \
        if (!orr_skip.empty())                                                                               \
            GTEST_SKIP() << orr_skip;                                                                        \
        return;                                                                                              \
    }

// The same in a bare namespace: loopback down, as the kernel makes it.
#define ORR_TEST_IN_BARE_NETWORK(mode)                                                                       \
    if (std::string orr_skip; testsupport::ranInOwnNetwork(mode, false, orr_skip)) {                         \
        if (!orr_skip.empty())                                                                               \
            GTEST_SKIP() << orr_skip;                                                                        \
        return;                                                                                              \
    }

// A program test of fixed ports, in its fixture's SetUp or its body (see whyProgramSkipsFixedPorts).
#define ORR_SKIP_UNLESS_FIXED_PORTS(...)                                                                     \
    if (const std::string orr_skip = testsupport::whyProgramSkipsFixedPorts({__VA_ARGS__});                  \
        !orr_skip.empty())                                                                                   \
    GTEST_SKIP() << orr_skip
