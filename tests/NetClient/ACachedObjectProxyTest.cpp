#include <gtest/gtest.h>

#include "NetClient/ACachedObjectProxy.h"
#include "Utils/Values/IException.h"

namespace acachedobjectproxytest {

// Without a cached-object service nothing can be saved, and the null proxy says so instead of pretending.
TEST(NullCachedObjectProxy, LoadsNothingAndRefusesToSave) {
    ASSERT_EQ(ACachedObjectProxy::installed(), nullptr);
    CountedPointer<ACachedObjectProxy> proxy =
        ACachedObjectProxy::create(AuthToken(7, "t"), "AGData", "CachedObjectProxy");
    ASSERT_TRUE(proxy);
    CountedPointer<VDictionary> object = proxy->load(7, false);
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->empty());
    EXPECT_THROW(proxy->save(7, "Lesson", IVariant(1)), IException);
    EXPECT_THROW(proxy->commit(true), IException);
}

ACachedObjectProxy* makeNothing(const AuthToken&, const QXString<char>&, const char*) {
    return nullptr;
}

TEST(NullCachedObjectProxy, FactoryThatMakesNothingFallsBackToTheNullProxy) {
    ACachedObjectProxy::install(&makeNothing);
    CountedPointer<ACachedObjectProxy> proxy =
        ACachedObjectProxy::create(AuthToken(7, "t"), "AGData", "CachedObjectProxy");
    ACachedObjectProxy::install(nullptr);
    ASSERT_TRUE(proxy);
    EXPECT_THROW(proxy->commit(false), IException);
}

} // namespace acachedobjectproxytest
