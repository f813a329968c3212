// Permissions, configuration items, domains, avatar settings, the machine report, log uploads and the
// pass-through, against the recording "Security" server: request bytes against the reference script, the
// machine report against free, df, nproc and getconf, the uploaded blob inflated by Python's zlib, and the
// cached copies the client falls back on.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "NetClient/AdminTestSupport.h"
#include "TestSupport/ConfigTestSupport.h"
#include "TestSupport/Threads.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/System/OS.h"
#include "Utils/Threads/ThreadManager.h"

namespace iadminservicestest {

using admintest::AdminFixture;
using admintest::AdminMessages;
using admintest::Golden;
using admintest::str;

// Turns a thrown IException into a value whose code the tests can compare; a call that throws
// nothing yields kUnknown, and other exception types are not caught.
IException thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const IException& e) {
        return e;
    }
    return IException(IException::kUnknown, "nothing thrown");
}

// A received request's plain bytes, parsed for reading its values.
void parse(Request& r, const ByteString& plain) {
    MemStorage stored(plain, false);
    // Fills the caller's request in place, ready for reading. The values then have to be taken out
    // in the order in which the client wrote them.
    r.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, so
// the comparison that follows is what reports it.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first number on the line of `program`'s output that starts with `label`, in the column given.
uint64_t column(const std::string& output, const std::string& label, int index) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // The label must stand at the very start of the line; an empty label matches the first
        // line, which the df check relies on.
        if (line.compare(0, label.size(), label) != 0)
            continue;
        std::istringstream words(line.substr(label.size()));
        uint64_t value = 0;
        // Reads index + 1 numbers and keeps the last: on "Mem: 16000 5000" index 0 gives 16000 and
        // index 1 gives 5000.
        for (int i = 0; i <= index; ++i)
            words >> value;
        return value;
    }
    // A missing line marks the test as failed but does not end it; the 0 only lets the caller go
    // on.
    ADD_FAILURE() << "no line " << label << " in " << output;
    return 0;
}

// Adds to the common fixture a set of reference messages and a login reply that is ready from the
// start, so a test can call loginAnn() without preparing the server.
class IAdminServicesTest : public AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        // Made here and held by pointer rather than built with the fixture, because the listener's
        // and this machine's names are read after the base SetUp has run.
        m_golden = std::make_unique<Golden>(listenerHost(), NetApp::localHost(), NetApp::localHostIP(),
                                            m_serverTime);
        server.answer("login", g()["reply_login_ok"]);
    }
    void TearDown() override {
        // Comes before the base TearDown, so the threads used for background uploads and requests
        // are dealt with before the fixture they work against is taken apart.
        ThreadManager::Shutdown();
        AdminFixture::TearDown();
    }
    const Golden& g() const { return *m_golden; }
    // Compares the latest request of a command with the reference stored under "request_" and the
    // same name, and checks whether it came enciphered. The ASSERT leaves only this helper, so it
    // keeps back() from an empty list but does not stop the calling test.
    void expectRequest(const char* command, bool secure) {
        ASSERT_GE(server.count(command), 1) << command;
        const auto received = server.received(command).back();
        EXPECT_EQ(testsupport::hex(received.plain), testsupport::hex(g()[std::string("request_") + command]))
            << command;
        EXPECT_EQ(received.secure, secure) << command;
    }
    // The uploaded blob inflated by Python's zlib (a gzip member).
    std::string inflatedUpload() {
        // Takes the last upload apart, checks the fields around the blob and returns the inflated
        // content for the test to compare.
        const auto received = server.received("recordLog");
        EXPECT_FALSE(received.empty());
        // An ASSERT cannot be used in a function that returns a value, so the empty case is left
        // by hand before back() is called.
        if (received.empty())
            return {};
        Request r(nullptr);
        parse(r, received.back().plain);
        std::string host, address, description, domain;
        ByteString blob;
        r >> host >> address >> description >> blob >> domain;
        EXPECT_EQ(host, std::string(NetApp::localHost()));
        EXPECT_EQ(address, std::string(NetApp::localHostIP()));
        EXPECT_EQ(description, "crash log");
        EXPECT_EQ(domain, "oak.school");
        const std::string compressed = dir() / "blob.gz", inflated = dir() / "blob.out";
        {
            // The stream has its own block so that it is closed, and its bytes are on disk, before
            // Python opens the file.
            std::ofstream out(compressed, std::ios::binary);
            out << str(blob);
        }
        // 31 is 15 + 16: the largest window, with a gzip header and trailer required. A damaged or
        // cut-off blob makes decompress raise after the output was opened, which leaves that file
        // empty, and the comparison fails.
        testsupport::runProgram({"/usr/bin/python3", "-c",
                                 "import sys, zlib; open(sys.argv[2], 'wb').write(zlib.decompress(open("
                                 "sys.argv[1], 'rb').read(), 31))",
                                 compressed, inflated});
        return fileBytes(inflated);
    }
    // The upload holds the text in the form MemStorage gives a string, not the bare file. Expected
    // values go through the same writing, so tests need not spell out that form.
    static std::string storageString(const std::string& content) {
        MemStorage s(true);
        s << QXString<char>(content);
        return str(s.m_buffer);
    }

    const int64_t m_serverTime = ITime().seconds() + 1000;
    std::unique_ptr<Golden> m_golden;
};

