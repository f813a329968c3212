/*
 * Checks how a supervisor visitor is steered while objects accept it. A counting visitor tallies
 * the calls it gets and hands each on to the base class, whose answer is the keep-going flag that
 * markDone() clears. Criteria, an alias and a parameter then accept that visitor, so the tallies
 * show which overload each one reached and when a parameter holds its call back. The set of
 * visited addresses is passed through every Accept and is tested by itself at the end.
 */
#include <gtest/gtest.h>

#include "Supervisor/Criteria/IAGDecisionCriteria.h"
#include "Supervisor/Criteria/IStringCriteria.h"
#include "Supervisor/Data/IActivityParameter.h"
#include "Supervisor/Data/IAlias.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"

namespace asupervisorvisitortest {


// Counts the visits of the kinds that exist so far; overrides nothing else.
class CountingVisitor : public ASupervisorVisitor {
public:
    bool VisitAssetDesc(IAssetDesc*) override { return keepGoing(); }
    bool VisitCriteria(IAGDecisionCriteria* c) override {
        ++criteria;
        return ASupervisorVisitor::VisitCriteria(c);
    }
    bool VisitCriteria(IStringCriteria* c) override {
        ++stringCriteria;
        return ASupervisorVisitor::VisitCriteria(c);
    }
    bool VisitAlias(IAlias* a) override {
        ++aliases;
        return ASupervisorVisitor::VisitAlias(a);
    }
    bool VisitActivityParameter(IActivityParameter* p) override {
        // Counted before the base class answers, so even a call that returns false would show in
        // the tally.
        ++parameters;
        return ASupervisorVisitor::VisitActivityParameter(p);
    }
    int criteria = 0, stringCriteria = 0, aliases = 0, parameters = 0;
};

// Differs from its base only in refusing assets, so a parameter count of 0 can come only from that
// answer.
class NoAssets : public CountingVisitor {
public:
    bool doAssets() const override { return false; }
};

TEST(ASupervisorVisitor, DefaultsAnswerTheKeepGoingFlag) {
    CountingVisitor v;
    EXPECT_TRUE(v.keepGoing());
    EXPECT_TRUE(v.doAssets());
    // Null will do as the argument because the default visits are expected to answer from the flag
    // alone.
    EXPECT_TRUE(v.VisitActivity(nullptr));
    EXPECT_TRUE(v.VisitResultSet(nullptr));
    v.markDone();
    EXPECT_FALSE(v.keepGoing());
    EXPECT_FALSE(v.VisitActivity(nullptr));
    EXPECT_FALSE(v.VisitDecisionNode(nullptr));
    EXPECT_FALSE(v.VisitActivityInformation(nullptr));
}

TEST(ASupervisorVisitor, CriteriaAliasesAndParametersAcceptIt) {
    CountingVisitor v;
    std::set<void*> visited;
    CountedPointer<IAGDecisionCriteria> plain(new IAGDefaultCriteria);
    CountedPointer<IStringCriteria> text(new IStringCriteria("{a} = 1"));
    plain->Accept(&v, visited);
    text->Accept(&v, visited); // the overload for string criteria
    EXPECT_EQ(v.criteria, 1);
    EXPECT_EQ(v.stringCriteria, 1);
    EXPECT_TRUE(visited.empty()); // none of these records itself
    IAlias alias("a", CountedPointer<IDataLocation>(new IDataLocation("M", "k", 'K')));
    alias.Accept(&v, visited);
    EXPECT_EQ(v.aliases, 1);

    IActivityParameter parameter("Bag", "Key");
    NoAssets noAssets;
    parameter.Accept(&noAssets, visited);
    EXPECT_EQ(noAssets.parameters, 0);
    parameter.Accept(&v, visited);
    EXPECT_EQ(v.parameters, 1);
    v.markDone();
    parameter.Accept(&v, visited); // a visitor that is done gets no further parameters
    // Still 1 rather than 2: Accept itself checked the flag, since a call would have raised the
    // count.
    EXPECT_EQ(v.parameters, 1);
}

TEST(ASupervisorVisitor, AlreadyVisitedRecordsEachObjectOnce) {
    std::set<void*> visited;
    int object = 0;
    // The first call stores the address and answers false; the second finds it and answers true,
    // leaving one entry.
    EXPECT_FALSE(ASupervisorVisitor::alreadyVisited(&object, visited));
    EXPECT_TRUE(ASupervisorVisitor::alreadyVisited(&object, visited));
    EXPECT_EQ(visited.size(), 1u);
}

} // namespace asupervisorvisitortest
