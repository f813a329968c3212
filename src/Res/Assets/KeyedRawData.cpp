#include "Res/Assets/KeyedRawData.h"

#include "Net/Wire/Request.h"

namespace {
// The least bytes an entry takes: three untagged 32-bit numbers; a key (untagged inside a vector) and an
// empty set's tagged count; a validator, an empty blob's tag and length and an empty set's tagged count.
constexpr size_t kValidatorEntryBytes = 12;
constexpr size_t kOidEntryBytes = 4;
constexpr size_t kOidSetMapEntryBytes = 4 + 5;
constexpr size_t kKeyedDataEntryBytes = 12 + 5 + 5;

// Cuts `list` to `count` elements, reads those in place and appends the rest as they arrive.
template <class T> void readRoutingList(Request& r, std::list<T>& list, uint32_t count) {
    while (list.size() > count)
        list.pop_back();
    Request::SequenceScope inside(r);
    for (T& element : list)
        r >> element;
    for (size_t i = list.size(); i < count; ++i) {
        list.emplace_back();
        r >> list.back();
    }
}
} // namespace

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
    r >> validator >> bytes >> dependencies;
    data.set(bytes, validator, dependencies);
    return r;
}

Request& operator<<(Request& r, const std::list<RawDataValidator>& validators) {
    r.writeCount(Request::kVector, validators.size());
    Request::SequenceScope inside(r);
    for (const RawDataValidator& v : validators)
        r << v;
    return r;
}

Request& operator>>(Request& r, std::list<RawDataValidator>& validators) {
    readRoutingList(r, validators, r.readCount(Request::kVector, kValidatorEntryBytes));
    return r;
}

Request& operator>>(Request& r, OidSet& set) {
    const uint32_t count = r.readCount(Request::kVector, kOidEntryBytes);
    Request::SequenceScope inside(r);
    for (uint32_t i = 0; i < count; ++i) {
        unsigned int oid = 0;
        r >> oid;
        set.insert(oid);
    }
    return r;
}

Request& operator>>(Request& r, std::map<unsigned int, OidSet>& sets) {
    const uint32_t count = r.readCount(Request::kMap, kOidSetMapEntryBytes);
    for (uint32_t i = 0; i < count; ++i) {
        unsigned int key = 0;
        OidSet set;
        r >> key >> set;
        sets.emplace(key, std::move(set));
    }
    return r;
}

Request& operator>>(Request& r, std::list<KeyedRawData>& items) {
    readRoutingList(r, items, r.readCount(Request::kVector, kKeyedDataEntryBytes));
    return r;
}