// checkAuth's second argument chooses the source: false asks the server and refreshes the cached
// list, true answers from the list already held.
TEST_F(IAdminServicesTest, PermissionsComeFromTheServerAndAreCached) {
    // Before any login the answer is false without a request, which the count of 0 confirms.
    EXPECT_FALSE(admin()->checkAuth("admin", false)) << "nobody logged in";
    EXPECT_EQ(server.count("permissions"), 0);
    loginAnn();
    server.answer("permissions", g()["reply_permissions"]);
    EXPECT_TRUE(admin()->checkAuth("admin", false));
    expectRequest("permissions", true);
    EXPECT_TRUE(admin()->checkAuth("edit", true));
    // "delete" is missing from the list held, and that is an answer: the client does not ask the
    // server again to make sure.
    EXPECT_FALSE(admin()->checkAuth("delete", true));
    EXPECT_EQ(server.count("permissions"), 1) << "the cached list needs no server";
    VDictionary section;
    ASSERT_TRUE(IAdmin::loadCachedInfo("ann.oak.school", section));
    std::vector<std::string> cached;
    for (const IVariant& v : section["permissions"].toVArray())
        cached.push_back(v.toString());
    // The whole list is stored, not just the names asked for: "chat" has not been checked up to
    // this point and is there.
    EXPECT_EQ(cached, (std::vector<std::string>{"admin", "chat", "edit"}));

    // A new login keeps them in the section; without a server the cached list answers.
    loginAnn();
    // Login saves the user's section afresh, so the list has to be carried over; otherwise a user
    // who logs in and then loses the network would have no permissions.
    IAdmin::loadCachedInfo("ann.oak.school", section);
    EXPECT_EQ(section["permissions"].toVArray().size(), 3u);
    NetApp::shutdown();
    // false asks for the server, but with the network down the cached list answers instead of an
    // error.
    EXPECT_TRUE(admin()->checkAuth("chat", false));
    EXPECT_FALSE(admin()->checkAuth("root", false));
    admin()->logoff();
    // After logoff even the cached question is refused, though the user's section may still lie in
    // the file.
    EXPECT_FALSE(admin()->checkAuth("chat", true));
}

// One thread replaces the permission list while another reads it. The value of the test lies in
// running it under ThreadSanitizer, which reports an access without a lock.
TEST_F(IAdminServicesTest, CheckingBesideARefreshIsSafe) {
    loginAnn();
    server.answer("permissions", g()["reply_permissions"]);
    // Set after the last refresh, so the reading loop overlaps all twenty. The answers read
    // meanwhile are not checked, because the first refresh may not have finished.
    std::atomic<bool> done{false};
    std::thread refresher([&] {
        for (int i = 0; i < 20; ++i)
            admin()->checkAuth("admin", false);
        done = true;
    });
    while (!done)
        admin()->checkAuth("edit", true); // beside the refreshes: ThreadSanitizer watches
    refresher.join();
    EXPECT_TRUE(admin()->checkAuth("edit", true));
}

