// Interface: the base of a service that peers and tools call by name. A service derives from it and
// implements dispatch(Request&): it compares the command name, reads the arguments, does the work and, for a
// two-way request, calls reset() on the Request and writes the reply values, which the dispatcher sends.
// Interfaces are registered with the connection manager by name and live as long as the process.
#pragma once

#include <set>

#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class Connection;
class Endpoint;
class Request;

// Filled by a two-argument dispatch: delay the reply, or block the caller.
struct DispatchResult {
    int throttle = 0;
    bool blacklist = false;
};

class Interface : public CountedBody {
public:
    explicit Interface(const QXString<char>& name) : m_name(name) {}
    ~Interface() override = default;

    // True when the command was recognised and handled.
    virtual bool dispatch(Request& request) = 0;
    virtual bool dispatch(Request& request, DispatchResult& result);
    // Mode 0: never; mode 1: always; otherwise when the command is in the async command set.
    virtual bool handleAsync(Request& request) const;
    // The thread policy of asynchronous commands: the interface's name.
    virtual QXString<char> asyncPolicyName(Request& request) const { return m_name; }
    virtual int getAsyncPriority(Request& request) const { return 0; }
    // Whether a request from that address (the one the peer really connected or sent from) may be served:
    // over TCP every peer by default, datagrams none unless an interface allows them.
    virtual bool allowPeer(const Endpoint& peer, bool datagram) const { return !datagram; }
    // Whether a request that came over this (server-side) connection may be served: allowPeer for the
    // connection's remote address. An interface that must know more of the peer (its local address pair)
    // decides here.
    virtual bool allowConnection(const Connection& connection) const;

    const QXString<char>& name() const noexcept { return m_name; }
    int asyncMode() const noexcept { return m_asyncMode; }
    void asyncMode(int mode) noexcept { m_asyncMode = mode; }
    std::set<QXString<char>>& asyncCommands() noexcept { return m_asyncCommands; }

protected:
    QXString<char> m_name;
    int m_asyncMode = 0;
    std::set<QXString<char>> m_asyncCommands;
};
