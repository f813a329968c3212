// The login cache: what "login.xcf" holds on disk (enciphered, modes 0700 and 0600, no secret in its
// bytes), a file of the legacy cipher re-enciphered, damaged files deleted and an empty cache made, the keys
// as settings, the domain history, the starting points and a cache that cannot be opened.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <filesystem>

#include <gtest/gtest.h>

#include "NetClient/AdminTestSupport.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FailingWrites.h"
#include "Utils/Crypto/ABlockCipherImpl.h"
#include "Utils/Crypto/KeySetting.h"
#include "Utils/Crypto/Password.h"
#include "Utils/Crypto/XConfigFile.h"

namespace iadmincachetest {

using admintest::AdminFixture;

// A file that cannot be opened gives an empty string and no error, so a caller comparing contents
// sees a missing file as empty.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content. The stream is closed on return, so the cache can be opened on the
// new bytes straight away.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

unsigned modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky: a
    // regular file's 0100600 becomes 0600. If stat fails, the zeroed structure gives 0.
    return info.st_mode & 07777;
}

// The two ciphers take their key functions in different forms: this one returns the bytes, the one
// below fills a block and reports success. Both look the setting up at each call, so a key changed
// during a test is seen by the next cipher that asks.
const ByteString& legacyKey() {
    return Security::KeySetting::find("LoginCacheLegacyKey")->bytes();
}

bool defaultKey(CryptoPP::SecByteBlock& key) {
    return Security::KeySetting::find("LoginCacheKey")->get(key);
}

// Whether the file opens with the cipher (and holds the section).
template <class Cipher, class KeyFn> bool opensWith(const std::string& path, KeyFn key, const char* section) {
    Cipher cipher(key);
    try {
        // Reading with the wrong cipher or key ends in an exception or in a section that is not
        // found, and both count as not opened. The cipher is declared before the file and so
        // outlives it.
        XConfigFile file(path, &cipher, false);
        return file.findSection(section) != nullptr;
    } catch (const IException&) {
        return false;
    }
}

VDictionary userSection() {
    VDictionary section;
    section["LOGIN_ID"] = IVariant("ann");
    section["DOMAIN"] = IVariant("oak.school");
    // The section holds the crypt text, as an offline login checks the typed password against it;
    // the plain password is not put into the cache.
    section["PASSWORD"] = IVariant(Password("Pw-Secret-41", "").cryptText());
    section["OID"] = IVariant(1234u);
    section["CLASSNAME"] = IVariant("TOKEN-abc-987");
    section["AvatarInfo"] = IVariant("3 4 5 ");
    section["SCHOOL_YEAR"] = IVariant(2020);
    return section;
}

void expectNoSecretIn(const std::string& bytes, const std::string& crypt) {
    // Looks for the password, the token and the exact crypt text, and also for "$1$", the usual
    // start of an MD5 crypt string, which would betray a crypt text other than the one passed in.
    for (const std::string& secret :
         {std::string("Pw-Secret-41"), std::string("TOKEN-abc-987"), crypt, std::string("$1$")})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
}

class IAdminCacheTest : public AdminFixture {
protected:
    std::string cacheFolder() const { return dir().path() + "/cache"; }
    // Stands in for a restart of the program: closing and initializing again makes the cache come
    // from disk and not from memory.
    void reopen() {
        IAdmin::deinitialize();
        IAdmin::initialize(dir().path().c_str());
    }
};

