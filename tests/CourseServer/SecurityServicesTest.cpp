// "Security" of the course server beside logins, through the program's login client: each learner's
// permissions, avatar values kept for the next login, the course's configuration items and domain, the
// machine report's answer, log uploads kept whole in the state and listed by the dump (damaged, oversized and
// malformed uploads refused, nothing kept), and what a server acknowledged surviving SIGKILL.
#include <signal.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "CourseServer/CourseLearners.h"
#include "CourseServer/SecurityTestSupport.h"
#include "CourseServer/Security_i.h"
#include "Net/Wire/AuthToken.h"
#include "Utils/Crypto/GzipMessage.h"
#include "Utils/Storage/MemStorage.h"

namespace securityservicestest {

using courseclient::samplePassword;
using securitytest::Dump;

// Adds one helper to the security fixture, so that a test can upload a text and read the client's
// posted result in a single call.
class SecurityServicesTest : public securitytest::SecurityFixture {
protected:
    // Uploads `content` as a log file through the client, synchronously; the "RecordLog" result.
    VDictionary upload(const std::string& content, const char* description) {
        // Each call writes to the same path, so the file is truncated first. The stream is a
        // temporary, closed at the end of its statement, so the whole content is on disk before
        // the client reads it. Binary mode keeps the bytes as given.
        const std::string path = m_dir / "upload.log";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        securitytest::RecordLogResults results;
        IAdmin::recordLog(path.c_str(), description, "sample", true);
        std::vector<VDictionary> posted = results.take();
        // This expectation does not leave the function when it fails, so the empty case is handled
        // below and posted[0] is read only if there is one.
        EXPECT_EQ(posted.size(), 1u);
        return posted.empty() ? VDictionary() : posted[0];
    }
};

TEST_F(SecurityServicesTest, EachLearnerHasThePermissionsOfTheCourse) {
    logIn("ada");
    EXPECT_TRUE(admin()->checkAuth("printing", false));
    EXPECT_TRUE(admin()->checkAuth("learner", true));
    EXPECT_FALSE(admin()->checkAuth("qa", true));
    // The client changes learner without a logoff. "printing" then turns from true to false, so
    // the answer must follow the new session and not ada's.
    logIn("ben");
    EXPECT_TRUE(admin()->checkAuth("learner", false));
    EXPECT_FALSE(admin()->checkAuth("printing", true));
}

TEST_F(SecurityServicesTest, AvatarValuesComeBackAtTheNextLogin) {
    logIn("ada");
    // The negative last value checks that the sign survives storing and loading. The comparison
    // comes after a logoff and a new login, in a session that did not set the values itself.
    const std::vector<int32_t> chosen{3, 1, 4, 1, 5, 9, 2, -6};
    ASSERT_TRUE(admin()->avatarInfo(chosen));
    admin()->logoff();
    logIn("ada");
    EXPECT_EQ(admin()->avatarSettings(), chosen);
    logIn("ben");
    EXPECT_EQ(admin()->avatarSettings(), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 120})) << "his own";

    // Refused for an open session: another user's id, no values, more values than kept.
    const AuthToken ben = admin()->authToken();
    struct Case {
        unsigned int user;
        std::vector<int> values;
    };
    // One rule is broken at a time, under ben's valid token: 1001 is ada's id, then an empty list,
    // then a list one value over the limit.
    const Case refused[] = {
        {1001u, {1, 2}},
        {ben.user, {}},
        {ben.user, std::vector<int>(CourseLearners::kMaxAvatarValues + 1, 7)},
    };
    for (const Case& c : refused) {
        // Starts as true, so the check passes only if the reply really delivered false.
        bool accepted = true;
        *securitytest::ask("setAvatarInfo", true, [&](Request& r) { r << ben << c.user << c.values; }) >>
            accepted;
        EXPECT_FALSE(accepted) << c.user << " / " << c.values.size();
    }
    // A fresh login shows that none of the three refused lists replaced ben's defaults.
    logIn("ben");
    EXPECT_EQ(admin()->avatarSettings(), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 120}));
}

