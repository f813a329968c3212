// Helpers for the curriculum tests: a recording cached-object proxy installed for a scope, and stores with
// aliases.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Net/Transport/Connection.h"
#include "Net/Wire/Request.h"
#include "NetClient/ICachedObject.h"
#include "Supervisor/Data/AGData.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace supervisortest {

// What the proxies did, in order: "make AGData", "load AGData", "save Lesson", "commit 1", and the values
// saved by name. Objects to load are set per object name; save or commit can be made to throw.
struct ProxyRecord {
    std::vector<std::string> calls;
    std::map<std::string, IVariant> saved;
    std::map<std::string, VDictionary> objects;
    bool throwOnSave = false;
    bool throwOnCommit = false;
    bool throwOnLoad = false;
};

inline ProxyRecord*& currentRecord() {
    static ProxyRecord* record = nullptr;
    return record;
}

class RecordingProxy : public ICachedObject {
public:
    explicit RecordingProxy(const QXString<char>& object) : m_object(object) {}
    CountedPointer<VDictionary> load(unsigned int, bool) override {
        currentRecord()->calls.push_back("load " + m_object);
        if (currentRecord()->throwOnLoad)
            throw IException(IException::kNet, "load refused");
        return CountedPointer<VDictionary>(new VDictionary(currentRecord()->objects[m_object]));
    }
    void save(unsigned int, const QXString<char>& name, const IVariant& value) override {
        currentRecord()->calls.push_back("save " + std::string(name));
        if (currentRecord()->throwOnSave)
            throw IException(IException::kNet, "save refused");
        currentRecord()->saved[name] = value;
    }
    void commit(bool uploadNow) override {
        currentRecord()->calls.push_back(std::string("commit ") + (uploadNow ? "1" : "0"));
        if (currentRecord()->throwOnCommit)
            throw IException(IException::kNet, "commit refused");
    }

private:
    std::string m_object;
};

// Installs the recording proxies for the scope.
class ScopedRecordingProxies {
public:
    ScopedRecordingProxies() {
        currentRecord() = &record;
        ICachedObject::install(&make);
    }
    ~ScopedRecordingProxies() {
        ICachedObject::install(nullptr);
        currentRecord() = nullptr;
    }
    ScopedRecordingProxies(const ScopedRecordingProxies&) = delete;
    ScopedRecordingProxies& operator=(const ScopedRecordingProxies&) = delete;

    ProxyRecord record;

private:
    static ICachedObject* make(const AuthToken& token, const QXString<char>& object, const char* iface) {
        currentRecord()->calls.push_back("make " + std::string(object) + " " + iface + " " +
                                         std::string(token.token));
        return new RecordingProxy(object);
    }
};

// A dictionary value built from key and value pairs.
inline IVariant dictOf(std::initializer_list<std::pair<const char*, IVariant>> entries) {
    CountedPointer<VDictionary> d(new VDictionary);
    for (const auto& [key, value] : entries)
        (*d)[key] = value;
    return IVariant(d);
}

inline CountedPointer<IDataLocation>
location(const char* module, const char* key,
         IDataLocation::DataLocation kind = IDataLocation::kKnowledgeBase) {
    return CountedPointer<IDataLocation>(new IDataLocation(module, key, kind));
}

// Writes with `write` into a request, then reads the request's bytes back, as a peer receives them, with
// `read`.
template <class Write, class Read> void throughRequest(Write write, Read read) {
    Request out("I", "c");
    write(out);
    out.makeHeaderFinal(false);
    const ByteString bytes = out.buffer().m_buffer;
    Request back(static_cast<Connection*>(nullptr));
    MemStorage stored(bytes, false);
    back.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
    read(back);
}

} // namespace supervisortest