TEST_F(IAdminCacheTest, TheFileIsEncipheredPrivateAndHoldsNoSecret) {
    // Without a connection the login further down is decided by the cache alone.
    NetApp::shutdown();
    const VDictionary section = userSection();
    IAdmin::saveCachedInfo("ann.oak.school", section);
    EXPECT_EQ(modeOf(cacheFolder()), 0700u);
    EXPECT_EQ(modeOf(cacheFile()), 0600u);
    const std::string crypt = section.at("PASSWORD").toString();
    expectNoSecretIn(fileBytes(cacheFile()), crypt);
    // The extra parentheses are needed because the macro would otherwise split its argument at the
    // comma between the template arguments.
    EXPECT_TRUE((opensWith<Security::QXBlockCipherDefault>(cacheFile(), &defaultKey, "ann.oak.school")));

    // Read back after a restart, and an offline login with the stored crypt text.
    reopen();
    EXPECT_EQ(modeOf(cacheFile()), 0600u);
    EXPECT_EQ(admin()->login("ann.oak.school", "Pw-Secret-41", ""), IAdmin::loginOk);
    EXPECT_EQ(admin()->avatarSettings(), (std::vector<int32_t>{3, 4, 5})) << "the trailing blank adds none";
    EXPECT_EQ(admin()->schoolYear(), 2020);
    EXPECT_EQ(admin()->authToken().token, "TOKEN-abc-987");
}

TEST_F(IAdminCacheTest, ALegacyFileIsReadThenReEncipheredWithTheDefaultCipher) {
    // The cache is closed first, so that the file written here with the legacy cipher is the one
    // the next initialize reads and no open cache writes over it.
    IAdmin::deinitialize();
    const VDictionary section = userSection();
    {
        // The inner block closes the file before it is opened again below, and the file is
        // destroyed before the cipher it points to.
        Security::QXBlockCipherLegacy legacy(&legacyKey);
        XConfigFile file(cacheFile(), &legacy, true);
        file.insert("ann.oak.school", section);
        ASSERT_TRUE(file.commit());
    }
    // Confirms the starting point: without it, the later check that the legacy cipher fails would
    // prove nothing about re-enciphering.
    ASSERT_TRUE((opensWith<Security::QXBlockCipherLegacy>(cacheFile(), &legacyKey, "ann.oak.school")));
    IAdmin::initialize(dir().path().c_str());
    NetApp::shutdown();
    EXPECT_EQ(admin()->login("ann.oak.school", "Pw-Secret-41", ""), IAdmin::loginOk);

    IAdmin::StoreDomainHistory("elm.school"); // any write re-enciphers the whole file
    EXPECT_FALSE((opensWith<Security::QXBlockCipherLegacy>(cacheFile(), &legacyKey, "ann.oak.school")));
    EXPECT_TRUE((opensWith<Security::QXBlockCipherDefault>(cacheFile(), &defaultKey, "ann.oak.school")));
    expectNoSecretIn(fileBytes(cacheFile()), section.at("PASSWORD").toString());
    EXPECT_EQ(modeOf(cacheFile()), 0600u);
}

// A login cache whose drive refuses the write (full, failing, read-only, forbidden): the write is said with
// the system's reason, the login stays usable from memory, and the file on disk is as it was.
TEST_F(IAdminCacheTest, AWriteTheDriveRefusesIsSaidAndTheLoginStaysInMemory) {
    NetApp::shutdown();
    IAdmin::saveCachedInfo("ann.oak.school", userSection());
    const std::string before = fileBytes(cacheFile());
    for (int error : {ENOSPC, EIO, EROFS, EACCES}) {
        SCOPED_TRACE(std::strerror(error));
        CapturedLog log;
        VDictionary changed = userSection();
        // A different year in each round, so the value read back must come from this round's
        // refused write. Where ENOSPC is 28, for example, the year is 2028.
        changed["SCHOOL_YEAR"] = IVariant(2000 + error);
        std::string why;
        ASSERT_TRUE(testsupport::withFailingWrites(
            error, [&] { IAdmin::saveCachedInfo("ann.oak.school", changed); }, &why))
            << why;
        EXPECT_EQ(log.linesWith("Cannot write " + cacheFile() + ": " + std::strerror(error)).size(), 1u)
            << testing::PrintToString(log.lines());
        VDictionary read;
        ASSERT_TRUE(IAdmin::loadCachedInfo("ann.oak.school", read));
        EXPECT_EQ(read["SCHOOL_YEAR"].toInt32(), 2000 + error);
        // The file still equals the copy taken before the loop, so none of the refused writes
        // truncated it or left a partial one behind.
        EXPECT_EQ(fileBytes(cacheFile()), before);
    }
}

