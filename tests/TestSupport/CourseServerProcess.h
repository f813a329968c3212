// The course server of the build tree a test runs in, serving a built course on 127.0.0.1 with a state file
// of the test's own, as a process beside the test (TestSupport/World/CourseServer.h); a server that does not
// start, or a dump that fails, is a test failure.
//
//     testsupport::ScopedTempDir dir;
//     testsupport::CourseServerProcess server(testsupport::builtCourse("sample"), dir / "state.sqlite");
//     ASSERT_TRUE(server.running()) << server.log();
//     ... NameService ns("127.0.0.1", server.port()); ...
//     ... curl http://127.0.0.1:<server.httpPort()>/<file of packs/> ...
//     const std::string json = server.dump();
#pragma once

#include "TestSupport/GTestReport.h"
#include "TestSupport/World/CourseServer.h"

namespace testsupport {

using CourseServerProcess = CourseServer;

} // namespace testsupport