TEST_F(SecurityServicesTest, TheCourseDomainAndItsConfigurationItems) {
    IAdmin::ConfigItems temporary, permanent;
    // An entry of the caller's own shows how the map is treated: a successful call with nothing to
    // add leaves it in place, while the failed call for "elsewhere" below empties the map.
    temporary["Kept"]["Key"] = IVariant(1);
    EXPECT_TRUE(IAdmin::getConfigItems("Sample", temporary, permanent));
    EXPECT_EQ(temporary.size(), 1u) << "nothing added";
    EXPECT_TRUE(permanent.empty());
    VDictionary cached;
    ASSERT_TRUE(IAdmin::loadCachedInfo("CONFIG.Sample", cached));
    EXPECT_GT(cached["SERVER_TIME"].toInt64(), 0) << "the server sent its time";
    EXPECT_FALSE(IAdmin::getConfigItems("elsewhere", temporary, permanent));
    EXPECT_TRUE(temporary.empty());

    struct Case {
        const char* query;
        bool found;
    };
    // The query matches without regard to case ("SAM") and inside the name ("ample"), and an empty
    // one matches the course's domain.
    for (const Case& c : {Case{"", true}, Case{"SAM", true}, Case{"ample", true}, Case{"oak", false}}) {
        VDictionary domains;
        EXPECT_EQ(admin()->getDomains(c.query, domains), c.found) << c.query;
        if (c.found) {
            ASSERT_EQ(domains.size(), 1u) << c.query;
            EXPECT_EQ(std::string(domains["sample"].toString()), "Sample");
        } else {
            EXPECT_TRUE(domains.empty());
        }
    }
}

TEST_F(SecurityServicesTest, TheLogIsWantedAfterARunThatDidNotEndCleanly) {
    EXPECT_TRUE(IAdmin::requestLog("sample", true)) << m_server->log();
    EXPECT_FALSE(IAdmin::requestLog("sample", false));
    // A report cut short or with more after it is refused, not guessed at.
    const IException cut =
        securitytest::refusal("requestLog", true, [](Request& r) { r << std::string("sample"); });
    EXPECT_NE(cut.code(), 0) << cut.message();
    // Here the report is complete and one extra value follows it, so the request has to be checked
    // for leftovers after the last expected value.
    const IException longer = securitytest::refusal("requestLog", true, [](Request& r) {
        IAdmin::writeMachineReport(r, "sample", true);
        r << true;
    });
    EXPECT_EQ(longer.code(), IException::kNetBadType) << longer.message();
}

TEST_F(SecurityServicesTest, UploadedLogsAreKeptWholeAndListed) {
    // Text with a line break, a tab, a control character, UTF-8 and a byte that is not UTF-8.
    const std::string content = "first line\n\tsecond: caf\xC3\xA9 \x01 \xFF end\n";
    VDictionary result = upload(content, "autosend of runtime log from sample");
    ASSERT_TRUE(result["retval"].toBool()) << result["errMessage"].toString() << "\n" << m_server->log();
    const int64_t id = result["oid"].toInt64();
    EXPECT_GT(id, 0);

    // The largest the client sends: three windows of 1 MiB with two notes.
    std::string big(5 << 20, 'a');
    for (size_t i = 0; i < big.size(); i += 80)
        big[i] = '\n';
    VDictionary second = upload(big, "big");
    ASSERT_TRUE(second["retval"].toBool()) << second["errMessage"].toString();
    EXPECT_EQ(second["oid"].toInt64(), id + 1);

    Dump dump(m_server->dump());
    const auto logs = dump.section("logs");
    ASSERT_EQ(logs.size(), 2u) << m_server->log();
    EXPECT_EQ(Dump::integer(logs[0], "id"), id);
    EXPECT_EQ(Dump::text(logs[0], "description"), "autosend of runtime log from sample");
    EXPECT_EQ(Dump::text(logs[0], "domain"), "sample");
    EXPECT_EQ(Dump::text(logs[0], "from"), "127.0.0.1");
    // The size counts the 34 uploaded bytes, not the dumped text, which is 37 bytes long: \x01
    // becomes the three-byte replacement character U+FFFD, and the stray \xFF becomes the two-byte
    // U+00FF.
    EXPECT_EQ(Dump::integer(logs[0], "size"), static_cast<int64_t>(content.size()));
    EXPECT_EQ(Dump::text(logs[0], "text"), "first line\n\tsecond: caf\xC3\xA9 \xEF\xBF\xBD \xC3\xBF end\n");
    const std::string note = "\n\n ... skipped 1024 kbytes ...\n\n";
    // The note is 32 bytes long, so the size is 3145728 + 64 = 3145792. The first note starts
    // right after the first window, at offset 1048576.
    EXPECT_EQ(Dump::integer(logs[1], "size"), (3 << 20) + 2 * static_cast<int64_t>(note.size()));
    EXPECT_EQ(Dump::text(logs[1], "text").substr(1 << 20, note.size()), note);
}

