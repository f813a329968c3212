// CourseObjects: the cached objects the course server keeps for its learners, in its state: one object per
// type
// ("AGData", "ConfigData", ...) and learner, a dictionary of named values, as the program's cached-object
// proxies load, merge and save it (CachedObjectProxy_i).
//
// Versions: an object is made at version 1 and every change raises it by one. Each value remembers the
// version that last set it, and a removed value stays behind as a removal of that version, so that a copy of
// any earlier version can be brought up to date with exactly what changed since. The check value of a version
// is the CRC-32 the client computes over its own copy: every name and value in name order, in the compact
// stream form. All changes go through a CourseState::Transaction of the caller, which commits them before it
// replies.
//
//     CourseState::Transaction change(state);
//     CourseObjects::Copy copy;
//     if (!CourseObjects::read(change, "AGData", 1001, since, copy)) ...
//     change.commit();
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "CourseServer/CourseState.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/VDictionary.h"

class CourseObjects {
public:
    // What a reader gets of an object.
    struct Copy {
        uint32_t version = 0;
        // The values set after the version asked for; every value for a whole copy.
        VDictionary values;
        // The names removed after the version asked for; none for a whole copy.
        std::set<QXString<char>> removed;
        // The check value of the object's version.
        uint32_t crc = 0;
    };
    // One object as the dump lists it.
    struct Summary {
        QXString<char> type;
        uint32_t learner = 0;
        uint32_t version = 0;
        uint32_t crc = 0;
        // The bytes the check value runs over.
        uint64_t size = 0;
        VDictionary values;
    };

    // Makes the tables.
    static void open(CourseState& state);

    // Whether the object exists; its version into `version` when asked for.
    static bool exists(CourseState::Transaction& change, const QXString<char>& type, uint32_t learner,
                       uint32_t* version = nullptr);
    // The object brought up from version `since`: the values set and the names removed after it, or the whole
    // object when `since` is 0 or above the object's version (a copy of another history). False when the
    // object does not exist.
    static bool read(CourseState::Transaction& change, const QXString<char>& type, uint32_t learner,
                     uint32_t since, Copy& out);
    // Makes the object at version 1 with these values; IException when it exists.
    static void create(CourseState::Transaction& change, const QXString<char>& type, uint32_t learner,
                       const VDictionary& values);
    // Sets the values and removes the names (a name in both is set) of an existing object; its version goes
    // up by one when anything changed. The object's version and check value into `out` (its values stay
    // empty). False when the object does not exist.
    static bool merge(CourseState::Transaction& change, const QXString<char>& type, uint32_t learner,
                      const VDictionary& values, const std::set<QXString<char>>& removed, Copy& out);
    // Replaces every value of the object (made when missing) by these; its version goes up by one. The
    // version and check value into `out`.
    static void replace(CourseState::Transaction& change, const QXString<char>& type, uint32_t learner,
                        const VDictionary& values, Copy& out);

    // Every object with its values, by type and learner.
    static std::vector<Summary> all(const CourseState& state);

    // The check value of values, as the client computes it over its copy; the bytes it ran over into `size`.
    static uint32_t checkValue(const VDictionary& values, uint64_t* size = nullptr);
};
