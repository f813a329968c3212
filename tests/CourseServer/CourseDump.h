// The course server's dump as a test reads it: the JSON text of `--dump` parsed with json-parser, whose C++
// operators walk it (`dump["superlog"][0]["record"]["activity"]`; a missing member or index gives
// json_value_none, whose text is "" and number 0), and a wait for a dump that shows what a one-way request
// changed.
//
//     courseclient::CourseDump dump(server.dump());
//     EXPECT_EQ(courseclient::text(dump["userstatus"][0]["login"]), "ada");
//     ASSERT_TRUE(courseclient::waitForDump(server, [](const CourseDump& d) { return length(d["superlog"]) ==
//     2; }));
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <json.h>

#include <gtest/gtest.h>

#include "TestSupport/CourseServerProcess.h"
#include "TestSupport/Threads.h"

namespace courseclient {

class CourseDump {
public:
    explicit CourseDump(const std::string& text) : m_text(text) {
        m_root = json_parse(m_text.data(), m_text.size());
        if (m_root == nullptr)
            ADD_FAILURE() << "the dump is no JSON:\n" << m_text;
    }
    ~CourseDump() { json_value_free(m_root); }
    CourseDump(const CourseDump&) = delete;
    CourseDump& operator=(const CourseDump&) = delete;

    const json_value& operator[](const char* section) const {
        return m_root != nullptr ? (*m_root)[section] : json_value_none;
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
    json_value* m_root = nullptr;
};

inline std::string text(const json_value& v) {
    return v.type == json_string ? std::string(v.u.string.ptr, v.u.string.length) : std::string();
}
inline int64_t integer(const json_value& v) {
    return static_cast<json_int_t>(v);
}
// Elements of an array, entries of an object, 0 for anything else.
inline size_t length(const json_value& v) {
    return v.type == json_array ? v.u.array.length : v.type == json_object ? v.u.object.length : 0;
}

// The learner records of a dump ("superlog"): the first of the activity (of the learner, when `learner` is
// not 0), null when there is none; and the types of a record's entries, in order.
inline const json_value* recordOf(const json_value& records, const std::string& activity,
                                  long long learner = 0) {
    for (size_t i = 0; i < length(records); ++i)
        if (text(records[i]["record"]["activity"]) == activity &&
            (learner == 0 || integer(records[i]["learner"]) == learner))
            return &records[i];
    return nullptr;
}
inline std::vector<std::string> entryTypes(const json_value& record) {
    std::vector<std::string> types;
    for (size_t i = 0; i < length(record["record"]["entries"]); ++i)
        types.push_back(text(record["record"]["entries"][i]["type"]));
    return types;
}

// The activities of the dump's records by session token, in the order they arrived; records of the activity
// `leftOut` (a log-off scene's own, whose record depends on when the program was stopped there) left out.
inline std::map<std::string, std::vector<std::string>> activitiesBySession(const CourseDump& dump,
                                                                           const std::string& leftOut = {}) {
    std::map<std::string, std::vector<std::string>> sessions;
    const json_value& records = dump["superlog"];
    for (size_t i = 0; i < length(records); ++i) {
        const std::string activity = text(records[i]["record"]["activity"]);
        if (leftOut.empty() || activity != leftOut)
            sessions[text(records[i]["session"])].push_back(activity);
    }
    return sessions;
}

// Reads the dump until `shows` holds (true) or 30 seconds pass (false, with the last dump reported).
inline bool waitForDump(const testsupport::CourseServerProcess& server,
                        const std::function<bool(const CourseDump&)>& shows) {
    std::string last;
    const bool shown = testsupport::waitFor([&] {
        CourseDump dump(server.dump());
        last = dump.text();
        return shows(dump);
    });
    if (!shown)
        ADD_FAILURE() << "the dump never showed it:\n" << last;
    return shown;
}

} // namespace courseclient
