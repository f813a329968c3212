// The learner accounts: courses/<name>/learners.ini (sample passwords in the clear) into the built course's
// learners.ini, where each "Password" becomes "PasswordHash", the project's crypt text. The salt of each hash
// comes from the course's and the account's names, so the same sources give the same bytes; it is unique per
// account, which is all a salt is for.
#include <cryptopp/base64.h>
#include <cryptopp/sha.h>

#include "CourseBuild/CourseBuild.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Crypto/Password.h"
#include "Utils/Values/IVariant.h"

namespace coursebuild {

namespace {

// Eight Base64 characters of the SHA-256 digest of the course's and the account's names.
std::string saltOf(const std::string& course, const std::string& account) {
    const std::string input = course + '\0' + account;
    std::string encoded;
    CryptoPP::SHA256 sha;
    CryptoPP::StringSource(
        input, true,
        new CryptoPP::HashFilter(sha, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), false)));
    return encoded.substr(0, 8);
}

} // namespace

bool buildLearners(BuildContext& ctx) {
    const std::filesystem::path source = ctx.source / "learners.ini";
    std::error_code error;
    if (!std::filesystem::exists(source, error))
        return true; // a course without accounts of its own
    ConfigFile accounts(QXString<char>(source.string().c_str()), false);
    ConfigFile out(QXString<char>((ctx.output / "learners.ini").string().c_str()), true);
    const std::string course =
        ctx.courseIni->findValue("Course", "Name", IVariant(""), false).toString().c_str();
    AConfigFile::NameSet sections;
    accounts.keys(sections);
    bool ok = true;
    for (const QXString<char>& section : sections) {
        const VDictionary* keys = accounts.findSection(section);
        if (keys == nullptr)
            continue;
        VDictionary written;
        for (const auto& [key, value] : *keys)
            if (key != "Password")
                written[key] = value;
        // Dotted sections ("<name>.Data") belong to an account and are copied as they are.
        if (section.find('.') == QXString<char>::npos) {
            const QXString<char> password =
                accounts.findValue(section, "Password", IVariant(""), false).toString();
            const int64_t oid = accounts.findValue(section, "Oid", IVariant(0), false).toInt64();
            if (password.empty()) {
                ok = ctx.fail(source, std::string("[") + section.c_str() + "] has no Password");
                continue;
            }
            if (oid <= 0 || oid > 0x7FFFFFFF) {
                ok = ctx.fail(source,
                              std::string("[") + section.c_str() + "] needs an Oid of 1 to 2147483647");
                continue;
            }
            const Password hashed(password, QXString<char>(saltOf(course, section.c_str()).c_str()));
            written["PasswordHash"] = IVariant(hashed.cryptText());
        }
        out.insert(section, written);
    }
    if (!ok)
        return false;
    if (!out.commit())
        return ctx.fail(ctx.output / "learners.ini", "cannot write");
    return true;
}

} // namespace coursebuild
