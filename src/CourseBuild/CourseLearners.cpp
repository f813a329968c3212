// The learner accounts: courses/<name>/learners.ini (sample passwords and single-sign-on tokens in the clear)
// into the built course's learners.ini, where each "Password" becomes "PasswordHash" and each "SSOToken"
// becomes "SSOTokenHash", the project's crypt texts; every other key ("Permissions", names, "Oid", ...) is
// copied. The salt of each hash comes from the course's and the account's names, so the same sources give the
// same bytes; it is unique per account and per secret, which is all a salt is for.
//
// Refused: an account without password, an oid outside 1 to 2147483647, two accounts with one oid, two
// accounts with one token, and a section named twice (names compare without case, as logins do); each with
// its line. Warned about: a password or token that holds what looks like a comment (it is part of the value).
#include <cryptopp/base64.h>
#include <cryptopp/sha.h>

#include <cctype>
#include <map>
#include <utility>
#include <vector>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseIniSource.h"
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

// Whether a secret's value holds what looks like a comment: a blank, then ";" or "#". The reader takes
// everything after the "=" as the value, so "Password = x ; the sample's" is the password "x ; the sample's".
bool looksCommented(const std::string& value) {
    for (size_t i = 1; i < value.size(); ++i)
        if ((value[i] == ';' || value[i] == '#') && (value[i - 1] == ' ' || value[i - 1] == '\t'))
            return true;
    return false;
}

} // namespace

bool buildLearners(BuildContext& ctx) {
    const std::filesystem::path source = ctx.source / "learners.ini";
    std::error_code error;
    if (!std::filesystem::exists(source, error))
        return true; // a course without accounts of its own
    bool ok = true;
    // The places of the sections and keys, for the messages: the first line of each section (names compare
    // without case, as logins do) and each key's line (the last of a key wins, as the reader keeps it).
    IniSource places;
    if (!places.read(source))
        return ctx.fail(source, "cannot be read");
    std::map<std::string, size_t> sectionLines;
    for (const IniSourceSection& section : places.sections) {
        // A section named twice: the reader would merge the two silently.
        if (const auto [first, fresh] = sectionLines.emplace(lowerCase(section.name), section.line); !fresh)
            ok = ctx.fail(places.place(section.line), "[" + section.name +
                                                          "] is named more than once (first on line " +
                                                          std::to_string(first->second) + ")");
    }
    std::map<std::pair<std::string, std::string>, size_t> keyLines;
    for (const IniSourceEntry& entry : places.entries)
        keyLines[{lowerCase(entry.section), entry.key}] = entry.line;
    auto sectionPlace = [&](const std::string& section) {
        const auto found = sectionLines.find(lowerCase(section));
        return found == sectionLines.end() ? source.string() : places.place(found->second);
    };
    auto keyPlace = [&](const std::string& section, const char* key) {
        const auto found = keyLines.find({lowerCase(section), key});
        return found == keyLines.end() ? sectionPlace(section) : places.place(found->second);
    };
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
                ok = ctx.fail(sectionPlace(account), "[" + account + "] has no Password");
                continue;
            }
            if (oid <= 0 || oid > 0x7FFFFFFF) {
                ok = ctx.fail(keyPlace(account, "Oid"), "[" + account + "] needs an Oid of 1 to 2147483647");
                continue;
            }
            if (const auto [other, added] = oids.emplace(oid, account); !added) {
                ok = ctx.fail(keyPlace(account, "Oid"),
                              "[" + account + "] has the Oid of [" + other->second + "]");
                continue;
            }
            for (const char* secret : {"Password", "SSOToken"})
                if (looksCommented(
                        accounts.findValue(section, secret, IVariant(""), false).toString().c_str()))
                    ctx.warnings.push_back(keyPlace(account, secret) + ": [" + account + "] " + secret +
                                           ": the value runs to the end of the line, \";\" and \"#\" "
                                           "included (a comment goes on a line of its own)");
            const Password hashed(password, QXString<char>(saltOf(course, account, "Password").c_str()));
            written["PasswordHash"] = IVariant(hashed.cryptText());
            if (!token.empty()) {
                if (const auto [other, added] = tokens.emplace(token, account); !added) {
                    ok = ctx.fail(keyPlace(account, "SSOToken"),
                                  "[" + account + "] has the SSOToken of [" + other->second + "]");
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
