// The kept buffers lent for a scope: empty when lent, one per nesting depth (an inner scope never sees or
// changes the outer one's entries), the same storage again at the same depth (nothing allocated once grown),
// storage past the kept size given back, and each thread with buffers of its own.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Utils/Values/ScratchList.h"

namespace scratchlisttest {

TEST(ScratchList, NestedScopesGetBuffersOfTheirOwnThatKeepTheirStorage) {
    const int* outerStorage = nullptr;
    const int* innerStorage = nullptr;
    for (int frame = 0; frame < 3; ++frame) {
        ScratchList<std::vector<int>> outer;
        EXPECT_TRUE(outer->empty());
        outer->assign({1, 2, 3});
        {
            ScratchList<std::vector<int>> inner;
            EXPECT_TRUE(inner->empty());
            inner->assign(20, 7);
            EXPECT_NE(inner->data(), outer->data());
            if (frame == 0)
                innerStorage = inner->data();
            EXPECT_EQ(inner->data(), innerStorage) << "frame " << frame;
        }
        EXPECT_EQ(*outer, (std::vector<int>{1, 2, 3}));
        if (frame == 0)
            outerStorage = outer->data();
        EXPECT_EQ(outer->data(), outerStorage) << "frame " << frame;
    }
}

TEST(ScratchList, StoragePastTheKeptSizeIsGivenBack) {
    {
        ScratchList<std::vector<int>, 8> list;
        list->assign(100, 1);
    }
    ScratchList<std::vector<int>, 8> again;
    EXPECT_TRUE(again->empty());
    EXPECT_EQ(again->capacity(), 0u);

    {
        ScratchList<std::vector<char>, kScratchKeepsAll> kept;
        kept->assign(100000, 'x');
    }
    ScratchList<std::vector<char>, kScratchKeepsAll> keptAgain;
    EXPECT_TRUE(keptAgain->empty());
    EXPECT_GE(keptAgain->capacity(), 100000u);
}

TEST(ScratchList, EachThreadLendsItsOwn) {
    ScratchList<std::vector<int>> mine;
    mine->push_back(1);
    const int* mineData = mine->data();
    std::thread other([mineData] {
        ScratchList<std::vector<int>> list;
        EXPECT_TRUE(list->empty());
        list->push_back(2);
        EXPECT_NE(list->data(), mineData);
    });
    other.join();
    EXPECT_EQ(*mine, std::vector<int>{1});
}

} // namespace scratchlisttest
