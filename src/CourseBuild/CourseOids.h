// CourseOids: the object ids a course build gives the objects it serves (curricula, entry points, graph
// definitions, asset projects). An id is made from a text that names the object within the course (its kind
// and source name), so the same sources always give the same ids, and an edit elsewhere in the course leaves
// an object's id alone. Ids fall in kFirst..kLast: never 0, below 2^31 (the routing names of deferred
// definitions print them signed), and clear of the small numbers courses give their learners. Every id, made
// here or given by the sources, is claimed once; a second claim of the same id is a fault of the build.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace coursebuild {

class CourseOids {
public:
    static constexpr uint32_t kFirst = 0x10000000;
    static constexpr uint32_t kLast = 0x6FFFFFFF;

    // The id of the object that `key` names ("<kind>:<name>"): a function of the text alone.
    static uint32_t of(const std::string& key);

    // Claims `oid` for the object described by `what`; false, with the object that holds it in `holder`,
    // when another object claimed it first.
    bool claim(uint32_t oid, const std::string& what, std::string& holder);

private:
    std::map<uint32_t, std::string> m_claimed;
};

} // namespace coursebuild
