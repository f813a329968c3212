// NameServer_i: the course server's "NameServer". Every interface the server carries is found at the server
// itself: "LocateServer" answers its host and port for a served interface name (an empty host and port 0 for
// any other), "GetServerList" the one-element list of the server's endpoint and the names of every interface
// it carries (an empty list and no names for an unknown one).
#pragma once

#include <functional>
#include <set>

#include "Net/Server/Interface.h"
#include "Net/Wire/Endpoint.h"

class NameServer_i : public Interface {
public:
    using Names = std::function<std::set<QXString<char>>()>;

    // `self`: where clients reach the server; `names`: the interfaces it serves at the moment of the
    // question.
    NameServer_i(const Endpoint& self, Names names);
    ~NameServer_i() override;

    bool dispatch(Request& request) override;

private:
    Endpoint m_self;
    Names m_names;
};
