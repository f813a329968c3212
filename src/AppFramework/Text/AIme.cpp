/*
 * Holds the installed input method in one atomic pointer, whose release store pairs with the
 * readers' acquire load.
 */
#include "AppFramework/Text/AIme.h"

#include <atomic>

namespace {
std::atomic<AIme*> installedIme{nullptr};
} // namespace

AIme* AIme::GetIme() {
    return installedIme.load(std::memory_order_acquire);
}

void AIme::SetIme(AIme* ime) {
    installedIme.store(ime, std::memory_order_release);
}
