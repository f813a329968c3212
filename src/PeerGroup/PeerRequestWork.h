// PeerRequestWork: one request to one member of a group, sent one-way on a worker; a member that cannot be
// reached is reported absent (reportAWOLPeer). The item keeps the group alive and its own copy of the
// request.
#pragma once

#include "Net/Wire/Endpoint.h"
#include "Net/Wire/Request.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/SmartBody.h"

class PeerGroup;

class PeerRequestWork : public Work {
public:
    // Signs and finalises `request` as one-way when it is not final yet (so every copy of it is one-way).
    PeerRequestWork(const CountedPointer<PeerGroup>& group, Request& request, unsigned id,
                    const Endpoint& endpoint);
    void start() override;

private:
    Request m_request;
    Endpoint m_endpoint;
    unsigned m_peerId;
    CountedPointer<PeerGroup> m_group;
    // Above 0 for a state push: its place among the pushes to this member.
    uint64_t m_pushTicket = 0;
};