// getConfigItems is static and needs no login. It fills two maps from the reply, saves them under
// "CONFIG." and the name, and reads that section back when the server fails.
TEST_F(IAdminServicesTest, ConfigurationItemsAreCachedAndFallenBackOn) {
    server.answer("getConfigItems", g()["reply_config_found"]);
    IAdmin::ConfigItems temporary, permanent;
    EXPECT_TRUE(IAdmin::getConfigItems("oak.school", temporary, permanent));
    expectRequest("getConfigItems", false);
    ASSERT_EQ(temporary.count("AppConfig"), 1u);
    EXPECT_EQ(temporary["AppConfig"]["Theme"].toString(), "dark");
    EXPECT_EQ(temporary["AppConfig"]["Volume"].toInt32(), 7);
    EXPECT_EQ(permanent["Network"]["NSHost"].toString(), "10.0.0.9");
    VDictionary section;
    ASSERT_TRUE(IAdmin::loadCachedInfo("CONFIG.oak.school", section));
    // Compared exactly, unlike the time saved by a login: the reply's own stamp is stored without
    // any correction.
    EXPECT_EQ(section["SERVER_TIME"].toITime().seconds(), m_serverTime);
    EXPECT_EQ(section["TEMP_CONFIG"].toVDictionary()->count("AppConfig"), 1u);

    // The server fails: the cached items, overwriting what the maps hold.
    server.fail("getConfigItems", 3072);
    IAdmin::ConfigItems t2, p2;
    // A different value is put in first, so that "dark" afterwards shows the cached item replacing
    // it.
    t2["AppConfig"]["Theme"] = IVariant("light");
    EXPECT_TRUE(IAdmin::getConfigItems("oak.school", t2, p2));
    EXPECT_EQ(t2["AppConfig"]["Theme"].toString(), "dark");
    EXPECT_EQ(p2["Network"]["NSHost"].toString(), "10.0.0.9");
    IAdmin::ConfigItems t3, p3;
    EXPECT_FALSE(IAdmin::getConfigItems("elm.school", t3, p3)) << "nothing cached for another name";

    // A false answer empties both maps and caches only the time (0: the reply has none).
    server.answer("getConfigItems", g()["reply_config_false"]);
    // Passes the maps filled by the first call, so their being empty afterwards shows that they
    // were cleared and not merely left unfilled.
    EXPECT_FALSE(IAdmin::getConfigItems("oak.school", temporary, permanent));
    EXPECT_TRUE(temporary.empty());
    EXPECT_TRUE(permanent.empty());
    ASSERT_TRUE(IAdmin::loadCachedInfo("CONFIG.oak.school", section));
    // One key is left, so the new section replaced the old one: had it been merged, TEMP_CONFIG
    // would still be there, and a later failure would bring back items the server no longer gives.
    EXPECT_EQ(section.size(), 1u);
    EXPECT_EQ(section["SERVER_TIME"].toITime().seconds(), 0);
}

TEST_F(IAdminServicesTest, DomainsAndAvatarSettings) {
    server.answer("getDomains", g()["reply_domains"]);
    VDictionary domains;
    // Put in beforehand to show the rule for this map, which is the opposite of the configuration
    // items: keys already present win over the reply.
    domains["elm.school"] = IVariant("kept");
    EXPECT_TRUE(admin()->getDomains("oak", domains));
    expectRequest("getDomains", false);
    EXPECT_EQ(domains["oak.school"].toString(), "Oak School");
    EXPECT_EQ(domains["elm.school"].toString(), "kept") << "present keys are not overwritten";

    QXString<char> text;
    EXPECT_EQ(admin()->calcAvatarString(text), "0 0 0 0 0 0 0 120 ");
    // Changing the settings needs a session and throws without one, whereas calcAvatarString just
    // above works on the defaults.
    EXPECT_EQ(thrownBy([&] { admin()->avatarInfo({1}); }).code(), 3072) << "not logged in";
    loginAnn();
    server.answer("setAvatarInfo", g()["reply_avatar_no"]);
    // The new settings are taken over only once the server agrees; a refusal returns false and
    // leaves the eight from the login.
    EXPECT_FALSE(admin()->avatarInfo({3, 1, 4, 1, 5}));
    expectRequest("setAvatarInfo", true);
    EXPECT_EQ(admin()->avatarSettings(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}))
        << "refused: unchanged";
    server.answer("setAvatarInfo", g()["reply_avatar_yes"]);
    EXPECT_TRUE(admin()->avatarInfo({3, 1, 4, 1, 5}));
    // The list takes the length given, here five numbers, and is not filled up to the former
    // eight.
    EXPECT_EQ(admin()->avatarSettings(), (std::vector<int32_t>{3, 1, 4, 1, 5}));
    VDictionary section;
    ASSERT_TRUE(IAdmin::loadCachedInfo("ann.oak.school", section));
    EXPECT_EQ(section["AvatarInfo"].toString(), "3 1 4 1 5 ");
    NetApp::shutdown();
    // No answer counts differently from a refusal: the settings are accepted and saved in the
    // user's section, where the next login from the cache finds them.
    EXPECT_TRUE(admin()->avatarInfo({9})) << "with the network down: stored locally";
    IAdmin::loadCachedInfo("ann.oak.school", section);
    EXPECT_EQ(section["AvatarInfo"].toString(), "9 ");
}

