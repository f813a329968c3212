// PeerRequestWork: one request to one member of a group, sent on a worker; a member that cannot be reached
// is reported absent (reportAWOLPeer). The item keeps the group alive and its own copy of the request.
// State pushes ("syncGroup") wait for the member's (empty) reply: a stopped process's kernel still accepts
// the connection and buffers a one-way send, so only a missing reply shows that the member is gone.
#pragma once

#include "Net/Wire/Endpoint.h"
#include "Net/Wire/Request.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/SmartBody.h"

class PeerGroup;

class PeerRequestWork : public Work {
public:
    // Signs and finalises `request` when it is not final yet: a state push as two-way, anything else as
    // one-way (so every copy of it is the same).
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
