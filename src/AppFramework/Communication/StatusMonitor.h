// StatusMonitor_i: the service "StatusMonitor" that network start-up registers. It answers no command of its
// own, so every request to it gets the transport's not-found reply (3075); its status blob is the one byte 1.
#pragma once

#include "Net/Server/Interface.h"
#include "Utils/Text/QXString.h"

class AuthToken;
class IAppFramework;

class StatusMonitor_i : public Interface {
public:
    explicit StatusMonitor_i(IAppFramework& framework);
    ~StatusMonitor_i() override = default;

    bool dispatch(Request& request) override;
    // The byte stream with one unsigned byte of value 1; the tokens are not looked at.
    ByteString getStatusBlob(const AuthToken& user, const AuthToken& session);

private:
    // Kept for the service's commands; none reads it yet.
    [[maybe_unused]] IAppFramework* m_framework;
};
