// Registration of the session service script classes, each class in its order and each method in its class's
// order, with the slots of the method's declaration: initClassDefsMail (Email, EmailMessage, EmailClient: 27
// natives), initClassDefsAdmin (Admin, IAdmin: 17), initClassDefsPeerQuery (PeerQuery: 5) and
// initClassDefsMainApp (IUserLogin, IApp, Event: 35).
#include <iterator>

#include "Interp/Native/NativeInterface.h"
#include "Interp/Native/ServiceNatives.h"

namespace {

using namespace servicenatives;

// A row gives the script class, the method name, the argument slots, the result slots and the C++
// function that runs. A receiver takes an argument slot of its own: EmailMessage.setSubject has 2,
// the message and one argument, while EmailClient.getId has 0, so it has no receiver at all. When
// a script declaration changes its parameters or its result, the two numbers here have to change
// with it.
const NativeInterface::NativeSpec kMail[] = {
    {"com.orrindal.Email", "sendMessageAsync", 4, 0, Email_sendMessageAsync},
    {"com.orrindal.EmailMessage", "markDeleted", 2, 0, EmailMessage_markDeleted},
    {"com.orrindal.EmailMessage", "markRead", 2, 0, EmailMessage_markRead},
    {"com.orrindal.EmailMessage", "makeReplyTo", 3, 0, EmailMessage_makeReplyTo},
    {"com.orrindal.EmailMessage", "makeForward", 2, 0, EmailMessage_makeForward},
    {"com.orrindal.EmailMessage", "from", 1, 1, EmailMessage_from},
    {"com.orrindal.EmailMessage", "subject", 1, 1, EmailMessage_subject},
    {"com.orrindal.EmailMessage", "deleted", 1, 1, EmailMessage_deleted},
    {"com.orrindal.EmailMessage", "read", 1, 1, EmailMessage_read},
    {"com.orrindal.EmailMessage", "sentTime", 1, 1, EmailMessage_sentTime},
    {"com.orrindal.EmailMessage", "message", 1, 1, EmailMessage_message},
    {"com.orrindal.EmailMessage", "toList", 1, 1, EmailMessage_toList},
    {"com.orrindal.EmailMessage", "avatarInfo", 1, 1, EmailMessage_avatarInfo},
    {"com.orrindal.EmailMessage", "messageLoaded", 1, 1, EmailMessage_messageLoaded},
    {"com.orrindal.EmailMessage", "setSubject", 2, 0, EmailMessage_setSubject},
    {"com.orrindal.EmailMessage", "setMessage", 2, 0, EmailMessage_setMessage},
    {"com.orrindal.EmailMessage", "addTo", 3, 0, EmailMessage_addTo},
    {"com.orrindal.EmailClient", "newMessage", 0, 1, EmailClient_newMessage},
    {"com.orrindal.EmailClient", "getBox", 1, 1, EmailClient_getBox},
    {"com.orrindal.EmailClient", "getAddrBook", 0, 1, EmailClient_getAddrBook},
    {"com.orrindal.EmailClient", "MailBoxHasUnreadItems", 1, 1, EmailClient_MailBoxHasUnreadItems},
    {"com.orrindal.EmailClient", "discardDraft", 1, 0, EmailClient_discardDraft},
    {"com.orrindal.EmailClient", "queueForSend", 1, 0, EmailClient_queueForSend},
    {"com.orrindal.EmailClient", "BatchSend", 0, 0, EmailClient_BatchSend},
    {"com.orrindal.EmailClient", "SaveDrafts", 0, 0, EmailClient_SaveDrafts},
    {"com.orrindal.EmailClient", "RetrieveNewHeaders", 0, 0, EmailClient_RetrieveNewHeaders},
    {"com.orrindal.EmailClient", "getId", 0, 1, EmailClient_getId},
};

// The numbers, not the names, say what a call hands back: Admin.getAvatar has 0 result slots, so a
// script gets no value from the call itself, while Admin.recordLog has 1. IAdmin mixes methods
// with and without a receiver: finalize uses its single slot for the object, but serverTimeSkew
// has 0 slots and so works without one. Suffixes such as _XXX belong to the registered name and
// must stay equal to the script's spelling.
const NativeInterface::NativeSpec kAdmin[] = {
    {"com.orrindal.Admin", "getAvatar", 1, 0, Admin_getAvatar},
    {"com.orrindal.Admin", "setAvatar", 1, 0, Admin_setAvatar},
    {"com.orrindal.Admin", "loginCount", 0, 1, Admin_loginCount},
    {"com.orrindal.Admin", "recordLog", 2, 1, Admin_recordLog},
    {"com.orrindal.Admin", "serverTimeComponents", 0, 1, Admin_serverTimeComponents},
    {"com.orrindal.IAdmin", "create", 0, 1, IAdmin_create},
    {"com.orrindal.IAdmin", "instance", 0, 1, IAdmin_instance},
    {"com.orrindal.IAdmin", "finalize", 1, 0, IAdmin_finalize},
    {"com.orrindal.IAdmin", "authenticate", 5, 1, IAdmin_authenticate},
    {"com.orrindal.IAdmin", "getDomains", 2, 1, IAdmin_getDomains},
    {"com.orrindal.IAdmin", "isLoggedIn", 1, 1, IAdmin_isLoggedIn},
    {"com.orrindal.IAdmin", "hasPermission", 2, 1, IAdmin_hasPermission},
    {"com.orrindal.IAdmin", "serverTimeSkew", 0, 1, IAdmin_serverTimeSkew},
    {"com.orrindal.IAdmin", "setServerTimeSkew_XXX", 1, 0, IAdmin_setServerTimeSkew_XXX},
    {"com.orrindal.IAdmin", "getSessionID", 0, 1, IAdmin_getSessionID},
    {"com.orrindal.IAdmin", "RequestServer", 3, 0, IAdmin_RequestServer},
    {"com.orrindal.IAdmin", "GetDomainHistory", 0, 1, IAdmin_GetDomainHistory},
};

// A script object starts with create, which takes nothing and returns one slot, and ends with
// finalize, whose one slot is the receiver. The query row has no result slot, so whatever a query
// finds cannot come back as its return value. The default group belongs to no single object:
// getDefaultGroup has 0 argument slots, hence no receiver to read it from.
const NativeInterface::NativeSpec kPeerQuery[] = {
    {"com.orrindal.PeerQuery", "create", 0, 1, PeerQuery_create},
    {"com.orrindal.PeerQuery", "finalize", 1, 0, PeerQuery_finalize},
    {"com.orrindal.PeerQuery", "query", 1, 0, PeerQuery_query},
    {"com.orrindal.PeerQuery", "setDefaultGroup", 1, 0, PeerQuery_setDefaultGroup},
    {"com.orrindal.PeerQuery", "getDefaultGroup", 0, 1, PeerQuery_getDefaultGroup},
};

const NativeInterface::NativeSpec kMainApp[] = {
    {"com.orrindal.IUserLogin", "readUserConfigData", 1, 0, IUserLogin_readUserConfigData},
    {"com.orrindal.IUserLogin", "getLoginId", 1, 1, IUserLogin_getLoginId},
    {"com.orrindal.IUserLogin", "getName", 1, 1, IUserLogin_getName},
    {"com.orrindal.IUserLogin", "getPassword", 1, 1, IUserLogin_getPassword},
    {"com.orrindal.IUserLogin", "loginUser", 4, 1, IUserLogin_loginUser},
    {"com.orrindal.IUserLogin", "isLoggedIn", 1, 1, IUserLogin_isLoggedIn},
    {"com.orrindal.IUserLogin", "logOut", 1, 0, IUserLogin_logOut},
    {"com.orrindal.IUserLogin", "getDomain", 1, 1, IUserLogin_getDomain},
    {"com.orrindal.IUserLogin", "getDefaultDomain", 0, 1, IUserLogin_getDefaultDomain},
    {"com.orrindal.IUserLogin", "setDefaultDomain", 1, 0, IUserLogin_setDefaultDomain},
    {"com.orrindal.IUserLogin", "getAutoLogin", 1, 1, IUserLogin_getAutoLogin},
    {"com.orrindal.IUserLogin", "isSharingAccount", 1, 1, IUserLogin_isSharingAccount},
    {"com.orrindal.IUserLogin", "loginUserSSO", 2, 1, IUserLogin_loginUserSSO},
    {"com.orrindal.IUserLogin", "getSSOToken", 1, 1, IUserLogin_getSSOToken},
    {"com.orrindal.IApp", "getUserLogin", 0, 1, IApp_getUserLogin},
    {"com.orrindal.IApp", "postLogin", 2, 1, IApp_postLogin},
    {"com.orrindal.IApp", "needsConfiguration", 0, 1, IApp_needsConfiguration},
    {"com.orrindal.Event", "getMouseX", 1, 1, Event_getMouseX},
    {"com.orrindal.Event", "getMouseY", 1, 1, Event_getMouseY},
    {"com.orrindal.Event", "isMouseDown", 1, 1, Event_isMouseDown},
    {"com.orrindal.Event", "captureMouse", 1, 0, Event_captureMouse},
    {"com.orrindal.Event", "isClickKey", 1, 1, Event_isClickKey},
    {"com.orrindal.Event", "isKeyPressed", 2, 1, Event_isKeyPressed},
    {"com.orrindal.Event", "getEventType", 1, 1, Event_getEventType},
    {"com.orrindal.Event", "isKeyDownARepeat", 1, 1, Event_isKeyDownARepeat},
    {"com.orrindal.Event", "getTimestamp", 1, 1, Event_getTimestamp},
    {"com.orrindal.Event", "getButton", 1, 1, Event_getButton},
    {"com.orrindal.Event", "getButtonModifiers", 1, 1, Event_getButtonModifiers},
    {"com.orrindal.Event", "isClickKeyPressed", 1, 1, Event_isClickKeyPressed},
    {"com.orrindal.Event", "isShiftDown", 1, 1, Event_isShiftDown},
    {"com.orrindal.Event", "isControlDown", 1, 1, Event_isControlDown},
    {"com.orrindal.Event", "isAltDown", 1, 1, Event_isAltDown},
    {"com.orrindal.Event", "isHWEvent", 1, 1, Event_isHWEvent},
    {"com.orrindal.Event", "setHWEvent", 2, 0, Event_setHWEvent},
    {"com.orrindal.Event", "getEventSubType", 1, 1, Event_getEventSubType},
};

} // namespace

// Hands over the whole mail table in one call, so the three mail classes are registered together
// or not at all by this method.
void NativeInterface::initClassDefsMail() {
    // std::size takes the count from the array type at compile time, 27 here, so an added row is
    // registered without a second edit. It does not compile for a plain pointer, which keeps a
    // wrong length from slipping in.
    addNatives(kMail, std::size(kMail));
}

// Registers Admin and IAdmin from one table; they are separate script classes, and a method of one
// is not found under the other's name.
void NativeInterface::initClassDefsAdmin() {
    addNatives(kAdmin, std::size(kAdmin));
}

// Kept apart from the other groups, so the peer query class can be registered without them.
void NativeInterface::initClassDefsPeerQuery() {
    addNatives(kPeerQuery, std::size(kPeerQuery));
}

// Registers the login, application and event classes; a new native of these needs only a row in
// kMainApp and its function in servicenatives.
void NativeInterface::initClassDefsMainApp() {
    addNatives(kMainApp, std::size(kMainApp));
}
