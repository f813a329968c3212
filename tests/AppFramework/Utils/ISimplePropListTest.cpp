/*
 * Adds props that log their id on destruction to a list and lets the list go out of scope, so the
 * shared log shows both that the list deletes its props and in which order.
 */
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Utils/ISimplePropList.h"

namespace isimpleproplisttest {


struct RecordingProp : ISimpleProp {
    RecordingProp(int id, std::vector<int>* log) : id(id), log(log) {}
    ~RecordingProp() override { log->push_back(id); }
    int id;
    std::vector<int>* log;
};

TEST(ISimplePropList, OwnsPropsAndDeletesLastToFirst) {
    std::vector<int> deleted;
    {
        ISimplePropList list;
        for (int id = 1; id <= 4; ++id)
            list.Add(new RecordingProp(id, &deleted));
        // A null prop is not stored: the count stays 4.
        list.Add(nullptr);
        ASSERT_EQ(list.GetCount(), 4u);
        EXPECT_EQ(static_cast<RecordingProp*>(list.Get(2))->id, 3);
        EXPECT_EQ(list.Get(4), nullptr);
        EXPECT_TRUE(deleted.empty());
    }
    EXPECT_EQ(deleted, (std::vector<int>{4, 3, 2, 1}));
}


} // namespace isimpleproplisttest
