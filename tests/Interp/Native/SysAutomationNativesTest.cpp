// The automation natives of com.orrindal.Sys through a javac-compiled script: toggling and asking about the
// recording, whether automation is allowed, an address handed to a request of the automation server that
// waits on another thread, the recording settings (kept by the automation manager and written to the
// configuration, a refused one nowhere), and reading the settings of section "Automation" back (only those,
// so no other key of the configuration leaks to scripts).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppFramework/Communication/Api/IAutomationMgr.h"
#include "AppFramework/Communication/Automation/WebDriver.h"
#include "AppFramework/Communication/NetworkTestSupport.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/Threads.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"

namespace sysautomationnativestest {

const QXString<char>* nm(const std::string& text) {
    return UniqueString::Get(text.c_str());
}

// A manager that keeps what the natives hand it. Settings holding ".." are refused, as the real manager
// refuses names that could leave their folder.
class RecordingManager : public IAutomationMgr {
public:
    bool IsRecordingMacro() const override { return m_recording; }
    void ToggleRecord() override { m_recording = !m_recording; }
    WebDriver* GetWebDriver() override { return WebDriver::theInstance(); }
    void AddRuntimeEvent(int kind, const QXString<char>& text) override {
        m_events.push_back(std::to_string(kind) + ":" + text);
    }
    bool SetRecordingPath(const QXString<char>& path) override { return keep(m_path, path); }
    bool SetRecordPackage(const QXString<char>& package) override { return keep(m_package, package); }
    bool SetRecordProjectName(const QXString<char>& name) override { return keep(m_project, name); }
    bool SetRecordClass(const QXString<char>& name) override { return keep(m_class, name); }

    static bool keep(std::string& field, const QXString<char>& text) {
        if (text.find("..") != QXString<char>::npos)
            return false;
        field = text;
        return true;
    }

    bool m_recording = false;
    std::vector<std::string> m_events;
    std::string m_path, m_package, m_project, m_class;
};

// The server's commands as a click that is to report the address it opens runs them: the request that posted
// the script now waits for an address. Notes that the command ran.
class AwaitAddress : public IWebDriverCommands {
public:
    AwaitAddress() { WebDriver::installCommands(this); }
    ~AwaitAddress() override { WebDriver::installCommands(nullptr); }
    AwaitAddress(const AwaitAddress&) = delete;
    AwaitAddress& operator=(const AwaitAddress&) = delete;

    bool handleSessionRequest(WebDriver&, WebDriverPeer*, const std::vector<QXString<char>>&,
                              WebDriver::HttpRequest&) override {
        return false;
    }
    bool runCommand(WebDriver& driver, const QXString<char>*, const IVariant&) override {
        driver.awaitAddress(driver.runningRequest());
        ran = true;
        return true;
    }
    bool ran = false;
};

class StageRuntime : public IRuntime {
public:
    void setApp(IAppFramework* app) { m_pApp = app; }
};

class SysAutomationNatives : public ::testing::Test {
protected:
    void SetUp() override {
        m_store.addRuntimeClasses();
        for (const char* cls : {"com.orrindal.Sys", "com.orrindal.Scene", "com.orrindal.Point2d",
                                "com.orrindal.Dimensions", "sample.SysScript"})
            m_store.addClass(cls);
        m_runtime.setApp(&m_app);
        IAutomationMgr::install(&m_manager);
        ASSERT_TRUE(m_machine.InitInterpreter(&m_runtime));
        m_machine.m_loader.InitStringClass();
    }
    void TearDown() override {
        IAutomationMgr::install(nullptr);
        WebDriver::destroy();
        IThreadMessage::ProcessQueue();
        m_runtime.setApp(nullptr);
    }
    IVariant run(const char* method, const std::vector<IVariant>& args = {}) {
        return m_machine.InvokeStaticMethod(nm("sample.SysScript"), nm(method), args, true);
    }

