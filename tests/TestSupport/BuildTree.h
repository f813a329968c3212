// Where a test finds the programs of the build tree it was built in: buildTree(), builtProgram(name) and
// builtCourse(name) of TestSupport/World/Processes.h, whose failure to find the tree is a test failure.
#pragma once

#include "TestSupport/GTestReport.h"
#include "TestSupport/World/Processes.h"
