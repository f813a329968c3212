/*
 * Holds one atomic function pointer that is never null, because a null argument becomes the null
 * check, so the caller invokes it untested.
 */
#include "Supervisor/Api/SelfHealingCheck.h"

#include <atomic>

namespace supapi {

namespace {

bool nullSelfHealingCheck() {
    return false;
}

std::atomic<SelfHealingCheck> s_selfHealingCheck{&nullSelfHealingCheck};

} // namespace

void installSelfHealingCheck(SelfHealingCheck check) {
    s_selfHealingCheck.store(check ? check : &nullSelfHealingCheck);
}

bool checkForSelfHealingWork() {
    return s_selfHealingCheck.load()();
}

} // namespace supapi
