// Sharing logins with the local peer group through a recording group of the test: what is sent (the whole
// section to a member, the crypt text only enciphered; nothing of the token, user id or permissions to anyone
// else), what is taken (only user sections, from members), the newer copy by "SERVER_TIME", an offline first
// login through a member, and the null group.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NetClient/AdminTestSupport.h"
#include "Utils/Crypto/Password.h"

namespace iadminpeertest {

using admintest::AdminFixture;
using admintest::RecordingGroup;

using Section = VDictionary::base_type;

VDictionary userSection(uint32_t serverTime) {
    VDictionary section;
    section["LOGIN_ID"] = IVariant("ann");
    section["DOMAIN"] = IVariant("oak.school");
    section["PASSWORD"] = IVariant(Password("Pw-Secret-41", "").cryptText());
    section["OID"] = IVariant(1234u);
    section["CLASSNAME"] = IVariant("TOKEN-abc-987");
    section["DESCRIPTION"] = IVariant("Ann");
    section["permissions"] = IVariant(IVariant::VArray{IVariant("chat")});
    if (serverTime)
        section["SERVER_TIME"] = IVariant(ITime(serverTime));
    return section;
}

struct Answer {
    bool newer = false;
    QXString<char> section;
    VDictionary values;
};

Answer read(Request& r) {
    Answer a;
    r >> a.newer;
    if (a.newer)
        r >> a.section >> static_cast<Section&>(a.values);
    return a;
}

class IAdminPeerTest : public AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        LocalPeerGroup::install(&group);
        IAdmin::startPeerShare();
    }
    void TearDown() override {
        AdminFixture::TearDown();
        LocalPeerGroup::install(nullptr);
    }

    // Asks for a section as a peer would; the answer.
    Answer ask(const char* section, uint32_t time, bool fromMember, bool enciphered) {
        Request r(group.interfaceName(), "LoginUpdateRequest");
        r << QXString<char>(section) << ITime(time);
        EXPECT_TRUE(
            group.deliver(r, fromMember ? group.memberCaller() : Endpoint("127.0.0.77", 4100), enciphered));
        return read(group.lastAnswer);
    }
    bool notify(const char* section, const VDictionary& values, bool fromMember = true) {
        Request r(group.interfaceName(), "LoginUpdateNotify");
        r << QXString<char>(section) << static_cast<const Section&>(values);
        return group.deliver(r, fromMember ? group.memberCaller() : Endpoint("127.0.0.77", 4100), false);
    }

    RecordingGroup group;
};

TEST_F(IAdminPeerTest, JoiningAndLeavingTheGroup) {
    EXPECT_EQ(group.users, 1);
    EXPECT_EQ(group.handlers.size(), 2u);
    IAdmin::startPeerShare(); // held already: nothing more
    EXPECT_EQ(group.users, 1);
    IAdmin::deinitialize();
    EXPECT_EQ(group.users, 0);
    EXPECT_TRUE(group.handlers.empty());

    // Without a stand-in: the group registry, but no configured name, so nothing is joined or sent.
    LocalPeerGroup::install(nullptr);
    EXPECT_EQ(LocalPeerGroup::getGroupName(), "");
    EXPECT_EQ(LocalPeerGroup::findOrCreate("any")->interfaceName(), "LocalPeer::any");
    EXPECT_FALSE(LocalPeerGroup::findOrCreate(""));
    IAdmin::initialize(dir().path().c_str());
    IAdmin::startPeerShare();
    EXPECT_EQ(group.users, 0);
    NetApp::shutdown();
    IAdmin::saveCachedInfo("ann.oak.school", userSection(100));
    EXPECT_EQ(admin()->login("ann.oak.school", "Pw-Secret-41", ""), IAdmin::loginOk);
    admin()->informGroupOfLatestLogin();
    EXPECT_TRUE(group.notified.empty());
    EXPECT_TRUE(group.asked.empty());
}