// Reads the report field by field in the order in which it was written. Values that hold still are
// compared with the system's tools; the rest are read only to reach the next field.
TEST_F(IAdminServicesTest, TheMachineReportAgreesWithTheSystemTools) {
    server.answer("requestLog", g()["reply_request_log_yes"]);
    EXPECT_TRUE(IAdmin::requestLog("oak.school", true));
    ASSERT_EQ(server.count("requestLog"), 1);
    EXPECT_TRUE(server.received("requestLog")[0].secure);
    Request r(nullptr);
    parse(r, server.received("requestLog")[0].plain);
    std::string domain, host, address, error;
    unsigned char system = 0, platform = 0, arch = 0;
    unsigned int load = 0, totalPhysical = 0, freePhysical = 0, totalSwap = 0, freeSwap = 0, totalBoth = 0,
                 freeBoth = 0;
    bool disk = false, cpu = false, media = false, flag = false, memoryValid = false;
    // Stops at the disk flag, because the three sizes behind it are there only when it is true.
    // The processor and media parts are announced in the same way.
    r >> domain >> host >> address >> system >> platform >> load >> totalPhysical >> freePhysical >>
        totalSwap >> freeSwap >> totalBoth >> freeBoth >> disk;
    EXPECT_EQ(domain, "oak.school");
    EXPECT_EQ(host, std::string(NetApp::localHost()));
    EXPECT_EQ(address, std::string(NetApp::localHostIP()));
    EXPECT_EQ(platform, 2) << "Linux";
    const std::string free = testsupport::runProgram({"free", "-k"});
    // free -k counts in KiB, and so does the report. Only totals are compared, since free memory
    // may change between the two readings.
    EXPECT_EQ(totalPhysical, column(free, "Mem:", 0));
    EXPECT_EQ(totalSwap, column(free, "Swap:", 0));
    EXPECT_EQ(totalBoth, totalPhysical + totalSwap);
    ASSERT_TRUE(disk);
    unsigned long long freeBytes = 0, totalBytes = 0, availableBytes = 0;
    r >> freeBytes >> totalBytes >> availableBytes;
    const std::string df = testsupport::runProgram({"df", "-B1", "--output=size", "."});
    // -B1 makes df count in bytes. Its first line is a heading, so the text up to the first line
    // break is cut off and the number is taken from the line after it.
    EXPECT_EQ(totalBytes, column(df.substr(df.find('\n') + 1), "", 0));
    r >> cpu;
    ASSERT_TRUE(cpu);
    std::string machine, model;
    int mhz = 0, count = 0, page = 0;
    r >> machine >> model >> mhz >> count >> page;
    // The tools end their output with a line break, so one is added to the reported value rather
    // than cut from theirs.
    EXPECT_EQ(std::to_string(count) + "\n", testsupport::runProgram({"nproc"}));
    EXPECT_EQ(std::to_string(page) + "\n", testsupport::runProgram({"getconf", "PAGESIZE"}));
    EXPECT_EQ(machine + "\n", testsupport::runProgram({"uname", "-m"}));
    r >> media;
    // The number must be read when it is there, even though it is not checked; otherwise each
    // field after it would be read from the wrong place.
    if (media) {
        unsigned int first = 0;
        r >> first;
    }
    std::string patch, glText;
    unsigned short spMajor = 0, spMinor = 0;
    unsigned int build = 0;
    bool glSupported = true, glAccelerated = true;
    unsigned char glMajor = 0, glMinor = 0, glRelease = 0;
    r >> flag >> patch >> spMajor >> spMinor >> build >> glSupported >> glAccelerated >> glMajor >> glMinor >>
        glRelease >> glText >> memoryValid >> arch;
    EXPECT_TRUE(flag);
    EXPECT_TRUE(memoryValid);
    unsigned short sizes[6] = {};
    bool has1024 = false, has1280 = false;
    for (unsigned short& s : sizes)
        r >> s;
    r >> has1024 >> has1280;
    // Reaching the end here shows that the fields read above make up the whole report, so a field
    // added to it or dropped from it makes this test fail.
    EXPECT_EQ(r.nextType(), Request::kEnd) << "nothing more";

    server.fail("requestLog", 3072);
    // An error from the server becomes a plain false; the caller gets no exception.
    EXPECT_FALSE(IAdmin::requestLog("oak.school", false));
}

