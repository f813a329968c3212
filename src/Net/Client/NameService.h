// NameService: the client of the name server (a server of the interface "NameServer" at a configured host
// and port). It connects straight to that endpoint, asks for the endpoint of one server of an interface
// ("LocateServer") or for the list of them ("GetServerList"), and, when the configuration allows it, takes
// the network offline after the name server could not be reached three times in a row. A query names another
// name server as <name>@<host>[:<port>].
#pragma once

#include <atomic>
#include <set>
#include <vector>

#include "Net/Client/IClient.h"
#include "Net/Wire/Endpoint.h"

class NameService : public IClient {
public:
    static constexpr unsigned short defaultPort = 12500;

    NameService(const QXString<char>& host, unsigned short port);
    ~NameService() override;

    // A valid shared connection to the name server, or IException 3079 "NameService::assertConnection
    // failed while connecting to <host> (<port>)" (after counting the failure), or 3111
    // "NameService::assertConnection failed" when networking is off.
    void assertConnection() override;

    // One server of the interface: true with a non-empty host and a port other than 0.
    bool locateServer(const QXString<char>& query, QXString<char>& host, unsigned short& port);
    // The servers of the interface into `servers` (sent along, then replaced); with `names`, the further
    // interfaces those servers carry. True when the list is not empty.
    bool findServer(const QXString<char>& query, std::vector<Endpoint>& servers,
                    std::set<QXString<char>>* names);

    // <host>:<port>: the host, and the port when one follows (true). A port that is not a number of 1 to
    // 65535 is refused: false, host and port unchanged.
    static bool parseHostPort(const QXString<char>& text, QXString<char>& host, unsigned short& port);
    static bool parseHostPort(const QXString<char>& text, Endpoint& endpoint);
    // <name>@<host>[:<port>]: true when a name server is named.
    static bool parseServerHostPort(const QXString<char>& text, QXString<char>& name, QXString<char>& host,
                                    unsigned short& port);

    const QXString<char>& host() const noexcept { return m_host; }
    unsigned short port() const noexcept { return m_port; }
    int32_t failureCount() const noexcept { return m_failures.load(); }

private:
    QXString<char> m_host;
    unsigned short m_port;
    // Counted by every thread whose request found no name server (the process shares one client).
    std::atomic<int32_t> m_failures{0};
};
