// Fakes shared by the peer group tests.
#pragma once

#include <list>
#include <string>

#include "Net/Wire/Endpoint.h"
#include "Net/Wire/Request.h"
#include "PeerGroup/LocalPeerGroup.h"
#include "PeerGroup/PeerGroup.h"

namespace peergrouptest {

// A running group as discovery sees it: a name, a role and a status; every other member does nothing.
class StaticGroup : public LocalPeerGroup {
public:
    StaticGroup(const std::string& name, int role, int status)
        : m_name(name), m_role(role), m_status(status) {}
    void AddRef() override {}
    int Release() override { return 0; }
    void RegisterHandler(const QXString<char>&, Handler) override {}
    void UnRegisterHandler(const QXString<char>&) override {}
    QXString<char> interfaceName() const override { return m_name; }
    int peerRole() const override { return m_role; }
    int peerStatus() const override { return m_status; }
    void invokeToGroupMembers(Request&, Handler) override {}
    void invokeToGroupMembersAsync(Request&) override {}
    void getGroupMembersToIterate(std::list<Endpoint>&, GroupListFilters, int) override {}
    bool isAPeer(const Endpoint&) override { return false; }

private:
    std::string m_name;
    int m_role;
    int m_status;
};

} // namespace peergrouptest
