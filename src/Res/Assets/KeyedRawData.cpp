#include "Res/Assets/KeyedRawData.h"

#include "Net/Wire/Request.h"

KeyedRawData::KeyedRawData() : m_data(true) {}

KeyedRawData::KeyedRawData(const RawDataValidator& validator) : m_validator(validator), m_data(true) {}

KeyedRawData::KeyedRawData(const KeyedRawData& other)
    : m_validator(other.m_validator), m_data(other.m_data), m_dependencies(other.m_dependencies) {}

KeyedRawData::~KeyedRawData() = default;

void KeyedRawData::set(const ByteString& bytes, const RawDataValidator& validator,
                       const OidSet& dependencies) {
    m_data.assume(bytes, false);
    m_validator = validator;
    m_dependencies = dependencies;
}

Request& operator<<(Request& r, const RawDataValidator& v) {
    return r << v.m_oid << v.m_crc << v.m_version;
}

Request& operator>>(Request& r, RawDataValidator& v) {
    // The checksum's four bytes stay in the sender's order: it is compared as the server computed it.
    r >> v.m_oid;
    r.copyTo(&v.m_crc, Request::kLong, 4);
    return r >> v.m_version;
}

Request& operator<<(Request& r, const KeyedRawData& data) {
    r << data.m_validator << data.m_data.m_buffer;
    return r << static_cast<const std::set<unsigned int>&>(data.m_dependencies);
}

Request& operator>>(Request& r, KeyedRawData& data) {
    RawDataValidator validator;
    ByteString bytes;
    OidSet dependencies;
    r >> validator >> bytes >> static_cast<std::set<unsigned int>&>(dependencies);
    data.set(bytes, validator, dependencies);
    return r;
}
