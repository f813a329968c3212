/*
 * Hands out cached-object proxies made by the factory last installed, which sits in one atomic
 * pointer so threads may install and create at once. Without a factory, callers get a null proxy
 * that loads empty dictionaries but throws on save and commit.
 */
#include "NetClient/ICachedObject.h"

#include <atomic>

#include "Utils/Values/IException.h"

namespace {

std::atomic<ICachedObject::Factory> g_factory{nullptr};

} // namespace

void ICachedObject::install(Factory factory) {
    g_factory.store(factory);
}

ICachedObject::Factory ICachedObject::installed() {
    return g_factory.load();
}

CountedPointer<ICachedObject> ICachedObject::create(const AuthToken& token, const QXString<char>& objectName,
                                                    const char* interfaceName) {
    // A factory returning null is treated like a missing one, so create never returns null.
    if (Factory factory = g_factory.load())
        if (ICachedObject* proxy = factory(token, objectName, interfaceName))
            return CountedPointer<ICachedObject>(proxy);
    return CountedPointer<ICachedObject>(new NullCachedObjectProxy);
}

CountedPointer<VDictionary> NullCachedObjectProxy::load(unsigned int, bool) {
    return CountedPointer<VDictionary>(new VDictionary);
}

void NullCachedObjectProxy::save(unsigned int, const QXString<char>& name, const IVariant&) {
    throw IException(IException::kNet, "No cached-object service: cannot save " + name);
}

void NullCachedObjectProxy::commit(bool) {
    throw IException(IException::kNet, "No cached-object service: cannot commit");
}
