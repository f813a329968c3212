#include "NetClient/IAdmin.h"

#include <atomic>

QXString<char> IAdmin::sm_cacheRootDir;

namespace {

std::atomic<IAdmin*> g_installedAdmin{nullptr};

} // namespace

IAdmin& IAdmin::instance() {
    static IAdmin builtIn;
    IAdmin* installed = g_installedAdmin.load();
    return installed ? *installed : builtIn;
}

void IAdmin::install(IAdmin* admin) {
    g_installedAdmin.store(admin);
}

ITime IAdmin::serverTime() const {
    return ITime();
}
