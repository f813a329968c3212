// The builder's learner step over small courses of the test: passwords and single-sign-on tokens become crypt
// texts that the project's Password accepts for them (and no clear text stays in the built file), the other
// keys and the accounts' own sections are copied, the same sources give the same bytes; accounts without a
// password, with a bad or shared oid, with a shared token, and sections named twice are refused, and nothing
// is written then.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "CourseBuild/CourseBuild.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Crypto/Password.h"
#include "Utils/Values/IVariant.h"

namespace courselearnersbuildtest {

namespace fs = std::filesystem;

class CourseLearnersBuildTest : public testing::Test {
protected:
    // Runs the learner step over `learners` (the source learners.ini) into a fresh output folder.
    bool build(const std::string& learners) {
        fs::remove_all(m_dir / "out");
        fs::create_directories(m_dir / "src");
        fs::create_directories(m_dir / "out");
        std::ofstream(m_dir / "src/learners.ini", std::ios::trunc) << learners;
        m_ctx = std::make_unique<coursebuild::BuildContext>();
        m_ctx->source = m_dir / "src";
        m_ctx->output = m_dir / "out";
        m_ctx->courseIni =
            std::make_unique<ConfigFile>(QXString<char>((m_dir / "out/course.ini").c_str()), true);
        m_ctx->courseIni->insert("Course", "Name", IVariant("Tiny"));
        return coursebuild::buildLearners(*m_ctx);
    }
    std::string built(const std::string& section, const char* key) {
        ConfigFile out(QXString<char>((m_dir / "out/learners.ini").c_str()), false);
        return out.findValue(QXString<char>(section.c_str()), key, IVariant("<none>"), false)
            .toString()
            .c_str();
    }
    std::string errors() const {
        std::string all;
        for (const std::string& e : m_ctx->errors)
            all += e + "\n";
        return all;
    }

    testsupport::ScopedTempDir m_dir;
    std::unique_ptr<coursebuild::BuildContext> m_ctx;
};

TEST_F(CourseLearnersBuildTest, SecretsBecomeCryptTextsAndTheRestIsCopied) {
    const std::string sources =
        "[ada]\nPassword = ada-counts-2\nSSOToken = tok-ada\nOid = 1001\nFirstName = Ada\n"
        "Permissions = learner, printing\n\n[ada.Data]\nFavourite = numbers\n\n"
        "[ben]\nPassword = ben-paints-7\nOid = 1002\n";
    ASSERT_TRUE(build(sources)) << errors();
    struct Secret {
        const char* account;
        const char* key;
        const char* clear;
    };
    for (const Secret& s :
         {Secret{"ada", "PasswordHash", "ada-counts-2"}, Secret{"ada", "SSOTokenHash", "tok-ada"},
          Secret{"ben", "PasswordHash", "ben-paints-7"}}) {
        const std::string crypt = built(s.account, s.key);
        EXPECT_EQ(crypt.substr(0, 3), "$1$") << s.key;
        EXPECT_EQ(std::string(Password(s.clear, QXString<char>(crypt)).cryptText()), crypt) << s.key;
        EXPECT_NE(std::string(Password(std::string(s.clear) + "x", QXString<char>(crypt)).cryptText()),
                  crypt);
    }
    // The token's salt is not the password's.
    EXPECT_NE(built("ada", "PasswordHash").substr(0, 12), built("ada", "SSOTokenHash").substr(0, 12));
    EXPECT_EQ(built("ben", "SSOTokenHash"), "<none>");
    EXPECT_EQ(built("ada", "Permissions"), "learner, printing");
    EXPECT_EQ(built("ada", "FirstName"), "Ada");
    EXPECT_EQ(built("ada.Data", "Favourite"), "numbers");
    const std::string bytes = testsupport::readFile(m_dir / "out/learners.ini");
    for (const char* clear : {"ada-counts-2", "ben-paints-7", "tok-ada", "Password =", "SSOToken ="})
        EXPECT_EQ(bytes.find(clear), std::string::npos) << clear;

    ASSERT_TRUE(build(sources));
    EXPECT_EQ(testsupport::readFile(m_dir / "out/learners.ini"), bytes) << "the same bytes again";
}

TEST_F(CourseLearnersBuildTest, FaultyAccountsAreRefusedAndNothingIsWritten) {
    struct Case {
        const char* sources;
        const char* error;
    };
    const Case cases[] = {
        {"[ada]\nOid = 1\n", "[ada] has no Password"},
        {"[ada]\nPassword = p\nOid = 0\n", "[ada] needs an Oid of 1 to 2147483647"},
        {"[ada]\nPassword = p\nOid = 2147483648\n", "[ada] needs an Oid of 1 to 2147483647"},
        {"[ada]\nPassword = p\nOid = 5\n[ben]\nPassword = q\nOid = 5\n", "[ben] has the Oid of [ada]"},
        {"[ada]\nPassword = p\nOid = 1\nSSOToken = t\n[ben]\nPassword = q\nOid = 2\nSSOToken = t\n",
         "[ben] has the SSOToken of [ada]"},
        // The reader would merge these into one account.
        {"[ada]\nPassword = p\nOid = 1\n[ada]\nOid = 2\n", "[ada] is named more than once"},
        {"[ada]\nPassword = p\nOid = 1\n  [ ADA ]\nPassword = q\n", "[ADA] is named more than once"},
        {"[ada]\nPassword = p\nOid = 1\n[ada.Data]\nA = 1\n[ada.Data]\nB = 2\n",
         "[ada.Data] is named more than once"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(build(c.sources)) << c.sources;
        EXPECT_NE(errors().find(c.error), std::string::npos) << c.sources << "\n" << errors();
        EXPECT_FALSE(fs::exists(m_dir / "out/learners.ini")) << c.sources;
    }
}

} // namespace courselearnersbuildtest
