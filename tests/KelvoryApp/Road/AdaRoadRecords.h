// What the course server keeps of "ada"'s road through the sample course (Hello, then Counting answered right),
// whether she played it with mouse and keys (the road tests) or a WebDriver client drove it: both records in order,
// each begun and completed in her one session, Counting scored with its right answer logged before it completed,
// and the values the scripts wrote. `alsoCheck`, when given, looks at the dump's records as well.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "CourseServer/CourseDump.h"

namespace roadfixture {

inline void expectAdasRoadRecords(testsupport::CourseServer& server,
                                  const std::function<void(const json_value& records)>& alsoCheck = {}) {
    using courseclient::CourseDump;
    using courseclient::entryTypes;
    using courseclient::integer;
    using courseclient::recordOf;
    using courseclient::text;
    ASSERT_TRUE(courseclient::waitForDump(server, [](const CourseDump& d) {
        return recordOf(d["superlog"], "Counting") != nullptr;
    })) << server.dump();
    CourseDump dump(server.dump());
    const json_value& records = dump["superlog"];
    const json_value* greeted = recordOf(records, "Hello");
    const json_value* counted = recordOf(records, "Counting");
    ASSERT_NE(greeted, nullptr);
    ASSERT_NE(counted, nullptr);
    EXPECT_LT(integer((*greeted)["id"]), integer((*counted)["id"]));
    for (const json_value* record : {greeted, counted}) {
        EXPECT_EQ(integer((*record)["learner"]), 1001);
        EXPECT_EQ(text((*record)["session"]), text((*greeted)["session"]));
        const std::vector<std::string> types = entryTypes(*record);
        const auto begun = std::find(types.begin(), types.end(), "ActivityBegin");
        EXPECT_NE(begun, types.end()) << text((*record)["record"]["activity"]);
        EXPECT_NE(std::find(begun, types.end(), "ActivityComplete"), types.end())
            << text((*record)["record"]["activity"]);
    }
    EXPECT_FALSE(text((*greeted)["session"]).empty());
    // Counting is scored, and its right answer is logged before it completes.
    EXPECT_TRUE(static_cast<bool>((*counted)["record"]["scored"]));
    const std::vector<std::string> counting = entryTypes(*counted);
    const auto answered = std::find(counting.begin(), counting.end(), "AnswerCorrect");
    EXPECT_NE(answered, counting.end());
    EXPECT_NE(std::find(answered, counting.end(), "ActivityComplete"), counting.end());
    if (alsoCheck)
        alsoCheck(records);
    const json_value& data = dump["cachedobjects"][0]["values"]["Sample"];
    EXPECT_EQ(text(data["Next"]), "Counting");
    EXPECT_EQ(integer(data["CountingScore"]), 100);
}

} // namespace roadfixture
