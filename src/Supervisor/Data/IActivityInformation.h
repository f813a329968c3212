// IActivityInformation: the record an activity node carries for logging and scoring: a display name (which
// may be a criteria expression), a category, a difficulty and a scoring scheme. Records are shared; in a
// request a record met several times within one streaming operation is written once and referred to by its
// number afterwards.
#pragma once

#include <cstdint>
#include <set>

#include "Utils/Text/QXString.h"
#include "Utils/Threads/ThreadFixupMap.h"
#include "Utils/Values/SmartBody.h"

class ASupervisorVisitor;
class Request;

class IActivityInformation : public CountedBody {
public:
    IActivityInformation(const QXString<char>& name, const QXString<char>& category, int32_t difficulty,
                         const QXString<char>& scoring)
        : m_name(name), m_category(category), m_difficulty(difficulty), m_scoring(scoring) {}
    IActivityInformation(const IActivityInformation& other)
        : CountedBody(), m_name(other.m_name), m_category(other.m_category), m_difficulty(other.m_difficulty),
          m_scoring(other.m_scoring) {}
    IActivityInformation& operator=(const IActivityInformation& other);
    ~IActivityInformation() override = default;

    // Empties the three texts; the difficulty becomes 0.
    void reset();

    // Whether `category` is one of the allowed categories, compared exactly (case and blanks count).
    static bool IsAllowedCategory(const QXString<char>& category);
    // The allowed categories, filled once on first use: "Bench", "Fluency", "IP", "Teach", "Super", "PTI",
    // "PreTI", "Review".
    static const std::set<QXString<char>>& SetupAllowedCategories();

    // Once per walk: nothing when the record is in `visited`; otherwise it is added and visited.
    void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited);

    // Drops the calling thread's numbering tables; all threads' tables (exceptions logged, never passed on).
    static void CleanThreadFixupMap();
    static void CleanupFixupMaps();

    QXString<char> m_name;
    QXString<char> m_category;
    int32_t m_difficulty = 0;
    QXString<char> m_scoring;

    static ThreadFixupMap<CountedPointer<IActivityInformation>> sm_fixup;
};

// In a Request, a reference: the record's number in the calling thread's tables (unsigned 32-bit; 0 for
// null); the first time a number occurs within the thread's outermost fixup guard, the name, category,
// difficulty (signed 32-bit) and scoring follow. Each direction holds a guard for its duration. Reading a
// record in full always makes a new one.
Request& operator<<(Request& r, const CountedPointer<IActivityInformation>& info);
Request& operator>>(Request& r, CountedPointer<IActivityInformation>& info);
