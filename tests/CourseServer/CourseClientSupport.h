// The client side of a test against the course server: a server process over the built sample course with a
// fresh state, and this process's networking started with the server as its name server (so every client
// class finds its interface the way the program does), the login client's cache in a folder of the test.
// `sampleAccount` reads a sample learner's password from the course's sources.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/NetApp.h"
#include "NetClient/IAdmin.h"
#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Model/AAGAction.h"
#include "Supervisor/Model/AActivityDefinition.h"
#include "Supervisor/Model/AGStreamBridge.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IDecisionNode.h"
#include "TestSupport/CourseServerProcess.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IVariant.h"

namespace courseclient {

// The password of a learner of the sample course, as its sources give it.
inline std::string samplePassword(const std::string& learner) {
    ConfigFile accounts(QXString<char>((testsupport::sourceDir() + "/courses/sample/learners.ini").c_str()),
                        false);
    return accounts.findValue(QXString<char>(learner.c_str()), "Password", IVariant(""), false)
        .toString()
        .c_str();
}

// The curriculum engine's classes registered by their type names (nodes, definitions, evaluation algorithms,
// criteria, actions) and its graph streaming installed, for as long as it lives; pack files off meanwhile, so
// the routing comes from the server's "Supervisor".
class CurriculumClasses {
public:
    CurriculumClasses() {
        registerNodeFactories();
        registerActivityDefinitionFactories();
        registerCriteriaFactories();
        AGActionLoader::LoadFactories();
        AGStreamBridge::install();
        m_packFiles = NetApp::sm_usePackFiles.exchange(false);
    }
    ~CurriculumClasses() {
        NetApp::sm_usePackFiles = m_packFiles;
        AGNodeFactory::ClearFactories();
        AActivityDefinitionFactory::ClearFactories();
        AEvaluationAlgorithmFactory::ClearFactories();
        AAGActionFactory::ClearFactories();
        IAGDecisionCriteriaFactory::ClearFactories();
        AGStreamBridge::uninstall();
    }
    CurriculumClasses(const CurriculumClasses&) = delete;
    CurriculumClasses& operator=(const CurriculumClasses&) = delete;

private:
    bool m_packFiles = false;
};

class CourseClientFixture : public testing::Test {
protected:
    void SetUp() override { serve(testsupport::builtCourse("sample")); }
    // Starts the server over that built course and this process's networking with it as name server.
    void serve(const std::string& course) {
        m_server = std::make_unique<testsupport::CourseServerProcess>(course, m_dir / "state.sqlite");
        ASSERT_TRUE(m_server->running()) << m_server->log();
        IAdmin::deinitialize();
        NetApp::shutdown();
        NetApp::resetSettings();
        NetApp::sm_NShost = "127.0.0.1";
        NetApp::sm_NSport = m_server->port();
        IAdmin::initialize((m_dir / "client").c_str());
        NetApp::init();
        ASSERT_TRUE(NetApp::ready());
    }
    void TearDown() override {
        IAdmin::deinitialize();
        IThreadMessage::ProcessQueue();
        NetApp::shutdown();
        NetApp::resetSettings();
        IAdmin::serverTimeSkew(0);
        IThreadMessage::ProcessQueue();
        // As the process was before: a later test may have a connection manager made on first use.
        ConnectionManager::sm_done = false;
    }

    IAdmin* admin() { return IAdmin::instance(); }
    // Logs a sample learner in with the password of the sources.
    void logIn(const std::string& learner) {
        ASSERT_EQ(admin()->login(learner.c_str(), samplePassword(learner).c_str(), ""), IAdmin::loginOk)
            << m_server->log();
    }

    testsupport::ScopedTempDir m_dir;
    std::unique_ptr<testsupport::CourseServerProcess> m_server;
};

} // namespace courseclient