// Checks the limit up to which a log is sent whole, 0x300000 bytes or 3 MiB, then one byte above
// it, then a size at which the notes count something.
TEST_F(IAdminServicesTest, LogUploadsInflateToTheFilesStorageString) {
    AdminMessages messages;
    server.answer("recordLog", g()["reply_record_log"]);
    std::string content(0x300000, '\0');
    // The shift changes every 4096 bytes, so the three windows differ and a swapped or repeated
    // one would show. Byte 0 is 'l' + 0 = 'l'; byte 0x100000 is again an 'l' of the pattern but
    // shifted by 256 % 7 = 4, giving 'p'.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>("log line\n"[i % 9] + (i / 4096) % 7);
    const std::string path = dir() / "whole.log";
    { std::ofstream(path, std::ios::binary) << content; }
    // With true as the last argument the upload is finished on return, so the server's record and
    // the posted message can be checked without waiting.
    const uint32_t first = IAdmin::recordLog(path, "crash log", "oak.school", true);
    EXPECT_EQ(inflatedUpload(), storageString(content)) << "3 MiB goes whole";
    std::vector<AdminMessages::Entry> posted = messages.take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].command, "RecordLog");
    CountedPointer<VDictionary> result = posted[0].argument.toVDictionary();
    EXPECT_TRUE((*result)["retval"].toBool());
    // The returned handle appears again in the message, which is how a caller with several uploads
    // under way tells their results apart.
    EXPECT_EQ((*result)["handle"].toInt32(), static_cast<int32_t>(first));
    EXPECT_EQ((*result)["oid"].toInt32(), 4242);
    EXPECT_TRUE(server.received("recordLog").back().secure);

    // One byte more: three windows of 1 MiB with two notes between them.
    content += 'Z';
    { std::ofstream(path, std::ios::binary) << content; }
    const uint32_t second = IAdmin::recordLog(path, "crash log", "oak.school", true);
    // Handles count up by one from upload to upload.
    EXPECT_EQ(second, first + 1);
    const std::string note = "\n\n ... skipped 0 kbytes ...\n\n";
    // The size is now 0x300001. The middle window ends at 0x200000 and the last begins at
    // 0x200001, so a single byte is left out; counted in whole kilobytes both gaps come to 0, and
    // the notes are written all the same.
    const std::string windows = content.substr(0, 0x100000) + note + content.substr(0x100000, 0x100000) +
                                note + content.substr(content.size() - 0x100000);
    EXPECT_EQ(inflatedUpload(), storageString(windows));
    // Clears away the second upload's message.
    messages.take();

    // A larger file: the notes count the kilobytes left out.
    QXString<char> windowed, error;
    const std::string big = dir() / "big.log";
    { std::ofstream(big, std::ios::binary) << std::string(0x500000, 'x'); }
    ASSERT_TRUE(IAdmin::readLogContent(big, windowed, error));
    // Of 5 MiB, 3 are kept and 2 left out, one in each gap, so both notes say 1024. The notes come
    // on top of the 3 MiB and are not taken from it.
    EXPECT_EQ(windowed.size(), 0x300000 + 2 * std::string("\n\n ... skipped 1024 kbytes ...\n\n").size());
    EXPECT_NE(windowed.find("\n\n ... skipped 1024 kbytes ...\n\n"), std::string::npos);
}

// recordLog does not throw when it fails: it still returns a handle, and the reason arrives in the
// posted message under that handle.
TEST_F(IAdminServicesTest, LogUploadFailuresArePostedToo) {
    AdminMessages messages;
    const std::string empty = dir() / "empty.log";
    { std::ofstream out(empty); }
    struct Case {
        std::string path;
        bool networkUp;
        int code;
    } cases[] = {
        {empty, true, 7168}, {dir() / "missing.log", true, 7168}, {dir() / "small.log", false, 3111}};
    { std::ofstream(dir() / "small.log") << "a few lines\n"; }
    // The case without a network has to stay last, because the shutdown is not undone within the
    // loop and would change the result of any case after it.
    for (const Case& c : cases) {
        if (!c.networkUp)
            NetApp::shutdown();
        const uint32_t handle = IAdmin::recordLog(c.path, "crash log", "oak.school", true);
        std::vector<AdminMessages::Entry> posted = messages.take();
        ASSERT_EQ(posted.size(), 1u) << c.path;
        CountedPointer<VDictionary> result = posted[0].argument.toVDictionary();
        EXPECT_FALSE((*result)["retval"].toBool()) << c.path;
        EXPECT_EQ((*result)["errcode"].toInt32(), c.code) << c.path;
        EXPECT_EQ((*result)["handle"].toInt32(), static_cast<int32_t>(handle));
        EXPECT_FALSE((*result)["errMessage"].toString().empty()) << c.path;
    }
    // All three cases fail before anything is sent, so the server has seen no upload.
    EXPECT_EQ(server.count("recordLog"), 0);
}

