/*
 * Checks the reports that INetwork logs about the machine, the known versions and the settings. A
 * capturing logger collects messages with their levels, and the tests pick out a report by the
 * text it starts with. The expected values come from system tools, Python scripts and a file of
 * prepared texts, or stand in the test. Platforms and failures that the real machine cannot show
 * are played by a MachineFacts object, which has to stay installed and alive while the report is
 * made. MachineFacts and the NetApp settings are shared by the whole process, so the fixtures undo
 * both in TearDown().
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Communication/INetwork.h"
#include "AppFramework/Communication/MachineFacts.h"
#include "Net/Transport/NetApp.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/LoggerTestSupport.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Threads/Mutex.h"

namespace startupreportstest {

// Command output ends with a newline that the lines of a report, once split, no longer have.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The line of `report` that starts with `prefix`, without the prefix; a failure when there is none.
std::string after(const std::string& report, const std::string& prefix) {
    // Only a match at the very start of a line counts, and the first such line wins: with the
    // prefix "  NumCPUs    : " the line "  NumCPUs    : 8" gives "8". When nothing matches, the
    // failure is recorded and the caller goes on with an empty text.
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    ADD_FAILURE() << "no line " << prefix << " in\n" << report;
    return {};
}

// Every message logged while it lives, with its level and without any line decoration.
class Reports : public loggertest::LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        // The test keeps no pointer to the logger, only the shared Capture that it fills.
        AppLog::addLogger(new CapturingLogger(m_capture, 0x1FF, 0), "");
    }
    void TearDown() override {
        // The tests install the address of a local object, which no longer exists by now, so the
        // pointer has to go before anything asks for facts again.
        MachineFacts::install(nullptr);
        LoggerTest::TearDown();
    }
    // The messages that start with `prefix`, with their levels.
    std::vector<std::pair<int, std::string>> messages(const std::string& prefix) {
        // The lock covers the whole walk, and the result holds copies, so the caller can use it
        // without the lock.
        std::lock_guard<std::mutex> hold(m_capture->mutex);
        std::vector<std::pair<int, std::string>> out;
        for (const auto& [level, line] : m_capture->lines)
            if (line.rfind(prefix, 0) == 0)
                out.emplace_back(level, line);
        return out;
    }
    std::pair<int, std::string> machineReport() {
        INetwork::logOSInfo();
        const auto found = messages("Running ");
        // The count covers everything captured so far, so a test that asks for a second report
        // must clear the captured lines first. A failure is only recorded here, and the caller
        // then gets level 0 and an empty text.
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? std::pair<int, std::string>() : found.back();
    }

    // Shared between the test and its logger, so the lines stay readable whichever of the two goes
    // first.
    std::shared_ptr<Capture> m_capture = std::make_shared<Capture>();
};

// The reference figures of machine_reference.py, as texts by name; the disk's are those of the cache folder's
// drive, which the report names "Current drive".
std::map<std::string, std::string> referenceFigures() {
    std::map<std::string, std::string> texts;
    // The script is given the cache folder because its disk figures must be for the same drive as
    // the report's.
    QXString<char> cache;
    OS_GetSystemAppCacheDir(cache);
    std::istringstream figures(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("AppFramework/Communication/machine_reference.py"),
         std::string(cache.c_str())}));
    // Names and values alternate, separated by white space, so "mem_total_kb 16384" is stored as
    // "16384" under mem_total_kb. A value must be one word and cannot be left out, or all later
    // pairs would shift.
    for (std::string name; figures >> name;)
        figures >> texts[name];
    return texts;
}

// A missing name or a text that is no number gives 0 without a failure. The lookup adds missing
// names to the map, which is why it cannot be const.
long long number(std::map<std::string, std::string>& figures, const char* name) {
    return std::atoll(figures[name].c_str());
}

// `value` lies between the readings taken before and after it, give or take `margin`: free memory and disk
// space move while the machine works (other builds write and delete), so the report's figure is checked
// against the range the reference saw around it.
void expectBetween(long long value, long long before, long long after, long long margin, const char* what) {
    // The two readings may come in either order. With 1000 before, 900 after and a margin of 50,
    // values from 850 to 1050 pass.
    EXPECT_GE(value, std::min(before, after) - margin) << what << " before " << before << " after " << after;
    EXPECT_LE(value, std::max(before, after) + margin) << what << " before " << before << " after " << after;
}

TEST_F(Reports, MachineReportAgreesWithTheSystemsOwnTools) {
    std::map<std::string, std::string> before = referenceFigures();
    // The counters are static and may already hold errors of earlier tests, so only their change
    // is checked.
    const int32_t errorsBefore =
        AppLog::sm_errorCount + AppLog::sm_critCount + AppLog::sm_alertCount + AppLog::sm_emergCount;
    // Has to stay between the two reference readings, since the free figures are checked against
    // the range these span.
    const std::pair<int, std::string> logged = machineReport();
    std::map<std::string, std::string> later = referenceFigures();
    const std::string& report = logged.second;
    EXPECT_EQ(logged.first, AppLog::kInfo);
    EXPECT_EQ(AppLog::sm_errorCount + AppLog::sm_critCount + AppLog::sm_alertCount + AppLog::sm_emergCount,
              errorsBefore);

    // "Linux 6.1.0-18-amd64": the platform's name, then its release as version figures and patch level.
    std::istringstream uname(testsupport::runProgram({"uname", "-sr"}));
    std::string system, release;
    uname >> system >> release;
    unsigned major = 0, minor = 0, build = 0;
    // "6.1.0-18-amd64" gives 6, 1 and 0. Two numbers are enough; with no third one the build stays
    // 0.
    ASSERT_GE(std::sscanf(release.c_str(), "%u.%u.%u", &major, &minor, &build), 2) << release;
    // The distribution as Python's own reader of os-release names it, in brackets after the release.
    std::string distribution = trimmed(testsupport::runProgram(
        {"/usr/bin/python3", "-c",
         "import platform; print(platform.freedesktop_os_release().get('PRETTY_NAME', ''))"}));
    // Without a distribution name the report has no brackets at all, not an empty pair.
    if (!distribution.empty())
        distribution = " (" + distribution + ")";
    const std::string head = "Running " + system + ".\n  Build: " + std::to_string(build) +
                             ", Major.Minor: " + std::to_string(major) + "." + std::to_string(minor) +
                             "\n  Patch Level: " + release + distribution + "\n\nCPU Info:\n";
    // Pins the exact text from the first character to the heading of the CPU part; the lines after
    // it are looked up one by one.
    EXPECT_EQ(report.substr(0, head.size()), head);

    EXPECT_EQ(after(report, "  Type       : "), trimmed(testsupport::runProgram({"uname", "-m"})));
    // The reference writes "-" for an unknown vendor, because its values cannot be empty; the
    // report leaves the text empty.
    EXPECT_EQ(after(report, "  Vendor     : "), before["cpu_vendor"] == "-" ? "" : before["cpu_vendor"]);
    EXPECT_EQ(after(report, "  NumCPUs    : "), trimmed(testsupport::runProgram({"nproc"})));
    EXPECT_EQ(after(report, "  PageSize   : "), trimmed(testsupport::runProgram({"getconf", "PAGESIZE"})));
    const std::string clock = after(report, "  ClockSpeed : ");
    // Only the unit is checked, not the figure.
    EXPECT_EQ(clock.substr(clock.size() - 4), " MHz") << clock;

    // Totals are exact; free figures lie within what the reference saw before and after the report.
    const auto row = [&](const char* label, long long& total, long long& free) {
        // Both numbers must be read, and the tab between them is part of the expected layout.
        ASSERT_EQ(std::sscanf(after(report, label).c_str(), "%lld KB Total\t%lld KB Free.", &total, &free), 2)
            << label;
    };
    long long physical = 0, physicalFree = 0, swap = 0, swapFree = 0, virt = 0, virtFree = 0;
    row("Physical RAM:\t", physical, physicalFree);
    row("PageFile RAM:\t", swap, swapFree);
    row("Virtual RAM:\t", virt, virtFree);
    EXPECT_EQ(physical, number(before, "mem_total_kb"));
    // The margin is in KB like the figures, so 256 * 1024 allows 256 MB on either side.
    expectBetween(physicalFree, number(before, "mem_free_kb"), number(later, "mem_free_kb"), 256 * 1024,
                  "free memory");
    EXPECT_EQ(swap, number(before, "swap_total_kb"));
    expectBetween(swapFree, number(before, "swap_free_kb"), number(later, "swap_free_kb"), 256 * 1024,
                  "free swap");
    // The virtual figures are the sums of the two rows above. They are compared within the one
    // report, so even the free figure must match exactly.
    EXPECT_EQ(virt, physical + swap);
    EXPECT_EQ(virtFree, physicalFree + swapFree);
    const long long used = std::atoll(after(report, "% Physical RAM used: ").c_str());
    // The tolerance of 1 covers the rounding to whole percents: 16000 KB in total with 4000 KB
    // free is 75.
    EXPECT_NEAR(used, (physical - physicalFree) * 100 / physical, 1);

    long long diskFree = 0, diskTotal = 0;
    ASSERT_EQ(std::sscanf(after(report, "Current drive has ").c_str(), "%lld MB free, out of %lld MB total.",
                          &diskFree, &diskTotal),
              2);
    EXPECT_EQ(diskTotal, number(before, "disk_total_mb"));
    // These figures are in MB, so the margin is 512 MB.
    expectBetween(diskFree, number(before, "disk_free_mb"), number(later, "disk_free_mb"), 512, "free disk");
    const bool quota = report.find("Because of space reserved for the system") != std::string::npos;
    // If the reference itself changed its answer between the two readings, either form of the
    // report can be right, and the check is left out.
    if (number(before, "disk_quota") == number(later, "disk_quota")) {
        EXPECT_EQ(quota, number(before, "disk_quota") == 1);
    }
    // The extra sentence carries a third figure, the space this user can really get, which is
    // checked like the free space.
    if (quota) {
        long long available = 0;
        ASSERT_EQ(std::sscanf(after(report, "Because of space reserved for the system, only ").c_str(),
                              "%lld MB is available to the current user.", &available),
                  1);
        expectBetween(available, number(before, "disk_available_mb"), number(later, "disk_available_mb"), 512,
                      "available disk");
    }
    // The last sentence is followed by two newlines, whether or not the one about reserved space
    // is there.
    EXPECT_EQ(report.substr(report.size() - 3), ".\n\n");
}

// Facts that fail every query that can fail and report nothing of the others.
class FailingFacts : public MachineFacts {
public:
    OS::ServicePackInfo servicePack() override { return {}; }
    QXString<char> patchLevel() override { return {}; }
    // Returns without touching the structure, so the caller has only the result to go by.
    bool cpu(OS::CPUInfo&) override { return false; }
    // Has no result to signal a failure with; the figures stay as the caller prepared them, and
    // the test below expects zeros.
    void memory(OS::MemInfoEx&) override {}
    bool disk(const QXString<char>&, uint64_t&, uint64_t&, uint64_t&) override { return false; }
};

TEST_F(Reports, FailedQueriesOnlyChangeTheText) {
    FailingFacts facts;
    MachineFacts::install(&facts);
    std::pair<int, std::string> report;
    EXPECT_NO_THROW(report = machineReport());
    EXPECT_EQ(report.first, AppLog::kInfo);
    // The platform query is not overridden, so the name is still Linux. The failed CPU query is
    // replaced by a remark, a total of 0 KB gives 0 percent, and the failed disk query leaves out
    // its sentences, so only newlines remain at the end.
    EXPECT_EQ(report.second, "Running Linux.\n  Build: 0, Major.Minor: 0.0\n  Patch Level: \n\nCPU Info:\n"
                             "  ! Unable to retrieve CPU Info !\n\n% Physical RAM used: 0\n"
                             "Physical RAM:\t0 KB Total\t0 KB Free.\nPageFile RAM:\t0 KB Total\t0 KB Free.\n"
                             "Virtual RAM:\t0 KB Total\t0 KB Free.\n\n\n\n");
}

// A machine of a given platform and release, with fixed figures.
class PlatformFacts : public FailingFacts {
public:
    PlatformFacts(OS::ePlatform platform, OS::eSystem system) : m_platform(platform), m_system(system) {}
    // All other queries keep failing as in the base class. The patch level is therefore empty, and
    // the remark about the platform is all that follows its label.
    void platform(OS::ePlatform& platform, OS::eSystem& system) override {
        platform = m_platform;
        system = m_system;
    }

private:
    OS::ePlatform m_platform;
    OS::eSystem m_system;
};

TEST_F(Reports, PlatformsTheProgramWarnsAboutRaiseTheLevel) {
    // The rows include both sides of a limit: 10.5 is an error, while 10.6 gets no remark. A
    // remark does not always raise the level, as the unknown iOS version stays at info. The value
    // 42 must be treated like the unknown platform.
    const struct {
        OS::ePlatform platform;
        OS::eSystem system;
        const char* remark;
        int level;
    } cases[] = {
        {OS::kPlatformLinux, OS::kSystemUnknown, "", AppLog::kInfo},
        {OS::kPlatformUnknown, OS::kSystemUnknown, " !!Unknown Operating System!!", AppLog::kError},
        {static_cast<OS::ePlatform>(42), OS::kSystemUnknown, " !!Unknown Operating System!!", AppLog::kError},
        {OS::kPlatformWindows, OS::kSystemUnknown, " !!Unknown Windows Version!!", AppLog::kNote},
        {OS::kPlatformWindows, OS::kWinNT351, " Windows NT 3.51 is NOT Supported!!!!", AppLog::kError},
        {OS::kPlatformWindows, OS::kWin95, " Windows 95 is NOT supported!", AppLog::kError},
        {OS::kPlatformWindows, OS::kWinNT4, " Windows NT 4 is NOT supported!", AppLog::kError},
        {OS::kPlatformWindows, OS::kWinME, " Windows 98/Me is NOT supported!", AppLog::kError},
        {OS::kPlatformWindows, OS::kWin2000, " Windows 2000 is NOT supported!", AppLog::kError},
        {OS::kPlatformWindows, OS::kWinServer2003,
         " Windows XP and 2003 are deprecated and will not be supported much longer.", AppLog::kNote},
        {OS::kPlatformWindows, OS::kWin10, "", AppLog::kInfo},
        {OS::kPlatformMacOS, OS::kMacOS9, " This version is unsupported!!!!", AppLog::kError},
        {OS::kPlatformMacOSX, OS::kOSX10_5,
         " Mac OS X 10.0 and 10.1 and 10.2 and 10.3 and 10.4 and 10.5 are NOT Supported!!!!", AppLog::kError},
        {OS::kPlatformMacOSX, OS::kOSX10_6, "", AppLog::kInfo},
        {OS::kPlatformIOS, OS::kSystemUnknown, " Unknown IOS version...", AppLog::kInfo},
        {OS::kPlatformIOS, OS::kIOS9, "", AppLog::kInfo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.platform) + "/" + std::to_string(c.system));
        PlatformFacts facts(c.platform, c.system);
        // Replaces the pointer to the object of the previous pass, which is already gone.
        MachineFacts::install(&facts);
        const auto report = machineReport();
        EXPECT_EQ(report.first, c.level);
        EXPECT_EQ(after(report.second, "  Patch Level: "), c.remark);
        // machineReport() expects exactly one captured report, so the next pass has to begin with
        // none.
        m_capture->lines.clear();
    }
}

TEST_F(Reports, VersionsReportMatchesTheReferenceByteForByte) {
    INetwork::logKnownVersions();
    const auto found = messages("Known Versions");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, AppLog::kInfo);
    // The script works out its text from the source folder. Only spaces and newlines at the very
    // end may differ.
    EXPECT_EQ(
        trimmed(found[0].second),
        trimmed(testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("AppFramework/Communication/versions_reference.py"),
             testsupport::sourceDir()})));
}

// The expected settings reports, by case name.
std::map<std::string, std::string> expectedSettingsReports() {
    const std::string text =
        testsupport::readFile(testsupport::dataPath("AppFramework/Communication/settings_reports.txt"));
    std::map<std::string, std::string> cases;
    // Points into the map, which is fine while further cases are added, because a std::map does
    // not move its entries.
    std::string* current = nullptr;
    std::istringstream lines(text);
    // A line such as "=== never_no_cdn" opens the case of that name, and the lines up to the next
    // such line belong to it. Lines before the first heading are dropped. Each line gets back the
    // newline that getline removed, so the text of a case ends with one.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("=== ", 0) == 0)
            current = &cases[line.substr(4)];
        else if (current != nullptr)
            *current += line + "\n";
    }
    return cases;
}

class SettingsReport : public Reports {
protected:
    void TearDown() override {
        // The settings are static members, so without this the values of the last row would reach
        // the tests that follow.
        NetApp::resetSettings();
        Reports::TearDown();
    }
};

TEST_F(SettingsReport, ListsWhatTheProxyAndCdnSettingsMake) {
    // The name selects the expected text. The mode 7 lies outside the 0 to 2 of the other rows and
    // has an expected text of its own.
    const struct {
        const char* name;
        int32_t mode;
        bool systemProxy;
        bool manual;
        const char* protocol;
        const char* host;
        int32_t port;
        bool httpOnly;
        bool cdn;
    } cases[] = {
        {"autodetect_manual_no_cdn", 0, true, true, "http", "proxy.example.org", 3128, false, false},
        {"always_system_cdn", 1, false, false, "http", "proxy.example.org", 3128, true, true},
        {"never_no_cdn", 2, true, true, "http", "proxy.example.org", 3128, true, false},
        {"never_manual_cdn", 2, true, true, "socks5", "10.1.2.3", 1080, false, true},
        {"mode7_manual_no_cdn", 7, true, true, "http", "proxy.example.org", 3128, false, false},
    };
    const std::map<std::string, std::string> expected = expectedSettingsReports();
    // Equal counts catch a text in the file that no row uses; a row without a text makes the at()
    // below throw.
    ASSERT_EQ(expected.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block ends the hold before logConfiguration() runs, so the report is not
            // made while the test has the mutex.
            QX::MutexLock hold(NetApp::sm_mutex);
            // Every setting is assigned again in each pass, also those that are the same for all
            // rows, so nothing depends on the order of the rows.
            NetApp::sm_NShost = "ns.example.org";
            NetApp::sm_packFileVersion = "7";
            NetApp::sm_allowAutomation = true;
            NetApp::sm_allowRemoteConnect = false;
            NetApp::sm_allowPeering = true;
            NetApp::sm_AlwaysUseSendProxy = c.mode;
            NetApp::sm_ProxyConfig.useSystemSettings = c.systemProxy;
            NetApp::sm_ProxyConfig.manual = c.manual;
            NetApp::sm_ProxyConfig.protocol = c.protocol;
            NetApp::sm_ProxyConfig.host = c.host;
            NetApp::sm_ProxyConfig.port = c.port;
            NetApp::sm_useHTTPForDownloadOnly = c.httpOnly;
            NetApp::sm_useCDN = c.cdn;
            NetApp::sm_cdnDomain = "cdn.example.net";
        }
        // Drops the report of the previous row, as exactly one is expected below.
        m_capture->lines.clear();
        INetwork::logConfiguration();
        const auto found = messages("  Evaluated INI settings");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].first, AppLog::kInfo);
        EXPECT_EQ(found[0].second, expected.at(c.name));
    }
}

TEST_F(Reports, AWholeStartLogsNothingAtErrorLevels) {
    testsupport::ScopedTempDir dir;
    MemoryConfigFile config; // logging on, defaults everywhere
    // Taken before the start and compared afterwards, because earlier tests may have raised the
    // counters.
    const int32_t before =
        AppLog::sm_errorCount + AppLog::sm_critCount + AppLog::sm_alertCount + AppLog::sm_emergCount;
    QXString<char> previous;
    INetwork network(config);
    // The folder is new and holds no earlier log, so there is nothing to offer.
    EXPECT_FALSE(network.setupLogging(previous, QXString<char>(dir.path())));
    INetwork::logConfiguration();
    EXPECT_EQ(AppLog::sm_errorCount + AppLog::sm_critCount + AppLog::sm_alertCount + AppLog::sm_emergCount,
              before);
    // The test does not ask for these two reports itself; they must come out of the start, once
    // each. The capturing logger from SetUp() sees them, so setting up the file logger has to
    // leave it in place.
    EXPECT_EQ(messages("Running ").size(), 1u);
    EXPECT_EQ(messages("Known Versions").size(), 1u);
}

} // namespace startupreportstest
