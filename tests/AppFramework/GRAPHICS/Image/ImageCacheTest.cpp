// The image cache: sharing by name, revisions, failed loads, removal by name and by holder, names by byte
// order, and threads that get, drop and remove the same names while the main thread replaces images.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Image/IImageCache.h"

namespace imagecachetest {

// Atomic because the loader also runs on the worker threads of the last test.
std::atomic<int> g_loads{0};

// Holds the revision asked for, except for names starting with "missing" (nothing read).
unsigned countingLoader(QXImage&, const QXString<char>& name, unsigned revision) {
    ++g_loads;
    // rfind with position 0 is a prefix test. A result of 0 means a failed load; any other value
    // becomes the revision that Get reports. The image itself stays untouched, as the tests
    // compare only pointers.
    return name.rfind("missing", 0) == 0 ? 0 : revision;
}

class ImageCache : public ::testing::Test {
protected:
    // The cache is one shared instance, so the counter and the loader are set anew before each
    // test.
    void SetUp() override {
        g_loads = 0;
        IImageCache::SetLoader(&countingLoader);
    }
    void TearDown() override {
        // Runs after the test body's local pointers are gone, so an entry still present here would
        // have outlived its image's holders.
        EXPECT_EQ(cache().Size(), 0u) << "every entry left with its last holder";
        IImageCache::SetLoader(nullptr);
    }
    static IImageCache& cache() { return IImageCache::Instance(); }
};

TEST_F(ImageCache, OneImagePerNameAndRevision) {
    unsigned status = 77;
    CountedPointer<QXImage> a = cache().Get("pic", 1, &status);
    EXPECT_EQ(status, 1u);
    CountedPointer<QXImage> b = cache().Get("pic", 1, &status);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(g_loads, 1);
    // Just a and b are counted: the cache's entry holds no reference, so it cannot keep an image
    // alive.
    EXPECT_EQ(a->refCount(), 2);

    // A newer revision loads a new image into the entry; holders of the old one keep it.
    CountedPointer<QXImage> c = cache().Get("pic", 3, &status);
    EXPECT_EQ(status, 3u);
    EXPECT_NE(c.get(), a.get());
    EXPECT_EQ(cache().Peek("pic"), c.get());
    EXPECT_EQ(cache().Get("pic", 2, &status).get(), c.get()) << "an older request takes the newer image";
    EXPECT_EQ(status, 3u);

    // The old image dying leaves the new entry alone; the new one dying takes its entry along.
    a = nullptr;
    // This releases the last holder of the revision 1 image. Its end must not remove "pic" by name
    // alone, since the entry now belongs to the revision 3 image.
    b = nullptr;
    EXPECT_EQ(cache().Peek("pic"), c.get());
    c = nullptr;
    EXPECT_EQ(cache().Peek("pic"), nullptr);
}

TEST_F(ImageCache, FailedLoadsAreNotKept) {
    unsigned status = 5;
    CountedPointer<QXImage> a = cache().Get("missing.img", 1, &status);
    // A failed load still returns an image, not null, so callers have to look at the status to
    // notice the failure.
    ASSERT_TRUE(a);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(cache().Size(), 0u);
    CountedPointer<QXImage> b = cache().Get("missing.img", 1, &status);
    EXPECT_NE(a.get(), b.get()) << "tried again";
    EXPECT_EQ(g_loads, 2);
}

TEST_F(ImageCache, RemoveByNameAndByHolder) {
    cache().Remove("none");
    CountedPointer<QXImage> a = cache().Get("pic", 1, nullptr);
    CountedPointer<QXImage> other(new QXImage());
    cache().Remove("pic", other.get());
    EXPECT_EQ(cache().Peek("pic"), a.get()) << "a holder drops only its own image's entry";
    cache().Remove("pic", a.get());
    EXPECT_EQ(cache().Peek("pic"), nullptr);
    CountedPointer<QXImage> again = cache().Get("pic", 1, nullptr);
    // The old image is still held by a, so the new one cannot have been given the same address and
    // the comparison is meaningful.
    EXPECT_NE(again.get(), a.get());
    // The image is still held at this point, so the empty cache comes from Remove and not from the
    // image's end.
    cache().Remove("pic");
    EXPECT_EQ(cache().Size(), 0u);
}

TEST_F(ImageCache, NamesCompareByBytes) {
    CountedPointer<QXImage> lower = cache().Get("Pic", 1, nullptr);
    CountedPointer<QXImage> upper = cache().Get("pic", 1, nullptr);
    // "pic" is a prefix of "pic2", so a comparison that stopped at the shorter length would merge
    // the two.
    CountedPointer<QXImage> longer = cache().Get("pic2", 1, nullptr);
    EXPECT_NE(lower.get(), upper.get());
    EXPECT_NE(upper.get(), longer.get());
    EXPECT_EQ(cache().Size(), 3u);
}

TEST_F(ImageCache, ThreadsShareWhileTheMainThreadReplaces) {
    const std::vector<std::string> names{"a", "b", "c", "missing"};
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            std::vector<CountedPointer<QXImage>> held;
            // Runs at least 200 rounds even if stop is set early; the break below caps the loop if
            // stop comes late.
            for (int i = 0; !stop || i < 200; ++i) {
                // The offset t starts each thread at a different name, after which all of them
                // cycle through the same four.
                const QXString<char> name = names[(i + t) % names.size()];
                unsigned status = 0;
                CountedPointer<QXImage> image = cache().Get(name, 1, &status);
                // Replacements only raise the revision, so a status of 0 is acceptable for
                // "missing" alone. Errors are counted here and checked after the join.
                if (!image || (name != "missing" && status == 0))
                    ++wrong;
                if (i % 3 == 0)
                    held.push_back(image);
                if (i % 7 == 0)
                    cache().Remove(name, image.get());
                // Dropping the oldest image lets images die on worker threads while others look up
                // the same names.
                if (held.size() > 5)
                    held.erase(held.begin());
                if (i > 100000)
                    break;
            }
        });
    for (unsigned revision = 2; revision < 400; ++revision) {
        // The remainder is 0 to 2, so "missing" at index 3 is never chosen. Revision 5, for
        // example, loads "c" and then removes it.
        CountedPointer<QXImage> image = cache().Get(names[revision % 3], revision, nullptr);
        if (revision % 5 == 0)
            cache().Remove(names[revision % 3]);
    }
    // Must come before the joins, or the workers would run on to their cap.
    stop = true;
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(wrong, 0);
    // Failed loads leave no entry, so at most the three loadable names can remain.
    EXPECT_LE(cache().Size(), 3u);
}

} // namespace imagecachetest
