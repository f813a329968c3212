// CourseMail: the mail boxes of the course's learners, in the server's state, as the "Email" interface serves
// them (Email_i). A message is stored once; each of its recipients has it in the in-box ("in"), its sender in
// the sent box ("sent"), with the read and deleted flags of each box apart; a learner's drafts ("drafts") are
// the list the program saved last. Learners are addressed by object id, or by the two lookup names: the login
// name and the login domain (an empty domain: the course's own).
//
// Headers go to the program once per session: a session's first "retrieveHeaders" answers the whole in-box,
// later ones what arrived since (the program keeps its boxes in memory and adds every header it receives).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CourseServer/CourseState.h"
#include "NetClient/EmailID.h"
#include "NetClient/EmailMessage.h"
#include "Utils/Values/SmartBody.h"

struct _json_value;
struct Learner;

class CourseMail {
public:
    using Messages = std::vector<CountedPointer<EmailMessage>>;

    // Who asks: a learner and the session (its digest) the request is taken to come from.
    struct Caller {
        uint32_t learner = 0;
        std::string session;
    };

    // Makes the tables.
    static void open(CourseState& state);

    // The learner of the newest open session opened from `host`; nothing when none is open there.
    static std::optional<Caller> callerAt(const CourseState& state, const std::string& host);
    // The address of a learner: object id, login name and domain, the name shown, and whether the account
    // takes mail (it is not disabled).
    static EmailID addressOf(const Learner& learner);
    // The learner an address names: by object id when it has one, else by its lookup names.
    static std::optional<Learner> learnerOf(const CourseState& state, const EmailID& address);

    // Stores the messages as sent now by `sender`, every recipient resolved to a learner; false, with nothing
    // stored, when a message has no recipient or names one that is no learner of the course.
    static bool send(const CourseState& state, CourseState::Transaction& change, uint32_t sender,
                     const Messages& messages);
    // The headers of the caller's in-box that the caller's session has not had yet, which now has them (body
    // and avatar settings left out: retrieveMsg gives them), in the order they arrived.
    static Messages newHeaders(const CourseState& state, CourseState::Transaction& change,
                               const Caller& caller);
    // The body and the sender's avatar settings of a message of `learner`'s in-box or sent box that `sender`
    // sent; false when there is none.
    static bool body(CourseState::Transaction& change, uint32_t learner, uint32_t message, uint32_t sender,
                     QXString<char>& text, std::vector<int32_t>& avatar);
    // Sets the read or the deleted flag of a message in `learner`'s boxes; false when none holds it.
    enum class Flag { kRead, kDeleted };
    static bool mark(CourseState::Transaction& change, uint32_t learner, uint32_t message, Flag flag,
                     bool value);
    // Replaces the learner's drafts by these.
    static void replaceDrafts(CourseState::Transaction& change, uint32_t learner, const Messages& drafts);

    // "mail": one entry per message in a box, by learner, box and message.
    static _json_value* dump(const CourseState& state);
};
