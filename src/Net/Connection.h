// Connection: one connection between this program and a peer, always held through CountedPointer. So far it
// holds what messages need of it: the peer's address and the channel cipher agreed with the peer.
#pragma once

#include <memory>

#include "Net/Endpoint.h"
#include "Utils/Values/SmartBody.h"

class ASecureConnectionAlgorithm;

class Connection : public CountedBody {
public:
    // Seconds a request waits for its reply unless it sets another time.
    static constexpr int cm_requestResponseTimeout = 8;

    // Not connected, no addresses, no channel cipher.
    Connection();
    ~Connection() override;

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The peer's address.
    virtual const Endpoint& address() const { return m_remote; }

    // Installs the channel cipher, which the connection then owns; one installed before is deleted.
    virtual void secure(ASecureConnectionAlgorithm* algorithm);
    // Whether a channel cipher is installed.
    virtual bool isSecure() const { return m_algorithm != nullptr; }
    // The installed channel cipher; IException 3113 "not a secure connection" without one.
    virtual ASecureConnectionAlgorithm* algorithm() const;

protected:
    Endpoint m_remote;
    std::unique_ptr<ASecureConnectionAlgorithm> m_algorithm;
};