TEST_F(IAdminCacheTest, ADamagedFileIsSetAsideAndAnEmptyCacheMade) {
    NetApp::shutdown();
    IAdmin::saveCachedInfo("ann.oak.school", userSection());
    IAdmin::deinitialize();
    const std::string whole = fileBytes(cacheFile());
    // Makes sure that cutting seven bytes and altering the middle one leave a file of real size to
    // be judged damaged.
    ASSERT_GT(whole.size(), 64u);

    struct Damage {
        const char* what;
        std::string bytes;
    };
    std::string flipped = whole;
    // Flips a single bit in the middle and keeps the length, so the damage can be noticed from the
    // content alone.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
    const Damage damages[] = {{"cut", whole.substr(0, whole.size() - 7)},
                              {"bit flipped", flipped},
                              {"one byte", whole.substr(0, 1)}};
    for (const Damage& d : damages) {
        writeBytes(cacheFile(), d.bytes);
        CapturedLog log;
        IAdmin::initialize(dir().path().c_str());
        // The line is checked by its beginning and its end, each found once, which leaves the
        // reason in the parentheses free to differ between the kinds of damage.
        EXPECT_EQ(log.linesWith("The login cache " + cacheFile() + " is damaged (").size(), 1u) << d.what;
        EXPECT_EQ(log.linesWith("): set aside as " + cacheFile() + ".damaged").size(), 1u) << d.what;
        EXPECT_EQ(fileBytes(cacheFile() + ".damaged"), d.bytes) << "kept as it was: " << d.what;
        // Removed so that the next round's check cannot be met by the copy this round left.
        std::filesystem::remove(cacheFile() + ".damaged");
        VDictionary none;
        EXPECT_FALSE(IAdmin::loadCachedInfo("ann.oak.school", none)) << d.what;
        // The empty cache exists in memory only at first; the file appears with the first write,
        // which the next lines make.
        EXPECT_FALSE(IFile::exists(cacheFile())) << d.what;
        IAdmin::StoreDomainHistory("oak.school"); // the empty cache works
        EXPECT_TRUE((opensWith<Security::QXBlockCipherDefault>(cacheFile(), &defaultKey, "HISTORY")))
            << d.what;
        // Closed before the next round writes its damaged bytes, as initialize has to read the
        // file anew.
        IAdmin::deinitialize();
    }
}

TEST_F(IAdminCacheTest, TheKeysAreSettings) {
    NetApp::shutdown();
    IAdmin::saveCachedInfo("ann.oak.school", userSection());
    IAdmin::deinitialize();
    // The length is passed explicitly and matches the 32 characters of the text, without the
    // closing zero.
    Security::KeySetting::find("LoginCacheKey")
        ->set(ByteString(reinterpret_cast<const unsigned char*>("an installation's own key 32byte"), 32));
    IAdmin::initialize(dir().path().c_str()); // neither cipher reads the old file any more
    VDictionary none;
    EXPECT_FALSE(IAdmin::loadCachedInfo("ann.oak.school", none));
    IAdmin::saveCachedInfo("bob.elm", userSection());
    IAdmin::deinitialize();
    // The setting is looked up by name and shared by the whole process, so it is put back both for
    // the check below and for the tests that follow.
    Security::KeySetting::find("LoginCacheKey")->reset();
    EXPECT_FALSE((opensWith<Security::QXBlockCipherDefault>(cacheFile(), &defaultKey, "bob.elm")))
        << "written with the installation's key";
    IAdmin::initialize(dir().path().c_str());
}

