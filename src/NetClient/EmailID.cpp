/*
 * Completes, compares and serialises mail addresses. A synchronous query runs the lookup on the
 * address itself and returns its answer. A queued one copies the address into a job for the mail
 * worker, runs the same lookup there and reports through a thread message, so whoever asked has to
 * copy the posted fields back. The two stream operators must keep the same field order, since
 * nothing in the stream names a field.
 */
#include "NetClient/EmailID.h"

#include "Net/Wire/Request.h"
#include "NetClient/EmailClient.h"
#include "NetClient/IEmail.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Values/SmartBody.h"
#include "Utils/Values/VDictionary.h"

namespace {

// A queued lookup: works on its own copy of the address, so the caller's may go away meanwhile, and posts
// what it found.
class EmailIDLookupJob : public CountedBody {
public:
    explicit EmailIDLookupJob(const EmailID& address) : m_address(address) {}

    void run() {
        const bool success = m_address.queryMissingData_();
        VDictionary found;
        found["success"] = IVariant(success);
        // The id is posted as a signed 32-bit number: one above 2147483647 arrives negative, and
        // the receiver has to cast it back to unsigned.
        found["userID"] = IVariant(static_cast<int32_t>(m_address.userID));
        found["displayName"] = IVariant(m_address.displayName);
        found["lookupName1"] = IVariant(m_address.lookupName1);
        found["lookupName2"] = IVariant(m_address.lookupName2);
        found["flag1"] = IVariant(m_address.flag1);
        found["flag2"] = IVariant(m_address.flag2);
        IThreadMessage::Post(EmailID::GetMsgClass(), EmailID::GetMsgCommandQueryMissingData(),
                             IVariant(found));
    }

private:
    EmailID m_address;
};

} // namespace

const QXString<char>* EmailID::GetMsgClass() {
    static const QXString<char>* const name = UniqueString::Get("EmailID");
    return name;
}

const QXString<char>* EmailID::GetMsgCommandQueryMissingData() {
    static const QXString<char>* const name = UniqueString::Get("QueryMissingData");
    return name;
}

bool EmailID::operator==(const EmailID& other) const {
    if (this == &other)
        return true;
    // Different ids settle the comparison before a string is touched. An address not looked up yet
    // (id 0) therefore differs from its own completed form.
    return userID == other.userID && lookupName1 == other.lookupName1 && lookupName2 == other.lookupName2 &&
           flag1 == other.flag1 && flag2 == other.flag2 && displayName == other.displayName;
}

bool EmailID::queryMissingData(bool synchronous) {
    if (synchronous)
        return queryMissingData_();
    EmailIDLookupJob* job = new EmailIDLookupJob(*this);
    EmailClient::posts(new FuncHandleM(job, &EmailIDLookupJob::run), job);
    SmartBody::release(job); // posts took its own reference
    return false;
}

bool EmailID::queryMissingData_() {
    // Id 0 means not known yet. Id 42 with an empty lookupName2 asks the server by id; with both
    // lookup names set it returns true without a request, even if displayName is still empty.
    if (userID != 0) {
        if (!lookupName1.empty() && !lookupName2.empty())
            return true;
        IEmail email;
        return email.queryUserData(userID, lookupName1, lookupName2, displayName, flag1);
    }
    if (lookupName1.empty() || lookupName2.empty())
        return false;
    IEmail email;
    return email.queryUserID(lookupName1, lookupName2, userID, displayName, flag1);
}

Request& operator<<(Request& r, const EmailID& id) {
    return r << id.userID << id.lookupName1 << id.lookupName2 << id.displayName << id.flag1 << id.flag2;
}

Request& operator>>(Request& r, EmailID& id) {
    return r >> id.userID >> id.lookupName1 >> id.lookupName2 >> id.displayName >> id.flag1 >> id.flag2;
}
