/*
 * Checks the activity information record: which categories it accepts, how it copies and resets,
 * how a counted pointer to it travels through a Request, and how a visitor reaches it. The first
 * streaming test decodes the written numbers and fields by hand, which pins the layout apart from
 * the reading operator; the second reads with that operator. Both depend on ThreadFixupMapGuard,
 * whose lifetime sets how long a record's number stays known.
 */
#include <gtest/gtest.h>

#include "Supervisor/Data/IActivityInformation.h"
#include "Supervisor/SupervisorTestSupport.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"

namespace iactivityinformationtest {

using namespace supervisortest;
using Info = CountedPointer<IActivityInformation>;

TEST(IActivityInformation, AllowedCategoriesAreExact) {
    for (const char* allowed : {"Bench", "Fluency", "IP", "Teach", "Super", "PTI", "PreTI", "Review"})
        EXPECT_TRUE(IActivityInformation::IsAllowedCategory(allowed)) << allowed;
    // Near misses in case, blanks, plural and prefix must fail, so the whole text has to match.
    for (const char* refused : {"preti", "Pre TI", "PreTI ", "bench", "", "Reviews", "P"})
        EXPECT_FALSE(IActivityInformation::IsAllowedCategory(refused)) << refused;
    EXPECT_EQ(IActivityInformation::SetupAllowedCategories().size(), 8u);
}

TEST(IActivityInformation, CopyAssignAndReset) {
    IActivityInformation info("Count to ten", "Teach", 3, "Percent");
    IActivityInformation copy(info);
    IActivityInformation assigned("", "", 0, "");
    assigned = info;
    for (const IActivityInformation* i : {&copy, &assigned}) {
        EXPECT_EQ(i->m_name, "Count to ten");
        EXPECT_EQ(i->m_category, "Teach");
        EXPECT_EQ(i->m_difficulty, 3);
        EXPECT_EQ(i->m_scoring, "Percent");
    }
    // After a reset the record must equal one built from empty texts and 0.
    info.reset();
    EXPECT_TRUE(info.m_name.empty() && info.m_category.empty() && info.m_scoring.empty());
    EXPECT_EQ(info.m_difficulty, 0);
}

// Reads the number written ahead of a pointer: 0 stands for null, a first-time number is followed
// by the fields, and a repeated number stands alone.
uint32_t numberOf(Request& r) {
    uint32_t number = 0;
    r >> number;
    return number;
}

// Reads the fields in the order they were written and joins them with bars, so an empty record
// gives "||0|".
std::string fieldsOf(Request& r) {
    QXString<char> name, category, scoring;
    int difficulty = 0;
    r >> name >> category >> difficulty >> scoring;
    return std::string(name) + "|" + std::string(category) + "|" + std::to_string(difficulty) + "|" +
           std::string(scoring);
}

TEST(IActivityInformation, SharedRecordsAreWrittenOnceWithinAGuard) {
    Info shared(new IActivityInformation("Shapes", "PreTI", -2, "Stars"));
    Info other(new IActivityInformation("", "", 0, ""));
    throughRequest(
        [&](Request& r) {
            {
                // Under this guard the numbers run 1 for shared, 0 for null, 2 for other, then 1
                // again without fields.
                ThreadFixupMapGuard outer;
                r << shared << Info() << other << shared;
            }
            r << other << shared; // each without an outer guard: numbering starts at 1 again
        },
        [&](Request& r) {
            EXPECT_EQ(numberOf(r), 1u);
            EXPECT_EQ(fieldsOf(r), "Shapes|PreTI|-2|Stars");
            EXPECT_EQ(numberOf(r), 0u);
            EXPECT_EQ(numberOf(r), 2u);
            EXPECT_EQ(fieldsOf(r), "||0|");
            EXPECT_EQ(numberOf(r), 1u); // the key alone
            EXPECT_EQ(numberOf(r), 1u);
            // The fields follow again because the earlier guard has ended and other counts as new.
            EXPECT_EQ(fieldsOf(r), "||0|");
            EXPECT_EQ(numberOf(r), 1u);
            EXPECT_EQ(fieldsOf(r), "Shapes|PreTI|-2|Stars");
        });
}

TEST(IActivityInformation, ReadsBackSharingOneRecord) {
    Info shared(new IActivityInformation("Shapes", "PreTI", -2, "Stars"));
    Info empty(new IActivityInformation("", "", 0, ""));
    Info a, b, none(new IActivityInformation("old", "old", 1, "old")),
        kept(new IActivityInformation("x", "", 0, ""));
    // Kept for comparing addresses; the record may be gone after the read, so it must not be
    // dereferenced.
    const IActivityInformation* held = kept.get();
    throughRequest(
        [&](Request& r) {
            ThreadFixupMapGuard outer;
            r << shared << Info() << shared << empty;
        },
        [&](Request& r) {
            // The reading side needs its own guard, or the bare number written for the second
            // shared could not lead back to the record in a.
            ThreadFixupMapGuard outer;
            r >> a >> none >> b >> kept;
        });
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), shared.get());
    EXPECT_EQ(a->m_name, "Shapes");
    EXPECT_EQ(a->m_category, "PreTI");
    EXPECT_EQ(a->m_difficulty, -2);
    EXPECT_EQ(a->m_scoring, "Stars");
    EXPECT_FALSE(none);
    // A record read in full is always a new one, never the one the pointer held.
    ASSERT_TRUE(kept);
    EXPECT_NE(kept.get(), held);
    EXPECT_TRUE(kept->m_name.empty() && kept->m_category.empty() && kept->m_scoring.empty());
}

class InfoVisitor : public ASupervisorVisitor {
public:
    bool VisitAssetDesc(IAssetDesc*) override { return keepGoing(); }
    bool VisitActivityInformation(IActivityInformation*) override {
        ++visits;
        return keepGoing();
    }
    int visits = 0;
};

TEST(IActivityInformation, VisitedOncePerWalk) {
    IActivityInformation info("n", "IP", 1, "s");
    InfoVisitor visitor;
    std::set<void*> visited;
    info.Accept(&visitor, visited);
    // The first walk entered the record's address in visited, so this one skips it; a new set
    // would allow a second visit.
    info.Accept(&visitor, visited);
    EXPECT_EQ(visitor.visits, 1);
    EXPECT_EQ(visited.count(&info), 1u);
}

} // namespace iactivityinformationtest
