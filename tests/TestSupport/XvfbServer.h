// A private X server for a test (TestSupport/World/XServer.h), with DISPLAY pointed at it and software GL
// (LIBGL_ALWAYS_SOFTWARE=1) for the test's length; a server that does not start is a test failure. The
// destructor restores the environment and stops the server.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TestSupport/GTestReport.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/World/XServer.h"

namespace testsupport {

class XvfbServer {
public:
    explicit XvfbServer(const std::string& screen = "1280x1024x24") : m_server(screen) {
        if (!m_server.ok())
            return;
        for (const std::string& entry : m_server.environment()) {
            const size_t equals = entry.find('=');
            m_environment.push_back(
                std::make_unique<ScopedEnv>(entry.substr(0, equals).c_str(), entry.substr(equals + 1)));
        }
    }
    ~XvfbServer() {
        while (!m_environment.empty())
            m_environment.pop_back();
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool ok() const { return m_server.ok(); }
    const std::string& display() const { return m_server.display(); }

private:
    XServer m_server;
    std::vector<std::unique_ptr<ScopedEnv>> m_environment;
};

} // namespace testsupport
