// CourseLearners: the course's learner accounts and their sessions, kept in the server's state and checked by
// every interface that serves a learner. The accounts come from the built course's learners.ini (password and
// single-sign-on token hashes only) the first time a state meets them, with their permission names and
// tokens; a session is opened by a login and names its learner until the learner logs off. Session tokens are
// random; the state keeps only their SHA-256 digest, so a copied state file opens no session. A
// single-sign-on token opens one session and is used up by it.
//
// The state's dump gets two sections: "learners" (name, oid, login count) and "sessions" (oid, opened,
// closed, address); neither shows a hash or a token.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class AuthToken;
class CourseFolder;
class CourseState;

struct Learner {
    uint32_t oid = 0;
    std::string name;   // login name, lower case
    std::string domain; // login domain
    std::string crypt;  // the password's crypt text
    std::string firstName;
    std::string lastName;
    int32_t schoolYear = 0;
    bool disabled = false;
    uint32_t loginCount = 0;

    // "First Last", or the name when neither is given.
    std::string description() const;
};

// An unused single-sign-on token: its crypt text (which names it in the state) and its learner.
struct SsoToken {
    std::string crypt;
    uint32_t oid = 0;
};

class CourseLearners {
public:
    // The most avatar values a learner keeps.
    static constexpr size_t kMaxAvatarValues = 64;

    // The tables and the dump sections; the accounts of the course's learners.ini that the state does not
    // know yet are added, with their permissions and token. IException when learners.ini cannot be read,
    // names an account without oid or password hash, or gives two accounts one oid.
    static void open(CourseState& state, const CourseFolder& course);

    // Whether `clear` hashed with the salt of the crypt text gives that crypt text (compared in constant
    // time).
    static bool cryptMatches(const std::string& crypt, const std::string& clear);

    static std::optional<Learner> byOid(const CourseState& state, uint32_t oid);
    // By login name and domain (an empty domain: the course's own).
    static std::optional<Learner> byName(const CourseState& state, const std::string& name,
                                         const std::string& domain);

    // Opens a session for the learner: a fresh token (the learner's oid and a random text) that bySession
    // accepts until it is closed; the learner's login count goes up by one. `from` is the client's address.
    static AuthToken openSession(CourseState& state, const Learner& learner, const std::string& from);
    // The learner of an open session, nothing for any other token (wrong text, another learner's oid,
    // closed).
    static std::optional<Learner> bySession(const CourseState& state, const AuthToken& token);
    // Closes the session; false when no open session has that token.
    static bool closeSession(CourseState& state, const AuthToken& token);

    // Whether the course gives any learner a single-sign-on token.
    static bool hasSsoTokens(const CourseState& state);
    // The unused token whose crypt text `token` gives; nothing for an unknown or used one.
    static std::optional<SsoToken> unusedSsoToken(const CourseState& state, const std::string& token);
    // Uses the token up and opens a session for its learner (as openSession), both in one change; nothing
    // when the token was used meanwhile.
    static std::optional<AuthToken> openSsoSession(CourseState& state, const Learner& learner,
                                                   const SsoToken& token, const std::string& from);

    // The learner's permission names.
    static std::set<std::string> permissions(const CourseState& state, uint32_t oid);

    // The learner's avatar values: the ones set last, else seven 0 and 120.
    static std::vector<int32_t> avatar(const CourseState& state, uint32_t oid);
    static void setAvatar(CourseState& state, uint32_t oid, const std::vector<int32_t>& values);
};
