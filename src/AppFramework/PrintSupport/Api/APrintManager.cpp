/*
 * Creates print managers through a replaceable factory pointer and falls back to a manager that
 * cannot print while none is installed.
 */
#include "AppFramework/PrintSupport/Api/APrintManager.h"

#include <atomic>

#include "Utils/Values/IException.h"

namespace {

class NullPrintManager : public APrintManager {
public:
    bool Print(IPrintJobHandler*, bool) override {
        throw IException(IException::kNotFound, "Printing is not available");
    }
    bool DoPageSetupDlg() override { return false; }
};

APrintManager* makeNullPrintManager() {
    return new NullPrintManager;
}

std::atomic<APrintManager::Factory> s_printManagerFactory{nullptr};

} // namespace

APrintManager::~APrintManager() = default;

void APrintManager::install(Factory factory) {
    s_printManagerFactory.store(factory, std::memory_order_release);
}

APrintManager* APrintManager::create() {
    // The acquire load pairs with the release store in install, so a thread that sees the factory
    // also sees what was written before it was installed.
    Factory factory = s_printManagerFactory.load(std::memory_order_acquire);
    return factory != nullptr ? factory() : makeNullPrintManager();
}
