#include "NetClient/ACachedObjectProxy.h"

#include <atomic>

#include "Utils/Values/IException.h"

namespace {

std::atomic<ACachedObjectProxy::Factory> g_factory{nullptr};

} // namespace

void ACachedObjectProxy::install(Factory factory) {
    g_factory.store(factory);
}

ACachedObjectProxy::Factory ACachedObjectProxy::installed() {
    return g_factory.load();
}

CountedPointer<ACachedObjectProxy> ACachedObjectProxy::create(const AuthToken& token,
                                                              const QXString<char>& objectName,
                                                              const char* interfaceName) {
    if (Factory factory = g_factory.load())
        if (ACachedObjectProxy* proxy = factory(token, objectName, interfaceName))
            return CountedPointer<ACachedObjectProxy>(proxy);
    return CountedPointer<ACachedObjectProxy>(new NullCachedObjectProxy);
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
