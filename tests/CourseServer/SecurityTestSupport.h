// What the tests of the server's "Security" share: the sample accounts' values from the course's sources,
// requests of the interface written by hand (for what the program's client never sends: the clear form,
// closed sessions, damaged uploads), the state's dump read with json-parser, this process's networking
// pointed at another server, and the "RecordLog" message of an upload.
#pragma once

#include <json.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CourseServer/CourseClientSupport.h"
#include "Net/Client/IClient.h"
#include "Net/Wire/Request.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

namespace securitytest {

// A key of a sample learner's account, as the course's sources give it.
inline std::string sampleValue(const std::string& learner, const char* key) {
    ConfigFile accounts(QXString<char>((testsupport::sourceDir() + "/courses/sample/learners.ini").c_str()),
                        false);
    return accounts.findValue(QXString<char>(learner.c_str()), key, IVariant(""), false).toString().c_str();
}

// A request of "Security" with the values `write` adds, sent enciphered or in the clear; the reply, or the
// exception the server answered with.
template <class Write> std::unique_ptr<Request> ask(const char* command, bool secure, Write write) {
    IClient security("Security");
    std::unique_ptr<Request> request(security.makeRequest(command, true));
    request->secure(secure);
    write(*request);
    request->invoke(true, true);
    return request;
}

// The exception `ask` raises; code 0 when the server answered.
template <class Write> IException refusal(const char* command, bool secure, Write write) {
    try {
        ask(command, secure, write);
    } catch (const IException& e) {
        return e;
    }
    return IException(IException::kUnknown, "answered");
}

// The state's dump, parsed.
class Dump {
public:
    explicit Dump(const std::string& text) : m_text(text), m_root(json_parse(text.c_str(), text.size())) {}
    ~Dump() { json_value_free(m_root); }
    Dump(const Dump&) = delete;
    Dump& operator=(const Dump&) = delete;

    const std::string& text() const { return m_text; }
    // The entries of the section (an array); none when the dump or the section is missing.
    std::vector<const json_value*> section(const char* name) const {
        std::vector<const json_value*> entries;
        const json_value* array = m_root != nullptr ? field(m_root, name) : nullptr;
        if (array != nullptr && array->type == json_array)
            for (unsigned int i = 0; i < array->u.array.length; ++i)
                entries.push_back(array->u.array.values[i]);
        return entries;
    }

    static const json_value* field(const json_value* object, const char* name) {
        if (object == nullptr || object->type != json_object)
            return nullptr;
        for (unsigned int i = 0; i < object->u.object.length; ++i)
            if (std::string(object->u.object.values[i].name) == name)
                return object->u.object.values[i].value;
        return nullptr;
    }
    static std::string text(const json_value* object, const char* name) {
        const json_value* value = field(object, name);
        return value != nullptr && value->type == json_string
                   ? std::string(value->u.string.ptr, value->u.string.length)
                   : std::string("<not a string>");
    }
    static int64_t integer(const json_value* object, const char* name) {
        const json_value* value = field(object, name);
        return value != nullptr && value->type == json_integer ? value->u.integer : -1;
    }
    static bool isNull(const json_value* object, const char* name) {
        const json_value* value = field(object, name);
        return value != nullptr && value->type == json_null;
    }

private:
    std::string m_text;
    json_value* m_root;
};

// The "IAdmin" "RecordLog" results posted while it lives.
class RecordLogResults {
public:
    RecordLogResults() {
        IThreadMessage::ProcessQueue();
        m_handler.RegisterFor(UniqueString::Get("IAdmin"));
    }
    // The results posted so far (the queue processed first).
    std::vector<VDictionary> take() {
        IThreadMessage::ProcessQueue();
        std::vector<VDictionary> out;
        out.swap(m_results);
        return out;
    }

private:
    void onMessage(const CountedPointer<IThreadMessage>& message) {
        if (std::string(*message->messageName()) == "RecordLog")
            m_results.push_back(*message->argument().toVDictionary());
    }
    std::vector<VDictionary> m_results;
    IThreadMessageHandler<RecordLogResults> m_handler{&RecordLogResults::onMessage, this};
};

class SecurityFixture : public courseclient::CourseClientFixture {
protected:
    // This process's networking, started again with the server at `port` as its name server.
    void useServer(unsigned short port) {
        IAdmin::deinitialize();
        NetApp::shutdown();
        NetApp::resetSettings();
        NetApp::sm_NShost = "127.0.0.1";
        NetApp::sm_NSport = port;
        IAdmin::initialize((m_dir / "client").c_str());
        NetApp::init();
        ASSERT_TRUE(NetApp::ready());
    }
};

} // namespace securitytest