TEST_F(IAdminPeerTest, RequestsAreAnsweredWithTheNewerCopyOfUserAndConfigSectionsOnly) {
    IAdmin::saveCachedInfo("ann.oak.school", userSection(1000));
    VDictionary config;
    config["SERVER_TIME"] = IVariant(ITime(500));
    IAdmin::saveCachedInfo("CONFIG.oak", config);
    VDictionary authOnly = userSection(0);
    IAdmin::saveCachedInfo("bob.oak.school", authOnly);
    IAdmin::saveCachedInfo("HISTORY", config);
    IAdmin::saveCachedInfo("CachedStartingPoints", config);

    // Enciphered from a member: the whole section, crypt text, id, token and permissions.
    Answer a = ask("ann.oak.school", 999, true, true);
    ASSERT_TRUE(a.newer);
    EXPECT_EQ(a.section, "ann.oak.school");
    EXPECT_EQ(a.values.count("PASSWORD"), 1u);
    EXPECT_EQ(a.values["DESCRIPTION"].toString(), "Ann");
    EXPECT_EQ(a.values["OID"].toInt32(), 1234);
    EXPECT_EQ(a.values["CLASSNAME"].toString(), "TOKEN-abc-987");
    ASSERT_EQ(a.values["permissions"].toVArray().size(), 1u);
    EXPECT_EQ(a.values["permissions"].toVArray()[0].toString(), "chat");
    EXPECT_TRUE(group.lastAnswer.secure()) << "the answer goes back enciphered";

    // Plain from a member: no crypt text, the rest of the section.
    a = ask("ann.oak.school", 0, true, false);
    EXPECT_EQ(a.values.count("PASSWORD"), 0u);
    EXPECT_EQ(a.values["CLASSNAME"].toString(), "TOKEN-abc-987");
    // From outside the group, even enciphered: no crypt text, id, token or permissions.
    a = ask("ann.oak.school", 0, false, true);
    ASSERT_TRUE(a.newer);
    for (const char* key : {"PASSWORD", "OID", "CLASSNAME", "permissions"})
        EXPECT_EQ(a.values.count(key), 0u) << key;
    EXPECT_EQ(a.values["DESCRIPTION"].toString(), "Ann");

    // Equal or later times, a section without a time, foreign names: false.
    EXPECT_FALSE(ask("ann.oak.school", 1000, true, true).newer);
    EXPECT_FALSE(ask("ann.oak.school", 5000, true, true).newer);
    EXPECT_FALSE(ask("bob.oak.school", 0, true, true).newer);
    EXPECT_FALSE(ask("HISTORY", 0, true, true).newer);
    EXPECT_FALSE(ask("CachedStartingPoints", 0, true, true).newer);
    EXPECT_FALSE(ask("nobody.oak", 0, true, true).newer);
    // Configuration sections are answered.
    a = ask("CONFIG.oak", 0, true, true);
    EXPECT_TRUE(a.newer);
    EXPECT_EQ(a.section, "CONFIG.oak");

    Request other(group.interfaceName(), "COUpdateRequest");
    EXPECT_FALSE(group.deliver(other, group.memberCaller(), false));
}

TEST_F(IAdminPeerTest, NoticesFromMembersReplaceOlderOrEqualCopiesWholeButTheMissingCryptText) {
    IAdmin::saveCachedInfo("ann.oak.school", userSection(1000));
    const QXString<char> crypt = [] {
        VDictionary d;
        IAdmin::loadCachedInfo("ann.oak.school", d);
        return d["PASSWORD"].toString();
    }();

    VDictionary incoming;
    incoming["LOGIN_ID"] = IVariant("ann");
    incoming["DESCRIPTION"] = IVariant("Ann from the peer");
    incoming["SERVER_TIME"] = IVariant(ITime(1000)); // equal: the notice wins
    incoming["OID"] = IVariant(77u);
    incoming["CLASSNAME"] = IVariant("TOKEN-new-555");
    incoming["permissions"] = IVariant(IVariant::VArray{IVariant("chat"), IVariant("mail")});
    EXPECT_TRUE(notify("ann.oak.school", incoming));
    VDictionary cached;
    ASSERT_TRUE(IAdmin::loadCachedInfo("ann.oak.school", cached));
    EXPECT_EQ(cached["DESCRIPTION"].toString(), "Ann from the peer");
    EXPECT_EQ(cached["OID"].toInt32(), 77);
    EXPECT_EQ(cached["CLASSNAME"].toString(), "TOKEN-new-555");
    ASSERT_EQ(cached["permissions"].toVArray().size(), 2u);
    EXPECT_EQ(cached["permissions"].toVArray()[1].toString(), "mail");
    EXPECT_EQ(cached["PASSWORD"].toString(), crypt) << "a copy without the crypt text keeps ours";

    // Older: the cached copy stays.
    incoming["DESCRIPTION"] = IVariant("stale");
    incoming["SERVER_TIME"] = IVariant(ITime(999));
    EXPECT_TRUE(notify("ann.oak.school", incoming));
    IAdmin::loadCachedInfo("ann.oak.school", cached);
    EXPECT_EQ(cached["DESCRIPTION"].toString(), "Ann from the peer");

    // From outside the group, foreign names and configuration sections: never taken.
    incoming["DESCRIPTION"] = IVariant("outsider");
    incoming["CLASSNAME"] = IVariant("FORGED-TOKEN");
    incoming["SERVER_TIME"] = IVariant(ITime(5000));
    EXPECT_TRUE(notify("ann.oak.school", incoming, false));
    IAdmin::loadCachedInfo("ann.oak.school", cached);
    EXPECT_EQ(cached["DESCRIPTION"].toString(), "Ann from the peer");
    EXPECT_EQ(cached["CLASSNAME"].toString(), "TOKEN-new-555");
    for (const char* foreign : {"HISTORY", "CachedStartingPoints", "CONFIG.oak"}) {
        EXPECT_TRUE(notify(foreign, incoming));
        VDictionary none;
        EXPECT_FALSE(IAdmin::loadCachedInfo(foreign, none)) << foreign;
    }
}