// Background work and queued messages: an upload that is not waited for, then requests passed on
// to the server whose replies come back as messages of the caller's choice, and the commands
// refused there.
TEST_F(IAdminServicesTest, AsynchronousUploadAndPassThrough) {
    AdminMessages messages;
    server.answer("recordLog", g()["reply_record_log"]);
    { std::ofstream(dir() / "small.log") << "a few lines\n"; }
    const uint32_t handle = IAdmin::recordLog(dir() / "small.log", "crash log", "oak.school", false);
    std::vector<AdminMessages::Entry> posted;
    // The upload may finish at any time after the call returns, so the messages are polled. They
    // are gathered in `posted` because take() hands out each message once.
    ASSERT_TRUE(testsupport::waitFor([&] {
        for (auto& e : messages.take())
            posted.push_back(std::move(e));
        return !posted.empty();
    }));
    EXPECT_EQ((*posted[0].argument.toVDictionary())["handle"].toInt32(), static_cast<int32_t>(handle));
    EXPECT_EQ(inflatedUpload(), storageString("a few lines\n"));

    // Pass-through: the reply as a message of the caller's names.
    server.answer("getBadges", g()["reply_getBadges"]);
    admintest::AdminMessages none;
    // Collects the numbers delivered to it. The handler is bound to this very object, so the
    // recorder has to stay in place while messages are being processed.
    struct Recorder {
        void onMessage(const CountedPointer<IThreadMessage>& m) { values.push_back(m->argument().toInt32()); }
        std::vector<int> values;
        IThreadMessageHandler<Recorder> handler{&Recorder::onMessage, this};
    } recorder;
    recorder.handler.RegisterFor(UniqueString::Get("Badges"));
    // The last two names are the class and the command of the message to post. The recorder
    // receives it because it registered for the class "Badges".
    admin()->RequestServer("getBadges", IVariant("week"), false, "Badges", "Got");
    expectRequest("getBadges", true);
    // The reply is only queued until this call, which delivers it on the calling thread.
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(recorder.values, (std::vector<int>{99}));
    // The request is still made, but without a class there is no one to address and the reply is
    // dropped.
    admin()->RequestServer("getBadges", IVariant("week"), false, "", "Got");
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(recorder.values.size(), 1u) << "no class: nothing posted";
    // true means in the background here, the reverse of recordLog, where true waits for the end.
    admin()->RequestServer("getBadges", IVariant("week"), true, "Badges", "Got");
    ASSERT_TRUE(testsupport::waitFor([&] {
        // The queue has to be worked off inside the poll: the background thread only adds the
        // message, and the recorder sees it when this thread processes it.
        IThreadMessage::ProcessQueue();
        return recorder.values.size() == 2;
    }));

    // This client's own commands, and commands outside the configured list, are refused.
    for (const char* own : {"login", "logoff", "permissions", "recordLog"})
        EXPECT_EQ(thrownBy([&] { admin()->RequestServer(own, IVariant(), false, "", ""); }).code(), 3075)
            << own;
    // The permitted commands are a comma-separated list, and the blank after the comma is no part
    // of a name. "getPoints" is not in it and is refused with 3075, while "getBadges" still goes
    // through.
    MemoryConfig config;
    config.insert("AppConfig", "RequestServerCommands", IVariant("getBadges, getStars"));
    IAdmin::configure(config);
    EXPECT_EQ(thrownBy([&] { admin()->RequestServer("getPoints", IVariant(), false, "", ""); }).code(), 3075);
    admin()->RequestServer("getBadges", IVariant("week"), false, "", "");
    // configure() is static and its setting does not belong to the fixture, so this test's list is
    // replaced before the test ends.
    config.insert("AppConfig", "RequestServerCommands", IVariant(""));
    IAdmin::configure(config);
    // The refusal comes before anything is sent, so the server has not seen the command.
    EXPECT_EQ(server.count("getPoints"), 0);
}

} // namespace iadminservicestest
