/*
 * Checks that a prediction keeps downloads in the order they were first added, refuses an object
 * it already holds, and shares ownership through counted references. Duplicates are judged by
 * object identity, so the idle downloads need no behaviour of their own.
 */
#include <gtest/gtest.h>

#include "Supervisor/Assets/IAssetPrediction.h"

namespace iassetpredictiontest {

// A download that does nothing; only its identity matters here.
class IdleDownload : public IAssetDownload {
public:
    void Download(int) override {}
    bool isDownloaded() const override { return false; }
    bool isError() const override { return false; }
    bool isShuttingDown() const override { return false; }
    void Abort(bool) override {}
    void WaitForLowPriorityCompletion(int) override {}
};

TEST(IAssetPrediction, KeepsTheFirstAddedOrderAndEachObjectOnce) {
    CountedPointer<IAssetDownload> a(new IdleDownload), b(new IdleDownload), sameAssetAsA(new IdleDownload);
    IAssetPrediction prediction;
    EXPECT_TRUE(prediction.Add(b));
    EXPECT_TRUE(prediction.Add(a));
    EXPECT_FALSE(prediction.Add(b));
    EXPECT_TRUE(prediction.Add(sameAssetAsA)); // another object for the same asset is kept
    // Null is treated like any other value: taken once, in its turn, then refused.
    EXPECT_TRUE(prediction.Add(nullptr));
    EXPECT_FALSE(prediction.Add(nullptr));
    // A second handle to the same object is still a duplicate. This temporary is released with the
    // statement, so it does not raise the count checked below.
    EXPECT_FALSE(prediction.Add(CountedPointer<IAssetDownload>(a)));
    const std::vector<IAssetDownload*> expected = {b.get(), a.get(), sameAssetAsA.get(), nullptr};
    std::vector<IAssetDownload*> got;
    for (const auto& download : prediction.downloads())
        got.push_back(download.get());
    EXPECT_EQ(got, expected);

    // The prediction holds its own references until cleared.
    EXPECT_EQ(a->refCount(), 2);
    prediction.clear();
    EXPECT_EQ(a->refCount(), 1);
    EXPECT_TRUE(prediction.downloads().empty());
    // Clearing also forgets which objects were seen, so b can be added again.
    EXPECT_TRUE(prediction.Add(b));
}

} // namespace iassetpredictiontest
