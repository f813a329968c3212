// CourseLearners: the course's learner accounts and their sessions, kept in the server's state and checked by
// every interface that serves a learner. The accounts come from the built course's learners.ini (password
// hashes only) the first time a state meets them; a session is opened by a login and names its learner until
// the learner logs off. Session tokens are random; the state keeps only their SHA-256 digest, so a copied
// state file opens no session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

class CourseLearners {
public:
    // The tables; the accounts of the course's learners.ini that the state does not know yet are added.
    // IException when learners.ini cannot be read or names an account without oid or password hash.
    static void open(CourseState& state, const CourseFolder& course);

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
};
