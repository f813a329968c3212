// Proxy_i: the course server's "Proxy", the listen proxy a program asks for when peers cannot reach it
// directly (IProxy, during the set-up after a login). The course server relays nothing: on loopback every
// program is reached directly, and the program asks for a relay only when configured to ("UseListenProxy").
// "makeProxy" is answered with the refusal the client reads (false and an empty endpoint), after which the
// program goes on without a listen proxy; an "establishConnection" announcement, which the client sends only
// after a relay was granted, is logged and dropped.
#pragma once

#include "Net/Server/Interface.h"

class Proxy_i : public Interface {
public:
    Proxy_i();
    ~Proxy_i() override;

    bool dispatch(Request& request) override;
};
