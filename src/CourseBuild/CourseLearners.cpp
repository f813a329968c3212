// The learner accounts: courses/<name>/learners.ini (sample passwords and single-sign-on tokens in the clear)
// into the built course's learners.ini, where each "Password" becomes "PasswordHash" and each "SSOToken"
// becomes "SSOTokenHash", the project's crypt texts; every other key ("Permissions", names, "Oid", ...) is
// copied. The salt of each hash comes from the course's and the account's names, so the same sources give the
// same bytes; it is unique per account and per secret, which is all a salt is for.
//
// Refused: an account without password, an oid outside 1 to 2147483647, two accounts with one oid, two
// accounts with one token, and a section named twice (names compare without case, as logins do).
#include <cryptopp/base64.h>
#include <cryptopp/sha.h>

#include <cctype>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "CourseBuild/CourseBuild.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Crypto/Password.h"
#include "Utils/Values/IVariant.h"

namespace coursebuild {

namespace {

// Eight Base64 characters of the SHA-256 digest of the course's and the account's names (and the secret's
// key, for every secret but the password).
std::string saltOf(const std::string& course, const std::string& account, const std::string& secret) {
    std::string input = course + '\0' + account;
    if (secret != "Password")
        input += '\0' + secret;
    std::string encoded;
    CryptoPP::SHA256 sha;
    CryptoPP::StringSource(
        input, true,
        new CryptoPP::HashFilter(sha, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), false)));
    return encoded.substr(0, 8);
}

std::string lowerCase(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Every section header of the file that appears more than once (the INI reader would merge them silently).
// A header is a line whose first character after blanks is "[": the name runs to the first "]", trimmed.
std::vector<std::string> repeatedSections(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::map<std::string, int> seen;
    std::vector<std::string> repeated;
    for (std::string line; std::getline(in, line);) {
        const size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] != '[')
            continue;
        std::string name = line.substr(start + 1, line.find(']', start) - start - 1);
        const size_t first = name.find_first_not_of(" \t\r");
        const size_t last = name.find_last_not_of(" \t\r");
        name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
        if (++seen[lowerCase(name)] == 2)
            repeated.push_back(name);
    }
    return repeated;
}

} // namespace

bool buildLearners(BuildContext& ctx) {
    const std::filesystem::path source = ctx.source / "learners.ini";
    std::error_code error;
    if (!std::filesystem::exists(source, error))
        return true; // a course without accounts of its own
    bool ok = true;
    for (const std::string& name : repeatedSections(source))
        ok = ctx.fail(source, "[" + name + "] is named more than once") && ok;
    ConfigFile accounts(QXString<char>(source.string().c_str()), false);
    const std::string course =
        ctx.courseIni->findValue("Course", "Name", IVariant(""), false).toString().c_str();
    AConfigFile::NameSet sections;
    accounts.keys(sections);
    std::map<int64_t, std::string> oids;
    std::map<std::string, std::string> tokens;
    std::vector<std::pair<QXString<char>, VDictionary>> built;
    for (const QXString<char>& section : sections) {
        const VDictionary* keys = accounts.findSection(section);
        if (keys == nullptr)
            continue;
        VDictionary written;
        for (const auto& [key, value] : *keys)
            if (key != "Password" && key != "SSOToken")
                written[key] = value;
        // Dotted sections ("<name>.Data") belong to an account and are copied as they are.
        if (section.find('.') == QXString<char>::npos) {
            const std::string account = section.c_str();
            const QXString<char> password =
                accounts.findValue(section, "Password", IVariant(""), false).toString();
            const QXString<char> token =
                accounts.findValue(section, "SSOToken", IVariant(""), false).toString();
            const int64_t oid = accounts.findValue(section, "Oid", IVariant(0), false).toInt64();
            if (password.empty()) {
                ok = ctx.fail(source, "[" + account + "] has no Password");
                continue;
            }
            if (oid <= 0 || oid > 0x7FFFFFFF) {
                ok = ctx.fail(source, "[" + account + "] needs an Oid of 1 to 2147483647");
                continue;
            }
            if (const auto [other, added] = oids.emplace(oid, account); !added) {
                ok = ctx.fail(source, "[" + account + "] has the Oid of [" + other->second + "]");
                continue;
            }
            const Password hashed(password, QXString<char>(saltOf(course, account, "Password").c_str()));
            written["PasswordHash"] = IVariant(hashed.cryptText());
            if (!token.empty()) {
                if (const auto [other, added] = tokens.emplace(token, account); !added) {
                    ok = ctx.fail(source, "[" + account + "] has the SSOToken of [" + other->second + "]");
                    continue;
                }
                const Password tokenHash(token, QXString<char>(saltOf(course, account, "SSOToken").c_str()));
                written["SSOTokenHash"] = IVariant(tokenHash.cryptText());
            }
        }
        built.emplace_back(section, std::move(written));
    }
    // Nothing is written when anything was refused.
    if (!ok)
        return false;
    ConfigFile out(QXString<char>((ctx.output / "learners.ini").string().c_str()), true);
    for (const auto& [section, written] : built)
        out.insert(section, written);
    if (!out.commit())
        return ctx.fail(ctx.output / "learners.ini", "cannot write");
    return true;
}

} // namespace coursebuild
