// RawDataValidator and KeyedRawData: server objects cached on disk and among peers as opaque bytes. The
// validator identifies an object and its state (object id, the server's checksum, version); the keyed data
// carries the bytes and the ids of the objects it depends on. Both travel in Requests.
#pragma once

#include <cstdint>
#include <list>
#include <map>

#include "Supervisor/Api/OidSet.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/QXString.h"

class Request;

class RawDataValidator {
public:
    RawDataValidator() = default;
    RawDataValidator(uint32_t oid, uint32_t crc, uint32_t version)
        : m_oid(oid), m_crc(crc), m_version(version) {}
    RawDataValidator(const RawDataValidator&) = default;
    RawDataValidator& operator=(const RawDataValidator&) = default;
    virtual ~RawDataValidator() = default;

    void set(uint32_t oid, uint32_t crc, uint32_t version) {
        m_oid = oid;
        m_crc = crc;
        m_version = version;
    }
    bool operator==(const RawDataValidator& other) const {
        return m_oid == other.m_oid && m_crc == other.m_crc && m_version == other.m_version;
    }

    uint32_t m_oid = 0;
    uint32_t m_crc = 0;
    uint32_t m_version = 0;
};

class KeyedRawData {
public:
    // Empty data in write mode, so a producer can write into it.
    KeyedRawData();
    explicit KeyedRawData(const RawDataValidator& validator);
    KeyedRawData(const KeyedRawData& other);
    KeyedRawData& operator=(const KeyedRawData& other) = delete;
    virtual ~KeyedRawData();

    // The data becomes a copy of `bytes`, in read mode at position 0; validator and dependencies are copied.
    void set(const ByteString& bytes, const RawDataValidator& validator, const OidSet& dependencies);

    RawDataValidator m_validator;
    MemStorage m_data;
    OidSet m_dependencies;
};

// Request form: a validator is three unsigned 32-bit values (oid, crc, version); keyed data is its validator,
// the bytes as a blob, and the dependencies as a vector of ids in ascending order.
Request& operator<<(Request& r, const RawDataValidator& v);
Request& operator>>(Request& r, RawDataValidator& v);
Request& operator<<(Request& r, const KeyedRawData& data);
Request& operator>>(Request& r, KeyedRawData& data);

// Routing lists. A validator list: a "vector" count, then inside it each validator's oid, crc and version
// untagged; reading resizes the list to the count and reads each element in place (the crc as sent). An oid
// set: a "vector" count and that many untagged ids, added to the set. An oid-set map: a "map" count, then per
// entry the key and its set; entries are added, a key already present keeps its set. A keyed-data list: a
// "vector" count, then each item read in place. Every count is checked against the bytes left, at the least
// size its entries take, before anything is sized by it.
Request& operator<<(Request& r, const std::list<RawDataValidator>& validators);
Request& operator>>(Request& r, std::list<RawDataValidator>& validators);
Request& operator>>(Request& r, OidSet& set);
Request& operator>>(Request& r, std::map<unsigned int, OidSet>& sets);
Request& operator>>(Request& r, std::list<KeyedRawData>& items);
