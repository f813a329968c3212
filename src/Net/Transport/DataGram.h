// DataGram: the UDP form of a Connection, so that a Request can be written to and read from one datagram.
// Its remote address is where sendData sends to and, after recvData, who sent the last datagram. A client
// datagram owns its socket; a server datagram shares a listener's socket and never closes it. An empty host
// means the limited broadcast address, and the socket's SO_BROADCAST follows the rule in address(Endpoint). A
// server datagram works on a duplicate descriptor of the listener's socket, which it closes (never the
// listener's), so that a late reply cannot reach a socket that took the listener's number after it closed.
#pragma once

#include "Net/Transport/Connection.h"

class DataGram : public Connection {
public:
    // A client datagram: a new UDP socket (IPv4) sending to `address` (an empty host broadcasts).
    explicit DataGram(const Endpoint& address);
    // A datagram over the socket; a listener passes `server` true (the datagram then works on a duplicate
    // descriptor of it, or on the descriptor itself when none can be had).
    DataGram(const ISocket& socket, bool server);
    // A client datagram closes its socket; a server datagram leaves it to its listener.
    ~DataGram() override;

    // One sendto of the whole buffer to the address. Never throws: a failure is logged as a note.
    void sendData(const char* data, unsigned length) override;
    // One recvfrom of at most `size` bytes; the sender becomes the address. The byte count; 0 for an invalid
    // socket or an empty datagram; -1 on a receive error. Never throws.
    int recvData(char* buffer, unsigned size) override;
    const Endpoint& address() const override;
    // Sets the address and switches SO_BROADCAST: on when the new host is empty and the old address was
    // empty or had a host; off when an address with an empty host and a port gets a host; otherwise as it
    // was. With an invalid socket only the address changes.
    virtual void address(const Endpoint& address);
    bool testConnection() override { return valid(); }

protected:
    // True when the socket is valid; nothing is connected.
    bool connectIfNeeded() override;
    // Nothing: the socket stays open until the destructor.
    void realDisconnect() override;

private:
    bool m_ownsDuplicate = false;
};
