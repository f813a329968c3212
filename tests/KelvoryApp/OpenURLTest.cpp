// The application's own URLs: the parse table, the token's safe forms (split at its first '=', decoded, kept
// in memory only, never logged), the URL kept from launch until the instance check, and the hand-over of a
// URL from a second launch over the private socket.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KelvoryApp/OpenURL.h"
#include "KelvoryApp/URLHandOver.h"
#include "SequencerFakes.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScopedCurrentDir.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Files/IDir.h"
#include "Utils/System/OS.h"

namespace openurltest {

struct ParseCase {
    const char* url;
    bool parsed;
    const char* command;
    std::vector<std::pair<const char*, const char*>> parameters; // null value: the null variant
};

TEST(OpenURLParse, Table) {
    const ParseCase cases[] = {
        {"orrindal://doSSO?token=abc", true, "doSSO", {{"token", "abc"}}},
        {"ORRINDAL:doSSO?token=abc", true, "doSSO", {{"token", "abc"}}},
        {"orrindal:////doSSO???token=abc", true, "doSSO", {{"token", "abc"}}},
        {"orrindal://doSSO//?token=abc", true, "doSSO", {{"token", "abc"}}},
        // Split at the first '=' only, and decoded.
        {"orrindal://doSSO?token=a=b", true, "doSSO", {{"token", "a=b"}}},
        {"orrindal://doSSO?token=a%3Db%3D%3D", true, "doSSO", {{"token", "a=b=="}}},
        {"orrindal://doSSO?token=100%25%zz%00", true, "doSSO", {{"token", "100%%zz%00"}}},
        {"orrindal://doSSO?flag&token=t", true, "doSSO", {{"flag", nullptr}, {"token", "t"}}},
        {"orrindal://doSSO?token=&x=1&&x=2", true, "doSSO", {{"token", nullptr}, {"x", "2"}}},
        {"orrindal://doSSO", true, "doSSO", {}},
        {"orrindal://", false, "", {}},
        {"orrindal:?token=t", true, "token=t", {}}, // a command, if no known one
        {"https://doSSO?token=t", false, "", {}},
        {"orrindalx://doSSO?token=t", false, "", {}},
        {"", false, "", {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.url);
        QXString<char> command("stale");
        VDictionary parameters;
        parameters[QXString<char>("stale")] = IVariant(QXString<char>("x"));
        EXPECT_EQ(AppSequencer::parseURL(c.url, command, parameters), c.parsed);
        EXPECT_EQ(std::string(command), c.command);
        ASSERT_EQ(parameters.size(), c.parameters.size());
        for (const auto& [key, value] : c.parameters) {
            const auto found = parameters.find(QXString<char>(key));
            ASSERT_NE(found, parameters.end()) << key;
            if (value == nullptr)
                EXPECT_TRUE(found->second.isNull()) << key;
            else
                EXPECT_EQ(std::string(found->second.toString()), value) << key;
        }
    }
}

TEST(OpenURLParse, RedactedFormHidesEveryToken) {
    EXPECT_EQ(std::string(AppSequencer::redactURL("orrindal://doSSO?a=1&TOKEN=s3cr%3D&b=2&token=x")),
              "orrindal://doSSO?a=1&TOKEN=<redacted>&b=2&token=<redacted>");
    EXPECT_EQ(std::string(AppSequencer::redactURL("orrindal://doSSO?mytoken=visible")),
              "orrindal://doSSO?mytoken=visible");
}

// A sequencer whose log-in state and posts are recorded, with its configuration chain in a temporary folder.
class URLSequencer : public sequencerfakes::PlainSequencer {
public:
    URLSequencer() : PlainSequencer(1, sm_argv) {}
    bool isUserLoggedIn() override { return m_loggedIn; }
    void postSSOLogin(const QXString<char>& token) override { m_posts.push_back(std::string(token)); }
    void showSignOnLinkRefused() override { ++m_refusalsShown; }
    bool m_loggedIn = false;
    int m_refusalsShown = 0;
    std::vector<std::string> m_posts;
    static inline const char* const sm_argv[] = {"orrindal", nullptr};
};

class OpenURLHandling : public testing::Test {
protected:
    void SetUp() override {
        IDir::makeDir((m_temp / "data").c_str());
        IDir::makeDir((m_temp / "cache").c_str());
        OS_SetSystemAppDataDir((m_temp / "data").c_str());
        OS_SetSystemAppCacheDir((m_temp / "cache").c_str());
        // The configuration and logs beside them, as with a data folder of its own.
        OS_SetSystemAppConfigDir((m_temp / "data").c_str());
        OS_SetSystemAppLogDir((m_temp / "data").c_str());
        QXString<char> data, cache;
        ASSERT_TRUE(m_sequencer.setupDataDir(data, cache));
        ASSERT_TRUE(m_sequencer.setupConfigChain(data, "QX.Ini"));
        m_userFile = std::string(data) + "/QX.Ini";
    }
    void TearDown() override {
        OS_SetSystemAppDataDir(QXString<char>());
        OS_SetSystemAppCacheDir(QXString<char>());
        OS_SetSystemAppConfigDir(QXString<char>());
        OS_SetSystemAppLogDir(QXString<char>());
    }
    std::string storedToken() {
        return std::string(m_sequencer.configChain()
                               .findValue("UserConfig", "SSOToken", IVariant("<none>"), false)
                               .toString());
    }
    std::string userFile() {
        m_sequencer.configChain().commit();
        std::ifstream in(m_userFile);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testsupport::ScopedTempDir m_temp;
    testsupport::ScopedCurrentDir m_keepDir{m_temp.path()};
    URLSequencer m_sequencer;
    std::string m_userFile;
};

TEST_F(OpenURLHandling, TokenIsKeptInMemoryPostedOnceAndNeverLogged) {
    testsupport::LogCapture log;
    AppLog::setMaxLogLevel(AppLog::kTrace);
    m_sequencer.HandleOpenURL("orrindal://doSSO?token=a%3Db%3D%3D", true);
    EXPECT_EQ(storedToken(), "a=b==");
    EXPECT_EQ(m_sequencer.m_posts, std::vector<std::string>{"a=b=="});
    EXPECT_EQ(userFile().find("SSOToken"), std::string::npos);
    EXPECT_FALSE(log.matching("Handling Open URL for strURL = orrindal://doSSO?token=<redacted>").empty());
    for (const auto& line : log.lines())
        EXPECT_EQ(line.text.find("a%3Db"), std::string::npos) << line.text;
    // A URL that does not parse is logged in its safe form too.
    m_sequencer.HandleOpenURL("other://doSSO?token=secret", true);
    EXPECT_FALSE(log.matching("Failed to parse strURL = other://doSSO?token=<redacted>").empty());
    EXPECT_TRUE(log.matching("secret").empty());
    AppLog::setMaxLogLevel(AppLog::kInfo);
}

TEST_F(OpenURLHandling, IgnoredURLs) {
    struct Case {
        std::string url;
        bool loggedIn;
    } cases[] = {
        {"orrindal://doSSO?token=t", true},
        {"orrindal://other?token=t", false},
        {"mailto://doSSO?token=t", false},
        {"orrindal://doSSO?token=" + std::string(AppSequencer::kMaxURLLength, 't'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 40));
        m_sequencer.m_loggedIn = c.loggedIn;
        m_sequencer.HandleOpenURL(c.url.c_str(), true);
        EXPECT_EQ(storedToken(), "<none>");
        EXPECT_TRUE(m_sequencer.m_posts.empty());
    }
}

// A sign-on link while a learner is logged in is not kept for later (it would sign someone in as she leaves):
// it is refused with a line in the log (the token hidden) and the box, whether it came while the program ran
// or from its start; a URL of another scheme or command is not a sign-on link and only ignored.
TEST_F(OpenURLHandling, ASignOnLinkWhileALearnerIsLoggedInIsRefusedAndSaidSo) {
    testsupport::LogCapture log;
    m_sequencer.m_loggedIn = true;
    for (const bool postLogin : {true, false}) {
        SCOPED_TRACE(postLogin);
        const size_t before = log.matching("A sign-on link came while a learner is logged in").size();
        m_sequencer.HandleOpenURL("orrindal://doSSO?token=ben-secret-1", postLogin);
        EXPECT_EQ(storedToken(), "<none>");
        EXPECT_TRUE(m_sequencer.m_posts.empty());
        EXPECT_EQ(log.matching("A sign-on link came while a learner is logged in: it is not used "
                               "(orrindal://doSSO?token=<redacted>)")
                      .size(),
                  before + 1);
    }
    EXPECT_EQ(m_sequencer.m_refusalsShown, 2);
    m_sequencer.HandleOpenURL("mailto://doSSO?token=t", true);
    m_sequencer.HandleOpenURL("orrindal://other?token=t", true);
    EXPECT_EQ(m_sequencer.m_refusalsShown, 2);
    EXPECT_TRUE(log.matching("ben-secret-1").empty());
    // Logged off, the same link is used.
    m_sequencer.m_loggedIn = false;
    m_sequencer.HandleOpenURL("orrindal://doSSO?token=ben-secret-1", true);
    EXPECT_EQ(m_sequencer.m_posts, std::vector<std::string>{"ben-secret-1"});
}

TEST_F(OpenURLHandling, URLFromLaunchWaitsForTheInstanceCheckAndIsNotPosted) {
    OS_ReceiveURL(&m_sequencer, "orrindal://doSSO?token=early");
    EXPECT_EQ(storedToken(), "<none>"); // start-up has not passed its instance check
    OS_TryOpenURLOnStart(m_sequencer);
    EXPECT_EQ(storedToken(), "early");
    EXPECT_TRUE(m_sequencer.m_posts.empty());
    EXPECT_TRUE(OS_TakeOpenedFromURL().empty());
    // A doSSO without a token stores an empty one.
    OS_SetOpenedFromURL("orrindal://doSSO");
    OS_TryOpenURLOnStart(m_sequencer);
    EXPECT_EQ(storedToken(), "");
}

// Waits for a condition; false after ten seconds.
template <class Condition> bool waitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(URLHandOverTest, SecondLaunchHandsItsURLToTheListener) {
    testsupport::ScopedTempDir runtimeDir;
    testsupport::ScopedEnv env("XDG_RUNTIME_DIR", runtimeDir.path());
    EXPECT_FALSE(URLHandOver::sendToRunning("orrindal://doSSO?token=t")); // nobody listens
    // A socket left behind by an ended instance is replaced.
    {
        const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = URLHandOver::socketPath();
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(stale);
    }
    std::mutex mutex;
    std::vector<std::string> received;
    URLHandOver listener;
    ASSERT_TRUE(listener.listen([&](const std::string& url) {
        std::lock_guard<std::mutex> hold(mutex);
        received.push_back(url);
    }));
    struct stat info {};
    ASSERT_EQ(stat(URLHandOver::socketPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    URLHandOver second;
    EXPECT_FALSE(second.listen([](const std::string&) {})); // one listener per user

    EXPECT_TRUE(URLHandOver::sendToRunning("orrindal://doSSO?token=t1"));
    EXPECT_FALSE(URLHandOver::sendToRunning("orrindal://doSSO?token=" + std::string(5000, 'x')));
    EXPECT_FALSE(URLHandOver::sendToRunning("https://elsewhere/"));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> hold(mutex);
        return !received.empty();
    }));
    listener.stop();
    EXPECT_EQ(received, std::vector<std::string>{"orrindal://doSSO?token=t1"});
    EXPECT_NE(access(URLHandOver::socketPath().c_str(), F_OK), 0);
}

// Without a run-time folder the socket is made in the data folder (made when missing), or, where that path is
// too long for a socket, named in the abstract namespace after the user and the folder: the hand-over works
// in both, and two data folders never share a listener.
TEST(URLHandOverTest, WithoutARuntimeFolderTheDataFolderOrAnAbstractNameHoldsTheSocket) {
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    testsupport::ScopedTempDir home;
    const std::string shortData = home / "data";
    const std::string longData = home / (std::string(120, 'd') + "/data");
    for (const std::string& data : {shortData, longData}) {
        SCOPED_TRACE(data);
        testsupport::ScopedEnv dataHome("XDG_DATA_HOME", data);
        const bool inFolder = data == shortData;
        EXPECT_EQ(URLHandOver::socketPath(), inFolder ? data + "/orrindal/orrindal-url.sock" : "");
        EXPECT_EQ(URLHandOver::socketName().rfind(inFolder ? data + "/orrindal/" : "@orrindal-url-", 0), 0u)
            << URLHandOver::socketName();
        std::mutex mutex;
        std::vector<std::string> received;
        URLHandOver listener;
        ASSERT_TRUE(listener.listen([&](const std::string& url) {
            std::lock_guard<std::mutex> hold(mutex);
            received.push_back(url);
        }));
        if (inFolder) {
            struct stat info {};
            ASSERT_EQ(stat(URLHandOver::socketPath().c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
        {
            // Another data folder is another listener.
            testsupport::ScopedEnv otherHome("XDG_DATA_HOME",
                                             home / (inFolder ? "other" : std::string(120, 'o')));
            EXPECT_FALSE(URLHandOver::sendToRunning("orrindal://doSSO?token=elsewhere"));
        }
        EXPECT_TRUE(URLHandOver::sendToRunning("orrindal://doSSO?token=t2"));
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard<std::mutex> hold(mutex);
            return !received.empty();
        }));
        listener.stop();
        EXPECT_EQ(received, std::vector<std::string>{"orrindal://doSSO?token=t2"});
        EXPECT_FALSE(URLHandOver::sendToRunning("orrindal://doSSO?token=t3")) << "nobody listens after stop";
    }
}

} // namespace openurltest