TEST_F(IAdminCacheTest, DomainHistoryAndStartingPoints) {
    IVariant history;
    IAdmin::GetDomainHistory(history);
    EXPECT_EQ(history.type(), IVariant::kDictionary) << "an empty dictionary, not null";
    EXPECT_TRUE(history.toVDictionary()->empty());
    IAdmin::StoreDomainHistory("oak.school");
    IAdmin::StoreDomainHistory("elm.school");
    // A domain stored twice is kept once, because the domain is its own key in the dictionary:
    // three calls leave two entries.
    IAdmin::StoreDomainHistory("oak.school");
    IAdmin::GetDomainHistory(history);
    const CountedPointer<VDictionary> domains = history.toVDictionary();
    ASSERT_EQ(domains->size(), 2u);
    EXPECT_EQ((*domains)["elm.school"].toString(), "elm.school");

    // The domain history alone does not count as a previous login; storing starting points for a
    // user does.
    EXPECT_FALSE(IAdmin::HasPreviousLogin());
    std::vector<QXString<char>> points;
    EXPECT_FALSE(IAdmin::LoadCachedStartingPoints(1001, points));
    EXPECT_TRUE(IAdmin::UpdateCachedStartingPoints(1001, {"north", "south"}));
    EXPECT_TRUE(IAdmin::HasPreviousLogin());
    EXPECT_TRUE(IAdmin::LoadCachedStartingPoints(1001, points));
    EXPECT_EQ(points, (std::vector<QXString<char>>{"north", "south"}));
    // A second update replaces the list and does not add to it: "north" and "south" give way to
    // "east".
    EXPECT_TRUE(IAdmin::UpdateCachedStartingPoints(1001, {"east"}));
    // Emptied before the load, so that what is compared afterwards was put there by this load.
    points.clear();
    IAdmin::LoadCachedStartingPoints(1001, points);
    EXPECT_EQ(points, (std::vector<QXString<char>>{"east"}));
    // Each learner's own: another learner of this computer gets none of them, and his own are kept apart.
    points.clear();
    EXPECT_FALSE(IAdmin::LoadCachedStartingPoints(1002, points));
    EXPECT_TRUE(points.empty());
    EXPECT_TRUE(IAdmin::UpdateCachedStartingPoints(1002, {"west"}));
    IAdmin::LoadCachedStartingPoints(1002, points);
    EXPECT_EQ(points, (std::vector<QXString<char>>{"west"}));
    // Not written by itself: the next save of any section, or closing the cache, writes it.
    IAdmin::StoreDomainHistory("pine.school");
    reopen();
    // After reopening, both learners' lists must come from disk, still apart and with the latest
    // values.
    for (const auto& [user, expected] : {std::pair<unsigned, const char*>{1001, "east"}, {1002, "west"}}) {
        points.clear();
        EXPECT_TRUE(IAdmin::LoadCachedStartingPoints(user, points));
        EXPECT_EQ(points, (std::vector<QXString<char>>{expected}));
    }
}

// With the cache closed, saving is silently ignored, loading and updating return false, and the
// history is still a dictionary, so callers need no special case for it.
TEST_F(IAdminCacheTest, WithoutACacheNothingIsFoundOrStored) {
    IAdmin::deinitialize(); // no cache open until the next initialize
    NetApp::shutdown();
    VDictionary section = userSection();
    IAdmin::saveCachedInfo("ann.oak.school", section);
    EXPECT_FALSE(IAdmin::loadCachedInfo("ann.oak.school", section));
    // Offline and without a cache there is nothing to check the password against, so the answer is
    // a network failure even though the password is the right one.
    EXPECT_EQ(admin()->login("ann.oak.school", "Pw-Secret-41", ""), IAdmin::netFailure);
    EXPECT_FALSE(IAdmin::HasPreviousLogin());
    EXPECT_FALSE(IAdmin::UpdateCachedStartingPoints(1001, {"x"}));
    IVariant history;
    IAdmin::GetDomainHistory(history);
    EXPECT_EQ(history.type(), IVariant::kDictionary);
    EXPECT_FALSE(IAdmin::updateCachedInfo("ann.oak.school", section));
}

} // namespace iadmincachetest
