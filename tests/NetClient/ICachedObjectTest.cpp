/*
 * Exercises what ICachedObject::create hands back when no factory is installed and when the
 * installed factory returns null. In both cases the caller still gets a non-null proxy whose
 * commit throws IException; the first case also shows load giving an empty dictionary and save
 * throwing.
 */
#include <gtest/gtest.h>

#include "NetClient/ICachedObject.h"
#include "Utils/Values/IException.h"

namespace icachedobjecttest {

// Without a cached-object service nothing can be saved, and the null proxy says so instead of pretending.
TEST(NullCachedObjectProxy, LoadsNothingAndRefusesToSave) {
    ASSERT_EQ(ICachedObject::installed(), nullptr);
    CountedPointer<ICachedObject> proxy =
        ICachedObject::create(AuthToken(7, "t"), "AGData", "CachedObjectProxy");
    ASSERT_TRUE(proxy);
    CountedPointer<VDictionary> object = proxy->load(7, false);
    ASSERT_TRUE(object);
    EXPECT_TRUE(object->empty());
    EXPECT_THROW(proxy->save(7, "Lesson", IVariant(1)), IException);
    EXPECT_THROW(proxy->commit(true), IException);
}

ICachedObject* makeNothing(const AuthToken&, const QXString<char>&, const char*) {
    return nullptr;
}

TEST(NullCachedObjectProxy, FactoryThatMakesNothingFallsBackToTheNullProxy) {
    ICachedObject::install(&makeNothing);
    CountedPointer<ICachedObject> proxy =
        ICachedObject::create(AuthToken(7, "t"), "AGData", "CachedObjectProxy");
    // Uninstalled before the assertions, because a failing ASSERT_TRUE would leave the function
    // with makeNothing still installed.
    ICachedObject::install(nullptr);
    ASSERT_TRUE(proxy);
    EXPECT_THROW(proxy->commit(false), IException);
}

} // namespace icachedobjecttest
