// The script classes of the session service natives, in their order of registration.
#pragma once

namespace servicenativeclasses {

inline constexpr const char* kClasses[] = {"Email",     "EmailMessage", "EmailClient", "Admin", "IAdmin",
                                           "PeerQuery", "IUserLogin",   "IApp",        "Event"};

} // namespace servicenativeclasses