    interptest::ScopedClassStore m_store;
    testsupport::ScopedTempDir m_dir;
    nettest::TestApp m_app{
        m_dir.path(),
        {{"Automation", {{"RecordFileType", "csv"}, {"RecordAlways", "false"}, {"Secret", "x"}}},
         {"AppConfig", {{"AllowAutomation", "true"}}}}};
    StageRuntime m_runtime;
    RecordingManager m_manager;
    Interpreter m_machine;
};

// "toggleMacroRecord" answers false whichever way it switched; "recordingMacro" tells which.
TEST_F(SysAutomationNatives, ToggleAnswersFalseAndRecordingTells) {
    EXPECT_EQ(run("toggleRecord").toInt32(), 301);
    EXPECT_EQ(run("toggleRecord").toInt32(), 300);
}

// The runtime's own flag for "AllowAutomation", not the macro-recording one.
TEST_F(SysAutomationNatives, AutomationAllowedIsTheRuntimesFlag) {
    struct Case {
        bool automation, recordMacro, expected;
    };
    for (const Case c : {Case{true, false, true}, Case{false, true, false}, Case{false, false, false}}) {
        m_runtime.SetAllowAutomation(c.automation, c.recordMacro);
        EXPECT_EQ(run("automationAllowed").toBool(), c.expected) << c.automation << c.recordMacro;
    }
}

// The address becomes a runtime event and the answer of the request that waits for it on a connection
// thread; the script hears false. An address that no request waits for is only kept as an event.
TEST_F(SysAutomationNatives, AddressReachesTheWaitingRequest) {
    WebDriver* driver = WebDriver::theInstance();
    driver->reRegister(WebDriver::GetMsgClass());
    AwaitAddress commands;
    IVariant answer;
    std::thread waiter([&] { answer = driver->postAndWait(driver->m_executekex, IVariant("click")); });
    ASSERT_TRUE(testsupport::waitFor([&] {
        IThreadMessage::ProcessQueue();
        return commands.ran;
    }));
    EXPECT_FALSE(run("passURL", {IVariant("https://example.org/a?b=1")}).toBool());
    waiter.join();
    EXPECT_EQ(answer.toString(), "https://example.org/a?b=1");
    EXPECT_EQ(m_manager.m_events, (std::vector<std::string>{"1:https://example.org/a?b=1"}));
    // Without a waiting request the address is only kept as an event.
    EXPECT_FALSE(run("passURL", {IVariant("b")}).toBool());
    EXPECT_EQ(m_manager.m_events.size(), 2u);
}

// Path, package and class name go to the manager and to section "Automation" (not committed); the project
// name only to the manager; a refused setting to neither.
TEST_F(SysAutomationNatives, RecordingSettingsReachManagerAndConfiguration) {
    run("recordingSettings", {IVariant("rec/out"), IVariant("org.kids"), IVariant("Lab"), IVariant("Walk")});
    EXPECT_EQ(m_manager.m_path, "rec/out");
    EXPECT_EQ(m_manager.m_package, "org.kids");
    EXPECT_EQ(m_manager.m_project, "Lab");
    EXPECT_EQ(m_manager.m_class, "Walk");
    EXPECT_EQ(m_app.value("Automation", "RecordPath"), "rec/out");
    EXPECT_EQ(m_app.value("Automation", "RecordPackage"), "org.kids");
    EXPECT_EQ(m_app.value("Automation", "LastRecordedClass"), "Walk");
    EXPECT_EQ(m_app.value("Automation", "ProjectName"), "<null>");
    EXPECT_EQ(nettest::readIni(m_app.iniPath(), "Automation", "RecordPath"), "<none>");

    run("recordingSettings", {IVariant("../up"), IVariant("a..b"), IVariant("P"), IVariant("..")});
    EXPECT_EQ(m_manager.m_path, "rec/out");
    EXPECT_EQ(m_manager.m_class, "Walk");
    EXPECT_EQ(m_manager.m_project, "P");
    EXPECT_EQ(m_app.value("Automation", "RecordPath"), "rec/out");
    EXPECT_EQ(m_app.value("Automation", "LastRecordedClass"), "Walk");
}

// The recording settings read back as written; a key no file holds, a key of another name in the section
// and a key of another section read as the empty String.
TEST_F(SysAutomationNatives, ConfigFieldValueReadsOnlyRecordingSettings) {
    run("recordingSettings", {IVariant("rec"), IVariant("pkg"), IVariant("P"), IVariant("C")});
    struct Case {
        const char* key;
        const char* expected;
    };
    for (const Case c :
         {Case{"RecordFileType", "csv"}, Case{"RecordPath", "rec"}, Case{"RecordPackage", "pkg"},
          Case{"LastRecordedClass", "C"}, Case{"RecordAlways", "false"}, Case{"recordpath", ""},
          Case{"Secret", ""}, Case{"AllowAutomation", ""}, Case{"", ""}})
        EXPECT_EQ(run("configField", {IVariant(c.key)}).toString(), c.expected) << c.key;
}

} // namespace sysautomationnativestest
