// SuperLogRecords: the learner-log records the course server received, kept in its state exactly as they
// arrived (the record's bytes in the sender's byte order, with the learner, the session and the arrival
// time), and their readable form in the dump section "superlog".
//
// A client resends a record whose acknowledgement it lost; the record carries no number of its own, so a
// record is known by its bytes: the same bytes for the same learner and session are kept once.
//
//     SuperLogRecords::open(state);
//     ISuperLogRecord record;
//     const uint64_t begin = request.buffer().m_position;
//     SuperLogRecords::read(request, record);   // IException when damaged
//     ... Received received{learner, session, address, request.senderOrder(), the bytes from begin on};
//     const bool fresh = SuperLogRecords::keep(state, received); // committed on return
#pragma once

#include <cstdint>
#include <string>

#include "Utils/Text/ByteOrder.h"
#include "Utils/Text/QXString.h"

class CourseState;
class ISuperLogRecord;
class Request;

class SuperLogRecords {
public:
    // One record as it arrived.
    struct Received {
        uint32_t learner = 0; // the learner of the session the record came in
        std::string session;  // the record's session identifier, as the client sent it
        std::string address;  // the address the record came from
        ByteOrder::Endian order = ByteOrder::sm_hostByteOrder; // the sender's byte order
        ByteString bytes;                                      // the record's bytes, as received
    };

    // The table, and "superlog" in the dump.
    static void open(CourseState& state);

    // Reads one record in the form the learner-log client writes it: start time, activity name, category,
    // difficulty, scoring, the entries (each a present flag, then name, event type, offset and data) and the
    // scored flag. Every count is checked against the bytes left; IException when the bytes are no record.
    static void read(Request& r, ISuperLogRecord& record);
    // Reads kept bytes back (read over a message made of them). IException when they are no record.
    static void decode(ByteOrder::Endian order, const ByteString& bytes, ISuperLogRecord& record);

    // Keeps the record, committed before it returns; false when the same bytes of the same learner and
    // session were kept before (nothing changes). IException when the state cannot be written.
    static bool keep(CourseState& state, const Received& received);
};