TEST_F(IAdminPeerTest, LoginsAreToldToTheGroupWithoutTheCryptText) {
    NetApp::shutdown();
    IAdmin::saveCachedInfo("ann.oak.school", userSection(1000));
    EXPECT_EQ(admin()->login("ann.oak.school", "Pw-Secret-41", ""), IAdmin::loginOk);
    ASSERT_EQ(group.asked.size(), 1u) << "the offline login asked the group first";
    Request& asked = group.asked[0];
    EXPECT_TRUE(asked.secure());
    QXString<char> section;
    ITime time(0);
    asked >> section >> time;
    EXPECT_EQ(section, "ann.oak.school");
    EXPECT_EQ(time.seconds(), 1000);

    admin()->saveLocalInfoToCache(true, "ann", "oak.school", "Pw-Secret-41");
    admin()->informGroupOfLatestLogin();
    ASSERT_EQ(group.notified.size(), 1u);
    Request& told = group.notified[0];
    EXPECT_EQ(told.command(), "LoginUpdateNotify");
    VDictionary values;
    told >> section >> static_cast<Section&>(values);
    EXPECT_EQ(section, "ann.oak.school");
    EXPECT_EQ(values.count("PASSWORD"), 0u) << "a notice travels plain";
    for (const char* key : {"OID", "CLASSNAME", "permissions", "SERVER_TIME"})
        EXPECT_EQ(values.count(key), 1u) << key;
}

TEST_F(IAdminPeerTest, AFirstOfflineLoginWorksThroughAMemberThatHoldsTheUser) {
    NetApp::shutdown();
    EXPECT_EQ(admin()->login("ann.oak.school", "Pw-Secret-41", ""), IAdmin::netFailure) << "nobody answers";

    const VDictionary theirs = userSection(2000);
    std::string answeredSection = "ann.oak.school";
    std::vector<int64_t> askedTimes;
    group.members.push_back([&](Request& r) {
        QXString<char> section;
        ITime time(0);
        r >> section >> time;
        askedTimes.push_back(time.seconds());
        r.reset();
        r << true << QXString<char>(answeredSection) << static_cast<const Section&>(theirs);
        return true;
    });
    // A member answering with another user's section is not taken.
    answeredSection = "eve.oak.school";
    EXPECT_EQ(admin()->login("ann.oak.school", "Pw-Secret-41", ""), IAdmin::netFailure);
    VDictionary none;
    EXPECT_FALSE(IAdmin::loadCachedInfo("eve.oak.school", none));

    answeredSection = "ann.oak.school";
    // Taken from the member: a wrong password is wrong.
    EXPECT_EQ(admin()->login("ann.oak.school", "wrong", ""), IAdmin::authFailure);
    EXPECT_EQ(admin()->login("ann.oak.school", "Pw-Secret-41", ""), IAdmin::loginOk);
    EXPECT_EQ(askedTimes, (std::vector<int64_t>{0, 0, 2000}))
        << "asked with no copy, then with the taken one";
    EXPECT_EQ(admin()->description(), "Ann");
    VDictionary cached;
    ASSERT_TRUE(IAdmin::loadCachedInfo("ann.oak.school", cached));
    EXPECT_EQ(cached["permissions"].toVArray().size(), 1u);
    // The session opens as the learner the server knows: her id and token from the member's copy.
    EXPECT_EQ(admin()->authToken().user, 1234u);
    EXPECT_EQ(admin()->authToken().token, "TOKEN-abc-987");
}

} // namespace iadminpeertest