TEST_F(SecurityServicesTest, DamagedOversizedAndMalformedUploadsAreRefused) {
    // A log as the client sends it: one Storage string, gzipped.
    auto gzipped = [](const std::string& content, const std::string& after) {
        MemStorage plain(true);
        plain << QXString<char>(content);
        plain.Write(after.data(), static_cast<unsigned int>(after.size()));
        ByteString blob;
        Security::gzipMessage(plain.m_buffer.data(), plain.m_buffer.size(), 6, blob);
        return blob;
    };
    ByteString damaged = gzipped("a log\n", "");
    // A gzip stream ends with four bytes of CRC-32 and four of length, so the fifth byte from the
    // end is the last of the checksum. The compressed data itself stays intact.
    damaged[damaged.size() - 5] ^= 0x40; // the trailer's CRC-32
    struct Case {
        const char* what;
        ByteString blob;
        std::string description;
    };
    // Each case has a single fault and is otherwise well formed. The oversized text is one
    // repeated letter that compresses to very little, so its unpacked size is what exceeds the
    // limit.
    const Case cases[] = {
        {"not gzip", ByteString(reinterpret_cast<const unsigned char*>("plain text"), 10), "d"},
        {"a damaged trailer", damaged, "d"},
        {"more than 4 MiB", gzipped(std::string(Security_i::kMaxLogContent + 1, 'x'), ""), "d"},
        {"bytes after the text", gzipped("a log\n", "!"), "d"},
        {"a long description", gzipped("a log\n", ""), std::string(Security_i::kMaxLogText + 1, 'd')},
    };
    for (const Case& c : cases) {
        const IException e = securitytest::refusal("recordLog", true, [&](Request& r) {
            r << std::string("host") << std::string("127.0.0.1") << c.description << c.blob
              << std::string("sample");
        });
        EXPECT_NE(e.code(), 0) << c.what;
    }
    // Checked once after the loop, so a log kept from any of the cases would show.
    EXPECT_TRUE(Dump(m_server->dump()).section("logs").empty());
}

TEST_F(SecurityServicesTest, WhatTheServerAcknowledgedSurvivesSigkill) {
    logIn("ada");
    ASSERT_TRUE(admin()->avatarInfo({7, 7, 7, 7, 7, 7, 7, 7}));
    VDictionary result = upload("the last words\n", "before the kill");
    ASSERT_TRUE(result["retval"].toBool()) << result["errMessage"].toString();

    // SIGKILL cannot be caught, so the server gets no chance to save anything on its way out. What
    // is found later was stored before the kill.
    const int status = m_server->stop(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The new process opens the same state file but may listen on another port, so the client is
    // pointed at it before the next login.
    m_server = std::make_unique<testsupport::CourseServerProcess>(testsupport::builtCourse("sample"),
                                                                  m_dir / "state.sqlite");
    ASSERT_TRUE(m_server->running()) << m_server->log();
    useServer(m_server->port());

    // The login counted, the avatar kept.
    logIn("ada");
    // One login before the kill and one after it.
    EXPECT_EQ(admin()->loginCount(), 2u);
    EXPECT_EQ(admin()->avatarSettings(), (std::vector<int32_t>{7, 7, 7, 7, 7, 7, 7, 7}));
    Dump dump(m_server->dump());
    const auto logs = dump.section("logs");
    ASSERT_EQ(logs.size(), 1u) << dump.text();
    EXPECT_EQ(Dump::text(logs[0], "text"), "the last words\n");
    // The session open at the kill is still recorded, beside the new one.
    EXPECT_EQ(dump.section("sessions").size(), 2u);
}

} // namespace securityservicestest
