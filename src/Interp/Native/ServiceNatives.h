// The natives of the script classes that reach the session's services: the login controller, the application
// object and input events (com.orrindal.IUserLogin, IApp, Event: AppNatives.cpp), the server's login client
// (com.orrindal.Admin, IAdmin: AdminNatives.cpp over the bridge NI_IAdmin), the mail client
// (com.orrindal.Email, EmailMessage, EmailClient: MailNatives.cpp) and the local peer queries
// (com.orrindal.PeerQuery: PeerQueryNatives.cpp). They read their arguments with the system natives' helpers
// (SystemNatives.h); a handle that names nothing of the native's kind (0, never given out, forgotten, another
// kind) gets the neutral result ("", false, 0; nothing for setters).
//
// Work that scripts start is bounded by the settings below: a request beyond its limit is refused with a
// warning (an admin request's handle is then 0); mail texts beyond theirs are refused with a warning. Peer
// results are bounded by the query itself (AsynchronousPeerQuery's settings).
#pragma once

#include <atomic>
#include <cstdint>

#include "Interp/Native/SystemNatives.h"

namespace servicenatives {

// Admin requests ("authenticate", "getDomains") started by scripts and not finished, at most.
inline std::atomic<int32_t> sm_maxAdminRequests{8};
// "sendMessageAsync" items queued or running, at most.
inline std::atomic<int32_t> sm_maxMailSends{8};
// The longest subject and body, in bytes, a script may give a message.
inline std::atomic<int32_t> sm_maxMailText{64 * 1024};

#define SERVICE_NATIVE(name)                                                                                 \
    uint32_t name(NativeInterface& bridge, uint32_t sp, std::unique_ptr<JReference[]>& handles)

// com.orrindal.IUserLogin
SERVICE_NATIVE(IUserLogin_readUserConfigData);
SERVICE_NATIVE(IUserLogin_getLoginId);
SERVICE_NATIVE(IUserLogin_getName);
SERVICE_NATIVE(IUserLogin_getPassword);
SERVICE_NATIVE(IUserLogin_loginUser);
SERVICE_NATIVE(IUserLogin_isLoggedIn);
SERVICE_NATIVE(IUserLogin_logOut);
SERVICE_NATIVE(IUserLogin_getDomain);
SERVICE_NATIVE(IUserLogin_getDefaultDomain);
SERVICE_NATIVE(IUserLogin_setDefaultDomain);
SERVICE_NATIVE(IUserLogin_getAutoLogin);
SERVICE_NATIVE(IUserLogin_isSharingAccount);
SERVICE_NATIVE(IUserLogin_loginUserSSO);
SERVICE_NATIVE(IUserLogin_getSSOToken);
// com.orrindal.IApp
SERVICE_NATIVE(IApp_getUserLogin);
SERVICE_NATIVE(IApp_postLogin);
SERVICE_NATIVE(IApp_needsConfiguration);
// com.orrindal.Event
SERVICE_NATIVE(Event_getMouseX);
SERVICE_NATIVE(Event_getMouseY);
SERVICE_NATIVE(Event_isMouseDown);
SERVICE_NATIVE(Event_captureMouse);
SERVICE_NATIVE(Event_isClickKey);
SERVICE_NATIVE(Event_isKeyPressed);
SERVICE_NATIVE(Event_getEventType);
SERVICE_NATIVE(Event_isKeyDownARepeat);
SERVICE_NATIVE(Event_getTimestamp);
SERVICE_NATIVE(Event_getButton);
SERVICE_NATIVE(Event_getButtonModifiers);
SERVICE_NATIVE(Event_isClickKeyPressed);
SERVICE_NATIVE(Event_isShiftDown);
SERVICE_NATIVE(Event_isControlDown);
SERVICE_NATIVE(Event_isAltDown);
SERVICE_NATIVE(Event_isHWEvent);
SERVICE_NATIVE(Event_setHWEvent);
SERVICE_NATIVE(Event_getEventSubType);
// com.orrindal.Admin
SERVICE_NATIVE(Admin_getAvatar);
SERVICE_NATIVE(Admin_setAvatar);
SERVICE_NATIVE(Admin_loginCount);
SERVICE_NATIVE(Admin_recordLog);
SERVICE_NATIVE(Admin_serverTimeComponents);
// com.orrindal.IAdmin
SERVICE_NATIVE(IAdmin_create);
SERVICE_NATIVE(IAdmin_instance);
SERVICE_NATIVE(IAdmin_finalize);
SERVICE_NATIVE(IAdmin_authenticate);
SERVICE_NATIVE(IAdmin_getDomains);
SERVICE_NATIVE(IAdmin_isLoggedIn);
SERVICE_NATIVE(IAdmin_hasPermission);
SERVICE_NATIVE(IAdmin_serverTimeSkew);
SERVICE_NATIVE(IAdmin_setServerTimeSkew_XXX);
SERVICE_NATIVE(IAdmin_getSessionID);
SERVICE_NATIVE(IAdmin_RequestServer);
SERVICE_NATIVE(IAdmin_GetDomainHistory);
// com.orrindal.Email
SERVICE_NATIVE(Email_sendMessageAsync);
// com.orrindal.EmailMessage
SERVICE_NATIVE(EmailMessage_markDeleted);
SERVICE_NATIVE(EmailMessage_markRead);
SERVICE_NATIVE(EmailMessage_makeReplyTo);
SERVICE_NATIVE(EmailMessage_makeForward);
SERVICE_NATIVE(EmailMessage_from);
SERVICE_NATIVE(EmailMessage_subject);
SERVICE_NATIVE(EmailMessage_deleted);
SERVICE_NATIVE(EmailMessage_read);
SERVICE_NATIVE(EmailMessage_sentTime);
SERVICE_NATIVE(EmailMessage_message);
SERVICE_NATIVE(EmailMessage_toList);
SERVICE_NATIVE(EmailMessage_avatarInfo);
SERVICE_NATIVE(EmailMessage_messageLoaded);
SERVICE_NATIVE(EmailMessage_setSubject);
SERVICE_NATIVE(EmailMessage_setMessage);
SERVICE_NATIVE(EmailMessage_addTo);
// com.orrindal.EmailClient
SERVICE_NATIVE(EmailClient_newMessage);
SERVICE_NATIVE(EmailClient_getBox);
SERVICE_NATIVE(EmailClient_getAddrBook);
SERVICE_NATIVE(EmailClient_MailBoxHasUnreadItems);
SERVICE_NATIVE(EmailClient_discardDraft);
SERVICE_NATIVE(EmailClient_queueForSend);
SERVICE_NATIVE(EmailClient_BatchSend);
SERVICE_NATIVE(EmailClient_SaveDrafts);
SERVICE_NATIVE(EmailClient_RetrieveNewHeaders);
SERVICE_NATIVE(EmailClient_getId);
// com.orrindal.PeerQuery
SERVICE_NATIVE(PeerQuery_create);
SERVICE_NATIVE(PeerQuery_finalize);
SERVICE_NATIVE(PeerQuery_query);
SERVICE_NATIVE(PeerQuery_setDefaultGroup);
SERVICE_NATIVE(PeerQuery_getDefaultGroup);

#undef SERVICE_NATIVE

} // namespace servicenatives
