// IUserConfigurationData: the current user's record, embedded in the login controller and guarded by its
// lock: the user name and password for the next login (the password only ever in memory), the learner domain,
// the auto-run tools text, the one-shot download-all flag, the auto-login flag and a single-sign-on token.
#pragma once

#include "Utils/Text/QXString.h"

class IUserConfigurationData {
public:
    IUserConfigurationData() = default;
    IUserConfigurationData(const IUserConfigurationData&) = default;
    IUserConfigurationData& operator=(const IUserConfigurationData&) = default;
    virtual ~IUserConfigurationData();

    QXString<char> m_userName;
    QXString<char> m_password;
    QXString<char> m_domain;
    QXString<char> m_autoRunTools;
    bool m_downloadAll = false;
    bool m_autoLogin = false;
    QXString<char> m_ssoToken;
};
