// IAdmin: the administration (login session) client. So far the installation's cache root directory, under
// which the store factory places the default folders of the local stores, and the server's clock.
//
// The login session installs the administration object it makes at login; until then (and in tools without a
// network) the built-in one answers, whose server time is the local clock.
#pragma once

#include "Utils/System/ITime.h"
#include "Utils/Text/QXString.h"

class IAdmin {
public:
    IAdmin() = default;
    virtual ~IAdmin() = default;
    IAdmin(const IAdmin&) = delete;
    IAdmin& operator=(const IAdmin&) = delete;

    // The installed administration object, or the built-in one.
    static IAdmin& instance();
    // Not owned; it outlives every call. Null puts the built-in one back.
    static void install(IAdmin* admin);

    // The server's current time. The built-in object answers the local clock.
    virtual ITime serverTime() const;

    static QXString<char> sm_cacheRootDir;
};
